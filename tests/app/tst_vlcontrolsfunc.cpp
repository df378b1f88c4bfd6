/*
 * Checks helpers for Qt edit controls: adding coloured lines to a text edit under a line limit,
 * filtering keys for numeric input, fitting a rectangle into a work area and turning a date
 * picker's text into its value. The key filter and the placement are table driven: a _data method
 * fills the rows and the method of the same name runs once per row. The key rules are tested
 * twice, by a direct call and then by simulated typing through an installed filter. Widgets are
 * local to each test, so no state passes between tests.
 */
#include "app/ui/vlcontrolsfunc.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace wdorn;

class TestVlControlsFunc : public QObject {
    Q_OBJECT
private slots:
    void richEditKeepsAtMostMaxPlusOne()
    {
        QTextEdit edit;
        for (int i = 1; i <= 5; ++i)
            AddRichEditLine(&edit, QStringLiteral("line %1").arg(i), Qt::black, 100);
        // The first line fills the block that an empty document already has, so five calls give
        // five blocks and not six.
        QCOMPARE(edit.document()->blockCount(), 5);
        AddRichEditLine(&edit, QStringLiteral("new"), QColor(Qt::red), 3);
        QTextDocument *doc = edit.document();
        QCOMPARE(doc->blockCount(), 4);
        QCOMPARE(doc->firstBlock().text(), QStringLiteral("line 3"));
        QCOMPARE(doc->lastBlock().text(), QStringLiteral("new"));
        // A cursor inside text reports the format of the character before it, so it steps past the
        // first letter of the new line to read that letter's colour.
        QTextCursor c(doc->lastBlock());
        c.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(c.charFormat().foreground().color(), QColor(Qt::red));

        QTextEdit empty;
        // With a limit of 0 no older line survives, but the line being added does: after the
        // second call just "next" is left.
        AddRichEditLine(&empty, QStringLiteral("only"), Qt::blue, 0);
        QCOMPARE(empty.document()->blockCount(), 1);
        AddRichEditLine(&empty, QStringLiteral("next"), Qt::blue, 0);
        QCOMPARE(empty.toPlainText(), QStringLiteral("next"));
    }

