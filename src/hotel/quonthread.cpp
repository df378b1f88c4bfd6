/*
 * Reads call records from the billing boxes card by card, has each one rated and stored, and sets
 * or bars the dial rights of lines. A worker opens a box turn, decodes a record, saves the call,
 * closes the box and only then asks the main thread for room bills and bars the rooms those name.
 * The line table and dial parameters are shared with callers outside the worker, under one lock
 * taken inside the box turn. For the simulated box, lines of a call file are loaded before polling
 * starts, and their keys are kept in the database so that they are not billed twice.
 */
#include "hotel/quonthread.h"

#include "acquisition/commnotify.h"
#include "app/shellservices.h"
#include "app/vldatetimefunc.h"
#include "billing/huadan.h"
#include "db/connectionprovider.h"
#include "db/vlsqlfunction.h"
#include "platform/folders.h"
#include "platform/mainthread.h"
#include "platform/vlexception.h"

#include <QDate>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

#include <algorithm>
#include <unordered_set>

namespace wdorn {

// Filled by StartWorker and cleared by StopQuonThreads, or by the destructor of the thread it
// points to.
TQUONThread *QUONThread = nullptr;

namespace {

const QString kTrayTitle = QStringLiteral("消息窗口提示");
constexpr int kTrayMs = 20000;

// Guards g_roomBill, which is set through SetRoomBillAfterCall and read by the worker.
std::mutex g_roomBillLock;
RoomBillAfterCallFn g_roomBill;

// Hands out a copy, so the caller runs the function without holding the lock and a replacement
// meanwhile does not disturb it.
RoomBillAfterCallFn roomBill()
{
    std::lock_guard<std::mutex> g(g_roomBillLock);
    return g_roomBill;
}

// "%02d" of a BCD word read as two hexadecimal digits.
int hexDigits(BoxWord w)
{
    return FromBcd(w);
}

// Checks both half-bytes of the low byte: 0x59 passes, 0x1A fails because its lower half is 10.
// Higher bits are not looked at.
bool validBcd(BoxWord w)
{
    return (w & 0x0F) <= 9 && ((w >> 4) & 0x0F) <= 9;
}

// Digits of a line's words: 10 is the digit 0 (written back as 0), 11 and 12 the keys "*" and "#",
// the filler adds nothing, any other value its decimal text.
QString digitsOf(BoxWord *words, int count)
{
    QString number;
    for (int i = 0; i < count; ++i) {
        // The change is made in the caller's words, not in a copy; whoever needs the record as the
        // box gave it must copy it first, as HandleRecord does.
        if (words[i] == 10)
            words[i] = 0;
        // A filler is skipped wherever it stands and does not end the number, so digits after it
        // still count.
        if (words[i] == kBoxDigitFiller)
            continue;
        if (words[i] == kBoxDigitStar)
            number += u'*';
        else if (words[i] == kBoxDigitHash)
            number += u'#';
        else
            number += QString::number(words[i]);
    }
    return number;
}

void trayMessage(const QString &text)
{
    shellServices().ShowTrayMsgHint(kTrayTitle, text, kTrayMs);
}

} // namespace

// The text stored as strKTState, chosen by dial right 0 to 3; 3 is the barred state. Any other
// value gives an empty string.
QString DialStateText(int callRight)
{
    static const QString texts[] = {
        QStringLiteral("√－－√－－√－－√"),
        QStringLiteral("－－－√－－√－－√"),
        QStringLiteral("－－－－－－－－－√"),
        QStringLiteral("－－－－－－－－－－"),
    };
    return callRight >= 0 && callRight <= 3 ? texts[callRight] : QString();
}

// Packs the line's settings into the one word the box's line table holds. Right 3, style 1, type 1
// and RingDetect 0 give 3 + 32 + 16 + 0 = 51. A style or type outside 0 to 2 adds nothing, while
// CallRight and RingDetect are added unchecked, so callers must set them properly.
BoxWord LineWordOf(const TPhoneUser &user)
{
    static const BoxWord styleBits[] = {0, 32, 96};
    static const BoxWord typeBits[] = {0, 16, 0};
    const BoxWord style = user.jfStyle >= 0 && user.jfStyle <= 2 ? styleBits[user.jfStyle] : 0;
    const BoxWord type = user.LineType >= 0 && user.LineType <= 2 ? typeBits[user.LineType] : 0;
    return BoxWord(user.CallRight) + style + type + BoxWord(user.RingDetect);
}

// SetLineDialRight tests this before it opens the box: the limits match the tables in LineWordOf
// and DialStateText, and lnum 1 to 8 becomes index 0 to 7 of the line table.
bool DialRightValuesValid(const TPhoneUser &user)
{
    return user.CallRight >= 0 && user.CallRight <= 3 && user.jfStyle >= 0 && user.jfStyle <= 2
        && user.LineType >= 0 && user.LineType <= 2 && user.lnum >= 1 && user.lnum <= 8;
}

// One state for the whole program, created at the first call. The reference is unprotected: hold
// g_dialLock for as long as it is used.
TDialRightState &DialRightState()
{
    static TDialRightState state;
    return state;
}

namespace {
// Take it only once the box turn is held. A thread taking the two in the reverse order could wait
// for the turn while the turn's owner waits for this lock.
std::mutex g_dialLock;  // the shared line table and dial parameters
}

// Turns the raw words into a call: word 0 is the line, 3 to 18 the dialled digits, 19 to 24 the
// start in BCD, 25 to 27 the duration. Skipped means there is no call to bill, Bad means a call
// that cannot be read, with the cause in error if given. hd is written only for Decoded, and the
// digit words of record may be changed in every case that gets past the line check.
BoxRecordResult DecodeBoxRecord(TvlBoxRecord &record, int jxhao, int kahao, TvlFetchedHd &hd, QString *error)
{
    auto &w = record.w;
    if (w[0] == kBoxNoLine)
        return BoxRecordResult::Skipped;
    const QString called = digitsOf(&w[3], 16);
    if (called.isEmpty())
        return BoxRecordResult::Skipped;
    // The box counts lines from 0, the database from 1, so 0 to 7 here becomes lnum 1 to 8 below.
    if (w[0] < 0 || w[0] > 7) {
        if (error)
            *error = QStringLiteral("线号 %1 无效").arg(w[0]);
        return BoxRecordResult::Bad;
    }
    // Has to come before the conversion, which expects decimal digits in both halves of each word.
    for (int i = 19; i <= 24; ++i) {
        if (!validBcd(w[size_t(i)])) {
            if (error)
                *error = QStringLiteral("起始时间无效");
            return BoxRecordResult::Bad;
        }
    }
    // Proper BCD can still be no date: month 0x13 passes the digit check and is caught by isValid
    // below.
    const QDate date(hexDigits(w[19]) + 2000, hexDigits(w[20]), hexDigits(w[21]));
    const QTime time(hexDigits(w[22]), hexDigits(w[23]), hexDigits(w[24]));
    if (!date.isValid() || !time.isValid()) {
        if (error)
            *error = QStringLiteral("起始时间无效");
        return BoxRecordResult::Bad;
    }
    // The caller reuses one object for all records, so it is emptied first; otherwise fields of
    // the previous call could remain.
    hd = TvlFetchedHd();
    hd.CalledNum = called;
    hd.jxhao = jxhao;
    hd.kahao = kahao;
    hd.lnum = w[0] + 1;
    hd.StartDateTime = VlDateTime::fromDateTime(date, time);
    // Three bytes, lowest first, in seconds: 0x10, 0x0E, 0x00 is 16 + 14 * 256 = 3600, one hour.
    hd.Duration = qint64(w[25] & 0xFF) + qint64(w[26] & 0xFF) * 256 + qint64(w[27] & 0xFF) * 65536;
    hd.DurationText = SecondsToHms(hd.Duration);
    hd.CallTypeItem.callType = 0;
    hd.CallTypeItem.strMemo = QStringLiteral("默认计费");
    hd.CallTypeItem.BCount = true;
    return BoxRecordResult::Decoded;
}

// Programs the line in the box first and records it in the database only if the box took every
// step. It opens and closes a box turn of its own, so it must not be called from inside one.
// Returns 1 on success, 0 after a tray message; an exception from the SQL statements passes
// through to the caller.
int SetLineDialRight(TPhoneUser &user, TvlSqlFunc &sql)
{
    TvlBoxAccess *box = BoxAccess();
    // Stays -1 when there is no box or a value is out of range, which leads to the same failure
    // message as a box error.
    int result = -1;
    if (box && DialRightValuesValid(user)) {
        user.RingDetect = 0;
        // The box turn first, then the shared line table: the box thread takes them in that order.
        result = box->OpenBox(user.jxhao);
        // Cards are numbered from 1 in the database and from 0 in the box.
        if (result == 0)
            result = box->SelectCard(user.kahao - 1);
        // Held to the end of this block, past CloseBox, so the table read, its change and both
        // writes are one unit for other threads.
        std::unique_lock<std::mutex> g(g_dialLock);
        TDialRightState &state = DialRightState();
        state.dialParams.w[2] = user.PickPhoneDelay;
        // The table is written back whole, so it is read afresh first; an older copy would undo
        // what was set on the other lines of this card.
        if (result == 0)
            result = box->ReadLineTable(state.lineTable);
        if (result == 0) {
            state.lineTable[size_t(user.lnum - 1)] = TvlLineEntry{LineWordOf(user), 31};
            result = box->WriteLineTable(state.lineTable);
        }
        if (result == 0)
            result = box->WriteDialParams(state.dialParams);
        // Reached after every failure above too, so the turn is given back whatever step went
        // wrong.
        box->CloseBox();
    }
    // Nothing is stored on failure: the tables would otherwise show a right that the line does not
    // have.
    if (result != 0) {
        trayMessage(QStringLiteral("设置电话: %1 的拨号权限时出错，").arg(user.PhoneNum)
                    + QStringLiteral("\r\n请检查计费箱电源是否已打开；串口线是否已联接；")
                    + QStringLiteral("\r\n机箱号、卡号、线号设置是否正确。"));
        return 0;
    }
    user.strKTState = DialStateText(user.CallRight);
    TvlSqlParams p;
    p.add(QStringLiteral("strKTState"), user.strKTState)
        .add(QStringLiteral("CallRight"), user.CallRight)
        .add(QStringLiteral("jfStyle"), user.jfStyle)
        .add(QStringLiteral("LineType"), user.LineType)
        .add(QStringLiteral("PickPhoneDelay"), user.PickPhoneDelay)
        .add(QStringLiteral("RingDetect"), user.RingDetect)
        .add(QStringLiteral("yytPrintStyle"), user.yytPrintStyle)
        .add(QStringLiteral("bContinueDial"), user.bContinueDial ? 1 : 0)
        .add(QStringLiteral("jxhao"), user.jxhao)
        .add(QStringLiteral("kahao"), user.kahao)
        .add(QStringLiteral("lnum"), user.lnum);
    sql.ExecSql(QStringLiteral(" update JiXiangPeiZhi set strKTState = :strKTState, CallRight = :CallRight, "
                               "jfStyle = :jfStyle, LineType = :LineType, PickPhoneDelay = :PickPhoneDelay, "
                               "RingDetect = :RingDetect, yytPrintStyle = :yytPrintStyle, "
                               "bContinueDial = :bContinueDial "
                               "where jxhao = :jxhao and kahao = :kahao and lnum = :lnum "),
                p);
    // The stay is found by the phone's UserName, which holds the room number. This overwrites
    // DialRight, which is why SetRoomDialRight saves the former right before calling here.
    TvlSqlParams r;
    r.add(QStringLiteral("DialRight"), user.CallRight).add(QStringLiteral("RoomNum"), user.UserName);
    sql.ExecSql(QStringLiteral(" update RuZhuDengJi set DialRight = :DialRight where RoomNum = :RoomNum "), r);
    return 1;
}

// Applies one right to all phones whose UserName is the room, each in its own box turn through
// SetLineDialRight. A room without phones gets a tray message and 0, and its stay is left
// unchanged.
int SetRoomDialRight(int right, const QString &room, TvlSqlFunc &sql)
{
    std::vector<TPhoneUser> phones;
    {
        // The rows are copied out and the query ends with this block, before the updates below run
        // on the same connection.
        QSqlQuery q = sql.OpenQuery(QStringLiteral(" select * from JiXiangPeiZhi where UserName = :room "),
                                    TvlSqlParams().add(QStringLiteral("room"), room));
        while (q.next()) {
            TPhoneUser u;
            u.ReadFromDataSet(q.record());
            phones.push_back(u);
        }
    }
    if (phones.empty()) {
        trayMessage(QStringLiteral("%1 房间没有设置电话.").arg(room));
        return 0;
    }
    // A bar keeps the right the stay had, so that it can open again with it.
    if (right == 3)
        sql.ExecSql(QStringLiteral(" update RuZhuDengJi set DialRightBeforeBar = DialRight "
                                   "where RoomNum = :room and DialRight <> 3 "),
                    TvlSqlParams().add(QStringLiteral("room"), room));
    int result = 0;
    for (TPhoneUser &u : phones) {
        u.CallRight = right;
        result = SetLineDialRight(u, sql);
    }
    return result;
}

// Bars one line inside a box turn that the caller has already opened, with the card already
// selected; that is the difference from SetLineDialRight, which opens its own. Returns 0 only when
// the line is barred and recorded, -1 without a box, with lnum outside 1 to 8 or when the line
// table cannot be read, otherwise the status of the failed write.
int BarYytLine(TPhoneUser &user, TvlSqlFunc &sql)
{
    TvlBoxAccess *box = BoxAccess();
    if (!box || user.lnum < 1 || user.lnum > 8)
        return -1;
    user.CallRight = 3;
    int status = 0;
    {
        // Covers the exchange with the box only; it is released before the SQL update, so the
        // database does not hold up others who need the line table.
        std::lock_guard<std::mutex> g(g_dialLock);
        TDialRightState &state = DialRightState();
        if (box->ReadLineTable(state.lineTable) != 0)
            return -1;
        // Right 3 is already set in user, so the word carries the bar together with the line's own
        // style and type; the other entries go back as read.
        state.lineTable[size_t(user.lnum - 1)] = TvlLineEntry{LineWordOf(user), 31};
        status = box->WriteLineTable(state.lineTable);
        if (status != -1)
            status = box->WriteDialParams(state.dialParams);
    }
    if (status != 0)
        return status;  // the line is not barred: nothing is recorded
    // Only the right and its text change in the phone's row. No stay is touched, unlike in
    // SetLineDialRight.
    user.strKTState = DialStateText(3);
    TvlSqlParams p;
    p.add(QStringLiteral("CallRight"), 3)
        .add(QStringLiteral("strKTState"), user.strKTState)
        .add(QStringLiteral("jxhao"), user.jxhao)
        .add(QStringLiteral("kahao"), user.kahao)
        .add(QStringLiteral("lnum"), user.lnum);
    sql.ExecSql(QStringLiteral(" update JiXiangPeiZhi set CallRight = :CallRight, strKTState = :strKTState "
                               "where jxhao = :jxhao and kahao = :kahao and lnum = :lnum "),
                p);
    return 0;
}

// An empty function switches room billing off: HandleRecord then queues no calls and
// BarPendingRooms asks for no bills.
void SetRoomBillAfterCall(RoomBillAfterCallFn fn)
{
    std::lock_guard<std::mutex> g(g_roomBillLock);
    g_roomBill = std::move(fn);
}

QString BoxRejectFilePath()
{
    return folders::programPath(QStringLiteral("BoxReject.txt"));
}

// Adds one line of four tab-separated fields: time, source, data, reason. If the file cannot be
// written, source and data go into the message instead, so the record is still shown somewhere.
void AppendBoxReject(const QString &source, const QString &data, const QString &reason)
{
    // Line breaks in the reason become blanks, so that one reject stays one line of the file.
    const QString line = QStringLiteral("%1\t%2\t%3\t%4\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                  source, data, QString(reason).replace(u'\n', u' ').replace(u'\r', u' '));
    QFile f(BoxRejectFilePath());
    // Writing only fills a buffer, so a full disk may show up first at flush; without that test
    // the loss would go unreported.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(line.toUtf8()) < 0 || !f.flush())
        PostCommInfo(QStringLiteral("无法写入文件 %1（%2），请检查程序目录的空间和权限。被拒绝的话单：%3 %4")
                         .arg(BoxRejectFilePath(), f.errorString(), source, data),
                     0x00FFFF);
}

namespace {
// Owns the simulated box; SetBoxAccess is given only its plain pointer.
std::unique_ptr<TvlSimBox> g_settingsBox;
}

// Can be called again to rebuild the simulated box from changed settings. Any other box already
// set is left in place.
void InstallSettingsSimBox()
{
    if (BoxAccess() && BoxAccess() != g_settingsBox.get())
        return;  // a box link of its own is in place
    // The pointer is withdrawn before the old box is destroyed by the next assignment, and the new
    // box is set only when configured, so BoxAccess does not lead to a dead or half-prepared box.
    SetBoxAccess(nullptr);
    g_settingsBox = std::make_unique<TvlSimBox>();
    ConfigureSimBoxFromSettings(*g_settingsBox);
    SetBoxAccess(g_settingsBox.get());
}

namespace {
// The name is set by LoadSettingsSimBoxCalls and read by the worker when it records a handled
// line.
std::mutex g_callFileLock;
QString g_callFileName;  // the call file whose lines the box holds

QString callFileName()
{
    std::lock_guard<std::mutex> g(g_callFileLock);
    return g_callFileName;
}

bool boxCallHandled(TvlSqlFunc &sql, qint64 key)
{
    return sql.GetScalarInt(QStringLiteral(" select count(*) from BoxCallHandled where LineKey = :key "),
                            TvlSqlParams().add(QStringLiteral("key"), key))
        > 0;
}

// Inserts without looking for an existing row; markHandled does that check, InsertBoxCallHandled
// does not.
void insertHandled(TvlSqlFunc &sql, qint64 key, const QString &file)
{
    sql.ExecSql(QStringLiteral(" insert into BoxCallHandled (LineKey, CallFile) values (:key, :file) "),
                TvlSqlParams().add(QStringLiteral("key"), key).add(QStringLiteral("file"), file));
}

// The keys not kept yet, with the file they belong to (file(key)), in one transaction.
void markHandled(TvlSqlFunc &sql, const QList<qint64> &keys, const std::function<QString(qint64)> &file)
{
    if (keys.isEmpty())
        return;
    SqlTransaction trans(sql);
    // A key listed twice is stored once, because the second check already sees the row inserted in
    // this transaction.
    for (qint64 key : keys)
        if (!boxCallHandled(sql, key))
            insertHandled(sql, key, file(key));
    trans.commit();
}
} // namespace

// Meant to run inside the transaction that saves the call: HandleRecord passes it to SaveHuaDan as
// a callback, and sql is the connection handed to that callback.
void InsertBoxCallHandled(TvlSqlFunc &sql, qint64 key)
{
    insertHandled(sql, key, callFileName());
}

// For lines that leave no call row, such as skipped or rejected ones. Keys already present are
// passed over, so repeating the call does no harm.
void MarkBoxCallsHandled(TvlSqlFunc &sql, const QList<qint64> &keys)
{
    const QString file = callFileName();
    markHandled(sql, keys, [&file](qint64) { return file; });
}

namespace {

// Returns the keys that must not be loaded again and clears out the rows no longer needed. Each
// row falls in one of three groups: of the current file, of a file that no longer exists, or of
// any other file.
std::unordered_set<qint64> loadBoxCallsHandled(TvlSqlFunc &sql, const TvlSimBoxCallFile &file)
{
    // Keys of lines no longer in the call file, and of call files that are gone, are dropped: the
    // memory holds no more than the lines of the call files still present.
    std::unordered_set<qint64> current(file.keys.begin(), file.keys.end());
    std::unordered_set<qint64> handled;
    QList<qint64> stale;
    QStringList goneFiles;
    {
        QSqlQuery q = sql.OpenQuery(QStringLiteral(" select LineKey, CallFile from BoxCallHandled "));
        while (q.next()) {
            const qint64 key = q.value(0).toLongLong();
            const QString name = q.value(1).toString();
            if (name == file.fileName) {
                // A key missing from the current file is dropped only if the file was read without
                // error. After a failed read the list of lines may be incomplete, and deleting by
                // it would let billed lines come back.
                if (current.count(key))
                    handled.insert(key);
                else if (file.error.isEmpty())
                    stale << key;
            } else if (!name.isEmpty() && !QFile::exists(name)) {
                if (!goneFiles.contains(name))
                    goneFiles << name;
            } else {
                // Rows without a file name also end here: they are kept and count as handled.
                handled.insert(key);  // a line of another call file still present
            }
        }
    }
    // The deletes wait until the query above is finished, and no transaction is opened when there
    // is nothing to drop.
    if (!stale.isEmpty() || !goneFiles.isEmpty()) {
        SqlTransaction trans(sql);
        for (qint64 key : stale)
            sql.ExecSql(QStringLiteral(" delete from BoxCallHandled where LineKey = :key "),
                        TvlSqlParams().add(QStringLiteral("key"), key));
        for (const QString &name : goneFiles)
            sql.ExecSql(QStringLiteral(" delete from BoxCallHandled where CallFile = :file "),
                        TvlSqlParams().add(QStringLiteral("file"), name));
        trans.commit();
    }
    return handled;
}

} // namespace

// Fills the simulated box with the call file's lines that are not yet dealt with. Does nothing
// when another box is in use. StartQuonThreads calls it ahead of the worker.
void LoadSettingsSimBoxCalls()
{
    if (!g_settingsBox || BoxAccess() != g_settingsBox.get())
        return;
    const TvlSimBoxCallFile file = ReadSimBoxCallFile();
    {
        // Set before any line reaches the box, so that a call taken from it is recorded under the
        // right file.
        std::lock_guard<std::mutex> g(g_callFileLock);
        g_callFileName = file.fileName;
    }
    TvlSqlFunc &sql = db::ConnectionProvider::threadSqlFunc();
    // The handled lines of an earlier version's settings value move into the database once (not
    // while the call file cannot be read: its line numbers may be all the value holds). Keys of
    // lines of other files stay, under no file name.
    QList<qint64> oldKeys;
    // The old value is dropped only after its keys are committed; if that step throws, the value
    // is still there for the next start.
    if (file.error.isEmpty() && ReadOldCallFileHandled(file, oldKeys)) {
        const std::unordered_set<qint64> lines(file.keys.begin(), file.keys.end());
        markHandled(sql, oldKeys, [&](qint64 key) { return lines.count(key) ? file.fileName : QString(); });
        DropOldCallFileHandled();
    }
    // Checked after the move above, so old keys are taken over even when no call file is set.
    if (file.fileName.isEmpty())
        return;
    // The database is the one memory of the lines handed over: after a restore the lines its
    // calls lack come again, unless the box still holds them. The box is asked first, so a line
    // handed over meanwhile is already in the table read after it.
    const std::unordered_set<qint64> held = g_settingsBox->HeldOrigins();
    const std::unordered_set<qint64> handled = loadBoxCallsHandled(sql, file);
    // A line is left out if the box still holds it or the table lists it; either test alone would
    // let some lines in twice.
    const TvlSimBoxFileLoad load = LoadSimBoxCallFile(
        *g_settingsBox, file, [&](qint64 key) { return held.count(key) > 0 || handled.count(key) > 0; });
    if (!load.error.isEmpty()) {
        PostCommInfo(QStringLiteral("无法读取模拟计费箱的话单文件 %1：%2。请检查文件是否存在、是否可读。")
                         .arg(load.fileName, load.error),
                     0x00FFFF);
    }
    // Each bad line is written to the reject file first and marked handled at the end. A stop in
    // between reports the line again at the next start, whereas the other order could lose it.
    QList<qint64> rejected;
    for (const TvlSimBoxFileReject &r : load.rejected) {
        const QString source = QStringLiteral("%1:%2").arg(load.fileName).arg(r.lineNumber);
        AppendBoxReject(source, r.text, r.reason);
        PostCommInfo(QStringLiteral("模拟计费箱话单文件 %1 第 %2 行不是有效话单，未计费，已记入 %3：%4")
                         .arg(load.fileName)
                         .arg(r.lineNumber)
                         .arg(BoxRejectFilePath(), r.reason),
                     0x00FFFF);
        rejected << r.key;
    }
    MarkBoxCallsHandled(sql, rejected);
}

// One entry per card, however many lines it has, in box and card order. Rows with a box or card
// number of 0 or less have no place in a box and are left out.
std::vector<TvlJiKaHao> LoadBoxCards(TvlSqlFunc &sql)
{
    std::vector<TvlJiKaHao> cards;
    QSqlQuery q = sql.OpenQuery(QStringLiteral(" select distinct jxhao,kahao from JiXiangPeiZhi ")
                                + QStringLiteral(" where jxhao >0 and kahao >0 order by jxhao,kahao asc "));
    while (q.next())
        cards.push_back(TvlJiKaHao{q.value(0).toInt(), q.value(1).toInt()});
    return cards;
}

// The phones with bYingYeTing set that have a full position in a box: box, card and line all above
// 0.
std::vector<TPhoneUser> LoadYytPhones(TvlSqlFunc &sql)
{
    std::vector<TPhoneUser> phones;
    QSqlQuery q = sql.OpenQuery(QStringLiteral(" select * from jixiangpeizhi   where bYingYeTing = :byyt     and   "
                                               "jxhao > 0  and   kahao > 0  and   lnum  > 0 "),
                                TvlSqlParams().add(QStringLiteral("byyt"), 1));
    while (q.next()) {
        TPhoneUser u;
        u.ReadFromDataSet(q.record());
        phones.push_back(u);
    }
    return phones;
}

// ---- the thread ------------------------------------------------------------------------------

TQUONThread::TQUONThread(int mode) : TJfThread(Class), m_mode(mode)
{
    // Both lists are read here once and not refreshed while the thread runs; a card or phone added
    // later is seen by the next thread object.
    TvlSqlFunc &sql = db::ConnectionProvider::threadSqlFunc();
    m_cards = LoadBoxCards(sql);
    m_yytPhones = LoadYytPhones(sql);
    m_rater = std::make_unique<TQUONHuaDan>(sql);
}

TQUONThread::~TQUONThread()
{
    // The running loop uses the members, so it has to end before they are destroyed.
    if (isRunning()) {
        Stop();
        wait();
    }
    LeaveRegistry();
    // Compared first, so that the end of an old thread does not clear the pointer to a newer one.
    if (QUONThread == this)
        QUONThread = nullptr;
}

// Returns a copy under the lock, since the worker replaces the text in ShowBoxState. Empty until a
// visit has set it, and after a visit with status -1.
QString TQUONThread::LastBoxTime() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_boxTime;
}

// May be called while the thread runs. Rows already posted still go to the sink they were posted
// with.
void TQUONThread::SetMonitorSink(MonitorSink sink)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_monitorSink = std::move(sink);
}

