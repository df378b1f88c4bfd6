#pragma once
// Notifications from the workers to the windows. Workers never touch a window: each notice is a
// queued call on the main thread carrying copies of its data, addressed to a registered window
// (held by QPointer, so a window destroyed meanwhile receives nothing).
//
// Windows register themselves with the Set... functions (main thread) and implement the matching
// interface below; registration of an object that does not implement it registers nothing.
#include <QString>
#include <initializer_list>
#include <utility>
#include <QtGlobal>

#include "app/acquisitionservices.h"
#include "platform/vldatetime.h"

class QObject;

namespace wdorn {

class THuaDan;

// Message numbers of the original windows (WM_USER + 3001 ..): kept for custom event types.
inline constexpr int WM_USER_BASE = 0x400;
inline constexpr int WM_COMM_INFO = WM_USER_BASE + 3001;
inline constexpr int WM_NEW_HUADAN = WM_USER_BASE + 3002;
inline constexpr int WM_RAW_DATA_ARRIVED = WM_USER_BASE + 3003;
inline constexpr int WM_RAW_DATA_LINE = WM_USER_BASE + 3004;
inline constexpr int WM_MDI_CHILD_CHANGED = WM_USER_BASE + 3005;
inline constexpr int WM_OPEN_CHAXUN_HUADAN = WM_USER_BASE + 3006;
inline constexpr int WM_OPEN_HUAFEI_TONGJI = WM_USER_BASE + 3007;
inline constexpr int WM_OPEN_YONGHU_SHEZHI = WM_USER_BASE + 3008;
inline constexpr int WM_OPEN_CTRL_PANEL = WM_USER_BASE + 3009;
inline constexpr int WM_SET_HDGS_STATUS = WM_USER_BASE + 3010;

// A copy of what the live screen and the daily file read of a rated record (WM_NEW_HUADAN).
struct RatedCall {
    QString CallerNum;
    QString Account;
    QString AccountUser;
    bool BAccount = false;
    QString UserName;
    QString Dept;
    QString AgreeNum;
    QString TrunkNum;
    QString CalledNum;
    QString AreaName;      // call place
    VlDateTime StartDateTime;
    VlDateTime EndDateTime;
    qint64 Duration = 0;
    QString DurationText;
    double Coefficient = 1.0;
    QString CoefficientText;
    double CallMoney = 0.0;
    int CallKind = 4;

    static RatedCall FromHuaDan(const THuaDan &rated);
};

// Message window (TfrmCommInfo).
class CommInfoWindow {
public:
    virtual ~CommInfoWindow() = default;
    virtual void AddCommInfo(const QString &text, quint32 colour) = 0;
    // False until the window exists on screen: lines arriving before are dropped.
    virtual bool IsCommInfoWindowCreated() const { return true; }
};

// Live call-record screen (TfrmHuaDanLiuShui).
class LiveScreenWindow {
public:
    virtual ~LiveScreenWindow() = default;
    virtual void NewHuaDan(const RatedCall &call) = 0;
};

// Record-format editor (Tfrmhuadangeshi): FormatWindow of app/acquisitionservices.h.

// Main window (TfrmDornMain).
class MainNoticeWindow {
public:
    virtual ~MainNoticeWindow() = default;
    virtual void SetHdgsStatus(const QString &text) = 0;  // status panel 5
    virtual void MdiChildChanged() {}
    virtual void OpenChaXunHuaDan() {}
    virtual void OpenHuaFeiTongJi() {}
    virtual void OpenYongHuSheZhi() {}
    virtual void OpenCtrlPanel() {}
};

// Registrations (null clears). Each has its own lock.
void SetCommInfoWindow(QObject *window);
void SetLiveScreenWindow(QObject *window);
void SetFormatWindow(QObject *window);
void SetMainNoticeWindow(QObject *window);
bool HasLiveScreenWindow();
bool HasFormatWindow();

// A coloured status line (0x00BBGGRR) for the message window, from any thread; dropped when no
// window is registered. Lines of one thread arrive in their order.
void PostCommInfo(const QString &text, quint32 colour = 0xFFFFFF);
// A status block for the message window: one "label：value" line a row, "\r\n" between lines.
QString StatusBlock(std::initializer_list<std::pair<QString, QString>> rows);

// The other notices, from any thread.
void NotifyNewHuaDan(const RatedCall &call);   // WM_NEW_HUADAN
void NotifyRawDataArrived();                   // WM_RAW_DATA_ARRIVED
void NotifyRawDataLine(const QString &line);   // WM_RAW_DATA_LINE (the last kRawLineBuffer kept)
void NotifyFileTestRows(const QList<FileTestRow> &rows);
void NotifyFileTestEnded(const QString &message);
inline constexpr int kRawLineBuffer = 101;
void NotifyHdgsStatus(const QString *text);    // WM_SET_HDGS_STATUS; null is ignored
void SendMdiChildChanged();                    // WM_MDI_CHILD_CHANGED: direct on the main thread
void PostOpenChaXunHuaDan();                   // WM_OPEN_...: queued
void PostOpenHuaFeiTongJi();
void PostOpenYongHuSheZhi();
void PostOpenCtrlPanel();

} // namespace wdorn
