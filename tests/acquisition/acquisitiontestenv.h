#pragma once
// Shared fixtures of the acquisition tests: recording windows and tray hints, a fake rating.
#include "acquisition/commnotify.h"
#include "acquisition/hdprocess.h"
#include "acquisition/jfthread.h"
#include "ui/dornshell.h"
#include "ui/frmtraymsghint.h"
#include "billing/huadan.h"
#include "common/recordingshell.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <functional>

namespace wdorn::acqtest {

class RecordingCommInfo : public QObject, public CommInfoWindow {
public:
    RecordingCommInfo() { SetCommInfoWindow(this); }
    ~RecordingCommInfo() override { SetCommInfoWindow(nullptr); }
    void AddCommInfo(const QString &text, quint32 colour) override
    {
        lines << text;
        colours << colour;
    }
    bool IsCommInfoWindowCreated() const override { return created; }
    bool has(const QString &text) const { return lines.contains(text); }
    bool hasPart(const QString &part) const { return count(part) > 0; }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : lines)
            if (l.contains(part))
                ++n;
        return n;
    }
    QStringList lines;
    QList<quint32> colours;
    bool created = true;
};

class RecordingLiveScreen : public QObject, public LiveScreenWindow {
public:
    RecordingLiveScreen() { SetLiveScreenWindow(this); }
    ~RecordingLiveScreen() override { SetLiveScreenWindow(nullptr); }
    void NewHuaDan(const RatedCall &call) override
    {
        calls << call;
        if (onCall)
            onCall(call);
    }
    QList<RatedCall> calls;
    std::function<void(const RatedCall &)> onCall;
};

class RecordingFormatWindow : public QObject, public FormatWindow {
public:
    RecordingFormatWindow() { SetFormatWindow(this); }
    ~RecordingFormatWindow() override { SetFormatWindow(nullptr); }
    void RawDataArrived() override { ++lamps; }
    void RawDataLine(const QString &line) override { lines << line; }
    int lamps = 0;
    QStringList lines;
};

// The program's own shell for the life of the object; texts() gives the lines of the pop-up notices
// it has shown (read on the main thread).
class ProgramShell {
public:
    QStringList texts() const
    {
        QStringList lines;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *hint = qobject_cast<TfrmTrayMsgHint *>(w))
                lines << hint->Lines();
        return lines;
    }

private:
    ShellInstallation m_shell;
};

using test::RecordingShell;
using test::waitFor;

// Waits for a worker to end with the event loop running (its calls on the main thread run).
inline bool WaitWithMessagesDone(QThread *t, int ms = 20000)
{
    return waitFor([t] { return t->isFinished(); }, ms);
}

// A rating without a database: records the calls, optionally fails.
struct FakeRatingLog {
    QMutex lock;
    QStringList events;  // "rate:<caller>", "save:<caller>"
    int builds = 0;
    bool failBuild = false;
    QString failRateFor;
    std::atomic<int> failStores{0};
    void add(const QString &e)
    {
        QMutexLocker g(&lock);
        events << e;
    }
    QStringList all()
    {
        QMutexLocker g(&lock);
        return events;
    }
};

class FakeRating : public HdRating {
public:
    FakeRating(FakeRatingLog &log, int generation) : m_log(log), m_generation(generation) {}
    void Rate(const TvlFetchedHd &r) override
    {
        if (!m_log.failRateFor.isEmpty() && r.CallerNum == m_log.failRateFor)
            throw BillingError(QStringLiteral("计算话费时：bad"));
        m_h.CallerNum = r.CallerNum;
        m_h.CalledNum = r.CalledNum;
        m_h.StartDateTime = r.StartDateTime;
        m_h.DurationText = r.DurationText;
        m_h.CallMoney = m_generation;
        m_log.add(QStringLiteral("rate:%1:%2").arg(r.CallerNum).arg(m_generation));
    }
    void Store(const std::function<void(TvlSqlFunc &)> &) override
    {
        if (m_log.failStores > 0) {
            --m_log.failStores;
            throw BillingError(QStringLiteral("database is locked"));
        }
        m_log.add(QStringLiteral("save:") + m_h.CallerNum);
    }
    RatedCall Rated() const override { return m_h; }

private:
    FakeRatingLog &m_log;
    int m_generation;
    RatedCall m_h;
};

inline void installFakeRating(FakeRatingLog &log)
{
    SetHdRatingFactoryForTest([&log]() -> std::unique_ptr<HdRating> {
        if (log.failBuild)
            throw BillingError(QStringLiteral("tariff unreadable"));
        int gen;
        {
            QMutexLocker g(&log.lock);
            gen = ++log.builds;
        }
        return std::make_unique<FakeRating>(log, gen);
    });
}

// Makes the comma-separated format of the test lines ("caller,called,trunk,start,duration,") the
// current one; terminator < 0 keeps the default line end. Answers false when it could not be saved.
inline bool makeSeparatedFormatCurrent(int terminator = -1)
{
    ThdgsOfSep format;
    format.zjIndex = 1;
    format.bjIndex = 2;
    format.trkIndex = 3;
    format.qsDateTimeIndex = 4;
    format.durationIndex = 5;
    if (terminator >= 0)
        format.HuanHang = terminator;
    return format.SaveToRegistry();
}

// Makes a fixed-column format the current one: caller in columns 1-4, called 6-20, trunk 22-24,
// start "yyyy-MM-dd HH:mm:ss" 26-44, duration "HH:mm:ss" 46-53 (fixedRecord below).
inline bool makeFixedFormatCurrent(int terminator = -1)
{
    ThdgsOfPos format;
    format.zjFrom = 1, format.zjTo = 4;
    format.bjFrom = 6, format.bjTo = 20;
    format.trkFrom = 22, format.trkTo = 24;
    format.qsNianFrom = 26, format.qsNianTo = 29, format.qsYueFrom = 31, format.qsYueTo = 32;
    format.qsRiFrom = 34, format.qsRiTo = 35, format.qsShiFrom = 37, format.qsShiTo = 38;
    format.qsFenFrom = 40, format.qsFenTo = 41, format.qsMiaoFrom = 43, format.qsMiaoTo = 44;
    format.thShiFrom = 46, format.thShiTo = 47, format.thFenFrom = 49, format.thFenTo = 50;
    format.thMiaoFrom = 52, format.thMiaoTo = 53;
    if (terminator >= 0)
        format.HuanHang = terminator;
    return format.SaveToRegistry();
}

// A record of the fixed-column format: 53 characters.
inline QByteArray fixedRecord(const QByteArray &caller, const QByteArray &called, const QByteArray &start)
{
    return caller.leftJustified(4, ' ', true) + ' ' + called.leftJustified(15, ' ', true) + " T01 " + start + " 00:01:05";
}

} // namespace wdorn::acqtest
