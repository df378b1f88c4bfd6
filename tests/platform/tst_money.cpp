#include "platform/money.h"

#include <QRandomGenerator>
#include <QTest>

using namespace wdorn;

namespace {

// The oracle: exact decimal text of a 128-bit count of millionths rounded half away from zero,
// done on the digits themselves.
QString oracleText(__int128 micros, int places)
{
    const bool negative = micros < 0;
    unsigned __int128 mag = negative ? -(unsigned __int128)micros : (unsigned __int128)micros;
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(mag % 10)));
        mag /= 10;
    } while (mag);
    while (digits.size() <= 6)
        digits.prepend(u'0');
    // digits holds the integer part and six fraction digits; drop 6 - places of them.
    const int drop = 6 - places;
    const bool up = drop > 0 && digits.at(digits.size() - drop) >= u'5';
    digits.chop(drop);
    if (up) {
        int i = int(digits.size()) - 1;
        for (; i >= 0 && digits.at(i) == u'9'; --i)
            digits[i] = u'0';
        if (i < 0)
            digits.prepend(u'1');
        else
            digits[i] = QChar(digits.at(i).unicode() + 1);
    }
    QString text = places > 0 ? digits.left(digits.size() - places) + u'.' + digits.right(places) : digits;
    while (text.startsWith(u'0') && text.size() > 1 && text.at(1) != u'.')
        text.remove(0, 1);
    const bool zero = !std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    return negative && !zero ? u'-' + text : text;
}

} // namespace

class TestMoney : public QObject {
    Q_OBJECT

private slots:
    // Sets of stored charges (half fens and finer, up to 100,000,000 each, refunds among them)
    // summed by the one summing function and by exact decimal arithmetic.
    void sumsEqualExactDecimal_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("maxMicros");
        QTest::addColumn<bool>("refunds");
        QTest::addColumn<int>("grain");  // millionths a value is a multiple of
        QTest::newRow("half fens, small") << 1u << 200 << qint64(1000) * 1000000 << false << 5000;
        QTest::newRow("half fens, six and seven figures") << 2u << 2000 << qint64(9999999) * 1000000 << false << 5000;
        QTest::newRow("half fens up to 1e8") << 3u << 10000 << qint64(100000000) * 1000000 << false << 5000;
        QTest::newRow("millionths up to 1e8, refunds") << 4u << 10000 << qint64(100000000) * 1000000 << true << 1;
        QTest::newRow("tenths of a fen, refunds") << 5u << 5000 << qint64(1000000) * 1000000 << true << 1000;
    }

    void sumsEqualExactDecimal()
    {
        QFETCH(quint32, seed);
        QFETCH(int, rows);
        QFETCH(qint64, maxMicros);
        QFETCH(bool, refunds);
        QFETCH(int, grain);
        QRandomGenerator rng(seed);
        for (int set = 0; set < 200; ++set) {
            money::Sum sum;
            __int128 exact = 0;
            const int n = 1 + int(rng.bounded(rows));
            for (int i = 0; i < n; ++i) {
                qint64 m = qint64(rng.bounded(quint64(maxMicros / grain) + 1)) * grain;
                if (refunds && rng.bounded(5) == 0)
                    m = -m;
                exact += m;
                // The stored value: the double nearest the decimal, as the database gives it back.
                sum.add(double(m) / 1e6);
            }
            QVERIFY(sum.valid());
            QCOMPARE(sum.count(), qint64(n));
            QCOMPARE((__int128)sum.micros(), exact);
            for (int places : {0, 1, 2, 4})
                QCOMPARE(money::decimalText(sum.micros(), places), oracleText(exact, places));
            const qint64 avg = *sum.averageMicros();
            // The average rounded once from the exact sum: within half a millionth of sum / n.
            const __int128 twice = 2 * (__int128)avg * n - 2 * exact;
            QVERIFY(twice <= n && twice >= -n);
        }
    }

    void totalsUpToATrillion()
    {
        // 10,000 charges near 100,000,000 add to about 1e12; the exact figure stays.
        money::Sum sum;
        __int128 exact = 0;
        QRandomGenerator rng(7);
        for (int i = 0; i < 10000; ++i) {
            const qint64 m = qint64(99999990) * 1000000 + qint64(rng.bounded(2000)) * 5000;
            exact += m;
            sum.add(double(m) / 1e6);
        }
        QCOMPARE((__int128)sum.micros(), exact);
        QCOMPARE(money::decimalText(sum.micros(), 2), oracleText(exact, 2));
    }

    void figuresOfTheIssue_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QString>("total");
        QTest::newRow("two rows") << QList<double>{280340.635, 7111780.02} << QStringLiteral("7392120.66");
        QTest::newRow("surcharge 0.135") << QList<double>{0.135} << QStringLiteral("0.14");
        QTest::newRow("coefficient 0.765") << QList<double>{0.765, 0.765} << QStringLiteral("1.53");
        QTest::newRow("refund half fen") << QList<double>{-0.005} << QStringLiteral("-0.01");
        QTest::newRow("refund to zero") << QList<double>{0.005, -0.005} << QStringLiteral("0.00");
        QTest::newRow("below a half fen") << QList<double>{-0.004} << QStringLiteral("0.00");
    }

    void figuresOfTheIssue()
    {
        QFETCH(QList<double>, values);
        QFETCH(QString, total);
        money::Sum sum;
        for (double v : values)
            sum.add(v);
        QCOMPARE(money::decimalText(sum.micros(), 2), total);
    }

    // Beyond the 64-bit integer the sum shows nothing; it never wraps.
    void overflowIsNoFigure()
    {
        money::Sum sum;
        sum.add(9.0e12);
        QVERIFY(sum.valid());
        sum.add(9.0e12);
        QVERIFY(!sum.valid());
        QVERIFY(!sum.averageMicros());
        money::Sum nan;
        nan.add(std::nan(""));
        QVERIFY(!nan.valid());
        QVERIFY(!money::toMicros(1e13));
        QVERIFY(!money::toMicros(std::numeric_limits<double>::infinity()));
        money::Sum low;
        low.addMicros(std::numeric_limits<qint64>::min());
        low.addMicros(-1);
        QVERIFY(!low.valid());
        QCOMPARE(money::decimalText(std::numeric_limits<qint64>::min(), 2), QStringLiteral("-9223372036854.78"));
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
