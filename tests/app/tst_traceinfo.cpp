// The operation log: exact bytes of the lines (byte-order mark, padding, with and without an
// operator), owner kinds, trimming at the size limit, and reading the lines back.
#include "common/testenv.h"

#include "app/traceinfo.h"
#include "start/vlqorvappmgr.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>
#include <QtTest>

using namespace wdorn;

namespace {

// Writes each UTF-16 unit low byte first and adds no byte-order mark, so callers put the mark in
// front themselves. A line feed becomes 0A 00.
QByteArray utf16le(const QString &text)
{
    QByteArray b;
    for (QChar c : text) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// A file that cannot be opened gives an empty array, so a missing log and an empty one look alike
// to the callers.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper only. A failed write marks the running test as
// failed, but the caller still goes on to its next line.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Takes the bytes in pairs and drops an odd last byte. It does not skip the mark, hence the mid(2)
// in the callers. The uchar casts matter: a negative char such as 0xDB would otherwise be
// sign-extended and spoil the high bits of the result.
QString decode(const QByteArray &bytes)
{
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s.append(QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
    return s;
}

// Checks only the shape of the date and time, since the moment of writing cannot be known in
// advance.
const QString kStamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");

// A log of exactly size bytes: the mark, numbered CR LF lines, then filler without line feeds.
QByteArray makeLog(qint64 size)
{
    QByteArray bytes("\xFF\xFE", 2);
    // The loop stops 200 bytes short of the wanted size. One numbered line is shorter than that,
    // so the last one added cannot overshoot.
    for (int n = 0; bytes.size() < size - 200; ++n)
        bytes.append(utf16le(QStringLiteral("line %1 ----------------------------\r\n").arg(n, 6, 10, QLatin1Char('0'))));
    // Single bytes, not characters, so that odd sizes such as 1048575 are reached exactly. A pair
    // of them reads as 0x7878 and can never pass for a line feed.
    while (bytes.size() < size)
        bytes.append('x');
    return bytes;
}

// What trimming must leave: the mark and everything after the first line feed at or after the cut.
QByteArray expectedTrim(const QByteArray &log)
{
    // Half the size, rounded down to an even offset so that the search starts on a whole
    // character. For 1048582 bytes, 1048582 / 4 is 262145 and the cut is 524290, where plain
    // halving would give the odd 524291.
    qint64 pos = 2 * (log.size() / 4);
    while (pos + 1 < log.size()) {
        // Both bytes must match: 0A alone could be half of another character. The position moves
        // past the pair before the return, so the line feed itself is not kept.
        const bool lf = log[pos] == 10 && log[pos + 1] == 0;
        pos += 2;
        if (lf)
            return QByteArray("\xFF\xFE", 2) + log.mid(pos);
    }
    return QByteArray("\xFF\xFE", 2);
}

// Its class name is part of the expected data, because an owner without a trace kind is logged
// under that name. Q_OBJECT is needed for the meta-object to report "Owner" and not "QObject".
class Owner : public QObject {
    Q_OBJECT
};

} // namespace

class TestTraceInfo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void newLogStartsWithMark();
    void operatorColumn_data();
    void operatorColumn();
    void moduleTexts_data();
    void moduleTexts();
    void formCaptionFromOpeningTime();
    void noOwnerWritesOnlyLineEnd();
    void trimAtThreshold_data();
    void trimAtThreshold();
    void trimWithoutLineFeedKeepsOnlyMark();
    void trimReplacesStaleTemporaryFile();
    void closingLineTrims();
    void loadLines();

private:
    std::unique_ptr<test::TestHome> m_home;
    // Full path of the log, set once in initTestCase and shared by the tests that read or write
    // the file directly.
    QString m_log;
};

void TestTraceInfo::initTestCase()
{
    m_home = std::make_unique<test::TestHome>();
    // The application row of moduleTexts expects the title that belongs to edition 2, so the code
    // must be set before that test runs.
    vlAppMgr.SetEditionCode(2);
    m_log = TTraceInfo::DefaultLogPath();
    // Named after the program file: here the test binary.
    QCOMPARE(QFileInfo(m_log).fileName(), QStringLiteral("app_tst_traceinfo.log"));
    QCOMPARE(QFileInfo(m_log).absolutePath(), vlAppMgr.GetUserDataFolder());
}

// Runs before each test function and each data row. The exact line counts and sizes checked below
// rely on starting without a log and without an operator.
void TestTraceInfo::init()
{
    QFile::remove(m_log);
    TTraceInfo::SetOperatorSource([] { return QString(); });
}

void TestTraceInfo::newLogStartsWithMark()
{
    Owner owner;
    CreateTraceInfo(&owner);
    const QByteArray bytes = readAll(m_log);
    QVERIFY(bytes.startsWith(QByteArray("\xFF\xFE", 2)));
    // The length is given explicitly because the text holds zero bytes, at which a plain C string
    // would end.
    QVERIFY(bytes.endsWith(QByteArray("\r\0\n\0", 4)));
    // One mark only, also after the second line.
    CreateTraceInfo(&owner);
    QCOMPARE(readAll(m_log).count(QByteArray("\xFF\xFE", 2)), 1);
}

void TestTraceInfo::operatorColumn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("column");
    // Without an operator the column is 20 hyphens and no comma. With one, the trimmed name is
    // filled to 20 characters and a comma follows: "admin" has 5, so 15 blanks are added.
    QTest::newRow("nobody") << QString() << QString(20, u'-');
    QTest::newRow("blanks only") << QStringLiteral("   ") << QString(20, u'-');
    QTest::newRow("admin") << QStringLiteral("admin") << QStringLiteral("admin") + QString(15, u' ') + QStringLiteral(",");
    // Width is counted in characters, not in bytes or screen columns: two Chinese characters get
    // 18 blanks.
    QTest::newRow("trimmed") << QStringLiteral(" 张三 ") << QStringLiteral("张三") + QString(18, u' ') + QStringLiteral(",");
    // A name of 23 characters is neither cut nor padded; the comma follows it directly.
    QTest::newRow("longer than 20") << QStringLiteral("abcdefghijklmnopqrstuvw")
                                    << QStringLiteral("abcdefghijklmnopqrstuvw,");
}