// Mode 0 polls the cards, mode 1 watches the business-hall lines; any other mode ends at once. The
// return value is 0 while running and 1 after the loop has ended normally.
void TQUONThread::Execute()
{
    SetReturnValue(0);
    const QString empty;
    NotifyHdgsStatus(&empty);
    if (m_mode == 0)
        PollBoxes();
    else if (m_mode == 1)
        MonitorLines();
    SetReturnValue(1);
}

// Visits one card per wait, in turn. The wait stands at the top of the loop, so the branch without
// cards or box also pauses instead of spinning.
void TQUONThread::PollBoxes()
{
    TvlBoxAccess *box = BoxAccess();
    while (!Terminated()) {
        PumpWait(int(10 * m_Period));
        // A stop can arrive during the wait, so it is tested again before a new visit begins.
        if (Terminated())
            break;
        if (m_cards.empty() || !box)
            continue;
        if (m_index >= m_cards.size())
            m_index = 0;
        VisitCard(m_cards[m_index]);
        // Goes round the list: with three cards the index runs 0, 1, 2, 0.
        m_index = m_index + 1 >= m_cards.size() ? 0 : m_index + 1;
    }
}

// One visit: open the box, select the card, read its records, close, then deal with the rooms to
// bill and bar. m_status keeps the outcome, and can also be set by ReadBoxRecords when it fails to
// reopen the box.
void TQUONThread::VisitCard(const TvlJiKaHao &pair)
{
    TvlBoxAccess *box = BoxAccess();
    m_status = box->OpenBox(pair.jxhao);
    if (m_status == 0)
        m_status = box->SelectCard(pair.kahao - 1);
    if (m_status == 0) {
        // Caught here so that an error while reading neither skips CloseBox nor ends the worker.
        try {
            ReadBoxRecords(pair.jxhao, pair.kahao);
        } catch (const std::exception &e) {
            PostCommInfo(QStringLiteral("计费箱 %1-%2: %3").arg(pair.jxhao).arg(pair.kahao).arg(ExceptionMessage(e)),
                         0x00FFFF);
        }
    }
    box->CloseBox();
    if (m_status != 0)
        ShowBoxState(pair.jxhao, pair.kahao);
    // Must follow CloseBox, because barring a room opens a box turn of its own. It runs after a
    // failed visit too, so rooms queued earlier are not left waiting.
    BarPendingRooms();
}

