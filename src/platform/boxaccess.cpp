/*
 * Keeps the program's current box access, converts BCD words, and simulates a box in memory. A
 * caller opens a chassis, selects a card, then reads or writes it; these calls pass through run,
 * which adds set delays and failures, keeps a journal and gives one thread at a time the turn from
 * open to close. m_lock guards the simulated state. The last part sets up the simulated chassis
 * from the settings and loads calls from a text file, with a key per line so that handled lines
 * can be skipped.
 */
#include "platform/boxaccess.h"

#include "platform/settingsstore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTextStream>

#include <QHash>

#include <atomic>
#include <limits>
#include <utility>

namespace wdorn {

namespace {

// Atomic, so one thread can replace the pointer while others read it. It does not own the object
// and is null until SetBoxAccess is called.
std::atomic<TvlBoxAccess *> g_boxAccess{nullptr};

} // namespace

TvlBoxAccess *BoxAccess()
{
    return g_boxAccess.load();
}

void SetBoxAccess(TvlBoxAccess *access)
{
    g_boxAccess.store(access);
}

// Reads the low byte as two decimal digits: 0x59 gives 5 * 10 + 9 = 59. Higher bits are ignored.
int FromBcd(BoxWord value)
{
    const int b = value & 0xFF;
    return (b >> 4) * 10 + (b & 0x0F);
}

// Keeps the last two decimal digits, so 59 becomes 0x59 and 137 becomes 0x37. Expects a value that
// is not negative.
BoxWord ToBcd(int value)
{
    value %= 100;
    return BoxWord(((value / 10) << 4) | (value % 10));
}

// ---- simulated box ---------------------------------------------------------------------------

void TvlSimBox::AddChassis(int jxhao, int cardCount)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Creates the chassis on first use. For a known one the resize keeps the cards that still fit,
    // with their records; a negative count is taken as 0.
    Chassis &c = m_chassis[jxhao];
    c.cards.resize(size_t(std::max(cardCount, 0)));
}

// OpenBox tests this flag when it runs, so a chassis that is already open goes on answering after
// being set offline.
void TvlSimBox::SetOnline(int jxhao, bool online)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_chassis[jxhao].online = online;
}

// Card numbers start at 1 while the storage starts at 0, so card 3 is cards[2]. Takes no lock: the
// caller must hold m_lock and use the pointer only while holding it.
TvlSimBox::Card *TvlSimBox::cardOf(int jxhao, int kahao)
{
    auto it = m_chassis.find(jxhao);
    if (it == m_chassis.end() || kahao < 1 || size_t(kahao) > it->second.cards.size())
        return nullptr;
    return &it->second.cards[size_t(kahao - 1)];
}

void TvlSimBox::AddRecord(int jxhao, int kahao, const TvlBoxRecord &record, qint64 origin)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (Card *c = cardOf(jxhao, kahao)) {
        // The two queues run in parallel, one origin per record, and NextRecord pops both; a push
        // to just one would pair records with wrong origins.
        c->records.push_back(record);
        c->origins.push_back(origin);
    }
}

// Collects the origins of waiting records plus the one delivered but not yet settled, so a record
// does not drop out while its taker is still working on it. An origin of 0 means there is none.
std::unordered_set<qint64> TvlSimBox::HeldOrigins() const
{
    std::lock_guard<std::mutex> g(m_lock);
    std::unordered_set<qint64> held;
    for (const auto &chassis : m_chassis)
        for (const Card &card : chassis.second.cards)
            for (qint64 origin : card.origins)
                if (origin != 0)
                    held.insert(origin);
    if (m_inHand != 0)
        held.insert(m_inHand);
    return held;
}

bool TvlSimBox::HasCard(int jxhao, int kahao) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return const_cast<TvlSimBox *>(this)->cardOf(jxhao, kahao) != nullptr;
}

