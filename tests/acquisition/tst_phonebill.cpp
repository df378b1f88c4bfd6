// The daily record: exact bytes, file naming by the call's own start date, the saver's drain.
#include "acquisition/commnotify.h"
#include "acquisition/filewrite.h"
#include "acquisition/phonebill.h"
#include "acquisitiontestenv.h"
#include "common/testenv.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {

// Shared base call: tests take a copy and change just the fields they are about, so an edit here
// also shifts the expected bytes and file names below.
RatedCall goldenCall()
{
    RatedCall c;
    c.CallerNum = QStringLiteral("801");
    c.UserName = QStringLiteral("用户未登记");
    c.Dept = QStringLiteral("部门未登记");
    c.TrunkNum = QStringLiteral("T01");
    c.CalledNum = QStringLiteral("114");
    c.StartDateTime = VlDateTime::fromStoredText(QStringLiteral("2016-05-01 08:30:00"));
    c.DurationText = QStringLiteral("00:02:05");
    c.Coefficient = 1.0;
    c.CallMoney = 0.2;
    c.CallKind = 4;
    return c;
}

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

} // namespace

class TestPhoneBill : public QObject {
    Q_OBJECT

private slots:
    void goldenRecord();
    void fullFieldsNotTerminated();
    void savedByStartDate_data();
    void savedByStartDate();
    void drainAndWholeRecords();
    void failedWriteKeptAndRetried();

private:
    test::TestHome m_home;
};

void TestPhoneBill::goldenRecord()
{
    TvlPhoneBill r;
    FillPhoneBill(r, goldenCall());
    const QByteArray b = r.ToByteArray();
    QCOMPARE(b.size(), 320);
    // Starting from zeros means that padding and fields not put below must be zero in the real
    // record too.
    QByteArray expected(320, '\0');
    auto put = [&](int off, const QByteArray &bytes) { expected.replace(off, bytes.size(), bytes); };
    put(0, "801");
    put(16, hex("287537622a677b76b08b"));
    // Names are stored as UTF-16, low byte first: the first character, U+7528, becomes 28 75. Each
    // name has 60 bytes, so the one at 16 ends where the department starts, at 76.
    put(76, hex("e890e8952a677b76b08b"));
    put(136, "T01");
    put(168, "114");
    put(258, "2016-05-01 08:30:00");
    put(278, "00:02:05");
    // Numbers are little-endian: 1.0 is the double 3FF0000000000000, written from its last byte,
    // and the call kind 4 is a four-byte integer.
    put(296, hex("000000000000f03f"));
    put(304, hex("9a9999999999c93f"));
    put(312, hex("04000000"));
    QCOMPARE(b.toHex(' '), expected.toHex(' '));
    QCOMPARE(r.StartDateTimeText(), QStringLiteral("2016-05-01 08:30:00"));

    RatedCall c = goldenCall();
    c.CallMoney = 8.8;
    c.Coefficient = 0.77;
    c.BAccount = true;
    // The same record is filled a second time, so values of the first call must be overwritten.
    FillPhoneBill(r, c);
    // Sixteen bytes cover two neighbouring doubles, the coefficient 0.77 at 296 and the money 8.8
    // at 304.
    QCOMPARE(r.ToByteArray().mid(296, 16), hex("a4703d0ad7a3e83f9a99999999992140"));
    QCOMPARE(r.ToByteArray().mid(148, 4), hex("01000000"));
}

void TestPhoneBill::fullFieldsNotTerminated()
{
    RatedCall c = goldenCall();
    // 35 characters go into a field for 30 and 20 digits into one for 16. The surplus is cut and
    // no terminator is kept, so readers must stop at the field width.
    c.UserName = QString(35, QChar(u'张'));
    c.CallerNum = QStringLiteral("12345678901234567890");
    TvlPhoneBill r;
    FillPhoneBill(r, c);
    const QByteArray b = r.ToByteArray();
    QCOMPARE(b.mid(0, 16), QByteArray("1234567890123456"));
    for (int i = 0; i < 30; ++i)
        QCOMPARE(b.mid(16 + 2 * i, 2), hex("205f"));
    QCOMPARE(b.mid(76, 2), hex("e890"));  // Dept untouched by the long name
}

void TestPhoneBill::savedByStartDate_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("no separator") << "";
    QTest::newRow("separator") << "/";
}