// Builds a text such as "2024-05-07 13:05" from the box clock for LastBoxTime. With status -1 the
// clock is not read and the text becomes empty.
void TQUONThread::ShowBoxState(int jxhao, int kahao)
{
    Q_UNUSED(jxhao);
    Q_UNUSED(kahao);
    QString text;
    if (m_status != -1) {
        TvlBoxClock clock;
        if (TvlBoxAccess *box = BoxAccess())
            box->ReadClock(clock);
        int year = FromBcd(clock.w[0]);
        // The clock gives a short year: 24 becomes 2024.
        if (year < 80)
            year += 2000;
        const auto two = [](BoxWord w) { return QStringLiteral("%1").arg(FromBcd(w), 2, 10, QLatin1Char('0')); };
        text = QString::number(year) + u'-' + two(clock.w[1]) + u'-' + two(clock.w[2]) + u' ' + two(clock.w[3])
            + u':' + two(clock.w[4]);
    }
    // The live screen shows no box time; the text is kept for the status of the visit.
    std::lock_guard<std::mutex> g(m_lock);
    m_boxTime = text;
}

// Expects the box open and the card selected. It may return with the box open or closed, depending
// on where it stops, so callers call CloseBox afterwards in either case.
void TQUONThread::ReadBoxRecords(int jxhao, int kahao)
{
    TvlBoxAccess *box = BoxAccess();
    ShowBoxState(jxhao, kahao);
    // A turn covers one record: between two records the box is closed, so a dial right from the
    // front desk waits for one record at most, and the bills of the rooms just called are brought
    // up to date.
    TvlBoxRecord record;
    while (box->NextRecord(record) == 0) {
        HandleRecord(record, jxhao, kahao);
        if (Terminated())
            break;
        // The box is closed before the bills are asked for: the main thread may itself be waiting
        // for the turn.
        box->CloseBox();
        BarPendingRooms();
        if (Terminated())
            return;
        // Closing gave up the selected card, so box and card are chosen again for the next record.
        // A failure stays in m_status, where VisitCard sees it.
        m_status = box->OpenBox(jxhao);
        if (m_status == 0)
            m_status = box->SelectCard(kahao - 1);
        if (m_status != 0)
            return;
    }
}

