#pragma once
// The user-interface language. The texts built into the program are simplified Chinese; a
// translation file (Qt .qm) named after the program and the language's abbreviation can replace
// them. The choice is remembered per program path in HKCU Software\veVode\Locales and made once,
// right after the application object of Qt is made and before any window.
#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>

class QTranslator;

namespace wdorn {

struct TvlLocale {
    quint32 LCID = 0;
    QString abbreviation;  // at most 3 characters: "ENU", "CHS"
    QString name;          // at most 19 characters
};

class TvlLocaleTable {
public:
    TvlLocaleTable();  // "English" "ENU" 1033, "简体中文" "CHS" 2052
    int count() const { return int(m_items.size()); }
    const TvlLocale &at(int index) const { return m_items.at(index); }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index) { m_current = index; }

private:
    QList<TvlLocale> m_items;
    int m_current = -1;
};

TvlLocaleTable &LocaleTable();

inline const QString kLocalesKey = QStringLiteral("Software\\veVode\\Locales");

// The program's language: the remembered choice, else the system's; entry 0 when neither is in the
// table. programPath defaults to the running program file.
TvlLocale GetCurrentLocale(const QString &programPath = {});
int GetLocaleIndex(const QString &programPath = {});
int FindLocaleByAbbr(const QString &abbreviation);  // trimmed, without case; -1 when none

// Remembered abbreviation for a program path ("" when none, or when the stored value is not text).
QString ReadLocaleChoice(const QString &programPath);
void SaveLocaleChoice(const QString &programPath, const QString &abbreviation);  // "" does nothing

// The system's abbreviated language name: en_US "ENU", zh_CN "CHS", en_GB "ENG", ja "JPN",
// zh_TW "CHT", else the upper-case language and territory codes.
QString GetSystemLangAbbr();
QString LangAbbrForLocale(const QLocale &locale);
QString AbbrForLCID(quint32 lcid);

// The translation files tried for a program path and language, in order: "<name>.<ABBR>.qm", then
// "<name>.<AB>.qm", each beside the program file and in the program folder; then the compiled-in
// ":/translations/wdorn.<ABBR>.qm" and ":/translations/wdorn.<AB>.qm".
QStringList LanguageModuleCandidates(const QString &programPath, const QString &abbreviation);

// A translation is used only when it is complete: its translators mark it so by translating the
// text kLanguageModuleMark (context "LanguageModule") as "complete". Without the mark it holds only
// part of the texts, and the program would show two languages at once.
inline constexpr char kLanguageModuleMark[] = "language module completeness";
bool IsCompleteLanguageModule(const QTranslator &module);

// Loads and installs the first complete translation of a language; null when none was found (the
// built-in Chinese texts stay). The file found is remembered (LanguageModuleFile).
QTranslator *LoadLanguageModule(quint32 lcid, const QString &programPath = {});
void FreeLanguageModule();
void SetResourceModule(QTranslator *module);  // installs it in place of the current one (owned)
QTranslator *GetResourceInstance();            // null: the program's own texts
QString LanguageModuleFile();

// The language unit's set-up: table, free module, current locale, remember it, load the module.
// Returns the chosen locale.
TvlLocale InitLanguageModule(const QString &programPath = {});

// A text of the language in use (context "Resource"), or the text itself.
QString LoadResourceString(const char *sourceText);
// A whole compiled-in text resource (":/<type>/<name>", the language's ":/<type>/<ABBR>/<name>"
// first), decoded as UTF-8, else GB18030. A missing resource raises Exception.
QString LoadResourceText(const QString &type, const QString &name);

} // namespace wdorn
