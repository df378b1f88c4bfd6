/*
 * Checks TvlWStr, a UTF-16 string that owns its block of memory. Two measures run through the
 * cases: Size() counts bytes with the terminator, Length() counts characters up to the first zero.
 * Assigning and formatting reuse the block where the text fits, while trimming returns new strings
 * and leaves the source alone.
 */
#include "app/vlstr.h"

#include <QTest>

using namespace wdorn;

namespace {
QString q(const TvlWStr &s)
{
    return s.ToQString();
}
} // namespace

class TestVlStr : public QObject {
    Q_OBJECT
private slots:
    void layoutIsUtf16WithTerminator()
    {
        static_assert(sizeof(char16_t) == 2);
        TvlWStr s(u"中文ab");
        QCOMPARE(s.Length(), 4u);
        // Four characters and the terminator are five units of two bytes, so 10.
        QCOMPARE(s.Size(), 10u);
        const auto *units = reinterpret_cast<const char16_t *>(s.Data());
        QCOMPARE(units[0], char16_t(0x4E2D));
        QCOMPARE(units[4], char16_t(0));

        TvlWStr empty;
        // A string that was never filled has size 0, not the 2 bytes of a lone terminator, and
        // c_str() must still give a readable empty text.
        QCOMPARE(empty.Size(), 0u);
        QVERIFY(empty.c_str() != nullptr);
        QCOMPARE(empty.c_str()[0], char16_t(0));
        QCOMPARE(empty.Length(), 0u);

        TvlWStr counted(u"a\0b", 3);  // exactly n characters, zeros included
        // Three counted characters and the terminator take 4 * 2 = 8 bytes, but Length() stops at
        // the embedded zero and gives 1.
        QCOMPARE(counted.Size(), 8u);
        QCOMPARE(counted.Length(), 1u);
        QCOMPARE(reinterpret_cast<const char16_t *>(counted.Data())[2], u'b');
    }

    void assignNullEmptiesAndKeepsBlock()
    {
        TvlWStr s(u"abc");
        char *block = s.Data();
        s.Assign(static_cast<const char16_t *>(nullptr));
        QCOMPARE(s.Size(), 0u);
        QCOMPARE(s.c_str()[0], char16_t(0));
        // Emptying sets the size to 0 and keeps the memory, so a pointer to the block stays the
        // same.
        QCOMPARE(s.Data(), block);
        s.Assign(u"xy");  // fits: same block
        QCOMPARE(s.Data(), block);
        QCOMPARE(q(s), QStringLiteral("xy"));
        // Source and target overlap here, so the text must not be cleared or overwritten before it
        // is copied.
        s.Assign(s.c_str() + 1);  // a text inside its own block
        QCOMPARE(q(s), QStringLiteral("y"));
        TvlWStr other(u"copy");
        s.Assign(other);
        QCOMPARE(q(s), QStringLiteral("copy"));
    }

    void format()
    {
        TvlWStr s;
        s.Format(u"%d%s", 123, u"45");
        QCOMPARE(q(s), QStringLiteral("12345"));
        // Five digits and the terminator: 6 * 2 bytes.
        QCOMPARE(s.Size(), 12u);
        s.Format(u"error %d: %s", 2, u"无此文件");
        QCOMPARE(q(s), QStringLiteral("error 2: 无此文件"));
        // Here %s and %ls take UTF-16 text, %S and %hs narrow text; %c takes a UTF-16 unit and %C
        // a narrow character. This differs from the C library's printf, where %s is narrow.
        s.Format(u"[%S|%hs|%ls|%c|%C]", "narrow", "h", u"wide", char16_t(u'中'), 'n');
        QCOMPARE(q(s), QStringLiteral("[narrow|h|wide|中|n]"));
        // 1 << 40 does not fit into 32 bits, so a truncated %I64d would show, and %-4s fills "ab"
        // with two blanks on the right.
        s.Format(u"%02lu:%02d:%02d %I64d %-4s|100%%", 5ul, 7, 9, qint64(1) << 40, u"ab");
        QCOMPARE(q(s), QStringLiteral("05:07:09 1099511627776 ab  |100%"));
        char *block = s.Data();
        s.Format(u"x");
        QCOMPARE(s.Size(), 4u);
        QCOMPARE(s.Data(), block);  // never shrinks
    }

    void trims_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("both");
        QTest::newRow("letter and spaces") << "a  " << "a  " << "a" << "a";
        QTest::newRow("only spaces") << "   " << "" << "" << "";
        QTest::newRow("controls") << "\tab\r\n" << "ab\r\n" << "\tab" << "ab";
        // Control characters, the blank and 0x7f are trimmed; the wider Unicode spaces in the next
        // two rows are not.
        QTest::newRow("del and 0x1f") << QString::fromUtf16(u"\x7f\x1fz\x7f") << QString::fromUtf16(u"z\x7f")
                                       << QString::fromUtf16(u"\x7f\x1fz") << "z";
        QTest::newRow("ideographic space kept") << QString::fromUtf16(u" 中\u3000") << QString::fromUtf16(u"中\u3000")
                                                << QString::fromUtf16(u" 中\u3000") << QString::fromUtf16(u"中\u3000");
        QTest::newRow("nbsp kept") << QString::fromUtf16(u"\u00a0x ") << QString::fromUtf16(u"\u00a0x ")
                                   << QString::fromUtf16(u"\u00a0x") << QString::fromUtf16(u"\u00a0x");
        // The letter stands at index 0, so trimming from the right must stop on the very first
        // character without removing it.
        QTest::newRow("first only") << "a " << "a " << "a" << "a";
        QTest::newRow("empty") << "" << "" << "" << "";
    }
    void trims()
    {
        QFETCH(QString, text);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, both);
        const TvlWStr s(text);
        QCOMPARE(q(s.TrimLeft()), left);
        QCOMPARE(q(s.TrimRight()), right);
        QCOMPARE(q(s.Trim()), both);
        QCOMPARE(q(s), text);  // unchanged
        QCOMPARE(TvlWStr().Trim().Size(), 0u);
    }

    void equalsIgnoreCase()
    {
        QVERIFY(TvlWStr(u"hello").EqualsIgnoreCase(u"HELLO"));
        QVERIFY(!TvlWStr(u"hello").EqualsIgnoreCase(u"HELLOO"));
        QVERIFY(!TvlWStr(u"\u00e9").EqualsIgnoreCase(u"\u00c9"));  // ASCII letters only
        // A null pointer compares like an empty text.
        QVERIFY(TvlWStr().EqualsIgnoreCase(nullptr));
    }
};

QTEST_GUILESS_MAIN(TestVlStr)
#include "tst_vlstr.moc"
