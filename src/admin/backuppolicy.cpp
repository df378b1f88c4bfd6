/*
 * Keeps the scheduled backup's options and runs the service that acts on them. Start loads the
 * options, works out the first due time and starts the thread; run sleeps until that time, lets
 * OnTimer handle the tick and then moves the due time on. The question and the backup start go
 * through runOnMain, so Stop has to keep events flowing while it waits. m_lock guards m_stop and
 * m_due; m_opt is loaded only in Start, after the old thread has ended, and is read without the
 * lock. The single instance lives in g_policy.
 */
#include "admin/backuppolicy.h"

#include "admin/backupmgr.h"
#include "admin/restoremgr.h"
#include "app/shellservices.h"
#include "app/vlappbase.h"
#include "platform/folders.h"
#include "platform/mainthread.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <memory>

namespace wdorn {

namespace {

constexpr qint64 kDayMs = 86400000LL;
// The longest sleep before the clock is read again, so that clock changes are followed.
constexpr qint64 kLongestSleepMs = 60000;

// C++ gives a negative remainder for a negative count, so such a value is moved up by a day: -1 ms
// becomes 86399999, the last millisecond of the day before.
qint64 timeOfDayMs(const VlDateTime &t)
{
    const qint64 ms = t.msecs() % kDayMs;
    return ms < 0 ? ms + kDayMs : ms;
}

std::unique_ptr<TvlBackUpPolicy> g_policy;

} // namespace

TvlBackupOpt::TvlBackupOpt()
    : StartDateTime(VlDateTime::fromDateTime(QDate::currentDate(), QTime(18, 30, 0))),
      m_BackDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    // Only the default directory is created when it is missing.
    if (!m_BackDir.isEmpty())
        QDir().mkpath(m_BackDir);
}

QString TvlBackupOpt::FallbackNotice() const
{
    if (MissingBackDir.isEmpty())
        return QString();
    // Both paths go in with one arg call, so a "%2" inside the first path is not taken for a place
    // marker.
    return QStringLiteral("备份目录“%1”不存在（所在磁盘可能没有挂载），本次改用程序目录下的备份目录“%2”。")
        .arg(QDir::toNativeSeparators(MissingBackDir), QDir::toNativeSeparators(m_BackDir));
}

QString TvlBackupOpt::RegistryKey()
{
    return QStringLiteral("SoftWare\\VelmoraSoft\\BackUpPolicy\\") + folders::programBaseName();
}

QString TvlBackupOpt::FallbackBackDir()
{
    return folders::programPath(QStringLiteral("BackUp"));
}

// Without the key the members keep their values. A missing BAutoBackUp counts as off, a missing
// BPopupDialog as on. Normalize runs in both cases and may replace the directory.
void TvlBackupOpt::LoadFromRegistry()
{
    const SettingsStore &s = SettingsStore::hklm();
    const QString key = RegistryKey();
    const TvlBackupOpt def;
    if (s.keyExists(key)) {
        BAutoBackUp = s.readInteger(key, QStringLiteral("BAutoBackUp"), 0) != 0;
        BPopupDialog = s.readInteger(key, QStringLiteral("BPopupDialog"), 1) != 0;
        StartDateTime = s.valueExists(key, QStringLiteral("StartDateTime"))
            ? OleDateFromBytes(s.readBinary(key, QStringLiteral("StartDateTime")), def.StartDateTime)
            : def.StartDateTime;
        Days = int(s.readInteger(key, QStringLiteral("Days"), 1));
        m_BackDir = s.readString(key, QStringLiteral("m_BackDir"), def.m_BackDir);
    }
    Normalize();
}

void TvlBackupOpt::SaveToRegistry() const
{
    SettingsStore &s = SettingsStore::hklm();
    const QString key = RegistryKey();
    try {
        SettingsBatch batch(s);
        s.createKey(key);
        s.writeInteger(key, QStringLiteral("BAutoBackUp"), BAutoBackUp ? 1 : 0);
        s.writeInteger(key, QStringLiteral("BPopupDialog"), BPopupDialog ? 1 : 0);
        s.writeBinary(key, QStringLiteral("StartDateTime"), OleDateBytes(StartDateTime));
        s.writeInteger(key, QStringLiteral("Days"), Days);
        s.writeString(key, QStringLiteral("m_BackDir"), m_BackDir);
        // Comes after the last write, so an exception on the way skips it.
        batch.commit();
    } catch (const SettingsError &) {
        // a key that cannot be opened: nothing written, nothing reported
    }
}