    void numericKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<bool>("beeps");
        // The expected text and caret are those right after the filter call, before a widget would
        // insert the key. A digit that passes therefore still leaves "12" with the caret at 2.
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<int>("caretAfter");
        QTest::newRow("digit") << "12" << 2 << QChar(u'3') << true << false << "12" << 2;
        QTest::newRow("letter") << "12" << 2 << QChar(u'a') << false << false << "12" << 2;
        QTest::newRow("percent (code 37)") << "12" << 2 << QChar(u'%') << false << false << "12" << 2;
        QTest::newRow("backspace") << "12" << 2 << QChar(8) << true << false << "12" << 2;
        QTest::newRow("return") << "12" << 2 << QChar(13) << true << false << "12" << 2;
        QTest::newRow("second point") << "1.5" << 3 << QChar(u'.') << false << false << "1.5" << 3;
        QTest::newRow("first point") << "15" << 2 << QChar(u'.') << true << false << "15" << 2;
        // numericKey() allows two decimals, so a third one at the end is refused, and this is the
        // one row that beeps. With the caret at 1, as in the next row, the same digit lands before
        // the point and passes.
        QTest::newRow("decimals full at end") << "12.34" << 5 << QChar(u'5') << false << true << "12.34" << 5;
        QTest::newRow("decimals full, caret inside") << "12.34" << 1 << QChar(u'5') << true << false << "12.34" << 1;
        QTest::newRow("one decimal at end") << "12.3" << 4 << QChar(u'4') << true << false << "12.3" << 4;
        // At caret 0 the digit would end up in front of the minus, giving "1-15", so it is
        // swallowed.
        QTest::newRow("digit before the sign") << "-15" << 0 << QChar(u'1') << false << false << "-15" << 0;
        QTest::newRow("digit after the sign") << "-15" << 1 << QChar(u'1') << true << false << "-15" << 1;
        // The filter puts the minus in front by itself and swallows the key, wherever the caret
        // stands. The caret moves one to the right to stay at the same digit: 2 becomes 3 here, 1
        // becomes 2 in the next row.
        QTest::newRow("sign goes in front") << "15" << 2 << QChar(u'-') << false << false << "-15" << 3;
        QTest::newRow("sign with caret inside") << "15" << 1 << QChar(u'-') << false << false << "-15" << 2;
        QTest::newRow("second sign") << "-15" << 3 << QChar(u'-') << false << false << "-15" << 3;
    }
    void numericKey()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QChar, key);
        QLineEdit edit;
        edit.setText(text);
        edit.setCursorPosition(caret);
        // The filter changes the key it is given, so it works on a copy and the fetched key stays
        // available for the comparison.
        QChar k = key;
        QTEST(FilterNumericKey(&edit, k, 2), "beeps");
        QFETCH(bool, passes);
        // A swallowed key comes back as character 0, a passed one unchanged.
        QCOMPARE(k, passes ? key : QChar(0));
        QTEST(edit.text(), "textAfter");
        QTEST(edit.cursorPosition(), "caretAfter");
    }

    void numericKeyFilterOnTypedKeys()
    {
        QLineEdit edit;
        TvlNumericKeyFilter::install(&edit, 2);
        // 1, 2, the point, 3 and 4 get through; the letters and the second point are dropped, and
        // 5 and 6 would exceed two decimals.
        QTest::keyClicks(&edit, QStringLiteral("1a2.3.45x6"));
        QCOMPARE(edit.text(), QStringLiteral("12.34"));
        QTest::keyClick(&edit, Qt::Key_Minus, Qt::NoModifier);
        QCOMPARE(edit.text(), QStringLiteral("-12.34"));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QStringLiteral("-12.3"));
        QTest::keyClick(&edit, Qt::Key_Left);  // arrows are not filtered
        QCOMPARE(edit.cursorPosition(), 4);
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("anchorHeight");
        QTest::addColumn<QPoint>("placed");
        const int bottom = 1000;
        QTest::newRow("fits below") << QPoint(100, 200) << QSize(300, 300) << 20 << QPoint(100, 200);
        // 900 + 300 passes the bottom at 1000, so the rectangle moves up by its own height plus
        // the anchor's: 900 - 300 - 20 = 580.
        QTest::newRow("flips above the anchor") << QPoint(100, bottom - 100) << QSize(200, 300) << 20
                                                << QPoint(100, bottom - 100 - 320);
        QTest::newRow("right edge") << QPoint(1800, 100) << QSize(300, 100) << 20 << QPoint(1920 - 300, 100);
        QTest::newRow("negative x") << QPoint(-50, 100) << QSize(300, 100) << 20 << QPoint(0, 100);
        // 250 + 900 is too low, and flipping gives 250 - 900 - 20 = -670, which is raised to the
        // top edge.
        QTest::newRow("above the top becomes 0") << QPoint(10, 250) << QSize(100, 900) << 20 << QPoint(10, 0);
        // Flipping gives 1200 - 10 = 1190, still outside, so the rectangle is set against the
        // bottom: 1000 - 10 = 990.
        QTest::newRow("below the bottom") << QPoint(10, 1200) << QSize(100, 10) << 0 << QPoint(10, 990);
    }
    void placement()
    {
        QFETCH(QPoint, point);
        QFETCH(QSize, size);
        QFETCH(int, anchorHeight);
        QTEST(PlaceRectInWorkArea(point, size, anchorHeight, QRect(0, 0, 1920, 1000)), "placed");
    }

    void placeFormMovesIt()
    {
        QWidget form;
        form.resize(50, 40);
        QPoint p(10, 20);
        PlaceFormInWorkArea(&form, p, QRect(10, 0, 30, 20));
        QCOMPARE(form.pos(), p);
    }

    void commitPickerText()
    {
        QDateTimeEdit picker;
        picker.setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        picker.setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        // The text goes into the picker's inner line edit, as typed text would, and it has to
        // match the display format set above.
        picker.findChild<QLineEdit *>()->setText(QStringLiteral("2016-03-05 14:07:09"));
        CommitPickerText(&picker);
        QCOMPARE(picker.dateTime(), QDateTime(QDate(2016, 3, 5), QTime(14, 7, 9)));

        QDateEdit dateOnly;
        dateOnly.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        dateOnly.findChild<QLineEdit *>()->setText(QStringLiteral("2017-12-31"));
        CommitPickerText(&dateOnly);
        QCOMPARE(dateOnly.date(), QDate(2017, 12, 31));

        // Month 13, day 45 and hour 99 cannot be read as a date, which must raise an Exception.
        picker.findChild<QLineEdit *>()->setText(QStringLiteral("2016-13-45 99:00:00"));
        QVERIFY_THROWS_EXCEPTION(Exception, CommitPickerText(&picker));
        // A null picker has to be accepted without an exception.
        CommitPickerText(nullptr);
    }
};

QTEST_MAIN(TestVlControlsFunc)
#include "tst_vlcontrolsfunc.moc"
