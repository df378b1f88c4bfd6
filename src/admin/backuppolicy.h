#pragma once
// The scheduled backup: its settings (HKLM "SoftWare\VelmoraSoft\BackUpPolicy\<program>") and the
// service thread that starts a backup every Days days at a time of day. The thread owns no timer:
// it sleeps until the next due time, taken from the wall clock in 64-bit milliseconds for each tick.
#include "platform/vldatetime.h"
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <functional>

namespace wdorn {

class TvlBackupOpt {
public:
    TvlBackupOpt();
    bool BAutoBackUp = false;
    bool BPopupDialog = true;
    VlDateTime StartDateTime;  // only the time of day counts
    int Days = 1;
    QString m_BackDir;
    // The directory that Normalize found missing and replaced by the fallback ("" when none). The
    // missing directory is never created: it may lie on a disk that is not mounted.
    QString MissingBackDir;

    static QString RegistryKey();
    // A folder in the program folder, for a backup directory that does not exist.
    static QString FallbackBackDir();
    // The operator's notice that the backup directory was replaced, "" when it was not.
    QString FallbackNotice() const;
    void LoadFromRegistry();
    void SaveToRegistry() const;  // writes nothing when the key cannot be opened
    void Normalize();
    // The folder part of the normal form: a backup directory that is no longer a folder becomes the
    // fallback (recorded in MissingBackDir). Run before every backup, not only at load.
    void CheckBackDir();
    bool SameAs(const TvlBackupOpt &other) const;
};

// The first due time at or after now: today at the time of day, or tomorrow when that has passed.
VlDateTime FirstBackupDue(const VlDateTime &now, const VlDateTime &timeOfDay);
// The next due time after due that lies after now (late ticks are dropped).
VlDateTime NextBackupDue(const VlDateTime &due, int days, const VlDateTime &now);

class TvlBackUpPolicy : public QThread {
    Q_OBJECT
public:
    // clock: the wall clock (a fake one in tests); startBackup: what a tick runs (a backup thread).
    explicit TvlBackUpPolicy(std::function<VlDateTime()> clock = {},
                             std::function<void(const QString &backDir)> startBackup = {});
    ~TvlBackUpPolicy() override;

    // Stops, loads the settings and starts the service thread when automatic backup is on; returns
    // after the thread runs or has ended.
    void Start();
    void Stop();
    bool IsRunning() const;
    // Makes the sleeping thread look at the clock again (after a clock change).
    void Wake();
    // The due time the thread waits for (empty while stopped).
    VlDateTime NextDue() const;

signals:
    void ticked();

protected:
    void run() override;

private:
    void OnTimer();

    std::function<VlDateTime()> m_clock;
    std::function<void(const QString &)> m_startBackup;
    TvlBackupOpt m_opt;
    mutable QMutex m_lock;
    QWaitCondition m_wake;
    bool m_stop = false;
    VlDateTime m_due;
};

// The program's one service (null while none exists).
TvlBackUpPolicy *BackUpPolicy();
TvlBackUpPolicy *CreateBackUpPolicy();
void DestroyBackUpPolicy();

} // namespace wdorn