// Counts waiting records; one already taken by NextRecord is not included. An unknown card gives
// 0.
int TvlSimBox::PendingRecords(int jxhao, int kahao) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const Card *c = const_cast<TvlSimBox *>(this)->cardOf(jxhao, kahao);
    return c ? int(c->records.size()) : 0;
}

// Returns a copy, which the caller can examine without the lock; an unknown card gives a default
// Card.
TvlSimBox::Card TvlSimBox::CardState(int jxhao, int kahao) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const Card *c = const_cast<TvlSimBox *>(this)->cardOf(jxhao, kahao);
    return c ? *c : Card{};
}

void TvlSimBox::SetClock(int jxhao, int kahao, const TvlBoxClock &clock)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (Card *c = cardOf(jxhao, kahao))
        c->clock = clock;
}

void TvlSimBox::SetBusy(int jxhao, int kahao, int line, const QString &digits, qint64 seconds, int jfStyle,
                        const QDateTime &start)
{
    std::lock_guard<std::mutex> g(m_lock);
    Card *c = cardOf(jxhao, kahao);
    if (!c || line < 0 || line > 7)
        return;
    // Bit 0 is the busy mark; SetIdle clears that bit and leaves the others.
    c->states[size_t(line)] |= 1;
    auto &d = c->digits[size_t(line)];
    d.fill(kBoxDigitFiller);
    for (int i = 0; i < digits.size() && i < 32; ++i) {
        const int v = digits.at(i).digitValue();
        d[size_t(i)] = v == 0 ? 10 : v;
    }
    auto &du = c->durations[size_t(line)];
    du.fill(0);
    // The seconds go into three words, low byte first, starting at word 1 for jfStyle 0 and at
    // word 5 otherwise. For example 3661 is 0x0E4D and is stored as 0x4D, 0x0E, 0x00.
    const size_t base = jfStyle == 0 ? 1 : 5;
    du[base] = BoxWord(seconds & 0xFF);
    du[base + 1] = BoxWord((seconds >> 8) & 0xFF);
    du[base + 2] = BoxWord((seconds >> 16) & 0xFF);
    // MakeRecord is reused for its layout: with no digits and no seconds, the line index and the
    // BCD start time are what the block carries.
    const TvlBoxRecord r = MakeRecord(line, QString(), start, 0);
    auto &s = c->starts[size_t(line)];
    std::copy(r.w.begin(), r.w.end(), s.begin());
}

void TvlSimBox::SetIdle(int jxhao, int kahao, int line)
{
    std::lock_guard<std::mutex> g(m_lock);
    Card *c = cardOf(jxhao, kahao);
    if (!c || line < 0 || line > 7)
        return;
    // The digits and durations are reset with the busy bit, while the start block keeps the last
    // call's time.
    c->states[size_t(line)] &= ~1;
    c->digits[size_t(line)].fill(kBoxDigitFiller);
    c->durations[size_t(line)].fill(0);
}

// Sets the counter, replacing what was left of an earlier one. The next count calls of this
// operation return -1 without running their body.
void TvlSimBox::FailNext(Op op, int count)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_fail[size_t(op)] = count;
}

void TvlSimBox::SetDelay(Op op, int ms)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_delay[size_t(op)] = ms;
}

QList<TvlSimBox::Call> TvlSimBox::Journal() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_journal;
}

void TvlSimBox::ClearJournal()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_journal.clear();
}

