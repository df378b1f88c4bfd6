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

int FromBcd(BoxWord value)
{
    const int b = value & 0xFF;
    return (b >> 4) * 10 + (b & 0x0F);
}

BoxWord ToBcd(int value)
{
    value %= 100;
    return BoxWord(((value / 10) << 4) | (value % 10));
}

// ---- simulated box ---------------------------------------------------------------------------

void TvlSimBox::AddChassis(int jxhao, int cardCount)
{
    std::lock_guard<std::mutex> g(m_lock);
    Chassis &c = m_chassis[jxhao];
    c.cards.resize(size_t(std::max(cardCount, 0)));
}

void TvlSimBox::SetOnline(int jxhao, bool online)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_chassis[jxhao].online = online;
}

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
        c->records.push_back(record);
        c->origins.push_back(origin);
        if (origin != 0)
            m_origins.insert(origin);
    }
}

bool TvlSimBox::HasOrigin(qint64 origin) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_origins.count(origin) > 0;
}

void TvlSimBox::SetSettledHandler(SettledFn fn)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_settled = std::move(fn);
}

bool TvlSimBox::HasCard(int jxhao, int kahao) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return const_cast<TvlSimBox *>(this)->cardOf(jxhao, kahao) != nullptr;
}

int TvlSimBox::PendingRecords(int jxhao, int kahao) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const Card *c = const_cast<TvlSimBox *>(this)->cardOf(jxhao, kahao);
    return c ? int(c->records.size()) : 0;
}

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
    c->states[size_t(line)] |= 1;
    auto &d = c->digits[size_t(line)];
    d.fill(kBoxDigitFiller);
    for (int i = 0; i < digits.size() && i < 32; ++i) {
        const int v = digits.at(i).digitValue();
        d[size_t(i)] = v == 0 ? 10 : v;
    }
    auto &du = c->durations[size_t(line)];
    du.fill(0);
    const size_t base = jfStyle == 0 ? 1 : 5;
    du[base] = BoxWord(seconds & 0xFF);
    du[base + 1] = BoxWord((seconds >> 8) & 0xFF);
    du[base + 2] = BoxWord((seconds >> 16) & 0xFF);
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
    c->states[size_t(line)] &= ~1;
    c->digits[size_t(line)].fill(kBoxDigitFiller);
    c->durations[size_t(line)].fill(0);
}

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

TvlBoxRecord TvlSimBox::MakeRecord(int lineIndex, const QString &digits, const QDateTime &start, qint64 seconds)
{
    TvlBoxRecord r;
    r.w[0] = lineIndex;
    for (int i = 3; i <= 18; ++i)
        r.w[size_t(i)] = kBoxDigitFiller;
    for (int i = 0; i < digits.size() && i < 16; ++i) {
        const QChar ch = digits.at(i);
        const int v = ch == u'*' ? kBoxDigitStar : ch == u'#' ? kBoxDigitHash : ch.digitValue();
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
    if (delay > 0)
        QThread::msleep(ulong(delay));
    std::unique_lock<std::mutex> g(m_lock);
    const Qt::HANDLE self = QThread::currentThreadId();
    bool waited = false;
    if (op == opOpenBox) {
        while (m_turnOwner && m_turnOwner != self) {
            waited = true;
            m_turnFree.wait(g);
        }
    }
    int result = 0;
    if (m_fail[size_t(op)] > 0) {
        --m_fail[size_t(op)];
        result = -1;
    } else {
        result = fn();
    }
    if (op == opOpenBox)
        m_turnOwner = result == 0 ? self : nullptr;
    if (op == opCloseBox) {
        m_turnOwner = nullptr;
        m_turnFree.notify_all();
    }
    m_journal.append(Call{op, arg, result, self, waited});
    return result;
}

TvlSimBox::Card *TvlSimBox::selected()
{
    if (m_open < 0 || m_card < 0)
        return nullptr;
    return cardOf(m_open, m_card + 1);
}

int TvlSimBox::OpenBox(int jxhao)
{
    return run(opOpenBox, jxhao, [&] {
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
            m_card = -1;
            return -1;
        }
        m_card = cardIndex;
        return 0;
    });
}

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

void TvlSimBox::RecordSettled()
{
    qint64 origin = 0;
    SettledFn settled;
    {
        std::lock_guard<std::mutex> g(m_lock);
        origin = std::exchange(m_inHand, 0);
        settled = m_settled;
    }
    if (origin != 0 && settled)
        settled(origin);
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
    for (QChar ch : digits)
        if (!(ch >= u'0' && ch <= u'9') && ch != u'*' && ch != u'#')
            return false;
    return true;
}

namespace {

const QString kSimBoxKey = QStringLiteral("SoftWare\\VelmoraSoft\\SimBox");
const QString kHandledValue = QStringLiteral("CallFileHandled");

// The handled lines of call files: the content keys of their lines, comma-separated hexadecimal.
// An older memory "fingerprint|1-4,7" (line numbers of the file whose first line had that
// fingerprint) is read as the keys of those lines when the file still starts so.
struct HandledLines {
    std::set<qint64> keys;
    QString oldFingerprint;
    std::set<int> oldLines;

