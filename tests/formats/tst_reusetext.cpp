// Texts written into reused buffers through the one header that touches QString's layout: each must
// be indistinguishable from a text built new (content, length, nullness, terminator), and leave
// any text it shared a buffer with untouched.
#include "formats/qtextinternals.h"
#include "formats/reusetext.h"

#include <QtTest>

using namespace wdorn;

namespace {

// Everything a caller can see of a text, terminator included.
void compareWithNew(const QString &reused, const QString &built)
{
    QCOMPARE(reused, built);
    QCOMPARE(reused.size(), built.size());
    QCOMPARE(reused.isNull(), built.isNull());
    QCOMPARE(reused.isEmpty(), built.isEmpty());
    if (!reused.isNull())
        QCOMPARE(reused.constData()[reused.size()], QChar(u'\0'));
    QCOMPARE(qHash(reused), qHash(built));
    QVERIFY(SameTextData(reused, reused));
}

} // namespace

class TestReuseText : public QObject {
    Q_OBJECT

private slots:
    void assignText_data();
    void assignText();
    void assignShared_data();
    void assignShared();
    void sharedBlock_data();
    void sharedBlock();
};

void TestReuseText::assignText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("shared");    // before shares its buffer with another text
    QTest::addColumn<QString>("text");   // the text assigned (null stays null)
    QTest::addColumn<bool>("keepsBuffer");

    const QString longText = QStringLiteral("13800138000 0755 2026-12-15 22:58:01 00:03:15");
    QTest::newRow("null") << QStringLiteral("8001") << false << QString() << false;
    QTest::newRow("null into null") << QString() << false << QString() << false;
    QTest::newRow("empty") << QStringLiteral("8001") << false << QStringLiteral("") << false;
    QTest::newRow("empty into null") << QString() << false << QStringLiteral("") << false;
    QTest::newRow("into null") << QString() << false << QStringLiteral("8001") << false;
    QTest::newRow("shared") << QStringLiteral("80012345") << true << QStringLiteral("8002") << false;
    QTest::newRow("grown") << QStringLiteral("80") << false << longText << false;
    QTest::newRow("shrunk") << longText << false << QStringLiteral("8003") << true;
    QTest::newRow("same length") << QStringLiteral("8004") << false << QStringLiteral("9005") << true;
    QTest::newRow("non-Latin") << QStringLiteral("总机号码12") << false << QStringLiteral("分机") << true;
}

void TestReuseText::assignText()
{
    QFETCH(QString, before);
    QFETCH(bool, shared);
    QFETCH(QString, text);
    QFETCH(bool, keepsBuffer);

    QString out = before;
    out.detach();
    const QString other = shared ? out : QString();
    const QChar *buffer = out.constData();
    AssignText(out, text);
    compareWithNew(out, text.isNull() ? QString() : QStringView(text).toString());
    if (keepsBuffer)
        QCOMPARE(out.constData(), buffer);
    if (shared) {
        QCOMPARE(other, before);
        QVERIFY(other.constData() != out.constData());
    }
    // A text written in place goes on working as any text.
    out.append(QLatin1Char('9'));
    QCOMPARE(out, text + QLatin1Char('9'));
}

void TestReuseText::assignShared_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("same");

    const QString text = QStringLiteral("8001");
    QTest::newRow("both null") << QString() << QString() << true;
    QTest::newRow("same buffer") << text << text << true;
    QTest::newRow("equal characters, another buffer") << text << QString(text.constData(), text.size()) << false;
    QTest::newRow("null from a text") << QString() << text << false;
    QTest::newRow("empty from null") << QStringLiteral("") << QString() << false;
}

void TestReuseText::assignShared()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(bool, same);

    QCOMPARE(SameTextData(to, from), same);
    AssignShared(to, from);
    compareWithNew(to, from);
    QVERIFY(SameTextData(to, from));
}

void TestReuseText::sharedBlock_data()
{
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one") << QStringList{QStringLiteral("8001 13800138000")};
    QTest::newRow("several") << QStringList{QStringLiteral("a"), QStringLiteral("8001 0755"), QStringLiteral("x y z")};
    QTest::newRow("long") << QStringList{QString(300, QLatin1Char('7')), QStringLiteral("8")};
}

void TestReuseText::sharedBlock()
{
    QFETCH(QStringList, lines);

    QStringList texts;
    QString changed;
    {
        SharedTextBlock block;
        qsizetype capacity = 0;
        for (const QString &line : lines)
            capacity += line.size() + 1;
        char16_t *chars = block.allocate(capacity + 8, int(lines.size()) + 2);
        for (const QString &line : lines) {
            std::copy(line.utf16(), line.utf16() + line.size(), chars);
            chars[line.size()] = u'\0';
            block.adopt(texts.emplaceBack(), chars, line.size());
            chars += line.size() + 1;
        }
        // A changed text gets its own copy; the others keep the block.
        changed = texts.first();
        changed[0] = QLatin1Char('#');
    }
    // The block gave back its references; the texts keep the buffer alive.
    QCOMPARE(texts.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        compareWithNew(texts[i], QString(lines[i].constData(), lines[i].size()));
    QCOMPARE(changed.mid(1), lines.first().mid(1));
    QCOMPARE(texts.first(), lines.first());
      texts.clear();  // the last texts free the buffer
}

QTEST_GUILESS_MAIN(TestReuseText)
#include "tst_reusetext.moc"
