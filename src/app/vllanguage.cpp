/*
 * Picks the interface language at start and holds the translator for it. InitLanguageModule()
 * leads through the rest: the stored choice, or else the system language, is looked up in the
 * locale table, stored again and turned into a .qm file to load. The table's current index,
 * g_module and g_moduleFile are shared without a lock, so calls must not run in parallel.
 * LoadResourceText() depends on that index.
 */
#include "app/vllanguage.h"

#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "platform/textcodec.h"
#include "platform/vlexception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>

namespace wdorn {

namespace {

// Owned here and replaced only in SetResourceModule().
QTranslator *g_module = nullptr;
QString g_moduleFile;

QString programPathOr(const QString &programPath)
{
    return programPath.isEmpty() ? folders::programFilePath() : programPath;
}

} // namespace

TvlLocaleTable::TvlLocaleTable()
{
    // The order matters: GetCurrentLocale() falls back to the first entry.
    m_items.append(TvlLocale{1033, QStringLiteral("ENU"), QStringLiteral("English")});
    m_items.append(TvlLocale{2052, QStringLiteral("CHS"), QStringLiteral("简体中文")});
}

TvlLocaleTable &LocaleTable()
{
    static TvlLocaleTable table;
    return table;
}

int FindLocaleByAbbr(const QString &abbreviation)
{
    const QString abbr = abbreviation.trimmed();
    const TvlLocaleTable &table = LocaleTable();
    for (int i = 0; i < table.count(); ++i) {
        if (table.at(i).abbreviation.compare(abbr, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The system language is asked only when nothing is stored; a stored abbreviation that the table
// lacks gives -1.
int GetLocaleIndex(const QString &programPath)
{
    QString abbr = ReadLocaleChoice(programPathOr(programPath)).trimmed();
    if (abbr.isEmpty())
        abbr = GetSystemLangAbbr();
    return FindLocaleByAbbr(abbr);
}

TvlLocale GetCurrentLocale(const QString &programPath)
{
    TvlLocaleTable &table = LocaleTable();
    if (table.count() == 0)
        throw Exception(QStringLiteral("Locale name not found."));
    int index = GetLocaleIndex(programPath);
    if (index < 0 || index >= table.count())
        index = 0;
    return table.at(index);
}

// The path is the value name exactly as given, so it must be the same text that SaveLocaleChoice()
// got; an empty one is not replaced here.
QString ReadLocaleChoice(const QString &programPath)
{
    SettingsStore &hkcu = SettingsStore::hkcu();
    try {
        hkcu.createKey(kLocalesKey);
        if (!hkcu.valueExists(kLocalesKey, programPath))
            return {};
        return hkcu.readString(kLocalesKey, programPath);
    } catch (const SettingsError &e) {
        // A value of another type (or an unreadable store) counts as no choice; the start goes on
        // and the choice made now is written over it.
        qWarning("Language choice not readable: %s", qPrintable(e.message()));
        return {};
    }
}

void SaveLocaleChoice(const QString &programPath, const QString &abbreviation)
{
    if (abbreviation.isEmpty())
        return;
    SettingsStore &hkcu = SettingsStore::hkcu();
    try {
        hkcu.createKey(kLocalesKey);
        hkcu.writeString(kLocalesKey, programPath, abbreviation);
    } catch (const SettingsError &e) {
        qWarning("Language choice not saved: %s", qPrintable(e.message()));
    }
}

// Language and territory must both match: German in Germany becomes DE_DE, which is not among the
// built-in table entries, so GetCurrentLocale() then ends at the first one.
QString LangAbbrForLocale(const QLocale &locale)
{
    struct Known {
        QLocale::Language language;
        QLocale::Territory territory;
        const char *abbr;
    };
    static const Known known[] = {
        {QLocale::English, QLocale::UnitedStates, "ENU"}, {QLocale::English, QLocale::UnitedKingdom, "ENG"},
        {QLocale::Chinese, QLocale::China, "CHS"},        {QLocale::Chinese, QLocale::Taiwan, "CHT"},
        {QLocale::Japanese, QLocale::Japan, "JPN"},
    };
    for (const Known &k : known) {
        if (locale.language() == k.language && locale.territory() == k.territory)
            return QString::fromLatin1(k.abbr);
    }
    return locale.name().toUpper();
}

QString GetSystemLangAbbr()
{
    return LangAbbrForLocale(QLocale::system());
}

QString AbbrForLCID(quint32 lcid)
{
    const TvlLocaleTable &table = LocaleTable();
    for (int i = 0; i < table.count(); ++i) {
        if (table.at(i).LCID == lcid)
            return table.at(i).abbreviation;
    }
    return {};
}

// For program prog and CHS the order is prog.CHS.qm, then prog.CH.qm, each in the program's own
// folder and then in programFolder(), and last the two built-in files. When both folders are the
// same, each path is listed once.
QStringList LanguageModuleCandidates(const QString &programPath, const QString &abbreviation)
{
    QStringList result;
    if (abbreviation.isEmpty())
        return result;
    const QFileInfo program(programPathOr(programPath));
    const QString name = program.completeBaseName();
    const QString dirs[] = {program.absolutePath(), folders::programFolder()};
    const QString abbrs[] = {abbreviation, abbreviation.left(2)};
    for (const QString &abbr : abbrs) {
        const QString file = name + QLatin1Char('.') + abbr + QStringLiteral(".qm");
        for (const QString &dir : dirs) {
            const QString path = QDir(dir).filePath(file);
            if (!result.contains(path))
                result.append(path);
        }
    }
    // The translations built into the program come after the installation's own files.
    for (const QString &abbr : abbrs)
        result.append(QStringLiteral(":/translations/wdorn.") + abbr + QStringLiteral(".qm"));
    return result;
}

// translate() returns an empty text when the mark is missing, so a file without it fails the test.
bool IsCompleteLanguageModule(const QTranslator &module)
{
    return module.translate("LanguageModule", kLanguageModuleMark) == QLatin1String("complete");
}

QTranslator *LoadLanguageModule(quint32 lcid, const QString &programPath)
{
    for (const QString &path : LanguageModuleCandidates(programPath, AbbrForLCID(lcid))) {
        if (!QFileInfo::exists(path))
            continue;
        auto *module = new QTranslator();
        if (module->load(path) && IsCompleteLanguageModule(*module)) {
            // SetResourceModule() takes ownership and clears g_moduleFile, so the path is stored
            // after it. The caller must not delete the returned pointer.
            SetResourceModule(module);
            g_moduleFile = path;
            return module;
        }
        qWarning("Language module not used (unreadable or not complete): %s", qPrintable(path));
        delete module;
    }
    return nullptr;
}

void SetResourceModule(QTranslator *module)
{
    // Without this test, passing the current module would delete it and then install the dead
    // pointer.
    if (module == g_module)
        return;
    if (g_module) {
        QCoreApplication::removeTranslator(g_module);
        delete g_module;
    }
    g_module = module;
    g_moduleFile.clear();
    if (g_module)
        QCoreApplication::installTranslator(g_module);
}

void FreeLanguageModule()
{
    SetResourceModule(nullptr);
}

QTranslator *GetResourceInstance()
{
    return g_module;
}

QString LanguageModuleFile()
{
    return g_moduleFile;
}

// The path is resolved once, so reading and saving use the same value name. The fallback is saved
// too: on a German system the first start stores ENU, and later starts no longer ask for the
// system language.
TvlLocale InitLanguageModule(const QString &programPath)
{
    const QString path = programPathOr(programPath);
    LocaleTable();
    FreeLanguageModule();
    const TvlLocale locale = GetCurrentLocale(path);
    LocaleTable().setCurrentIndex(FindLocaleByAbbr(locale.abbreviation));
    SaveLocaleChoice(path, locale.abbreviation);
    LoadLanguageModule(locale.LCID, path);
    return locale;
}

// Gives sourceText itself back when no installed translator has an entry for it.
QString LoadResourceString(const char *sourceText)
{
    return QCoreApplication::translate("Resource", sourceText);
}

// Tries the current language first, then the neutral file: type T, name n and CHS give :/T/CHS/n
// and then :/T/n. Throws when neither can be opened.
QString LoadResourceText(const QString &type, const QString &name)
{
    QStringList paths;
    const int index = LocaleTable().currentIndex();
    if (index >= 0 && index < LocaleTable().count())
        paths << QStringLiteral(":/%1/%2/%3").arg(type, LocaleTable().at(index).abbreviation, name);
    paths << QStringLiteral(":/%1/%2").arg(type, name);
    for (const QString &p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            return decodeLocalText(f.readAll());
    }
    throw Exception(QStringLiteral("Resource %1 not found").arg(name));
}

} // namespace wdorn