void TvlBackupOpt::Normalize()
{
    if (Days <= 0)
        Days = 1;
    CheckBackDir();
    // Without automatic backup the question has no meaning; clearing it makes two switched-off
    // option sets compare equal in SameAs whatever was chosen there.
    if (!BAutoBackUp)
        BPopupDialog = false;
}

void TvlBackupOpt::CheckBackDir()
{
    // A blank path and a path that names a file count as missing too.
    if (!m_BackDir.trimmed().isEmpty() && QFileInfo(m_BackDir).isDir())
        return;
    // The fallback itself is not recorded as missing, so creating it for the first time gives no
    // notice.
    if (!m_BackDir.trimmed().isEmpty() && QDir::cleanPath(m_BackDir) != QDir::cleanPath(FallbackBackDir()))
        MissingBackDir = m_BackDir;
    m_BackDir = FallbackBackDir();
    QDir().mkpath(m_BackDir);
}

// Compares the time of day in whole seconds and ignores the date: 18:30:00.000 and 18:30:00.900 on
// different days are the same. MissingBackDir does not count.
bool TvlBackupOpt::SameAs(const TvlBackupOpt &o) const
{
    return BAutoBackUp == o.BAutoBackUp && BPopupDialog == o.BPopupDialog
        && timeOfDayMs(StartDateTime) / 1000 == timeOfDayMs(o.StartDateTime) / 1000 && Days == o.Days
        && QDir::cleanPath(m_BackDir) == QDir::cleanPath(o.m_BackDir);
}

VlDateTime FirstBackupDue(const VlDateTime &now, const VlDateTime &timeOfDay)
{
    const qint64 dayStart = now.msecs() - timeOfDayMs(now);
    VlDateTime due = VlDateTime::fromMSecs(dayStart + timeOfDayMs(timeOfDay));
    // A time equal to now already counts as passed: at 10:00 a time of 18:30 is due today, at
    // exactly 18:30:00.000 it is due tomorrow.
    if (now.msecs() >= due.msecs())
        due = due.addDays(1);
    return due;
}

VlDateTime NextBackupDue(const VlDateTime &due, int days, const VlDateTime &now)
{
    const qint64 period = qint64(qMax(days, 1)) * kDayMs;
    qint64 next = due.msecs() + period;
    // Skips whole periods so that the rhythm is kept. With due on day 1 at 18:30, 2 days and now
    // day 6 at 10:00, next is day 3 at 18:30; 2 days 15.5 hours divided by 2 days gives 1, plus 1
    // makes 2 periods, so the result is day 7 at 18:30. The added 1 keeps the result after now
    // even when next equals now.
    if (next <= now.msecs())
        next += ((now.msecs() - next) / period + 1) * period;
    return VlDateTime::fromMSecs(next);
}

TvlBackUpPolicy::TvlBackUpPolicy(std::function<VlDateTime()> clock, std::function<void(const QString &)> startBackup)
    : m_clock(clock ? std::move(clock) : [] { return VlDateTime::currentDateTime(); }),
      m_startBackup(startBackup ? std::move(startBackup)
                                : [](const QString &dir) { TvlBackupThread::StartBackup(dir); })
{
    setObjectName(QStringLiteral("vlBackUpPolicy"));
}

TvlBackUpPolicy::~TvlBackUpPolicy()
{
    // The thread uses the members, and a QThread must not be destroyed while it runs.
    Stop();
}

