// Random record formats with extreme column and field numbers (0, negative, past the line, the int
// limits) against random lines, with a fixed seed: the parser must never crash, and the fields it
// reads must equal those of a plain reference reader written here without any shortcut.
#include "formats/hdlineparse.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"
#include "formatstestenv.h"

#include <QRandomGenerator>
#include <QtTest>
#include <limits>
#include <optional>

using namespace wdorn;
using namespace wdorn::formatstest;

namespace {

constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

// ---- the reference reader -------------------------------------------------------------------

// Columns from..to (1-based, inclusive) of line; nothing for an unusable pair.
std::optional<QString> refColumns(const QString &line, qint64 from, qint64 to)
{
    // A non-positive or reversed pair yields no value at all, which callers treat as a failed
    // read.
    if (from <= 0 || to <= 0 || to < from)
        return std::nullopt;
    // A usable pair that starts past the end is different: it reads as blank text and counts as
    // success.
    if (from > line.size())
        return QString();
    // The end is clipped to the line, so with 10 characters the pair 8..12 gives last = 10 and
    // mid(7, 3). The arithmetic is in qint64 so that columns at the int limits cannot overflow.
    const qint64 last = std::min<qint64>(to, line.size());
    return line.mid(from - 1, last - from + 1);
}

// Strips every character up to U+0020 from both ends, control characters included.
// QString::trimmed is not equivalent, as it goes by Unicode white space.
QString refTrim(QString s)
{
    while (!s.isEmpty() && s.front().unicode() <= 0x20)
        s.remove(0, 1);
    while (!s.isEmpty() && s.back().unicode() <= 0x20)
        s.chop(1);
    return s;
}

bool refFiller(QChar c)
{
    return c.unicode() <= 0x20 || c == u'-' || c == u'.' || c == u'f' || c == u'F';
}

QString refNumber(QString s)
{
    while (!s.isEmpty() && refFiller(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && refFiller(s.back()))
        s.chop(1);
    for (QChar &c : s)
        if (c == u'-' || c == u'.' || c == u'f' || c == u'F')
            c = u' ';
    return s;
}

// Accepts an optional sign followed by ASCII digits alone, after trimming: "+07" gives 7, while "-
// 5" and "1x" give nothing.
std::optional<int> refInt(const QString &text)
{
    const QString t = refTrim(text);
    int i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        ++i;
    // Blank text and a lone sign both end up here, since no digit follows.
    if (i == t.size())
        return std::nullopt;
    for (int k = i; k < t.size(); ++k)
        if (t[k] < u'0' || t[k] > u'9')
            return std::nullopt;
    bool ok = false;
    // Digits too long for 64 bits clear ok; values that fit there but not in an int are caught by
    // the range check below.
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < kMin || v > kMax)
        return std::nullopt;
    return int(v);
}

// Folds two failures into one: unusable columns and text that is no integer. A part past the end
// of the line is blank text and so fails in refInt.
std::optional<int> refPart(const QString &line, int from, int to)
{
    const std::optional<QString> text = refColumns(line, from, to);
    return text ? refInt(*text) : std::nullopt;
}

// The start of a format that prints all six parts and no AM/PM.
std::optional<VlDateTime> refStart(const ThdgsOfPos &f, const QString &line)
{
    // Part i takes its columns from entries 2*i and 2*i+1, so the order here fixes v as year,
    // month, day, hour, minute, second.
    const int cols[12] = {f.qsNianFrom, f.qsNianTo, f.qsYueFrom, f.qsYueTo, f.qsRiFrom, f.qsRiTo,
                          f.qsShiFrom,  f.qsShiTo,  f.qsFenFrom, f.qsFenTo, f.qsMiaoFrom, f.qsMiaoTo};
    int v[6];
    for (int i = 0; i < 6; ++i) {
        const std::optional<int> part = refPart(line, cols[2 * i], cols[2 * i + 1]);
        if (!part)
            return std::nullopt;
        v[i] = *part;
    }
    // A short year is moved into the 2000s, so 26 becomes 2026. The bound is exclusive: 98 becomes
    // 2098 and 99 is left alone.
    if (v[0] < 99)
        v[0] += 2000;
    if (v[3] < 0 || v[3] > 23 || v[4] < 0 || v[4] > 59 || v[5] < 0 || v[5] > 59)
        return std::nullopt;
    if (!VlDateTime::isValidDate(v[0], v[1], v[2]))
        return std::nullopt;
    const VlDateTime t = VlDateTime::fromParts(v[0], v[1], v[2], v[3], v[4], v[5]);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Field index (1-based) of line: the text before the index-th separator.
QString refField(const QString &line, qint64 index, const QString &separator)
{
    // The index is a qint64 because the size it is compared with is wider than int; an empty
    // separator would split between all characters, so it is refused first.
    if (index <= 0 || separator.isEmpty())
        return {};
    const QStringList parts = line.split(separator);
    // The last part has no separator behind it and does not count as a field: "a,b" has field 1
    // alone, "a,b," has fields 1 and 2.
    if (index > parts.size() - 1)
        return {};
    return refTrim(parts.at(index - 1));
}

// ---- random formats and lines ---------------------------------------------------------------

class Dice {
public:
    explicit Dice(quint32 seed) : m_gen(seed) {}
    // Gives 0 to n-1. n must be positive, as a negative one would become a huge bound in the cast.
    int below(int n) { return int(m_gen.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }

    // Nine of the fourteen outcomes are special values. The other five give a column from 1 to
    // lineSize + 2, so ordinary columns can also lie just past the end.
    int column(int lineSize)
    {
        switch (below(14)) {
        case 0: return 0;
        case 1: return kMax;
        case 2: return kMin;
        case 3: return kMax - 1;
        case 4: return -1;
        case 5: return lineSize;
        case 6: return lineSize + 1;
        case 7: return kMaxHdColumn;
        case 8: return kMaxHdColumn + 1;
        default: return 1 + below(std::max(lineSize, 1) + 2);
        }
    }
    // A pair that is mostly usable, sometimes at the extremes.
    void pair(int &from, int &to, int lineSize)
    {
        from = column(lineSize);
        switch (below(6)) {
        case 0: to = column(lineSize); break;
        case 1: to = from; break;
        // Gives a reversed pair. kMin has no predecessor in int, so it is kept as it is instead of
        // overflowing.
        case 2: to = from > kMin ? from - 1 : from; break;
        // Half of the pairs span two to four columns. Near kMax the addition could overflow, so
        // the end becomes kMin and the pair is unusable.
        default: to = from < kMax - 3 ? from + 1 + below(3) : kMin; break;
        }
    }
    QString line()
    {
        // Digits are repeated to make them frequent, which lets some random columns read as real
        // dates. The fillers and all characters used by the separator test are included too.
        static const QString chars = QStringLiteral("0123456789000111222   --..fF:,;|AP M");
        QString s;
        const int n = below(70);
        for (int i = 0; i < n; ++i)
            s += chars.at(below(int(chars.size())));
        return s;
    }

private:
    QRandomGenerator m_gen;
};

QString describe(const ThdgsOfPos &f)
{
    // Chained arg calls fill the lowest marker left, so the arguments must stay in marker order.
    return QStringLiteral("zj %1..%2 bj %3..%4 qs %5..%6 %7..%8 %9..%10 %11..%12 %13..%14 %15..%16")
        .arg(f.zjFrom).arg(f.zjTo).arg(f.bjFrom).arg(f.bjTo).arg(f.qsNianFrom).arg(f.qsNianTo).arg(f.qsYueFrom)
        .arg(f.qsYueTo).arg(f.qsRiFrom).arg(f.qsRiTo).arg(f.qsShiFrom).arg(f.qsShiTo).arg(f.qsFenFrom)
        .arg(f.qsFenTo).arg(f.qsMiaoFrom).arg(f.qsMiaoTo);
}

} // namespace

// Qt Test runs each private slot as one test. Both seed their own Dice, so a failing format and
// line come up again on the next run.
class TestHdLineFuzz : public QObject {
    Q_OBJECT
private slots:
    void fixedColumns();
    void separatedFields();
};

void TestHdLineFuzz::fixedColumns()
{
    Dice dice(20261215);
    int compared = 0;
    for (int n = 0; n < 6000; ++n) {
        ThdgsOfPos f;
        f.SetClock(fixedClock("2026-12-15 06:00:00"));
        // The width steers the columns alone. Line lengths are drawn separately, up to 69, so a
        // format is tried on lines shorter and longer than it expects.
        const int width = dice.below(60);
        dice.pair(f.zjFrom, f.zjTo, width);
        dice.pair(f.bjFrom, f.bjTo, width);
        dice.pair(f.trkFrom, f.trkTo, width);
        // Pointers to the fields let one loop fill the pairs and a later one check them for zero.
        int *start[12] = {&f.qsNianFrom, &f.qsNianTo, &f.qsYueFrom, &f.qsYueTo, &f.qsRiFrom, &f.qsRiTo,
                          &f.qsShiFrom,  &f.qsShiTo,  &f.qsFenFrom, &f.qsFenTo, &f.qsMiaoFrom, &f.qsMiaoTo};
        for (int i = 0; i < 6; ++i)
            dice.pair(*start[2 * i], *start[2 * i + 1], width);
        f.BContainHDZZSJ = dice.chance(20);
        if (f.BContainHDZZSJ) {
            int *end[12] = {&f.zzNianFrom, &f.zzNianTo, &f.zzYueFrom, &f.zzYueTo, &f.zzRiFrom, &f.zzRiTo,
                            &f.zzShiFrom,  &f.zzShiTo,  &f.zzFenFrom, &f.zzFenTo, &f.zzMiaoFrom, &f.zzMiaoTo};
            for (int i = 0; i < 6; ++i)
                dice.pair(*end[2 * i], *end[2 * i + 1], width);
            dice.pair(f.zzAmPmFrom, f.zzAmPmTo, width);
        }
        dice.pair(f.thShiFrom, f.thShiTo, width);
        dice.pair(f.thFenFrom, f.thFenTo, width);
        dice.pair(f.thMiaoFrom, f.thMiaoTo, width);
        if (dice.chance(10))
            dice.pair(f.qsAmPmFrom, f.qsAmPmTo, width);
        if (dice.chance(10)) {
            f.BContainZH = true;
            dice.pair(f.ZHOption.zhFrom, f.ZHOption.zhTo, width);
            f.ZHOption.zhInBjLeft = dice.chance(50) ? dice.column(width) : 0;
            f.ZHOption.zhDirectByPos = dice.chance(50);
        }
        if (dice.chance(10))
            f.bjLeftFilter = dice.column(width);
        if (dice.chance(10))
            dice.pair(f.infoIdFrom, f.infoIdTo, width);
        // refStart knows neither AM/PM marks nor end times, so formats with either are left out of
        // the start comparison.
        const bool plainStart = !f.BContainHDZZSJ && f.qsAmPmFrom == 0 && f.qsAmPmTo == 0;
        bool allPrinted = true;
        // Column 0 means the part is not printed, and refStart has no clock to supply it. Negative
        // and extreme columns stay in, since both readers must reject them.
        for (int *c : start)
            allPrinted = allPrinted && *c != 0;

        for (int k = 0; k < 8; ++k) {
            const QString line = dice.line();
            TvlFetchedHd record;
            const int parsed = ParseHdLine(&f, line, record);  // must simply return
            QVERIFY(parsed == 0 || parsed == -1);

            QString caller;
            const bool callerRead = f.GetCaller(line, caller) == 0;
            const std::optional<QString> refCaller = refColumns(line, f.zjFrom, f.zjTo);
            QCOMPARE(callerRead, refCaller.has_value());
            // When the columns are unusable the text must still be empty, not half written. The
            // caller is cleaned with refNumber, whereas the trunk below is merely trimmed.
            QCOMPARE(caller, refCaller ? refNumber(*refCaller) : QString());

            QString trunk;
            const bool trunkRead = f.GetTrunk(line, trunk) == 0;
            const std::optional<QString> refTrunk = refColumns(line, f.trkFrom, f.trkTo);
            QCOMPARE(trunkRead, refTrunk.has_value());
            QCOMPARE(trunk, refTrunk ? refTrim(*refTrunk) : QString());

            if (plainStart && allPrinted) {
                VlDateTime got;
                const bool startRead = f.GetStartTime(line, got) == 0;
                const std::optional<VlDateTime> want = refStart(f, line);
                // Success is compared before the value, and the format is printed on a mismatch
                // because the seed alone does not show which one failed.
                QVERIFY2(startRead == want.has_value(), qPrintable(describe(f) + QStringLiteral(" line \"%1\"").arg(line)));
                if (want)
                    QCOMPARE(got, *want);
                ++compared;
            }
        }
    }
    QVERIFY(compared > 1000);  // the start was compared often enough to mean something
}

void TestHdLineFuzz::separatedFields()
{
    Dice dice(15122026);
    const QStringList separators{QStringLiteral(","), QStringLiteral(";"), QStringLiteral(";;"), QStringLiteral(" "),
                                 QStringLiteral("|"), QStringLiteral(",;")};
    // Three draws in eight give a field from 1 to 8; the rest are extremes that must read as empty
    // text.
    const auto index = [&dice] {
        switch (dice.below(8)) {
        case 0: return kMax;
        case 1: return kMin;
        case 2: return -1;
        case 3: return 0;
        case 4: return kMaxHdColumn;
        default: return 1 + dice.below(8);
        }
    };
    for (int n = 0; n < 6000; ++n) {
        ThdgsOfSep f;
        f.SetClock(fixedClock("2026-12-15 06:00:00"));
        f.FieldSeparator = separators.at(dice.below(int(separators.size())));
        f.zjIndex = index();
        f.bjIndex = index();
        f.trkIndex = index();
        f.qsDateTimeIndex = index();
        f.zzDateTimeIndex = dice.chance(30) ? index() : 0;
        f.durationIndex = index();
        f.durationFmtId = dice.below(4);
        f.zhIndex = dice.chance(20) ? index() : 0;
        // index() can itself return 0, so the flag follows the value drawn and not the dice roll.
        f.BContainZH = f.zhIndex != 0;
        f.infoIdIndex = dice.chance(20) ? index() : 0;
        for (int k = 0; k < 8; ++k) {
            // Some lines longer than 64 characters, as record lines often are.
            const QString line = dice.chance(30) ? dice.line() + dice.line() + dice.line() : dice.line();
            TvlFetchedHd record;
            const int parsed = ParseHdLine(&f, line, record);
            QVERIFY(parsed == 0 || parsed == -1);
            // The texts as the parser reads them all at once.
            TvlFetchedHd texts;
            // GetTexts may refuse a line, in which case there are no texts to compare.
            if (f.GetTexts(line, texts) == 0) {
                QCOMPARE(texts.CallerNum, refField(line, f.zjIndex, f.FieldSeparator));
                QCOMPARE(texts.CalledNum, refField(line, f.bjIndex, f.FieldSeparator));
                QCOMPARE(texts.TrunkNum, refField(line, f.trkIndex, f.FieldSeparator));
            }
            // Unlike unusable columns in a fixed format, an index such as 0 or kMin is no failure
            // here: the getter must answer 0 and give empty text.
            for (const auto &[idx, getter] :
                 {std::pair{f.bjIndex, &ThdgsBase::GetCalled}, std::pair{f.trkIndex, &ThdgsBase::GetTrunk}}) {
                QString got;
                QCOMPARE((f.*getter)(line, got), 0);
                QCOMPARE(got, refField(line, idx, f.FieldSeparator));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestHdLineFuzz)
#include "tst_hdlinefuzz.moc"
