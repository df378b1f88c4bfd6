/*
 * Checks text conversion to and from GB18030, and the decoder for bytes whose encoding is not
 * declared. The table test sends each pair of text and bytes through both directions and through
 * that decoder. The second test gives the decoder UTF-8, with and without a BOM, and GB18030 for
 * the same text.
 */
#include "platform/textcodec.h"

#include <QTest>

using namespace wdorn;

class TestTextCodec : public QObject {
    Q_OBJECT

private slots:
    void gb18030_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("COM1,9600") << QByteArray("COM1,9600");
        QTest::newRow("two-byte") << QStringLiteral("中文话单") << QByteArray::fromHex("d6d0cec4bbb0b5a5");
        QTest::newRow("euro sign") << QStringLiteral("€") << QByteArray::fromHex("a2e3");
        QTest::newRow("pinyin letter") << QStringLiteral("\u00e9") << QByteArray::fromHex("a8a6");
        // The first four-byte code, 81 30 81 30, stands for U+0080. Supplementary characters start
        // at 90 30 81 30 with U+10000.
        QTest::newRow("four-byte BMP") << QStringLiteral("\u0080") << QByteArray::fromHex("81308130");
        QTest::newRow("four-byte supplementary") << QString::fromUcs4(U"\U00010000") << QByteArray::fromHex("90308130");
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void gb18030()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toGb18030(text), bytes);
        QCOMPARE(fromGb18030(bytes), text);
        // D6 D0 is not valid UTF-8, as D0 cannot follow the lead byte D6, so the decoder takes it
        // as GB18030.
        QCOMPARE(decodeLocalText(bytes), text);
    }

    void localTextPrefersUtf8()
    {
        const QString text = QStringLiteral("系统默认使用的帐套");
        QCOMPARE(decodeLocalText(text.toUtf8()), text);
        QCOMPARE(decodeLocalText("\xEF\xBB\xBF" + text.toUtf8()), text);  // a BOM is dropped
        QCOMPARE(decodeLocalText(toGb18030(text)), text);
        // Mostly UTF-8 with one stray byte is not UTF-8.
        QCOMPARE(decodeLocalText(QByteArray("abc\xD6\xD0")), QStringLiteral("abc中"));
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
