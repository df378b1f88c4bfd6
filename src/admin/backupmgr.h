#pragma once
// Backups of the current account set: one folder per backup (named after the server clock) with one
// table file per table that has rows and copies of the record-format files and DBAccount.ini; the
// history of backups in the settings store.
#include "platform/vldatetime.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

namespace wdorn {

// A date-time as the settings store's 8-byte OLE date (days since 1899-12-30, little-endian double).
QByteArray OleDateBytes(const VlDateTime &t);
VlDateTime OleDateFromBytes(const QByteArray &bytes, const VlDateTime &def);

// Where a long run shows its progress (the progress window of the user interface).
class TvlProgressSink {
public:
    virtual ~TvlProgressSink() = default;
    virtual void Open() = 0;
    virtual void Range(int count) = 0;
    virtual void Step(const QString &text, int count) = 0;
    virtual void Close() = 0;
};
using ProgressSinkFactory = std::function<std::unique_ptr<TvlProgressSink>()>;
// Installed by the user interface; without one a run shows no progress.
void SetProgressSinkFactory(ProgressSinkFactory factory);
std::unique_ptr<TvlProgressSink> CreateProgressSink();

// Backups running now, over all threads.
int GetRunningBackupCount();
// "SoftWare\VelmoraSoft\BackUpList\<program base name>"
QString GetBackUpListKey();
// "yyyy-MM-dd-HH-mm-ss" of a backup time: the folder and history subkey name.
QString BackupStamp(const VlDateTime &t);

class TvlBackupItem {
public:
    QString BackDir;
    VlDateTime BackTime;
    QString AccountName;
    QString DataBaseName;
    QString strMemo;

    // Under GetBackUpListKey()\<stamp of BackTime>; raises "Failed to open key ..." on failure.
    void SaveToRegistry() const;
    void LoadFromRegistry(const QString &key);
    // The current account set's names and memo.
    void SetAccount();
    bool FolderExists() const;
};

class TvlBackupItems {
public:
    // The backup directory: only folders inside it are ever deleted.
    explicit TvlBackupItems(const QString &backDir = QString());
    void Load();
    int Count() const { return int(m_items.size()); }
    const TvlBackupItem &Item(int i) const { return m_items.at(i); }
    bool IsItemValid(int i) const { return m_items.at(i).FolderExists(); }
    // Deletes the entry's folder (only inside the backup directory), then, when the folder is gone,
    // the entry. Returns false and keeps the entry otherwise; error receives the reason.
    bool DeleteItem(int i, QString *error = nullptr);
    // Removes the entries whose folder is missing (never touches a folder).
    void DeleteInvalid();
    QString BackDir() const { return m_backDir; }

private:
    QString m_backDir;
    QList<TvlBackupItem> m_items;
    QStringList m_keys;
};

// One backup run, on the calling thread and its own connection: creates <backDir>/<stamp>, writes
// the table files and copies, then the history entry. Returns the folder; an empty result when the
// folder could not be created. Errors raise (the history entry is then not written).
// sink, when set, shows a step per table.
QString RunBackup(const QString &backDir, TvlProgressSink *sink = nullptr);

// The backup thread: frees itself when done; raises the running-backup count while it lives.
// Failures are shown in the pop-up notice window.
class TvlBackupThread : public QThread {
    Q_OBJECT
public:
    explicit TvlBackupThread(const QString &backDir);
    ~TvlBackupThread() override;
    // Starts a backup thread; false (and nothing started) while another backup runs.
    static bool StartBackup(const QString &backDir);

signals:
    void done(const QString &folder, const QString &error);

protected:
    void run() override;

private:
    QString m_backDir;
};

} // namespace wdorn
