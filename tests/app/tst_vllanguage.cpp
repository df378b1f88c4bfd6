// The user-interface language: the choice remembered per program path, the locale look-up, and
// the translation file chosen by program path.
#include "common/testenv.h"

#include "app/vllanguage.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"
#include "start/vlqorvappmgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTranslator>
#include <QtTest>

using namespace wdorn;

// Runs the language functions against a throwaway home folder and two translation modules that
// initTestCase compiles once. QtTest calls cleanup after each test function and after each data
// row, so neither a loaded module nor a remembered choice reaches the next case. Files copied into
// the test folder do stay, which is why a test that must not leave one behind removes it itself.
class TestVlLanguage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void findByAbbreviation_data();
    void findByAbbreviation();
    void systemAbbreviation_data();
    void systemAbbreviation();
    void rememberedChoice_data();
    void rememberedChoice();
    void choiceIsPerProgramPath();
    void valueOfOtherTypeCountsAsNone();
    void moduleChosenByProgramPath();
    void englishReplacesChineseTexts();
    void resourceText();

private:
    // Compiles the fixture tests/data/translations/<name>.ts into the test folder; its path.
    QString compileModule(const QString &name);
    // Holds the folder into which both modules are compiled, so it is created before them and must
    // live as long as they are copied from.
    std::unique_ptr<test::TestHome> m_home;
    QString m_complete;  // a module with the completeness mark
    QString m_partial;   // the same texts without it
};

// Looks for lrelease in Qt's binaries folder and then in its library executables folder, because
// Qt installations differ in where they keep it. QProcess::execute gives a negative number when
// the tool cannot start or crashes, so such a failure moves on to the second folder just like a
// non-zero exit code. An empty result means that no folder gave a module; initTestCase checks for
// it.
QString TestVlLanguage::compileModule(const QString &name)
{
    // The language stays part of the name: "complete.ENU" becomes <root>/complete.ENU.qm.
    const QString out = m_home->root() + QLatin1Char('/') + name + QStringLiteral(".qm");
    for (const QString &dir : {QLibraryInfo::path(QLibraryInfo::BinariesPath),
                               QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)}) {
        const QString tool = dir + QStringLiteral("/lrelease");
        if (QFile::exists(tool)
            && QProcess::execute(tool, {QStringLiteral("-silent"),
                                        QStringLiteral(WDORN_TEST_DATA "/translations/") + name + QStringLiteral(".ts"),
                                        QStringLiteral("-qm"), out})
                == 0)
            return out;
    }
    return {};
}

// Pins the table first, since later tests count on its order: index 0 is English and also the
// fallback, index 1 is Chinese. When a check fails here, QtTest does not run the test functions,
// so they can use both module paths without looking at them again.
void TestVlLanguage::initTestCase()
{
    m_home = std::make_unique<test::TestHome>();
    QCOMPARE(LocaleTable().count(), 2);
    QCOMPARE(LocaleTable().at(0).name, QStringLiteral("English"));
    QCOMPARE(LocaleTable().at(0).abbreviation, QStringLiteral("ENU"));
    QCOMPARE(LocaleTable().at(0).LCID, 1033u);
    QCOMPARE(LocaleTable().at(1).name, QStringLiteral("简体中文"));
    QCOMPARE(LocaleTable().at(1).abbreviation, QStringLiteral("CHS"));
    QCOMPARE(LocaleTable().at(1).LCID, 2052u);
    m_complete = compileModule(QStringLiteral("complete.ENU"));
    m_partial = compileModule(QStringLiteral("partial.ENU"));
    QVERIFY2(!m_complete.isEmpty() && !m_partial.isEmpty(), "lrelease not found");
}

// Drops the loaded module and the whole key of remembered choices. The rows of rememberedChoice
// share one program path and each writes its choice back; without this the "none" row would find
// the ENU left by the JPN row.
void TestVlLanguage::cleanup()
{
    FreeLanguageModule();
    SettingsStore::hkcu().deleteKey(kLocalesKey);
}

// The look-up ignores case and surrounding blanks but wants the whole abbreviation: "EN" gives -1
// although "ENU" starts with it. The two-letter form counts just in module file names, see
// moduleChosenByProgramPath.
void TestVlLanguage::findByAbbreviation_data()
{
    QTest::addColumn<QString>("abbr");
    QTest::addColumn<int>("index");
    QTest::newRow("ENU") << QStringLiteral("ENU") << 0;
    QTest::newRow("enu") << QStringLiteral("enu") << 0;
    QTest::newRow("blanks") << QStringLiteral(" ENU ") << 0;
    QTest::newRow("chs") << QStringLiteral("chs") << 1;
    QTest::newRow("JPN") << QStringLiteral("JPN") << -1;
    QTest::newRow("EN") << QStringLiteral("EN") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestVlLanguage::findByAbbreviation()
{
    QFETCH(QString, abbr);
    QFETCH(int, index);
    QCOMPARE(FindLocaleByAbbr(abbr), index);
}

// The result is not limited to the table: en_GB gives ENG, which FindLocaleByAbbr would answer
// with -1. Callers therefore need a fallback, as rememberedChoice_data applies for the system's
// language.
void TestVlLanguage::systemAbbreviation_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("abbr");
    QTest::newRow("en_US") << QStringLiteral("en_US") << QStringLiteral("ENU");
    QTest::newRow("en_GB") << QStringLiteral("en_GB") << QStringLiteral("ENG");
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << QStringLiteral("CHS");
    QTest::newRow("zh_TW") << QStringLiteral("zh_TW") << QStringLiteral("CHT");
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP") << QStringLiteral("JPN");
}