// Takes one record to its end: skipped, rejected or stored. Up to the save, any exception sends
// the record to the reject file; after it, errors are only reported, since rejecting a stored call
// would list it as unbilled. It runs inside the box turn.
void TQUONThread::HandleRecord(TvlBoxRecord record, int jxhao, int kahao)
{
    // Decoding rewrites digit words, so the reject file gets this untouched copy.
    const TvlBoxRecord raw = record;
    TPhoneUser user;
    RatedCall snapshot;
    TvlBoxAccess *box = BoxAccess();
    TvlSqlFunc &sql = db::ConnectionProvider::threadSqlFunc();
    // The source tag of a replayable box: kept with the call row in one transaction, so the call is
    // stored once whatever moment the program is stopped at.
    const qint64 origin = box->DeliveredOrigin();
    // Closes a record that leaves no call row: its key, if it has one, is kept first, then the box
    // is told. A stored call does not use this, as its key goes in with the row.
    const auto settled = [&] {
        if (origin != 0)
            MarkBoxCallsHandled(sql, {origin});
        box->RecordSettled();
    };
    // Decoding, rating and storing: a record that fails here is not billed and goes to the reject file.
    try {
        QString error;
        const BoxRecordResult decoded = DecodeBoxRecord(record, jxhao, kahao, m_hd, &error);
        // Nothing to bill, but still settled, so that a replayable box does not deliver the line
        // again at the next start.
        if (decoded == BoxRecordResult::Skipped) {
            settled();
            return;
        }
        // Thrown so that an unreadable record takes the same way as a failed rating or save.
        if (decoded == BoxRecordResult::Bad)
            throw Exception(error);
        m_rater->Rate(m_hd);
        user = m_rater->m_CurUser;
        if (origin != 0)
            m_rater->SaveHuaDan(sql, [origin](TvlSqlFunc &s) { InsertBoxCallHandled(s, origin); });
        else
            m_rater->SaveHuaDan(sql);
        // Told to the box only after SaveHuaDan has returned; if saving throws, the catch block
        // writes the reject first.
        box->RecordSettled();
        // A copy, because the rater is used again for the next record while this call may still
        // wait for its bill.
        snapshot = RatedCall::FromHuaDan(*m_rater);
    } catch (const std::exception &e) {
        const QString reason = ExceptionMessage(e);
        PostCommInfo(QStringLiteral("计费箱 %1-%2 的话单未能保存，已记入 %3：%4")
                         .arg(jxhao)
                         .arg(kahao)
                         .arg(BoxRejectFilePath(), reason),
                     0x00FFFF);
        // Written before the record is settled, so a stop in between cannot make it vanish without
        // a trace.
        Reject(raw, jxhao, kahao, reason);
        // Settling touches the database, which may be the very thing that failed; a second
        // exception must not leave this handler.
        try {
            settled();
        } catch (const std::exception &e2) {
            PostCommInfo(ExceptionMessage(e2), 0x00FFFF);
        }
        return;
    }
    // The call is stored: what follows never rejects it, whatever fails.
    if (user.bYingYeTing && !user.bContinueDial) {
        try {
            // Relies on the turn that is still open for the card just read.
            m_status = BarYytLine(user, db::ConnectionProvider::threadSqlFunc());
        } catch (const std::exception &e) {
            PostCommInfo(QStringLiteral("营业厅电话 %1 的话单已保存，但闭锁该线路时出错：%2")
                             .arg(user.PhoneNum, ExceptionMessage(e)),
                         0x00FFFF);
        }
    }
    // The room's bill waits for the end of the box turn: the main thread may be waiting for the
    // turn itself (a front-desk dial right), so asking it for the bill now would wait forever.
    if (roomBill())
        m_roomsToBill.push_back(TRoomCall{user, snapshot.StartDateTime, snapshot.CallMoney, snapshot.CalledNum});
    NotifyNewHuaDan(snapshot);
}