void TestPhoneBill::savedByStartDate()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    TvlHdSaveOpt opt;
    opt.m_BSaveHd = true;
    opt.m_SaveFilePath = dir.path() + suffix;
    TvlHdSaveThread saver(opt);
    TvlPhoneBill r;
    RatedCall c = goldenCall();
    // With a duration of 00:02:05 this call ends at 00:02:03 on 1 May, yet it belongs in the file
    // of 30 April.
    c.StartDateTime = VlDateTime::fromStoredText(QStringLiteral("2016-04-30 23:59:58"));
    FillPhoneBill(r, c);
    // Called directly on a saver that was not started, so the path and size can be checked without
    // waiting.
    saver.SavePhoneBill(r);
    QCOMPARE(saver.CurrentPath(), dir.path() + QStringLiteral("/20160430.dat"));
    QCOMPARE(QFileInfo(saver.CurrentPath()).size(), 320);
}

void TestPhoneBill::drainAndWholeRecords()
{
    RecordingShell shell;
    RecordingCommInfo info;
    QTemporaryDir dir;
    TvlHdSaveOpt opt;
    opt.m_BSaveHd = true;
    opt.m_SaveFilePath = dir.path();
    auto *saver = new TvlHdSaveThread(opt);
    for (int i = 0; i < 25; ++i)
        saver->AddPhoneBillToList(goldenCall());
    saver->start();
    // Stop comes right after start with 25 calls queued; the thread has to write them all before
    // it ends, giving 25 * 320 = 8000 bytes.
    saver->Stop();
    saver->wait();
    QCOMPARE(saver->QueuedCount(), 0);
    QCOMPARE(QFileInfo(dir.path() + QStringLiteral("/20160501.dat")).size(), 25 * 320);
    QVERIFY(waitFor([&] { return shell.texts().contains(QStringLiteral("正在保存话单文件，请稍候...")); }));
    delete saver;

    // Saving off: nothing queued.
    TvlHdSaveOpt off;
    off.m_BSaveHd = false;
    TvlHdSaveThread idle(off);
    // This saver is not started, so a count of 0 means the call was refused, not that it was
    // written out.
    idle.AddPhoneBillToList(goldenCall());
    QCOMPARE(idle.QueuedCount(), 0);
}

// The disk full: a record that could not be written stays queued and is written once space is back;
// what a short write left (and a torn record found in the file) is cut back to the 320-byte grid.
void TestPhoneBill::failedWriteKeptAndRetried()
{
    RecordingCommInfo info;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/20160501.dat");
    {
        QFile torn(path);
        QVERIFY(torn.open(QIODevice::WriteOnly));
        // One whole record plus 128 bytes of a torn one, 448 bytes in all; appending straight
        // after it would put later records off the grid.
        torn.write(QByteArray(320 + 128, 'x'));
    }
    TvlHdSaveOpt opt;
    opt.m_BSaveHd = true;
    opt.m_SaveFilePath = dir.path();
    // Each write gets half of what it asks for, for instance 160 of 320 bytes. The limit is set
    // before the thread starts so that the first write already falls short.
    SetWriteLimitForTest([](qsizetype wanted) { return wanted / 2; });
    auto *saver = new TvlHdSaveThread(opt);
    for (int i = 0; i < 3; ++i)
        saver->AddPhoneBillToList(goldenCall());
    saver->start();
    QVERIFY(waitFor([&] { return info.hasPart(QStringLiteral("保存话单到文件时出错")); }));
    QCOMPARE(saver->QueuedCount(), 3);
    // Both the old 128-byte tail and the partial new record are gone, leaving the one whole
    // record.
    QCOMPARE(QFileInfo(path).size(), 320);
    SetWriteLimitForTest({});
    // Nothing is added or restarted here: the running thread has to retry the queue by itself once
    // the limit is lifted.
    QVERIFY(waitFor([&] { return saver->QueuedCount() == 0; }, 10000));
    // The record already in the file plus the three queued ones, with none lost or written twice.
    QCOMPARE(QFileInfo(path).size(), 4 * 320);
    // The failure is reported once per outage, not once per retry, and the recovery has its own
    // message.
    QCOMPARE(info.count(QStringLiteral("保存话单到文件时出错")), 1);
    QVERIFY(info.has(QStringLiteral("话单文件已恢复写入。")));
    saver->Stop();
    saver->wait();
    delete saver;
}

QTEST_GUILESS_MAIN(TestPhoneBill)
#include "tst_phonebill.moc"
