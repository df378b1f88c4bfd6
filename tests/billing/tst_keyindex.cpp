// The rating lookups' key index: colliding keys told apart by the caller's test, the first or the
// last entry of equal texts, growth, and texts that are not there.
#include "billing/keyindex.h"

#include <QtTest>

using namespace wdorn;

class TestKeyIndex : public QObject {
    Q_OBJECT
private slots:
    void findsEveryText_data();
    void findsEveryText();
};

void TestKeyIndex::findsEveryText_data()
{
    QTest::addColumn<int>("texts");
    QTest::addColumn<int>("keys");  // 0: the texts' own hashes; n: only n distinct keys
    QTest::addColumn<bool>("keep");
    QTest::newRow("none") << 0 << 0 << true;
    QTest::newRow("one") << 1 << 0 << true;
    QTest::newRow("hashes, first wins") << 3000 << 0 << true;
    QTest::newRow("hashes, last wins") << 3000 << 0 << false;
    QTest::newRow("one key for all") << 40 << 1 << true;
    QTest::newRow("few keys, last wins") << 500 << 7 << false;
}

void TestKeyIndex::findsEveryText()
{
    QFETCH(int, texts);
    QFETCH(int, keys);
    QFETCH(bool, keep);
    // Each text twice: rows i and texts + i.
    QStringList rows;
    for (int i = 0; i < texts; ++i)
        rows.append(QString::number(8000 + i * 7));
    rows += rows;
    auto keyOf = [keys](QStringView text) {
        const quint64 h = TKeyIndex::textKey(text);
        return keys == 0 ? h : h % quint64(keys) + 1;
    };
    TKeyIndex index;
    index.reset(texts / 3);  // grows on the way
    for (int row = 0; row < rows.size(); ++row) {
        const QString &text = rows.at(row);
        index.set(keyOf(text), row, keep, [&](int r) { return rows.at(r) == text; });
    }
    for (int i = 0; i < texts; ++i) {
        const QString text = rows.at(i);
        const int found = index.find(keyOf(text), [&](int r) { return rows.at(r) == text; });
        QCOMPARE(found, keep ? i : texts + i);
    }
    for (const QString &absent : {QString(), QStringLiteral("8001"), QStringLiteral("80000"), QStringLiteral("800")})
        QCOMPARE(index.find(keyOf(absent), [&](int r) { return rows.at(r) == absent; }), -1);
}

QTEST_GUILESS_MAIN(TestKeyIndex)
#include "tst_keyindex.moc"