void TestVlLanguage::systemAbbreviation()
{
    QFETCH(QString, locale);
    QFETCH(QString, abbr);
    QCOMPARE(LangAbbrForLocale(QLocale(locale)), abbr);
}

void TestVlLanguage::rememberedChoice_data()
{
    QTest::addColumn<QString>("stored");   // "<none>": no value
    QTest::addColumn<QString>("chosen");
    QTest::newRow("enu") << QStringLiteral("enu") << QStringLiteral("ENU");
    QTest::newRow("blanks") << QStringLiteral(" ENU ") << QStringLiteral("ENU");
    QTest::newRow("CHS") << QStringLiteral("CHS") << QStringLiteral("CHS");
    // A stored abbreviation that the table does not know leads to its first entry, not to the
    // system's language.
    QTest::newRow("JPN") << QStringLiteral("JPN") << QStringLiteral("ENU");
    // The expected value is worked out from the machine's own locale, so the row holds anywhere.
    // On an en_GB system the abbreviation is ENG, the look-up gives -1, and entry 0 with ENU is
    // expected.
    const int system = FindLocaleByAbbr(GetSystemLangAbbr());
    QTest::newRow("none: the system's") << QStringLiteral("<none>")
                                        << LocaleTable().at(system < 0 ? 0 : system).abbreviation;
}

void TestVlLanguage::rememberedChoice()
{
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    const QString program = QStringLiteral("/opt/wdorn/bin/wdorn");
    // The marker row skips the save, so InitLanguageModule meets a path without a value.
    if (stored != u"<none>")
        SaveLocaleChoice(program, stored);
    const TvlLocale locale = InitLanguageModule(program);
    QCOMPARE(locale.abbreviation, chosen);
    // The choice is written back, cleaned.
    QCOMPARE(ReadLocaleChoice(program), chosen);
    // The table's current entry has to follow the choice as well, not just the returned copy and
    // the stored value.
    QCOMPARE(LocaleTable().at(LocaleTable().currentIndex()).abbreviation, chosen);
}

void TestVlLanguage::choiceIsPerProgramPath()
{
    // All three paths end in the same file name, so a choice stored by name instead of by full
    // path would show up here. The paths need not exist; they serve as value names.
    SaveLocaleChoice(QStringLiteral("/a/wdorn"), QStringLiteral("ENU"));
    SaveLocaleChoice(QStringLiteral("/b/wdorn"), QStringLiteral("CHS"));
    SaveLocaleChoice(QStringLiteral("/c/wdorn"), QString());  // nothing written
    QCOMPARE(GetCurrentLocale(QStringLiteral("/a/wdorn")).LCID, 1033u);
    QCOMPARE(GetCurrentLocale(QStringLiteral("/b/wdorn")).LCID, 2052u);
    QCOMPARE(ReadLocaleChoice(QStringLiteral("/c/wdorn")), QString());
    QVERIFY(SettingsStore::hkcu().keyExists(kLocalesKey));
}

void TestVlLanguage::valueOfOtherTypeCountsAsNone()
{
    const QString program = QStringLiteral("/opt/wdorn/bin/wdorn");
    SettingsStore::hkcu().createKey(kLocalesKey);
    // The program path is the value's name and 1033 is put there as a number, where the language
    // functions keep a text.
    SettingsStore::hkcu().writeInteger(kLocalesKey, program, 1033);
    QCOMPARE(ReadLocaleChoice(program), QString());
    const TvlLocale locale = InitLanguageModule(program);  // does not raise
    // Initialising replaces the number with a text value of the same name, so the following read
    // finds a proper choice.
    QCOMPARE(SettingsStore::hkcu().valueType(kLocalesKey, program), SettingsStore::ValueType::Text);
    QCOMPARE(ReadLocaleChoice(program), locale.abbreviation);
}

