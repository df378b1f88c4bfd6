#pragma once
// The live call-record screen "话单流水屏": one row per rated record as it arrives, beside the
// clock, the running time, the count of records and the message window. Records arrive from the
// worker threads as queued copies (LiveRow); no pointer into a worker crosses threads.
#include "acquisition/commnotify.h"
#include "platform/vldatetime.h"
#include "ui/components/frmlengthyhint.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedWidget;
class QTimer;
class QTreeWidget;

namespace wdorn {

class TVlSpeedButton;

// What the screen shows of one rated record, copied on the worker.
struct LiveRow {
    QString callerNum;
    QString account;
    QString trunkNum;
    QString calledNum;
    QString calledPlace;
    VlDateTime startDateTime;
    QString durationText;
    QString coefficientText;
    double charge = 0.0;
};

class TfrmHuaDanLiuShui : public QWidget, public LiveScreenWindow {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 9;

    explicit TfrmHuaDanLiuShui(bool asMdiChild, QWidget *parent = nullptr);
    ~TfrmHuaDanLiuShui() override;

    // Row limit: 24 below 768 screen pixels, else 37.
    static int RowLimit(int screenHeight);
    // "￥#######0.00" from the exact decimal value, halves away from zero.
    static QString ChargeText(double charge);
    // Date-time as text: below one day the time only, a whole day the date only, else both.
    static QString DateTimeText(const VlDateTime &dt);
    // " %4u-%02u-%02u", " %02u:%02u:%02u", the weekday text.
    static QString DateText(const QDateTime &now);
    static QString TimeText(const QDateTime &now);
    static QString WeekDayText(const QDateTime &now);
    // "%02lu:%02d:%02d" from the elapsed milliseconds, hours unbounded.
    static QString RunningTimeText(qint64 elapsedMs);
    // The program-wide count of rows added (survives closing the screen).
    static qint64 RecordCount();

    // Screen height and clock sources (tests); defaults: the primary screen and the local clock.
    static void SetScreenHeightSource(std::function<int()> source);
    static void SetClock(std::function<QDateTime()> clock);

    // Adds the row of a record (main thread).
    void AddRow(const LiveRow &row);
    // The record processor's notice (queued copy of the rated record).
    void NewHuaDan(const RatedCall &call) override;
    static LiveRow RowOf(const RatedCall &call);
    // The clock tick (the 1000 ms timer runs it too).
    void UpdateClock();
    // A billing box's clock text from the direct-dial thread: changes nothing on the screen.
    void ShowBoxTime(const QString &text, int box);
    // Embeds the message window in PanelCommInfo and scrolls it to the end.
    void EmbedCommInfo();

    QTreeWidget *ListView1() const { return m_list; }
    QLabel *Text(const QString &name) const;
    QWidget *PanelCommInfo() const { return m_panelCommInfo; }
    TVlSpeedButton *SpeedButton(int number) const;  // 1..4
    void setElapsedSource(std::function<qint64()> source) { m_elapsed = std::move(source); }

protected:
    bool event(QEvent *event) override;

private:
    // After the texts of a full list moved up one row: moves the shown rows up as pixels, which
    // paints the new bottom row, and paints the rows whose selection, focus or hover stays in place.
    void ShiftShownRowsUp(int rows);

    QTreeWidget *m_list;
    QWidget *m_panelCommInfo;
    QStackedWidget *m_pages;
    TVlSpeedButton *m_buttons[4];
    QHash<QString, QLabel *> m_texts;
    QTimer *m_timer;
    TPerfStopwatch m_stopwatch;
    std::function<qint64()> m_elapsed;
};

// The live screen's button notices to the main window (WM_OPEN_* of the original).
enum class LiveScreenRequest { ChaXunHuaDan, YongHuSheZhi, CtrlPanel, HuaFeiTongJi };
// Installed by the main window: receives the requests (queued) while it exists and is visible.
void SetLiveScreenRequestSink(std::function<void(LiveScreenRequest)> sink);

// Creates the live screen once (closing the other work windows first, except the control panel)
// and shows it. Raises "Please create main form first!" without a main window.
TfrmHuaDanLiuShui *ShowHuaDanLiuShui(QWidget *mainForm, bool asMdiChild);
TfrmHuaDanLiuShui *LiveScreen();

// A record for the live screen from any thread: queued; dropped when no screen exists then.
void PostLiveRow(const LiveRow &row);

} // namespace wdorn