void TestTraceInfo::operatorColumn()
{
    QFETCH(QString, name);
    QFETCH(QString, column);
    // The name is captured by value, because the source stays installed after this function
    // returns, until init replaces it.
    TTraceInfo::SetOperatorSource([name] { return name; });
    {
        // The inner block ends the owner's life, which writes the closing line. Without it the
        // file would be read with the opening line alone.
        Owner owner;
        CreateTraceInfo(&owner);
    }
    const QByteArray bytes = readAll(m_log);
    QVERIFY(bytes.startsWith(QByteArray("\xFF\xFE", 2)));
    const QString text = decode(bytes.mid(2));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3);  // opening, closing, and the empty rest after the last CR LF
    // The class name is filled to 16 characters, here 5 + 11, before the period.
    const QString module = QStringLiteral("Owner") + QString(11, u' ') + QStringLiteral(". ");
    // Only the time stamp may act as a pattern. The rest is escaped since it contains a period,
    // and the anchors reject extra text on either side.
    const QRegularExpression open(QStringLiteral("^") + kStamp + QStringLiteral(", ")
                                  + QRegularExpression::escape(column + QStringLiteral("进入") + module) + QStringLiteral("$"));
    const QRegularExpression close(QStringLiteral("^") + kStamp + QStringLiteral(", ")
                                   + QRegularExpression::escape(column + QStringLiteral("退出") + module) + QStringLiteral("$"));
    QVERIFY2(open.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY2(close.match(lines[1]).hasMatch(), qPrintable(lines[1]));
    QVERIFY(lines[2].isEmpty());
    // The bytes of "进入" are little-endian UTF-16.
    QVERIFY(bytes.contains(QByteArray("\xDB\x8F\x65\x51", 4)));
}

