#include "platform/boxaccess.h"

#include "platform/settingsstore.h"

#include <QFile>
#include <QTextStream>

#include <atomic>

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

void TvlSimBox::AddRecord(int jxhao, int kahao, const TvlBoxRecord &record)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (Card *c = cardOf(jxhao, kahao))
        c->records.push_back(record);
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
        const int v = digits.at(i).digitValue();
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
        return 0;
    });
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

void ConfigureSimBoxFromSettings(TvlSimBox &box, int *skipped)
{
    const QString key = QStringLiteral("SoftWare\\VelmoraSoft\\SimBox");
    SettingsStore &store = SettingsStore::hklm();
    const QString chassis = store.readString(key, QStringLiteral("Chassis"), QString());
    for (const QString &part : chassis.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList jc = part.split(QLatin1Char(':'));
        bool ok1 = false, ok2 = false;
        const int j = jc.value(0).trimmed().toInt(&ok1);
        const int cards = jc.value(1).trimmed().toInt(&ok2);
        if (ok1 && ok2 && j > 0 && cards > 0 && cards <= 64)
            box.AddChassis(j, cards);
    }
    int bad = 0;
    const QString callFile = store.readString(key, QStringLiteral("CallFile"), QString());
    if (!callFile.isEmpty()) {
        QFile f(callFile);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream in(&f);
            while (!in.atEnd()) {
                const QString line = in.readLine().trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                    continue;
                const QStringList p = line.split(QLatin1Char(','));
                bool ok[4] = {};
                const int j = p.value(0).toInt(&ok[0]);
                const int k = p.value(1).toInt(&ok[1]);
                const int l = p.value(2).toInt(&ok[2]);
                const qint64 secs = p.value(5).toLongLong(&ok[3]);
                const QDateTime start =
                    QDateTime::fromString(p.value(4).trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                if (p.size() != 6 || !ok[0] || !ok[1] || !ok[2] || !ok[3] || l < 1 || l > 8 || !start.isValid()
                    || secs < 0 || secs > 0xFFFFFF || box.PendingRecords(j, k) < 0) {
                    ++bad;
                    continue;
                }
                box.AddRecord(j, k, TvlSimBox::MakeRecord(l - 1, p.value(3).trimmed(), start, secs));
            }
        } else {
            ++bad;
        }
    }
    if (skipped)
        *skipped = bad;
}

} // namespace wdorn
