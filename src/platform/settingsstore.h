#pragma once
// File-backed settings store standing for the two registry roots (HKLM, HKCU).
// Key paths and value names compare without case; "\" and "/" both separate keys and a leading
// separator is ignored. Values are typed (text, integer, binary): reading a value of another type
// raises SettingsError. Every change is saved at once, atomically (temp file + rename) under a file
// lock; a change made by another process is seen on the next read.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

namespace wdorn {

class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString &message);
    QString message() const;
};

class SettingsStore {
public:
    enum class ValueType { None, Text, Integer, Binary };
    // Keys nested deeper and files (or imported texts) larger than these are refused.
    static constexpr int kMaxKeyDepth = 64;
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    // HKLM: <program folder>/registry/HKLM.ini; HKCU: <user config>/wdorn/HKCU.ini.
    static SettingsStore &hklm();
    static SettingsStore &hkcu();
    // Tests: forget the two roots so that the next hklm()/hkcu() opens the files of the current
    // folders. References handed out earlier stay valid (the old objects are kept, not freed).
    static void resetInstances();
    // Tests: make every save fail as a full disk would, until switched off again.
    static void simulateSaveFailure(bool fail);

    explicit SettingsStore(const QString &filePath);
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    QString filePath() const;

    bool keyExists(const QString &key) const;
    void createKey(const QString &key);
    QStringList subKeys(const QString &key) const;      // direct children, stored spelling
    QStringList valueNames(const QString &key) const;   // stored spelling, insertion order
    bool valueExists(const QString &key, const QString &name) const;
    ValueType valueType(const QString &key, const QString &name) const;

    // Missing value or wrong type raises SettingsError.
    QString readString(const QString &key, const QString &name) const;
    qint64 readInteger(const QString &key, const QString &name) const;
    QByteArray readBinary(const QString &key, const QString &name) const;
    // Missing value gives the default; a value of another type still raises.
    QString readString(const QString &key, const QString &name, const QString &def) const;
    qint64 readInteger(const QString &key, const QString &name, qint64 def) const;

    void writeString(const QString &key, const QString &name, const QString &value);
    void writeInteger(const QString &key, const QString &name, qint64 value);
    void writeBinary(const QString &key, const QString &name, const QByteArray &value);

    bool deleteValue(const QString &key, const QString &name);
    void deleteAllValues(const QString &key);            // keeps the subkeys
    bool deleteKey(const QString &key);                  // with every subkey

    // A whole key (values and subkeys, recursively) in the store's own file format, with key
    // paths relative to it; importKey replaces the key's content with the exported one in one save.
    QByteArray exportKey(const QString &key) const;
    void importKey(const QString &key, const QByteArray &data);

    // Groups several changes into one atomic save; nests. Unsaved changes are saved by the outer end,
    // which raises SettingsError when the save fails (the batch's changes are then dropped). A batch
    // spans the whole store object: changes made from other threads meanwhile join it.
    void beginBatch();
    void endBatch();

private:
    struct Private;
    Private *d;
};

// Begins a batch on construction, ends it on destruction. commit() ends it early and raises when the
// save fails; the destructor cannot raise, so a failure there is only logged.
class SettingsBatch {
public:
    explicit SettingsBatch(SettingsStore &store) : m_store(store) { m_store.beginBatch(); }
    ~SettingsBatch();
    void commit();
    SettingsBatch(const SettingsBatch &) = delete;
    SettingsBatch &operator=(const SettingsBatch &) = delete;

private:
    SettingsStore &m_store;
    bool m_open = true;
};

} // namespace wdorn
