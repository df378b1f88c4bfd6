#pragma once
// The direct-dial edition: the billing-box thread TQUONThread (mode 0 polls the cards for stored calls,
// mode 1 watches the business-hall lines and reads the other cards' calls between its passes), the
// dial rights written into the boxes' line tables, and the start and stop of the edition's workers.
//
// Every box operation runs on the box thread, inside a turn (OpenBox .. CloseBox). A room whose
// deposit a call used up is barred by the box thread right after the visit that stored the call.
// Each record carries its own extension value; nothing shared is mutated.
#include "acquisition/jfthread.h"
#include "billing/vljfclasses.h"
#include "formats/vlfetchedhd.h"
#include "platform/boxaccess.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace wdorn {

class TQUONHuaDan;
class TvlSqlFunc;

// Dial-state text of a call right 0..3 (3 bars everything); empty outside that range.
QString DialStateText(int callRight);

struct TvlJiKaHao {
    qint32 jxhao = 0;
    qint32 kahao = 0;
};

// The line word of an extension: CallRight + billing-style bits + line-type bits + RingDetect.
BoxWord LineWordOf(const TPhoneUser &user);
// CallRight 0..3, jfStyle and LineType 0..2, lnum 1..8.
bool DialRightValuesValid(const TPhoneUser &user);

// The line table and dial parameters as the dial-right operations last left them (one per process;
// the third dial parameter carries over between calls).
struct TDialRightState {
    LineTable lineTable{};
    TvlDialParam dialParams{};
};
TDialRightState &DialRightState();

// Decoding of one stored call into the parsed record. Skipped: no line (index 32) or no digits;
// Bad: the start is no valid date-time (error says why).
enum class BoxRecordResult { Decoded, Skipped, Bad };
BoxRecordResult DecodeBoxRecord(TvlBoxRecord &record, int jxhao, int kahao, TvlFetchedHd &hd, QString *error);

// Dial rights (sql is the calling thread's executor).
// 1 when the box took the right and the database was updated; 0 after a box error (tray message).
int SetLineDialRight(TPhoneUser &user, TvlSqlFunc &sql);
// Every extension of the room; the result of the last one, 0 (with a tray message) when none. A bar
// (right 3) of an open stay first keeps its right in RuZhuDengJi.DialRightBeforeBar.
int SetRoomDialRight(int right, const QString &room, TvlSqlFunc &sql);
// Bars a business-hall line inside a visit (box open, card selected). Answers the write status;
// the barred state is recorded only when the box took it.
int BarYytLine(TPhoneUser &user, TvlSqlFunc &sql);

// The room bill after a box call (main thread): brings the guest's bill up to date and answers the
// room to bar when its deposit is used up (empty: nothing to bar). Installed by the guest-room data;
// until then no bill is touched.
struct TRoomCall {
    TPhoneUser user;  // the extension that made the call
    VlDateTime start;
    double charge = 0;
    QString calledNum;
};
using RoomBillAfterCallFn = std::function<QString(const TRoomCall &call)>;
void SetRoomBillAfterCall(RoomBillAfterCallFn fn);

// Records the box thread could not decode or store: appended, with the reason, to this file.
QString BoxRejectFilePath();
// One line "time<TAB>source<TAB>data<TAB>reason" in the reject file; a failed write is reported.
void AppendBoxReject(const QString &source, const QString &data, const QString &reason);

// The no-hardware mode: unless a box link of its own is in place, a simulated box set up from the
// settings store becomes the box (a new one at each call, as at a program start).
void InstallSettingsSimBox();
// Adds the calls of that box's call file that it does not hold and the database has not handled
// (after a restore, the lines the restored calls lack come again at once); rejected
// lines go to the reject file and the message window. Runs at every start of the box thread.
// The handled lines are kept in table BoxCallHandled by their keys, a stored call's key in the
// transaction of its row.
void LoadSettingsSimBoxCalls();
// The key of a handled call-file line; a key kept before refuses (the call was stored).
void InsertBoxCallHandled(TvlSqlFunc &sql, qint64 key);
// The keys not kept yet, in one transaction.
void MarkBoxCallsHandled(TvlSqlFunc &sql, const QList<qint64> &keys);

class TQUONThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TQUONThread", "Vlhb7QUONThread"};

    // mode 0 polls the cards, mode 1 watches the business-hall lines. Loads the card pairs and the
    // business-hall phones, and the tariff, on the constructing thread.
    explicit TQUONThread(int mode = 0);
    ~TQUONThread() override;

    int Mode() const { return m_mode; }
    int BoxStatus() const { return m_status; }
    const std::vector<TvlJiKaHao> &BoxCards() const { return m_cards; }
    const std::vector<TPhoneUser> &YytPhones() const { return m_yytPhones; }
    // The box clock text of the last visit that read it.
    QString LastBoxTime() const;

    // One monitored row (mode 1): phone index, busy, called number, start and duration texts.
    struct MonitorRow {
        int index = 0;
        int state = 0;
        QString calledNum;
        QString start;
        QString duration;
    };
    using MonitorSink = std::function<void(const MonitorRow &row)>;  // main thread
    void SetMonitorSink(MonitorSink sink);

protected:
    void Execute() override;

private:
    void PollBoxes();
    void MonitorLines();
    // One visit of a card: open, select, read its calls, close; then the rooms' bills and bars.
    void VisitCard(const TvlJiKaHao &pair);
    void ReadBoxRecords(int jxhao, int kahao);
    void ShowBoxState(int jxhao, int kahao);
    void HandleRecord(TvlBoxRecord record, int jxhao, int kahao);
    // After a box turn: the bills of the rooms whose calls it stored, then the rooms to bar.
    void BarPendingRooms();
    void Reject(const TvlBoxRecord &record, int jxhao, int kahao, const QString &reason);
    // dialled: a busy line's first digit has come (before it the row's texts stay empty).
    void ShowMonitorRow(int index, int state, const QString &calledNum, const VlDateTime &start, qint64 seconds,
                        bool dialled = true);

    int m_mode;
    size_t m_index = 0;
    int m_status = 0;
    TvlFetchedHd m_hd;
    std::unique_ptr<TQUONHuaDan> m_rater;
    std::vector<TvlJiKaHao> m_cards;
    std::vector<TPhoneUser> m_yytPhones;
    QStringList m_roomsToBar;
    std::vector<TRoomCall> m_roomsToBill;  // calls of the current box turn whose rooms' bills are due
    int m_lineState = 0;
    mutable std::mutex m_lock;
    QString m_boxTime;
    MonitorSink m_monitorSink;
};

// The running box thread (null when none runs).
extern TQUONThread *QUONThread;

// The card pairs and business-hall phones as the thread loads them.
std::vector<TvlJiKaHao> LoadBoxCards(TvlSqlFunc &sql);
std::vector<TPhoneUser> LoadYytPhones(TvlSqlFunc &sql);

// Run option 3: the monthly-statistics thread, then the box thread (mode 0).
void StartQuonThreads();
void StopQuonThreads();

} // namespace wdorn