void TestTraceInfo::moduleTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    // In each row the first part, with its comma or period, fills 16 characters: 3 + 13 for the
    // application and the form, 5 + 11 for the others. A data module has no name after it.
    QTest::newRow("application") << QStringLiteral("application") << QStringLiteral("系统,") + QString(13, u' ') + QStringLiteral("电话计费管理系统.");
    QTest::newRow("form") << QStringLiteral("form") << QStringLiteral("窗口,") + QString(13, u' ') + QStringLiteral("费率管理.");
    QTest::newRow("data module") << QStringLiteral("dataModule") << QStringLiteral("数据模块.") + QString(11, u' ');
    QTest::newRow("report") << QStringLiteral("report") << QStringLiteral("报表模块,") + QString(11, u' ') + QStringLiteral("帐号话费清单.");
    QTest::newRow("other") << QStringLiteral("other") << QStringLiteral("Owner") + QString(11, u' ') + QStringLiteral(". ");
}

void TestTraceInfo::moduleTexts()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QString text;
    if (kind == u"application") {
        text = TTraceInfo::MakeModuleText(qApp);
    } else if (kind == u"form") {
        QWidget form;
        form.setWindowTitle(QStringLiteral("费率管理"));
        text = TTraceInfo::MakeModuleText(&form);
    } else {
        Owner owner;
        if (kind == u"dataModule") {
            // The kind is a dynamic property on the owner, so it has to be set before the text is
            // made. The report row also needs its title property.
            owner.setProperty(kTraceKindProperty, QStringLiteral("dataModule"));
        } else if (kind == u"report") {
            owner.setProperty(kTraceKindProperty, QStringLiteral("report"));
            owner.setProperty(kReportTitleProperty, QStringLiteral("帐号话费清单"));
        }
        text = TTraceInfo::MakeModuleText(&owner);
    }
    QCOMPARE(text, expected);
}

void TestTraceInfo::formCaptionFromOpeningTime()
{
    {
        QWidget form;
        form.setWindowTitle(QStringLiteral("旧标题"));
        CreateTraceInfo(&form);
        // Changed after the opening line was written. The closing line must still show the caption
        // taken at creation, so that both lines of a pair match.
        form.setWindowTitle(QStringLiteral("新标题"));
    }
    const QStringList lines = LoadTraceLines(m_log);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[1].contains(QStringLiteral("退出窗口,") + QString(13, u' ') + QStringLiteral("旧标题.\r\n")));
    QVERIFY(!lines[1].contains(QStringLiteral("新标题")));
}

void TestTraceInfo::noOwnerWritesOnlyLineEnd()
{
    // With no owner to end its life, the trace is deleted by hand. Opening and closing each write
    // a bare CR LF: 2 bytes of mark plus 4 plus 4 make 10.
    delete CreateTraceInfo(nullptr);
    QCOMPARE(readAll(m_log), QByteArray("\xFF\xFE\r\0\n\0\r\0\n\0", 10));
}

void TestTraceInfo::trimAtThreshold_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("trimmed");
    // The limit itself already counts as too large: 1048575 bytes stay untouched, 1048576 are
    // trimmed.
    QTest::newRow("one byte below") << qint64(1048575) << false;
    QTest::newRow("at the limit") << qint64(1048576) << true;
    QTest::newRow("above, odd cut") << qint64(1048576 + 6) << true;
}

void TestTraceInfo::trimAtThreshold()
{
    QFETCH(qint64, size);
    QFETCH(bool, trimmed);
    const QByteArray log = makeLog(size);
    writeAll(m_log, log);
    TrimTraceLog(m_log, TTraceInfo::kTrimThreshold);
    const QByteArray after = readAll(m_log);
    if (!trimmed) {
        QCOMPARE(after, log);
        return;
    }
    const QByteArray expected = expectedTrim(log);
    // Sizes are compared first because a mismatch then prints two numbers. The content check that
    // follows only reports true or false, which avoids dumping half a megabyte.
    QCOMPARE(after.size(), expected.size());
    QVERIFY(after == expected);
    QVERIFY(after.size() < size / 2 + 200);
    // The cut may fall inside a line; the rest of that line must go too, so the kept text begins
    // with a whole one.
    QVERIFY(decode(after.mid(2)).startsWith(QStringLiteral("line ")));
    QVERIFY(!QFile::exists(QFileInfo(m_log).absoluteDir().filePath(QStringLiteral("tmpLog.log"))));
}