// Works in two steps: the room-bill function runs on the main thread for each queued call and
// returns the room to bar, or nothing; then the rooms named get right 3. Call it only with the box
// closed, since both steps may need the turn.
void TQUONThread::BarPendingRooms()
{
    // The queue is emptied before any bill runs, so a call whose bill fails is reported once and
    // not tried again at the next visit.
    const std::vector<TRoomCall> calls = std::move(m_roomsToBill);
    m_roomsToBill.clear();
    if (RoomBillAfterCallFn bill = roomBill()) {
        for (const TRoomCall &call : calls) {
            QString room;
            try {
                runOnMain([&] { room = bill(call); });
            } catch (const std::exception &e) {
                PostCommInfo(QStringLiteral("计算房间 %1 的话费时出错：%2").arg(call.user.UserName, ExceptionMessage(e)),
                             0x00FFFF);
            }
            // Two calls from the same room in one batch lead to a single bar.
            if (!room.isEmpty() && !m_roomsToBar.contains(room))
                m_roomsToBar.append(room);
        }
    }
    const QStringList rooms = m_roomsToBar;
    m_roomsToBar.clear();
    for (const QString &room : rooms) {
        // Caught per room, so that one failure does not keep the remaining rooms from being
        // barred.
        try {
            SetRoomDialRight(3, room, db::ConnectionProvider::threadSqlFunc());
        } catch (const std::exception &e) {
            PostCommInfo(QStringLiteral("设置房间 %1 的拨号权限时出错：%2").arg(room, ExceptionMessage(e)), 0x00FFFF);
        }
    }
}

