/*
 * Checks a byte buffer that keeps its used size and its allocated block size apart. Appending
 * grows the block to exactly the needed size, while dropping, resetting or assigning shorter
 * content changes only the used size. Clearing is what gives the block back. The tests compare
 * pointers as well as content, because callers may rely on the block staying where it is.
 */
#include "app/vlbuffermgr.h"
#include "platform/vlexception.h"

#include <QTest>

using namespace wdorn;

class TestVlBuffer : public QObject {
    Q_OBJECT
private slots:
    void growsToExactSizeAndKeepsBlock()
    {
        TvlBuffer b;
        QCOMPARE(b.Data(), nullptr);
        b.Append("abc", 3);
        QCOMPARE(b.Size(), 3u);
        QCOMPARE(b.BlockSize(), 3u);
        b.Append("de", 2);
        // 3 + 2 bytes give a block of exactly 5, with no spare room.
        QCOMPARE(b.BlockSize(), 5u);
        QCOMPARE(QByteArray(b.Data(), int(b.Size())), QByteArray("abcde"));
        b.Reset();
        QCOMPARE(b.Size(), 0u);
        QCOMPARE(b.BlockSize(), 5u);
        b.Append("xy", 2);  // fits in the block: no growth
        QCOMPARE(b.BlockSize(), 5u);
        b.Clear();
        QCOMPARE(b.Data(), nullptr);
        QCOMPARE(b.BlockSize(), 0u);
    }

    void appendFill()
    {
        TvlBuffer b;
        char *first = b.AppendFill(0x20, 3);
        QCOMPARE(b.Size(), 3u);
        QCOMPARE(first, b.Data());
        QCOMPARE(QByteArray(b.Data(), 3), QByteArray("   "));
        // The result points at the first byte of the new part. Growing may move the block, so it
        // is compared with Data() read after the call, not with the earlier pointer.
        char *next = b.AppendFill('z', 2);
        QCOMPARE(next, b.Data() + 3);
        QCOMPARE(QByteArray(b.Data(), 5), QByteArray("   zz"));
    }

    void drops_data()
    {
        QTest::addColumn<bool>("front");
        QTest::addColumn<quint32>("count");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("front 0") << true << 0u << QByteArray("hello");
        QTest::newRow("front 2") << true << 2u << QByteArray("llo");
        QTest::newRow("front size") << true << 5u << QByteArray();
        // Dropping more than the buffer holds empties it; the unsigned size must not wrap around
        // below zero.
        QTest::newRow("front size+1") << true << 6u << QByteArray();
        QTest::newRow("back 0") << false << 0u << QByteArray("hello");
        QTest::newRow("back 2") << false << 2u << QByteArray("hel");
        QTest::newRow("back size") << false << 5u << QByteArray();
        QTest::newRow("back size+1") << false << 6u << QByteArray();
    }
    void drops()
    {
        QFETCH(bool, front);
        QFETCH(quint32, count);
        QFETCH(QByteArray, expected);
        TvlBuffer b("hello", 5);
        char *block = b.Data();
        front ? b.DropFront(count) : b.DropBack(count);
        QCOMPARE(QByteArray(b.Data(), int(b.Size())), expected);
        QCOMPARE(b.Data(), block);  // never freed or moved
        QCOMPARE(b.BlockSize(), 5u);
    }

    void atBounds()
    {
        TvlBuffer empty;
        try {
            // An empty buffer reports its own error, even for index 0.
            empty.At(0);
            QFAIL("no error");
        } catch (const EvlLowLevelError &e) {
            QCOMPARE(e.message(), QStringLiteral("No buffer exists."));
        }
        TvlBuffer b("ab", 2);
        QCOMPARE(*b.At(1), 'b');
        try {
            // The index must be below the size, so 2 is already out of range for two bytes.
            b.At(2);
            QFAIL("no error");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Index out of bound."));
        }
    }

    void assignAndCopy()
    {
        TvlBuffer a("abcdef", 6);
        TvlBuffer b("xy", 2);
        b.Assign(a);
        QCOMPARE(QByteArray(b.Data(), int(b.Size())), QByteArray("abcdef"));
        QCOMPARE(b.BlockSize(), 6u);
        // Assigning a buffer to itself must keep its content and size.
        b.Assign(b);
        QCOMPARE(b.Size(), 6u);
        TvlBuffer small("q", 1);
        b.Assign(small);  // shrinks the size, not the block
        QCOMPARE(b.Size(), 1u);
        QCOMPARE(b.BlockSize(), 6u);
        TvlBuffer c(a);
        // A copy owns a block of its own, so changing or freeing one leaves the other alone.
        QVERIFY(c.Data() != a.Data());
        QCOMPARE(QByteArray(c.Data(), int(c.Size())), QByteArray("abcdef"));
    }
};

QTEST_GUILESS_MAIN(TestVlBuffer)
#include "tst_vlbuffermgr.moc"
