/*
 * Pins down how IniFile reads and edits profile files: section and key names match without regard
 * to case, the first of several duplicates wins, values stay raw, and an edit keeps the lines it
 * does not concern. The tests put exact bytes on disk with write(), let an IniFile work on that
 * path, and compare either the values it returns or the bytes that readAll() finds afterwards.
 * Reads follow the disk, so a test may change or remove the file under a live IniFile.
 */
#include "common/testenv.h"
#include "platform/inifile.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace wdorn;

class TestIniFile : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TestHome> home;
    // Without a name each call goes to the same t.ini, so a second call replaces the file under an
    // IniFile that already uses it.
    QString write(const QByteArray &content, const QString &name = QStringLiteral("t.ini"))
    {
        return home->writeFile(name, content);
    }
    // A file that cannot be opened gives an empty array, the same as an empty file. The
    // comparisons here expect text, so a missing file still fails them.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init() { home = std::make_unique<test::TestHome>(); }
    void cleanup() { home.reset(); }

    void profileReadingRules()
    {
        // The second [ curdbaccount ] equals the first once blanks and case are ignored, so it is
        // a duplicate section and its DataBaseName must stay hidden. The duplicate accountid does
        // the same for keys.
        const QString path = write("; comment line\r\n"
                                   "[CurDBAccount]\r\n"
                                   "AccountId=3\r\n"
                                   "  AccountName  =默认帐套, 第二, 第三 \r\n"
                                   "accountid=9\r\n"
                                   ";AccountName=commented\r\n"
                                   "Empty=\r\n"
                                   "Path=C:\\data\\\"x\";y\r\n"
                                   "[ curdbaccount ]\r\n"
                                   "DataBaseName=second section ignored\r\n"
                                   "[TriggerMap]\r\n"
                                   "trg_a = table_a\r\n"
                                   "[话单,格式]\r\n"
                                   "名字=值\r\n");
        const IniFile ini(path);
        QCOMPARE(ini.readInteger(QStringLiteral("curdbaccount"), QStringLiteral("ACCOUNTID"), 0), 3);  // first wins
        QCOMPARE(ini.readString(QStringLiteral("CurDBAccount"), QStringLiteral("AccountName")),
                 QStringLiteral("默认帐套, 第二, 第三 "));  // raw to end of line, commas kept
        // A semicolon starts a comment only at the beginning of a line; within a value it is kept,
        // as are the quotes and backslashes.
        QCOMPARE(ini.readString(QStringLiteral("CurDBAccount"), QStringLiteral("Path")), QStringLiteral("C:\\data\\\"x\";y"));
        // The key is there with nothing after the equals sign, so the empty text is returned and
        // not the default "d".
        QCOMPARE(ini.readString(QStringLiteral("CurDBAccount"), QStringLiteral("Empty"), QStringLiteral("d")), QString());
        QVERIFY(ini.valueExists(QStringLiteral("CurDBAccount"), QStringLiteral("empty")));
        QCOMPARE(ini.readString(QStringLiteral("CurDBAccount"), QStringLiteral("DataBaseName"), QStringLiteral("VelmoraRUSK")),
                 QStringLiteral("VelmoraRUSK"));
        // Blanks around the key are trimmed but those of the value are not: "trg_a = table_a"
        // gives " table_a".
        QCOMPARE(ini.readString(QStringLiteral("TriggerMap"), QStringLiteral("trg_a")), QStringLiteral(" table_a"));
        QCOMPARE(ini.readString(QStringLiteral(" 话单,格式 "), QStringLiteral("名字")), QStringLiteral("值"));
        // Listed in file order and in the spelling of the first occurrence; the duplicate section
        // adds no entry.
        QCOMPARE(ini.sections(), (QStringList{QStringLiteral("CurDBAccount"), QStringLiteral("TriggerMap"),
                                              QStringLiteral("话单,格式")}));
        QCOMPARE(ini.keys(QStringLiteral("CURDBACCOUNT")),
                 (QStringList{QStringLiteral("AccountId"), QStringLiteral("AccountName"), QStringLiteral("Empty"),
                              QStringLiteral("Path")}));
        // value(0) gives an empty pair when the list is empty, so a failure shows up as a mismatch
        // and not as a crash.
        QCOMPARE(ini.sectionValues(QStringLiteral("TriggerMap")).value(0).second, QStringLiteral(" table_a"));
        QVERIFY(ini.sectionExists(QStringLiteral("triggermap")));
        QVERIFY(!ini.sectionExists(QStringLiteral("nothing")));
        QCOMPARE(ini.readString(QStringLiteral("nothing"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
    }

    void integersAndBools_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << QByteArray("42") << 42;
        QTest::newRow("negative") << QByteArray("-17") << -17;
        QTest::newRow("blanks") << QByteArray("  8  ") << 8;
        QTest::newRow("trailing text") << QByteArray("12abc") << 12;
        // Text that does not start with a number reads as 0; the default 77 is for a missing key
        // or an empty value.
        QTest::newRow("not a number") << QByteArray("abc") << 0;
        QTest::newRow("empty gives default") << QByteArray("") << 77;
        QTest::newRow("hex") << QByteArray("0x1F") << 31;
    }

    void integersAndBools()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        const IniFile ini(write("[S]\nk=" + value + "\n"));
        QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), 77), expected);
        QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("missing"), 77), 77);
        // One formula covers all rows: "abc" reads as 0 and so as false in spite of the default
        // true, while the empty value takes the default, just as 77 is not 0.
        QCOMPARE(ini.readBool(QStringLiteral("S"), QStringLiteral("k"), true), expected != 0);
    }

    void gb18030FileIsRead()
    {
        const QByteArray gb = toGb18030(QStringLiteral("[帐套]\r\n名称=系统默认使用的帐套\r\n"));
        // Makes sure the bytes really differ from the text when taken as UTF-8; otherwise the read
        // below would prove nothing about GB18030.
        QVERIFY(gb.size() > 0 && QString::fromUtf8(gb) != QStringLiteral("[帐套]\r\n名称=系统默认使用的帐套\r\n"));
        IniFile ini(write(gb));
        QCOMPARE(ini.readString(QStringLiteral("帐套"), QStringLiteral("名称")), QStringLiteral("系统默认使用的帐套"));
        // A save writes UTF-8 and keeps the rest.
        QVERIFY(ini.writeString(QStringLiteral("帐套"), QStringLiteral("新"), QStringLiteral("是")));
        // The added line takes over the CRLF ending of the existing ones.
        QCOMPARE(QString::fromUtf8(readAll(ini.path())), QStringLiteral("[帐套]\r\n名称=系统默认使用的帐套\r\n新=是\r\n"));
    }

    void everyReadSeesTheDisk()
    {
        const QString path = write("[S]\nk=1\n");
        const IniFile ini(path);
        QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), 0), 1);
        write("[S]\nk=2\n");
        QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), 0), 2);
        // With the file gone, reads fall back to the default and must not return the 2 read
        // before.
        QFile::remove(path);
        QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), 5), 5);
        QVERIFY(ini.sections().isEmpty());
    }

    void writesKeepTheLayout()
    {
        const QString path = write("; header\n[A]\nx=1\n\n; about B\n[B]\ny=2\nY=dup\n");
        IniFile ini(path);
        QVERIFY(ini.writeString(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("one, two")));  // replace in place
        // The new key goes right after the last entry of A, before the blank line, so the comment
        // about B stays next to [B].
        QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3")));         // appended to A
        QVERIFY(ini.writeInteger(QStringLiteral("C"), QStringLiteral("n"), -4));                          // new section
        // [C] exists since the call before, so this adds a line to it and no second header; true
        // is stored as 1.
        QVERIFY(ini.writeBool(QStringLiteral("C"), QStringLiteral("b"), true));
        QCOMPARE(readAll(path), QByteArray("; header\n[A]\nx=one, two\nz=3\n\n; about B\n[B]\ny=2\nY=dup\n\n[C]\nn=-4\nb=1\n"));
        QVERIFY(ini.deleteKey(QStringLiteral("b"), QStringLiteral("Y")));  // every copy in the section
        // Were only the first copy, y=2, deleted, Y=dup would now come to light as the value.
        QVERIFY(!ini.valueExists(QStringLiteral("B"), QStringLiteral("y")));
        // A section reaches up to the next header, so the "; about B" line goes with A, while ";
        // header" stands before the first section and stays.
        QVERIFY(ini.eraseSection(QStringLiteral("a")));
        QCOMPARE(readAll(path), QByteArray("; header\n[B]\n\n[C]\nn=-4\nb=1\n"));
        // Erasing a section that does not exist counts as success.
        QVERIFY(ini.eraseSection(QStringLiteral("none")));
    }

    void newFileAndRefusedWrites()
    {
        IniFile ini(home->path(QStringLiteral("sub\\dir\\new.ini")));
        QVERIFY(ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(readAll(ini.path()), QByteArray("[S]\nk=v\n"));
        // Text that would change the file's structure is refused and nothing changes.
        QVERIFY(!ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v\n[Evil]\nx=1")));
        // Written as "a=b=v", this would read back as key "a" with the value "b=v".
        QVERIFY(!ini.writeString(QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v")));
        QVERIFY(!ini.writeString(QStringLiteral("S]x"), QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(!ini.writeString(QStringLiteral("S"), QString(), QStringLiteral("v")));
        QCOMPARE(readAll(ini.path()), QByteArray("[S]\nk=v\n"));
    }

    void saveIsAtomic()
    {
        const QString dir = home->path(QStringLiteral("atomic"));
        QDir().mkpath(dir);
        IniFile ini(dir + QStringLiteral("/a.ini"));
        QVERIFY(ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
        // Hidden files are listed too, so a temporary file left behind by the save would be
        // noticed.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.ini")});
        // The file is replaced, not rewritten in place: a reader holding the old file keeps its content.
        QFile old(ini.path());
        // Opened before the save but not read until after it, so the old text must come from the
        // replaced file and not from a buffer. A rewrite in place would show k=changed here.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("changed")));
        QCOMPARE(old.readAll(), QByteArray("[S]\nk=v\n"));
        // A save that cannot be made leaves the file as it was.
        IniFile blocked(dir + QStringLiteral("/a.ini/inside.ini"));
        QVERIFY(!blocked.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(readAll(ini.path()), QByteArray("[S]\nk=changed\n"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