// The steps build on each other: each file copied into the folder stays for the checks after it,
// so their order cannot be changed freely.
void TestVlLanguage::moduleChosenByProgramPath()
{
    const QString dir = m_home->root() + QStringLiteral("/bin");
    QDir().mkpath(dir);
    const QString program = dir + QStringLiteral("/myprog");

    // No translation is shipped: nothing beside the program, nothing loaded.
    QCOMPARE(LoadLanguageModule(1033, program), nullptr);
    // A module without the completeness mark is passed over.
    QVERIFY(QFile::copy(m_partial, dir + QStringLiteral("/myprog.ENU.qm")));
    QCOMPARE(LoadLanguageModule(1033, program), nullptr);

    // A complete two-letter file is taken when the three-letter one is not complete ...
    QVERIFY(QFile::copy(m_complete, dir + QStringLiteral("/myprog.EN.qm")));
    // The incomplete ENU file is still there, so this also shows that passing over one candidate
    // does not end the search.
    QVERIFY(LoadLanguageModule(1033, program));
    QCOMPARE(LanguageModuleFile(), dir + QStringLiteral("/myprog.EN.qm"));
    // ... and a complete three-letter one before it.
    QFile::remove(dir + QStringLiteral("/myprog.ENU.qm"));
    // QFile::copy does not overwrite, so the incomplete file of this name had to be removed first.
    QVERIFY(QFile::copy(m_complete, dir + QStringLiteral("/myprog.ENU.qm")));
    // Both names now hold a complete module and the EN one is still loaded; loading again without
    // freeing must switch to the ENU file.
    QVERIFY(LoadLanguageModule(1033, program));
    QCOMPARE(LanguageModuleFile(), dir + QStringLiteral("/myprog.ENU.qm"));
    // Another program name in the same folder does not take them.
    FreeLanguageModule();
    QCOMPARE(LoadLanguageModule(1033, dir + QStringLiteral("/other")), nullptr);

    // Chinese: no module unless one is given; "CH" is the short form.
    QCOMPARE(LoadLanguageModule(2052, program), nullptr);
    // After the free above and a look-up without result, no module may be reported as loaded.
    QCOMPARE(GetResourceInstance(), nullptr);
    QVERIFY(QFile::copy(m_complete, dir + QStringLiteral("/myprog.CH.qm")));
    QVERIFY(LoadLanguageModule(2052, program));
    QCOMPARE(LanguageModuleFile(), dir + QStringLiteral("/myprog.CH.qm"));

    // The program folder is searched after the program's own folder.
    QVERIFY(QFile::copy(m_complete, m_home->path(QStringLiteral("third.ENU.qm"))));
    // Nothing called third.ENU.qm lies in the bin folder, so a hit proves that the search went on
    // to the second place.
    QVERIFY(LoadLanguageModule(1033, dir + QStringLiteral("/third")));
    QCOMPARE(LanguageModuleFile(), m_home->path(QStringLiteral("third.ENU.qm")));

    QCOMPARE(LoadLanguageModule(9999, program), nullptr);  // not in the table: nothing loaded
}

// English is chosen for every locale but Chinese; without a complete module the interface stays
// wholly Chinese, with one it is wholly replaced.
void TestVlLanguage::englishReplacesChineseTexts()
{
    // The real path of this test program is used here, because the title and the prompt are asked
    // from the application object without passing a path.
    const QString program = folders::programFilePath();
    // The module takes the program's name without its last suffix: a program "abc" needs
    // "abc.ENU.qm".
    const QString beside = m_home->path(QFileInfo(program).completeBaseName() + QStringLiteral(".ENU.qm"));
    vlAppMgr.SetEditionCode(2);
    SaveLocaleChoice(program, QStringLiteral("ENU"));
    QCOMPARE(InitLanguageModule(program).abbreviation, QStringLiteral("ENU"));
    // The choice stays ENU although no module was found, so the chosen language and the loaded
    // module are two separate states.
    QCOMPARE(GetResourceInstance(), nullptr);
    QCOMPARE(vlAppMgr.GetTitle(), QStringLiteral("电话计费管理系统"));
    QVERIFY(QFile::copy(m_partial, beside));
    InitLanguageModule(program);
    // The incomplete module contains this title too; the Chinese text shows that it was refused as
    // a whole instead of mixing languages.
    QCOMPARE(vlAppMgr.GetTitle(), QStringLiteral("电话计费管理系统"));

    QFile::remove(beside);
    // The incomplete copy has to go first, since QFile::copy refuses an existing target.
    QVERIFY(QFile::copy(m_complete, beside));
    InitLanguageModule(program);
    QVERIFY(GetResourceInstance());
    QCOMPARE(vlAppMgr.GetTitle(), QStringLiteral("Call Accounting System"));
    QVERIFY(vlAppMgr.GetRunAsAdminPrompt().startsWith(QStringLiteral("On Windows with enabled UAC")));
    FreeLanguageModule();
    QFile::remove(beside);
    // The same object answers in Chinese again once the module is freed, so texts must be looked
    // up at each call and not be kept from an earlier one.
    QCOMPARE(vlAppMgr.GetTitle(), QStringLiteral("电话计费管理系统"));
    SaveLocaleChoice(program, QStringLiteral("CHS"));
    QVERIFY(vlAppMgr.GetRunAsAdminPrompt().startsWith(QStringLiteral("在启用了UAC(用户帐户控制)的Windows中，")));
}

void TestVlLanguage::resourceText()
{
    // A missing resource raises instead of giving an empty text.
    QVERIFY_THROWS_EXCEPTION(wdorn::Exception, LoadResourceText(QStringLiteral("nothing"), QStringLiteral("here.txt")));
    // A text without a translation comes back as it was passed in.
    QCOMPARE(LoadResourceString("未翻译"), QStringLiteral("未翻译"));
}

// The application object is declared before the test object and so is destroyed after it; the test
// folder and the translations are gone before the application ends.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestVlLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vllanguage.moc"