    static HandledLines read()
    {
        HandledLines h;
        const QString text = SettingsStore::hklm().readString(kSimBoxKey, kHandledValue, QString());
        const qsizetype bar = text.indexOf(u'|');
        if (bar >= 0) {
            h.oldFingerprint = text.left(bar);
            for (const QString &range : text.mid(bar + 1).split(u',', Qt::SkipEmptyParts)) {
                const QStringList ends = range.split(u'-');
                const int from = ends.value(0).toInt();
                const int to = ends.size() > 1 ? ends.value(1).toInt() : from;
                for (int n = from; n >= 1 && n <= to; ++n)
                    h.oldLines.insert(n);
            }
            return h;
        }
        for (const QString &key : text.split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 k = key.toLongLong(&ok, 16);
            if (ok && k != 0)
                h.keys.insert(k);
        }
        return h;
    }
    void write() const
    {
        QStringList texts;
        for (qint64 k : keys)
            texts << QString::number(k, 16);
        SettingsStore::hklm().writeString(kSimBoxKey, kHandledValue, texts.join(u','));
    }
};

std::mutex g_handledLock;

QString fingerprintOf(const QString &firstLine)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(firstLine.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// The key of a line's content and its occurrence among equal lines of the file (from 1): positive,
// never 0.
qint64 lineKeyOf(const QString &line, int occurrence)
{
    const QByteArray h = QCryptographicHash::hash((line + u'\n' + QString::number(occurrence)).toUtf8(),
                                                  QCryptographicHash::Sha1);
    qint64 k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | quint8(h.at(i));
    k &= std::numeric_limits<qint64>::max();
    return k == 0 ? 1 : k;
}

void markHandled(const QList<qint64> &keys)
{
    if (keys.isEmpty())
        return;
    std::lock_guard<std::mutex> g(g_handledLock);
    HandledLines h = HandledLines::read();
    h.oldFingerprint.clear();
    for (qint64 k : keys)
        h.keys.insert(k);
    h.write();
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
    for (const QString &part : chassis.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList jc = part.split(QLatin1Char(':'));
        bool ok1 = false, ok2 = false;
        const int j = jc.value(0).trimmed().toInt(&ok1);
        const int cards = jc.value(1).trimmed().toInt(&ok2);
        if (ok1 && ok2 && j > 0 && cards > 0 && cards <= 64)
            box.AddChassis(j, cards);
    }
}

TvlSimBoxFileLoad LoadSimBoxCallFile(TvlSimBox &box)
{
    TvlSimBoxFileLoad load;
    load.fileName = SettingsStore::hklm().readString(kSimBoxKey, QStringLiteral("CallFile"), QString());
    if (load.fileName.isEmpty())
        return load;
    QFile f(load.fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        load.error = f.errorString();
        return load;
    }
    QStringList lines;
    {
        QTextStream in(&f);
        while (!in.atEnd())
            lines << in.readLine();
    }
    QList<qint64> keys;
    {
        QHash<QString, int> seen;
        for (const QString &line : lines)
            keys << lineKeyOf(line.trimmed(), ++seen[line.trimmed()]);
    }
    HandledLines handled;
    {
        std::lock_guard<std::mutex> g(g_handledLock);
        handled = HandledLines::read();
    }
    if (!handled.oldLines.empty()) {
        QString first;
        for (const QString &line : lines)
            if (first.isEmpty())
                first = line.trimmed();
        QList<qint64> known;
        if (fingerprintOf(first) == handled.oldFingerprint)
            for (int n : handled.oldLines)
                if (n <= keys.size())
                    known << keys.at(n - 1);
        markHandled(known);
        for (qint64 k : known)
            handled.keys.insert(k);
    }
    box.SetSettledHandler([](qint64 origin) { markHandled({origin}); });
    QList<qint64> rejected;
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = lines.at(i).trimmed();
        const qint64 key = keys.at(i);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || handled.keys.count(key) || box.HasOrigin(key))
            continue;
        const QStringList p = line.split(QLatin1Char(','));
        const QString error = callLineError(p, box);
        if (!error.isEmpty()) {
            load.rejected.append(TvlSimBoxFileReject{number, line, error});
            rejected << key;
            continue;
        }
        const QDateTime start = QDateTime::fromString(p.value(4).trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        box.AddRecord(p.value(0).trimmed().toInt(), p.value(1).trimmed().toInt(),
                      TvlSimBox::MakeRecord(p.value(2).trimmed().toInt() - 1, p.value(3).trimmed(), start,
                                            p.value(5).trimmed().toLongLong()),
                      key);
        ++load.added;
    }
    markHandled(rejected);
    return load;
}

} // namespace wdorn
