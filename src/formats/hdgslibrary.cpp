/*
 * Stores record formats in an ini library, one section per format name, and loads them back.
 * Saving and loading run the virtual WriteValues and ReadValues of the format's kind against an
 * HdgsValueIO, so this code needs no list of keys; call types and call rights go to XML under the
 * same name and folder. Helpers throw, and the public methods turn exceptions into a false result
 * with the text kept through Fail. Switching to a named format goes through a temporary object of
 * the stored kind, which is loaded and saved to the registry before this object takes its values.
 */
#include "formats/hdgsscans.h"
#include "formats/hdgsvalues.h"
#include "formats/vlhdgsclasses.h"

#include "platform/inifile.h"

#include <QDir>

namespace wdorn {

using namespace hdgs;

namespace {

const QString kLibraryName = QStringLiteral("hdgeshi");

class IniIO : public HdgsValueIO {
public:
    IniIO(IniFile &ini, const QString &section) : m_ini(ini), m_section(section) {}
    bool isIni() const override { return true; }
    bool has(const QString &name) const override { return m_ini.valueExists(m_section, name); }
    qint64 integer(const QString &name, qint64 def) const override
    {
        qint64 v = 0;
        // Text that does not parse as an integer gives def rather than an error, though has()
        // still reports the key as present.
        return parseInteger(trimmedView(m_ini.readString(m_section, name)), v) ? v : def;
    }
    QString text(const QString &name) const override { return m_ini.readString(m_section, name); }
    void writeInteger(const QString &name, qint64 value) override
    {
        check(m_ini.writeString(m_section, name, QString::number(value)));
    }
    void writeText(const QString &name, const QString &value) override
    {
        check(m_ini.writeString(m_section, name, value));
    }

private:
    void check(bool ok)
    {
        if (!ok)
            throw HdgsError(QStringLiteral("Cannot write the format library %1")
                                .arg(QDir::toNativeSeparators(m_ini.path())));
    }
    // Held by reference: the IniFile must outlive this adapter.
    IniFile &m_ini;
    QString m_section;
};

// Refuses texts that a library line cannot hold, before anything is written.
class LineCheckIO : public HdgsValueIO {
public:
    bool isIni() const override { return true; }
    bool has(const QString &) const override { return false; }
    qint64 integer(const QString &, qint64 def) const override { return def; }
    QString text(const QString &) const override { return {}; }
    void writeInteger(const QString &, qint64) override {}
    void writeText(const QString &name, const QString &value) override
    {
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            throw HdgsError(QStringLiteral("The value %1 holds a line break and cannot be stored in the format library")
                                .arg(name));
    }
};

} // namespace

QString ThdgsBase::LibraryPath() const
{
    return DataFolder() + QLatin1Char('/') + kLibraryName;
}

bool ThdgsBase::SaveToIni(const QString &section)
{
    m_lastError.clear();
    const QString name = section.trimmed();
    QString error;
    if (!CheckFormatName(name, &error))
        return Fail(error);
    // An empty MachineName is allowed; a filled one must pass the same check as the section name.
    if (!MachineName.isEmpty() && !CheckFormatName(MachineName, &error))
        return Fail(error);
    try {
        LineCheckIO check;
        // A dry run of the same WriteValues that does the real writing, so it meets the same
        // texts. It must come before eraseSection: a refused text then leaves the stored section
        // as it was.
        WriteValues(check);
        IniFile ini(QDir(DataFolder()).filePath(kLibraryName));
        if (!QDir().mkpath(DataFolder()))
            throw HdgsError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(DataFolder())));
        // Erased first because a format writes only the groups its switches select: a positional
        // format saved without BContainHDQSSJ writes no qsNianFrom, and the old key would
        // otherwise stay.
        if (ini.sectionExists(name) && !ini.eraseSection(name))
            throw HdgsError(QStringLiteral("Cannot write the format library %1").arg(QDir::toNativeSeparators(ini.path())));
        IniIO io(ini, name);
        WriteValues(io);
        CallTypes.SaveToXml(name, DataFolder());
        CallRights.SaveToXml(name, DataFolder());
        return true;
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("话单格式保存失败：%1").arg(errorText(e)));
    }
}

bool ThdgsBase::LoadFromIni(const QString &section)
{
    m_lastError.clear();
    const QString name = section.trimmed();
    QString error;
    if (!CheckFormatName(name, &error))
        return Fail(error);
    try {
        IniFile ini(QDir(DataFolder()).filePath(kLibraryName));
        IniIO io(ini, name);
        ReadValues(io);
        CallTypes.LoadFromXml(name, DataFolder());
        CallRights.LoadFromXml(name, DataFolder());
        return true;
    } catch (const std::exception &e) {
        return Fail(QStringLiteral("调用话单格式失败：%1").arg(errorText(e)));
    }
}

bool ThdgsBase::UseNamedFormat(const QString &name)
{
    m_lastError.clear();
    const QString section = name.trimmed();
    QString error;
    if (!CheckFormatName(section, &error))
        return Fail(error);
    try {
        IniFile ini(QDir(DataFolder()).filePath(kLibraryName));
        if (!ini.sectionExists(section))
            return Fail(QStringLiteral("话单格式“%1”不存在。").arg(section));
        // The named format may be of another kind than this object: load it as its own kind.
        const int style = optInt(IniIO(ini, section), QStringLiteral("HdFieldExtractStyle"), PosStyle);
        std::unique_ptr<ThdgsBase> named = CreateHdgs(style);
        if (!named)
            return Fail(QStringLiteral("话单格式“%1”的字段提取方式 %2 无效。").arg(section).arg(style));
        // Set before the calls below, so that the temporary object loads and saves with this
        // object's store, folder and clock.
        named->m_store = m_store;
        named->m_dataFolder = m_dataFolder;
        named->m_clock = m_clock;
        if (!named->LoadFromIni(section))
            return Fail(named->LastError());
        // Comes before Assign, so a failed load or registry save leaves this object's format
        // values unchanged.
        if (!named->SaveToRegistry())
            return Fail(named->LastError());
        Assign(*named);
        // Copies the fields of the kind; ThdgsOfPos takes them only from another ThdgsOfPos and
        // otherwise keeps its own columns.
        AssignKind(*named);
        return true;
    } catch (const std::exception &e) {
        return Fail(errorText(e));
    }
}

} // namespace wdorn
