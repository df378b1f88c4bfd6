#pragma once
// Profile INI file with the Windows profile rules: sections and keys compare without case, the first
// duplicate wins, a value is the raw text to the end of the line (no escapes, commas kept), order is
// kept. Every read sees the file on disk (no cache). Text is UTF-8; a file that is not valid UTF-8 is
// read as GB18030. Every write saves the whole file atomically (temp file + rename).
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace wdorn {

class IniFile {
public:
    // Files larger than this are refused (read as empty, with a warning; writes fail).
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    explicit IniFile(const QString &path);
    QString path() const;

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    QList<QPair<QString, QString>> sectionValues(const QString &section) const;
    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;

    // Writes return false (and leave the file as it was) when the file cannot be saved.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);
    bool eraseSection(const QString &section);
    bool deleteKey(const QString &section, const QString &key);

private:
    QString m_path;
};

} // namespace wdorn