// Writes the record's words in hexadecimal with at least two digits, so a 10 appears as "0a"; the
// source is box and card, as in "1-3".
void TQUONThread::Reject(const TvlBoxRecord &record, int jxhao, int kahao, const QString &reason)
{
    QStringList words;
    for (BoxWord w : record.w)
        words << QStringLiteral("%1").arg(quint32(w), 2, 16, QLatin1Char('0'));
    AppendBoxReject(QStringLiteral("%1-%2").arg(jxhao).arg(kahao), words.join(u' '), reason);
}

// Each pass first visits the cards without business-hall phones, then looks at each such phone's
// line: an idle line has its card's records read, a busy one has its number, duration and start
// read live and may be barred during the call.
void TQUONThread::MonitorLines()
{
    TvlBoxAccess *box = BoxAccess();
    // The cards without business-hall phones: the monitor reads their calls after each pass, as the
    // polling it stands in for would.
    std::vector<TvlJiKaHao> otherCards;
    // Cards that do have such a phone are left out here, because their records are read in the
    // phone loop below.
    for (const TvlJiKaHao &pair : m_cards) {
        const bool monitored = std::any_of(m_yytPhones.begin(), m_yytPhones.end(), [&](const TPhoneUser &u) {
            return u.jxhao == pair.jxhao && u.kahao == pair.kahao;
        });
        if (!monitored)
            otherCards.push_back(pair);
    }
    while (!Terminated()) {
        if (!box) {
            PumpWait(100);
            continue;
        }
        for (size_t c = 0; c < otherCards.size() && !Terminated(); ++c) {
            PumpWait(int(10 * m_Period));
            if (!Terminated())
                VisitCard(otherCards[c]);
        }
        // Without phones the loop below does not wait at all; this pause keeps the pass from
        // spinning when there are no other cards either.
        if (m_yytPhones.empty())
            PumpWait(100);
        for (size_t i = 0; i < m_yytPhones.size() && !Terminated(); ++i) {
            PumpWait(100);
            if (Terminated())
                break;
            // A copy, because BarYytLine sets right 3 and its text in the object it is given; the
            // list keeps the settings as loaded.
            TPhoneUser user(m_yytPhones[i]);
            const int line = user.lnum - 1;
            QString called;
            VlDateTime start;
            qint64 seconds = 0;
            bool dialled = false;
            box->CloseBox();
            LineStates states{};
            int r = box->OpenBox(user.jxhao);
            if (r == 0)
                r = box->SelectCard(user.kahao - 1);
            if (r == 0)
                r = box->ReadLineStates(states);
            // The line number comes from the database with only a lower limit, so it is checked
            // before it is used as an index into the blocks of eight lines.
            if (r == 0 && line >= 0 && line < 8) {
                m_lineState = states[size_t(line)] & 1;
                if (m_lineState == 0) {
                    try {
                        ReadBoxRecords(user.jxhao, user.kahao);
                    } catch (const std::exception &e) {
                        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
                    }
                } else {
                    DigitBlocks digits{};
                    box->ReadDigits(digits);
                    auto &d = digits[size_t(line)];
                    // An upper half of 0xA in the first word means no number yet. The code 10 for
                    // a dialled 0 has an upper half of 0, so a number beginning with 0 still
                    // counts as dialled.
                    if (((d[0] & 0xFF) >> 4) != 0xA) {
                        dialled = true;
                        // For type 0 the number starts at the first word. For type 1 a first word
                        // of 1 to 7 gives no number, and otherwise the digits start at the second
                        // word.
                        if (user.LineType == 0)
                            called = digitsOf(&d[0], 32);
                        else if (user.LineType == 1)
                            called = (d[0] >= 1 && d[0] <= 7) ? QString() : digitsOf(&d[1], 31);
                        DurationBlocks durations{};
                        if (box->ReadDurations(durations) == 0) {
                            const auto &du = durations[size_t(line)];
                            // The style decides which three bytes hold the duration, from word 1
                            // or from word 5. They are read lowest first: 0x2C, 0x01, 0x00 is 44 +
                            // 256 = 300 seconds.
                            const size_t b = user.jfStyle == 0 ? 1 : 5;
                            seconds = qint64(du[b] & 0xFF) + qint64(du[b + 1] & 0xFF) * 256
                                + qint64(du[b + 2] & 0xFF) * 65536;
                        }
                        // Start time and bar wait until the duration has begun to count; before
                        // that the line is only shown as dialling.
                        if (seconds > 0) {
                            CallStartBlocks starts{};
                            box->ReadCallStarts(starts);
                            const auto &s = starts[size_t(line)];
                            int year = FromBcd(s[19]);
                            if (year < 99)
                                year += 2000;
                            start = VlDateTime::fromDateTime(QDate(year, FromBcd(s[20]), FromBcd(s[21])),
                                                             QTime(FromBcd(s[22]), FromBcd(s[23]), FromBcd(s[24])));
                            // The line is barred while the call is still running, unless the phone
                            // may go on dialling. The turn opened above is still held, as
                            // BarYytLine requires.
                            if (!user.bContinueDial) {
                                try {
                                    m_status = BarYytLine(user, db::ConnectionProvider::threadSqlFunc());
                                } catch (const std::exception &e) {
                                    PostCommInfo(ExceptionMessage(e), 0x00FFFF);
                                }
                            }
                        }
                    }
                }
            }
            // Sent for every phone looked at, also when the box could not be read; the number and
            // times are then empty.
            ShowMonitorRow(int(i), m_lineState, called, start, seconds, dialled);
            box->CloseBox();
            BarPendingRooms();
        }
    }
}