// Word 0 holds the line index, words 3 to 18 the digits, 19 to 24 the BCD date and time, and 25 to
// 27 the seconds with the low byte first. The year has two digits, so 2024-03-05 gives 0x24, 0x03,
// 0x05. Digits beyond 16 are dropped and unused places keep the filler.
TvlBoxRecord TvlSimBox::MakeRecord(int lineIndex, const QString &digits, const QDateTime &start, qint64 seconds)
{
    TvlBoxRecord r;
    r.w[0] = lineIndex;
    for (int i = 3; i <= 18; ++i)
        r.w[size_t(i)] = kBoxDigitFiller;
    for (int i = 0; i < digits.size() && i < 16; ++i) {
        const QChar ch = digits.at(i);
        const int v = ch == u'*' ? kBoxDigitStar : ch == u'#' ? kBoxDigitHash : ch.digitValue();
        // The digit 0 is stored as 10, as in SetBusy.
        r.w[size_t(3 + i)] = v == 0 ? 10 : v;
    }
    const QDate d = start.date();
    const QTime t = start.time();
    r.w[19] = ToBcd(d.year() % 100);
    r.w[20] = ToBcd(d.month());
    r.w[21] = ToBcd(d.day());
    r.w[22] = ToBcd(t.hour());
    r.w[23] = ToBcd(t.minute());
    r.w[24] = ToBcd(t.second());
    r.w[25] = BoxWord(seconds & 0xFF);
    r.w[26] = BoxWord((seconds >> 8) & 0xFF);
    r.w[27] = BoxWord((seconds >> 16) & 0xFF);
    return r;
}

TvlBoxClock TvlSimBox::MakeClock(const QDateTime &time)
{
    TvlBoxClock c;
    c.w[0] = ToBcd(time.date().year() % 100);
    c.w[1] = ToBcd(time.date().month());
    c.w[2] = ToBcd(time.date().day());
    c.w[3] = ToBcd(time.time().hour());
    c.w[4] = ToBcd(time.time().minute());
    return c;
}

template <class Fn>
int TvlSimBox::run(Op op, int arg, Fn fn)
{
    int delay = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        delay = m_delay[size_t(op)];
    }
    // Sleeps without the lock, so a slow operation does not hold up other threads' calls.
    if (delay > 0)
        QThread::msleep(ulong(delay));
    std::unique_lock<std::mutex> g(m_lock);
    const Qt::HANDLE self = QThread::currentThreadId();
    bool waited = false;
    // Opens are served in order of arrival. If B and then C wait while A has the turn, A's close
    // wakes both, but C's ticket is not yet m_serving, so it waits again. A thread that already
    // has the turn opens without queuing.
    if (op == opOpenBox && m_turnOwner != self) {
        const quint64 ticket = m_nextTicket++;
        while (m_turnOwner || ticket != m_serving) {
            waited = true;
            m_turnFree.wait(g);
        }
        ++m_serving;
    }
    // A close from a thread whose turn it is not (its own open failed, another thread took the
    // turn since) leaves that turn alone.
    const bool othersTurn = op == opCloseBox && m_turnOwner && m_turnOwner != self;
    int result = 0;
    if (othersTurn) {
        result = 0;
    } else if (m_fail[size_t(op)] > 0) {
        --m_fail[size_t(op)];
        result = -1;
    } else {
        // The body runs with m_lock held, and std::mutex cannot be locked twice by one thread, so
        // bodies use cardOf and selected, which do not lock.
        result = fn();
    }
    if (op == opOpenBox) {
        // A failed open leaves the turn free. All waiters are woken, because waking a single one
        // could pick a thread whose ticket is not due.
        m_turnOwner = result == 0 ? self : nullptr;
        if (!m_turnOwner)
            m_turnFree.notify_all();
    }
    // A close made to fail by FailNext still gives up the turn, so waiting opens can go on.
    if (op == opCloseBox && !othersTurn) {
        m_turnOwner = nullptr;
        m_turnFree.notify_all();
    }
    // Entries are added on completion, so the journal follows the order in which calls finished;
    // waited tells whether an open had to queue.
    m_journal.append(Call{op, arg, result, self, waited});
    return result;
}

TvlSimBox::Card *TvlSimBox::selected()
{
    if (m_open < 0 || m_card < 0)
        return nullptr;
    // m_card counts from 0 and cardOf from 1, hence the + 1.
    return cardOf(m_open, m_card + 1);
}