void TestTraceInfo::trimWithoutLineFeedKeepsOnlyMark()
{
    QByteArray log("\xFF\xFE", 2);
    log.append(utf16le(QStringLiteral("first line\r\n")));
    // The only line feed lies in the first 26 bytes, far before the cut near the middle, so the
    // search runs to the end without finding another.
    log.append(QByteArray(TTraceInfo::kTrimThreshold - log.size(), 'a'));
    writeAll(m_log, log);
    TrimTraceLog(m_log, TTraceInfo::kTrimThreshold);
    QCOMPARE(readAll(m_log), QByteArray("\xFF\xFE", 2));
}

void TestTraceInfo::trimReplacesStaleTemporaryFile()
{
    const QString tmp = QFileInfo(m_log).absoluteDir().filePath(QStringLiteral("tmpLog.log"));
    writeAll(tmp, QByteArray("stale content"));
    const QByteArray log = makeLog(TTraceInfo::kTrimThreshold);
    writeAll(m_log, log);
    TrimTraceLog(m_log, TTraceInfo::kTrimThreshold);
    QVERIFY(readAll(m_log) == expectedTrim(log));
    QVERIFY(!QFile::exists(tmp));
}

void TestTraceInfo::closingLineTrims()
{
    // Leaves room for 100 bytes. The opening line has 63 characters with its CR LF, 126 bytes, and
    // so passes the limit by 26.
    writeAll(m_log, makeLog(TTraceInfo::kTrimThreshold - 100));
    Owner owner;
    auto *trace = CreateTraceInfo(&owner);
    QVERIFY(QFileInfo(m_log).size() >= TTraceInfo::kTrimThreshold);  // opening lines never trim
    delete trace;
    const QStringList lines = LoadTraceLines(m_log);
    QVERIFY(QFileInfo(m_log).size() < TTraceInfo::kTrimThreshold / 2 + 1000);
    QVERIFY(lines.first().startsWith(QChar(0xFEFF)));
    QVERIFY(lines.last().contains(QStringLiteral("退出Owner")));
    // Uses contains, not startsWith: the filler of makeLog has no line feed, so the opening line
    // is joined to it.
    QVERIFY(lines[lines.size() - 2].contains(QStringLiteral("进入Owner")));
}

void TestTraceInfo::loadLines()
{
    QCOMPARE(LoadTraceLines(m_log), QStringList());  // missing file
    const QString longLine = QString(3000, u'长');
    QByteArray log("\xFF\xFE", 2);
    // The last piece has no CR LF and is therefore not returned, which leaves two lines. The mark
    // stays in front of the first as U+FEFF.
    log.append(utf16le(QStringLiteral("one\r\n") + longLine + QStringLiteral("\r\nlast without end")));
    writeAll(m_log, log);
    const QStringList lines = LoadTraceLines(m_log);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString(QChar(0xFEFF)) + QStringLiteral("one\r\n"));
    QCOMPARE(lines[1], longLine + QStringLiteral("\r\n"));

    // The machine-log window's own component: its opening line is the last one it reads.
    Owner owner;
    TTraceInfo *viewer = CreateTraceInfo(&owner);
    QStringList viewed;
    // An entry from before must be replaced, not added to; otherwise the count below would be 4.
    viewed << QStringLiteral("old");
    viewer->LoadLines(viewed);
    QCOMPARE(viewed.size(), 3);  // the line without end now ends with the viewer's opening line
    QVERIFY(viewed.last().startsWith(QStringLiteral("last without end")));
    QVERIFY(viewed.last().contains(QStringLiteral("进入Owner")));
}

int main(int argc, char **argv)
{
    // A full QApplication is needed, as some tests create widgets and one passes qApp as the
    // owner.
    QApplication app(argc, argv);
    TestTraceInfo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_traceinfo.moc"