// Number, start and duration are filled in only for a busy line with something dialled; otherwise
// the row carries just its index and state.
void TQUONThread::ShowMonitorRow(int index, int state, const QString &calledNum, const VlDateTime &start,
                                 qint64 seconds, bool dialled)
{
    MonitorRow row;
    row.index = index;
    row.state = state;
    if (state && dialled) {
        row.calledNum = calledNum;
        row.start = start.toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        row.duration = SecondsToHms(seconds);
    }
    // The sink is copied under the lock and called later on the main thread with its own copy of
    // the row, so the worker does not wait for the screen and holds no lock during the call.
    MonitorSink sink;
    {
        std::lock_guard<std::mutex> g(m_lock);
        sink = m_monitorSink;
    }
    if (sink)
        postToMain([sink, row] { sink(row); });
}

// ---- start and stop --------------------------------------------------------------------------

void StartQuonThreads()
{
    // The lines are loaded before the worker exists, so its first visits already find them in the
    // box.
    LoadSettingsSimBoxCalls();
    StartYueTongJiThread();
    // Checked by class, so calling this twice, or while a monitoring thread runs, does not start a
    // second reader of the boxes. Mode 0 is polling.
    if (!IsThreadClassRunning(QString::fromLatin1(TQUONThread::Class.name)))
        StartWorker(QUONThread, 0);
}

// Stops by class, so a thread in monitoring mode is ended as well as a polling one.
void StopQuonThreads()
{
    StopThreadsOfClass(QString::fromLatin1(TQUONThread::Class.name));
    QUONThread = nullptr;
    StopYueTongJiThread();
}

} // namespace wdorn