int TvlSimBox::OpenBox(int jxhao)
{
    return run(opOpenBox, jxhao, [&] {
        // Drops the card of the previous opening, so a card must be selected again before reading
        // or writing.
        m_card = -1;
        auto it = m_chassis.find(jxhao);
        if (it == m_chassis.end() || !it->second.online) {
            m_open = -1;
            return -1;
        }
        m_open = jxhao;
        return 0;
    });
}

int TvlSimBox::CloseBox()
{
    return run(opCloseBox, -1, [&] {
        m_open = -1;
        m_card = -1;
        return 0;
    });
}

int TvlSimBox::SelectCard(int cardIndex)
{
    return run(opSelectCard, cardIndex, [&] {
        if (m_open < 0 || !cardOf(m_open, cardIndex + 1)) {
            // A failed selection also drops the earlier card, so later reads fail instead of
            // answering from the wrong card.
            m_card = -1;
            return -1;
        }
        m_card = cardIndex;
        return 0;
    });
}

// The output is written on success only; after -1 it keeps its old content. The other read calls
// work the same way.
int TvlSimBox::ReadLineTable(LineTable &table)
{
    return run(opReadLineTable, -1, [&] {
        Card *c = selected();
        if (!c)
            return -1;
        table = c->lineTable;
        return 0;
    });
}

int TvlSimBox::WriteLineTable(const LineTable &table)
{
    return run(opWriteLineTable, -1, [&] {
        Card *c = selected();
        if (!c)
            return -1;
        c->lineTable = table;
        return 0;
    });
}

int TvlSimBox::WriteDialParams(const TvlDialParam &params)
{
    return run(opWriteDialParams, -1, [&] {
        Card *c = selected();
        if (!c)
            return -1;
        c->dialParams = params;
        c->dialParamsWritten = true;
        return 0;
    });
}

int TvlSimBox::ReadClock(TvlBoxClock &clock)
{
    return run(opReadClock, -1, [&] {
        Card *c = selected();
        if (!c)
            return -1;
        clock = c->clock;
        return 0;
    });
}

// Removes the record from the card and remembers its origin in m_inHand, which has room for one.
// The caller should call RecordSettled before taking the next record, or the first origin is
// overwritten. An empty queue gives -1, just like a missing selection.
int TvlSimBox::NextRecord(TvlBoxRecord &record)
{
    return run(opNextRecord, -1, [&] {
        Card *c = selected();
        if (!c || c->records.empty())
            return -1;
        record = c->records.front();
        c->records.pop_front();
        m_inHand = c->origins.front();
        c->origins.pop_front();
        return 0;
    });
}

qint64 TvlSimBox::DeliveredOrigin() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_inHand;
}

void TvlSimBox::RecordSettled()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_inHand = 0;
}

int TvlSimBox::ReadLineStates(LineStates &states)
{
    return run(opReadLineStates, -1, [&] {
        Card *c = selected();
        if (!c)
            return -1;
        states = c->states;
        return 0;
    });
}

int TvlSimBox::ReadDigits(DigitBlocks &digits)
{
    return run(opReadDigits, -1, [&] {
        Card *c = selected();
        if (!c)
            return -1;
        digits = c->digits;
        return 0;
    });
}

int TvlSimBox::ReadDurations(DurationBlocks &durations)
{
    return run(opReadDurations, -1, [&] {
        Card *c = selected();
        if (!c)
            return -1;
        durations = c->durations;
        return 0;
    });
}

int TvlSimBox::ReadCallStarts(CallStartBlocks &starts)
{
    return run(opReadCallStarts, -1, [&] {
        Card *c = selected();
        if (!c)
            return -1;
        starts = c->starts;
        return 0;
    });
}

// ---- no-hardware mode ------------------------------------------------------------------------