void TvlBackUpPolicy::Start()
{
    Stop();
    m_opt.LoadFromRegistry();
    if (!m_opt.BAutoBackUp)
        return;
    {
        QMutexLocker l(&m_lock);
        m_stop = false;
        m_due = FirstBackupDue(m_clock(), m_opt.StartDateTime);
    }
    // m_due is read without the lock here because the thread has not been started yet.
    shellServices().ShowTrayMsgHint(vlApp ? vlApp->GetTitle() : QString(),
                                    QStringLiteral("定时备份服务启动.\r\n")
                                        + QStringLiteral("首次备份时间：%1\r\n").arg(m_due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                        + QStringLiteral("备份周期: %1 天").arg(m_opt.Days)
                                        + (m_opt.MissingBackDir.isEmpty() ? QString()
                                                                          : QStringLiteral("\r\n") + m_opt.FallbackNotice()),
                                    15000);
    start();
}

// Also fine when no thread runs: wait then returns true at once.
void TvlBackUpPolicy::Stop()
{
    {
        QMutexLocker l(&m_lock);
        m_stop = true;
        m_wake.wakeAll();
    }
    // A tick may be waiting for the main thread (its question, the backup start).
    while (!wait(20))
        QCoreApplication::processEvents();
    // Cleared only after the thread has ended, because run sets m_due again after a tick.
    QMutexLocker l(&m_lock);
    m_due = VlDateTime();
}

bool TvlBackUpPolicy::IsRunning() const
{
    return isRunning();
}

// An early wake-up starts no backup, since run works out the time left again.
void TvlBackUpPolicy::Wake()
{
    QMutexLocker l(&m_lock);
    m_wake.wakeAll();
}

VlDateTime TvlBackUpPolicy::NextDue() const
{
    QMutexLocker l(&m_lock);
    return m_due;
}

void TvlBackUpPolicy::run()
{
    QMutexLocker l(&m_lock);
    while (!m_stop) {
        const qint64 left = m_clock().msecsTo(m_due);
        if (left > 0) {
            // The wait gives up the lock while it sleeps. With 150 seconds left it sleeps 60, 60
            // and 30 seconds.
            m_wake.wait(&m_lock, QDeadlineTimer(qMin(left, kLongestSleepMs)));
            continue;
        }
        const VlDateTime due = m_due;
        // OnTimer may wait long for an answer; holding the lock meanwhile would block Stop and
        // NextDue.
        l.unlock();
        OnTimer();
        l.relock();
        // The next due time from the wall clock; ticks missed meanwhile (an open question) are dropped.
        m_due = NextBackupDue(due, m_opt.Days, m_clock());
    }
}

void TvlBackUpPolicy::OnTimer()
{
    // A tick that meets a restore or a running backup is dropped, not retried, and emits no
    // ticked; the next chance is one period later.
    if (GetLiveRestoreMgrCount() > 0 || GetRunningBackupCount() > 0)
        return;
    bool go = true;
    if (m_opt.BPopupDialog) {
        runOnMain([&go] {
            // Without a message box service the answer counts as No.
            MessageBoxes *boxes = MessageBoxes::instance();
            go = boxes
                && boxes->show(MessageBoxes::Question, vlApp ? vlApp->GetTitle() : QString(),
                               QStringLiteral("这是由备份策略启动的定时备份提醒，是否进行数据备份？"),
                               MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::Yes)
                    == MessageBoxes::Yes;
        });
    }
    if (go) {
        // The directory may have gone since the service started (a disk taken away): it is never
        // recreated; this backup goes to the fallback, and the operator is told.
        TvlBackupOpt now = m_opt;
        // Works on a copy, so m_opt keeps its directory for later ticks. The entry found at load
        // is cleared, or its notice would come up again with each tick.
        now.MissingBackDir.clear();
        now.CheckBackDir();
        if (!now.MissingBackDir.isEmpty())
            shellServices().ShowTrayMsgHint(QStringLiteral("消息窗口提示"), now.FallbackNotice(), 20000);
        const QString dir = now.m_BackDir;
        runOnMain([this, dir] { m_startBackup(dir); });
    }
    emit ticked();
}

TvlBackUpPolicy *BackUpPolicy()
{
    return g_policy.get();
}

TvlBackUpPolicy *CreateBackUpPolicy()
{
    // An existing service is returned as it is, without loading the settings again.
    if (!g_policy) {
        g_policy = std::make_unique<TvlBackUpPolicy>();
        g_policy->Start();
    }
    return g_policy.get();
}

void DestroyBackUpPolicy()
{
    g_policy.reset();
}

} // namespace wdorn