bool ValidBoxDigits(const QString &digits)
{
    if (digits.isEmpty() || digits.size() > 16)
        return false;
    // Compares with plain 0 to 9, since QChar::isDigit would also accept digits of other scripts.
    // The limit of 16 matches the digit words of a record.
    for (QChar ch : digits)
        if (!(ch >= u'0' && ch <= u'9') && ch != u'*' && ch != u'#')
            return false;
    return true;
}

namespace {

const QString kSimBoxKey = QStringLiteral("SoftWare\\VelmoraSoft\\SimBox");
const QString kHandledValue = QStringLiteral("CallFileHandled");



QString fingerprintOf(const QString &firstLine)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(firstLine.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// The key of a line's content and its occurrence among equal lines of the file (from 1): positive,
// never 0.
qint64 lineKeyOf(const QString &line, int occurrence)
{
    // The occurrence separates equal lines: the second copy is hashed with 2 and gets its own key.
    // A line read by readLine contains no line break, so text and number cannot run together.
    const QByteArray h = QCryptographicHash::hash((line + u'\n' + QString::number(occurrence)).toUtf8(),
                                                  QCryptographicHash::Sha1);
    qint64 k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | quint8(h.at(i));
    // Clears the sign bit. A result of 0 becomes 1 because TvlSimBox takes 0 as no origin.
    k &= std::numeric_limits<qint64>::max();
    return k == 0 ? 1 : k;
}

// Why a call-file line is no call (empty when it is one).
QString callLineError(const QStringList &p, const TvlSimBox &box)
{
    if (p.size() != 6)
        return QStringLiteral("应有 6 个字段（机箱,卡,线,号码,时间,时长），此行有 %1 个").arg(p.size());
    bool okJ = false, okK = false, okL = false, okS = false;
    const int j = p.value(0).trimmed().toInt(&okJ);
    const int k = p.value(1).trimmed().toInt(&okK);
    const int l = p.value(2).trimmed().toInt(&okL);
    const qint64 secs = p.value(5).trimmed().toLongLong(&okS);
    if (!okJ || !okK || !box.HasCard(j, k))
        return QStringLiteral("机箱 %1 卡 %2 未配置").arg(p.value(0).trimmed(), p.value(1).trimmed());
    if (!okL || l < 1 || l > 8)
        return QStringLiteral("线号 %1 无效（应为 1-8）").arg(p.value(2).trimmed());
    if (!ValidBoxDigits(p.value(3).trimmed()))
        return QStringLiteral("号码 \"%1\" 无效（应为 1-16 位 0-9、*、#）").arg(p.value(3).trimmed());
    const QDateTime start = QDateTime::fromString(p.value(4).trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The years are limited because a record stores two digits of them; the duration below is
    // limited to what three bytes hold.
    if (!start.isValid() || start.date().year() < 2000 || start.date().year() > 2099)
        return QStringLiteral("时间 \"%1\" 无效（应为 yyyy-MM-dd HH:mm:ss，2000-2099 年）").arg(p.value(4).trimmed());
    if (!okS || secs < 0 || secs > 0xFFFFFF)
        return QStringLiteral("时长 \"%1\" 无效（应为 0-16777215 秒）").arg(p.value(5).trimmed());
    return QString();
}

} // namespace

void ConfigureSimBoxFromSettings(TvlSimBox &box)
{
    SettingsStore &store = SettingsStore::hklm();
    const QString chassis = store.readString(kSimBoxKey, QStringLiteral("Chassis"), QString());
    // A value such as 1:4;2:8 sets up chassis 1 with 4 cards and chassis 2 with 8. Entries that do
    // not parse, or have a card count outside 1 to 64, are passed over.
    for (const QString &part : chassis.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList jc = part.split(QLatin1Char(':'));
        bool ok1 = false, ok2 = false;
        const int j = jc.value(0).trimmed().toInt(&ok1);
        const int cards = jc.value(1).trimmed().toInt(&ok2);
        if (ok1 && ok2 && j > 0 && cards > 0 && cards <= 64)
            box.AddChassis(j, cards);
    }
}

TvlSimBoxCallFile ReadSimBoxCallFile()
{
    TvlSimBoxCallFile file;
    file.fileName = SettingsStore::hklm().readString(kSimBoxKey, QStringLiteral("CallFile"), QString());
    // No configured file is not an error: the result is empty and its error text unset.
    if (file.fileName.isEmpty())
        return file;
    QFile f(file.fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        file.error = f.errorString();
        return file;
    }
    QTextStream in(&f);
    QHash<QString, int> seen;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        file.lines << line;
        // Blank and comment lines get keys too, which keeps keys and lines at the same indexes.
        file.keys << lineKeyOf(line, ++seen[line]);
    }
    return file;
}

// Adds the file's calls to the box and lists bad lines with their number, counted from 1, and the
// reason. The key is stored as the record's origin, so DeliveredOrigin and HeldOrigins report the
// same value that skip is asked about.
TvlSimBoxFileLoad LoadSimBoxCallFile(TvlSimBox &box, const TvlSimBoxCallFile &file,
                                     const std::function<bool(qint64 key)> &skip)
{
    TvlSimBoxFileLoad load;
    load.fileName = file.fileName;
    load.error = file.error;
    for (int i = 0; i < file.lines.size(); ++i) {
        const QString &line = file.lines.at(i);
        const qint64 key = file.keys.at(i);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || skip(key))
            continue;
        const QStringList p = line.split(QLatin1Char(','));
        const QString error = callLineError(p, box);
        if (!error.isEmpty()) {
            load.rejected.append(TvlSimBoxFileReject{i + 1, line, error, key});
            continue;
        }
        const QDateTime start = QDateTime::fromString(p.value(4).trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The fields were checked by callLineError, so the conversions need no test here. Lines
        // are 1 to 8 in the file and 0 to 7 in the box.
        box.AddRecord(p.value(0).trimmed().toInt(), p.value(1).trimmed().toInt(),
                      TvlSimBox::MakeRecord(p.value(2).trimmed().toInt() - 1, p.value(3).trimmed(), start,
                                            p.value(5).trimmed().toLongLong()),
                      key);
        ++load.added;
    }
    return load;
}

// Reads two stored forms: a list of hexadecimal keys, or a fingerprint, a bar and ranges of line
// numbers. Returns true whenever the value exists, even if it yields no keys.
bool ReadOldCallFileHandled(const TvlSimBoxCallFile &file, QList<qint64> &keys)
{
    SettingsStore &store = SettingsStore::hklm();
    if (!store.valueExists(kSimBoxKey, kHandledValue))
        return false;
    const QString text = store.readString(kSimBoxKey, kHandledValue, QString());
    const qsizetype bar = text.indexOf(u'|');
    if (bar < 0) {
        for (const QString &key : text.split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 k = key.trimmed().toLongLong(&ok, 16);
            if (ok && k > 0)
                keys << k;
        }
        return true;
    }
    QString first;
    for (const QString &line : file.lines)
        if (first.isEmpty())
            first = line;
    // Line numbers mean something only for the file they were noted for, so a different first
    // non-empty line yields no keys.
    if (file.lines.isEmpty() || fingerprintOf(first) != text.left(bar))
        return true;
    for (const QString &range : text.mid(bar + 1).split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(u'-');
        const int from = ends.value(0).toInt();
        const int to = std::min<qsizetype>(ends.size() > 1 ? ends.value(1).toInt() : from, file.keys.size());
        for (int n = std::max(from, 1); n <= to; ++n)
            keys << file.keys.at(n - 1);
    }
    return true;
}

// Afterwards ReadOldCallFileHandled returns false, so keys still needed must be read before this
// call.
void DropOldCallFileHandled()
{
    SettingsStore::hklm().deleteValue(kSimBoxKey, kHandledValue);
}

} // namespace wdorn
