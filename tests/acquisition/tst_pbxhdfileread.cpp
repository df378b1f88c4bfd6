// Record-file readers: both record layouts against golden bytes, the history entry layout, and
// incremental reading across passes, restarts and crashes.
#include "acquisition/vlpbxhdfileread.h"
#include "common/testenv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace wdorn;

namespace {

// Lets the expected bytes be written with blanks between them, as in a dump.
QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A C&C08 record: dates as Y-2000, M, D, h, m, s; numbers as packed BCD bytes.
QByteArray cc08Record(const QByteArray &start, const QByteArray &end, const QByteArray &caller,
                      const QByteArray &called, quint16 trunk)
{
    // Bytes that are not set below stay zero. The layout used is start at 8, end at 14, caller at
    // 26, called number at 38 and trunk at 62, in a record of 118 bytes.
    QByteArray r(118, '\0');
    r.replace(8, 6, start);
    r.replace(14, 6, end);
    // Pads a short number with 0xFF, the filler, and cuts a long one to 8 bytes. Without the cut
    // the later fields would move, since replace() inserts whatever it is given.
    QByteArray c = caller.leftJustified(8, char(0xFF), true);
    r.replace(26, 8, c);
    QByteArray d = called.leftJustified(10, char(0xFF), true);
    r.replace(38, 10, d);
    // Low byte first: trunk 300 is 0x012C and is stored as 2C 01.
    r[62] = char(trunk & 0xFF);
    r[63] = char(trunk >> 8);
    return r;
}

// A call from 12345 to 114 that starts at 2015-03-04 10:00:00 and ends at 10:01 plus the given
// second. Tests use the second as the record's mark, so it has to stay within 0 to 59.
QByteArray cc08At(int second, quint16 trunk = 300)
{
    return cc08Record(hexBytes("0f 03 04 0a 00 00"),
                      QByteArray::fromHex("0f03040a01") + char(second), hexBytes("12 34 5f"),
                      hexBytes("11 4f"), trunk);
}

// Receives what a reader hands over and can break off at a chosen record. The default of -1 never
// matches, because the count it is compared with starts at 1.
struct Collected {
    QList<TvlFetchedHd> records;
    int throwAt = -1;  // simulated crash inside the hand-over of this record (1-based count)
};

void collect(void *user, const TvlFetchedHd &hd)
{
    auto *c = static_cast<Collected *>(user);
    // Thrown before the record is appended, so the record counts as not delivered and the next run
    // has to bring it again.
    if (c->throwAt == c->records.size() + 1)
        throw std::runtime_error("simulated crash");
    c->records.append(hd);
}

} // namespace

class TestPbxHdFileRead : public QObject {
    Q_OBJECT

private:
    test::TestHome m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
    QStringList m_errors;

    // Kind 0 selects the C&C08 layout and kind 1 the TL9000 one; the folder is the one made fresh
    // for the current test.
    TPbxHdFileOpt options(int kind) const
    {
        TPbxHdFileOpt opt;
        opt.PbxHdFilePath = m_folder->path();
        opt.PbxHdFileType = kind;
        return opt;
    }
    // Makes a reader the way a new program run would: it loads the history from disk, so a second
    // call within a test acts as a restart. The pause between records is set to 0 to keep the
    // tests quick.
    std::unique_ptr<IvlPbxHdFileRead> reader(int kind)
    {
        auto r = CreatePbxHdFileReader(options(kind));
        r->SetRecordPauseMs(0);
        r->SetErrorReporter([this](const QString &t) { m_errors << t; });
        r->ReadPbxHdFileHis();
        return r;
    }
    QString path(const QString &name) const { return m_folder->path() + u'/' + name; }
    void writeFile(const QString &name, const QByteArray &bytes, bool append = false) const
    {
        QFile f(path(name));
        QVERIFY(f.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // One round in the order the reader needs: list the folder, bring the history entries into
    // line with the list, then read from each entry's position. It returns the number of records,
    // and an exception from collect passes through.
    static int pass(IvlPbxHdFileRead &r, Collected &c)
    {
        r.ScanPbxHdFile();
        r.UpdatePbxHdFileInfo();
        return r.ReadNewRecords(collect, &c);
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_errors.clear();
        // The history lies in the user data folder shared by all tests here, not in the fresh
        // folder, so it has to be removed or a test would start with old entries.
        QFile::remove(TPbxHdFileOpt().m_HisFileName);
    }

    void historyPathIsInUserDataFolder()
    {
        QVERIFY(TPbxHdFileOpt().m_HisFileName.endsWith(QStringLiteral("/VlQORVMgr/PbxHdFileRead.his")));
        QVERIFY(TPbxHdFileOpt().m_HisFileName.startsWith(m_home.root()));
    }

    void cc08GoldenRecord()
    {
        const QByteArray golden = hexBytes(
            "00 00 00 00 00 00 00 00 0f 03 04 0a 00 00 0f 03"
            "04 0a 01 05 00 00 00 00 00 00 12 34 5f ff ff ff"
            "ff ff 00 00 00 00 11 4f ff ff ff ff ff ff ff ff"
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 2c 01")
            + QByteArray(54, '\0');
        QCOMPARE(golden.size(), 118);
        // Ties the helper to bytes written out by hand. The other tests build their files with
        // cc08At() and lean on this comparison.
        QCOMPARE(cc08At(5), golden);
        writeFile(QStringLiteral("a.bil"), golden);
        auto r = reader(0);
        Collected c;
        QCOMPARE(pass(*r, c), 1);
        QCOMPARE(c.records.size(), 1);
        const TvlFetchedHd &hd = c.records.first();
        // The bytes 12 34 5f hold two digits each, and the closing f is filler and is dropped,
        // which leaves 12345.
        QCOMPARE(hd.CallerNum, QStringLiteral("12345"));
        QCOMPARE(hd.CalledNum, QStringLiteral("114"));
        QCOMPARE(hd.TrunkNum, QStringLiteral("300"));
        QCOMPARE(hd.StartDateTime.toStoredText(), QStringLiteral("2015-03-04 10:00:00"));
        QCOMPARE(hd.EndDateTime.toStoredText(), QStringLiteral("2015-03-04 10:01:05"));
        // From 10:00:00 to 10:01:05 is 65 seconds. The record carries no duration of its own; it
        // comes from the two times.
        QCOMPARE(hd.Duration, 65);
        QCOMPARE(hd.DurationText, QStringLiteral("00:01:05"));
        // Fields the C&C08 record does not carry keep the record defaults.
        QCOMPARE(hd.Account, QString());
        QCOMPARE(hd.BAccount, false);
        QCOMPARE(hd.RecordId, QString());
        QCOMPARE(hd.CallTypeItem.callType, 0);
        QCOMPARE(hd.CallTypeItem.BCount, true);
        QCOMPARE(hd.CallTypeItem.strMemo, QStringLiteral("默认收费"));
    }

    void cc08Fields_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<QByteArray>("caller");
        QTest::addColumn<int>("trunk");
        QTest::addColumn<QString>("callerText");
        QTest::addColumn<QString>("trunkText");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("durationText");
        // 0f 03 04 09 3b 3b is 2015-03-04 09:59:59 and the end is 10:00:29, so 30 seconds pass
        // across a full hour.
        QTest::newRow("across a minute") << hexBytes("0f0304093b3b") << hexBytes("0f03040a001d")
                                         << hexBytes("12345f") << 300 << "12345" << "300" << qint64(30)
                                         << "00:00:30";
        // Filler is cut off just at the end of a number: 12 f3 keeps its place in the middle as a
        // blank and reads "12 3".
        QTest::newRow("inner filler stays a blank") << hexBytes("0f0304090000") << hexBytes("0f0304090000")
                                                    << hexBytes("12f3") << 0 << "12 3" << "0" << qint64(0)
                                                    << "00:00:00";
        // The call runs from 2016-12-31 23:59:59 to 2017-01-01 00:00:59, which is 60 seconds
        // across a year's end. Trunk 65535 is the largest 16-bit value and shows that the field is
        // read as unsigned.
        QTest::newRow("hex digits a-e kept") << hexBytes("100c1f173b3b") << hexBytes("11010100003b")
                                             << hexBytes("0abcde") << 65535 << "0abcde" << "65535"
                                             << qint64(60) << "00:01:00";
        // An empty caller becomes eight filler bytes and reads as an empty text. The call lasts
        // exactly one day, and the hours go on to 24 instead of starting again at 0.
        QTest::newRow("all filler") << hexBytes("0f0304090000") << hexBytes("0f0305090000") << QByteArray()
                                    << 1 << "" << "1" << qint64(86400) << "24:00:00";
    }
    void cc08Fields()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, end);
        QFETCH(QByteArray, caller);
        QFETCH(int, trunk);
        TvlHuaWeiCC08File r(options(0));
        Collected c;
        // Parses the record directly, with no file or history involved. The called number is left
        // empty and so is all filler, which has to give an empty text.
        r.ParseRecord(cc08Record(start, end, caller, QByteArray(), quint16(trunk)).constData(), collect, &c);
        QCOMPARE(c.records.size(), 1);
        QTEST(c.records.first().CallerNum, "callerText");
        QCOMPARE(c.records.first().CalledNum, QString());
        QTEST(c.records.first().TrunkNum, "trunkText");
        QTEST(c.records.first().Duration, "duration");
        QTEST(c.records.first().DurationText, "durationText");
    }

    // One impossible date skips that record with a message; the rest of the pass is read.
    void cc08BadDateSkipsOnlyThatRecord()
    {
        const QByteArray zero(118, '\0');  // month 0
        // The bad record stands between two good ones, and a second file follows, so both going on
        // within a file and going on to the next file are covered.
        writeFile(QStringLiteral("a.bil"), cc08At(1) + zero + cc08At(3));
        writeFile(QStringLiteral("b.bil"), cc08At(4));
        auto r = reader(0);
        Collected c;
        pass(*r, c);
        QCOMPARE(c.records.size(), 3);
        QCOMPARE(c.records[1].EndDateTime.second(), 3);
        QCOMPARE(c.records[2].EndDateTime.second(), 4);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().contains(QStringLiteral("Invalid argument to date encode")));
        QVERIFY(m_errors.first().contains(path(QStringLiteral("a.bil"))));
        // The message counts records from 1, so the middle one is number 2.
        QVERIFY(m_errors.first().contains(QStringLiteral("第 2 条")));
        // The position moves past the bad record too: three records of 118 bytes make 354.
        // Otherwise each pass would stumble over it again.
        QCOMPARE(r->FindPbxHdFileInfo(path(QStringLiteral("a.bil")))->ReadPos, quint64(3 * 118));
        // Not read again.
        pass(*r, c);
        QCOMPARE(c.records.size(), 3);
        QCOMPARE(m_errors.size(), 1);
    }

    void tl9000Record_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("handed");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("called");
        QTest::addColumn<QString>("trunk");
        QTest::addColumn<QString>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("durationText");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("bAccount");
        QTest::addColumn<QString>("recordId");
        QTest::addColumn<int>("callType");
        QTest::addColumn<bool>("charged");
        QTest::addColumn<QString>("memo");
        // The called number is handed over as the whole field of 20 characters, with the leading
        // letter and the trailing blanks.
        const QString called = QStringLiteral("O02012345678        ");
        // The record carries the end time and the duration, and the start is worked out: 10:01:05
        // less 65 seconds is 10:00:00. Four dashes as account mean that there is none.
        QTest::newRow("golden") << QByteArray("000018001 O02012345678        T0012015-03-0410:01:0500:01:05----")
                                << true << "8001" << called << "T001" << "2015-03-04 10:00:00" << qint64(65)
                                << "00:01:05" << "" << false << "O" << 0 << true << "出局收费";
        QTest::newRow("ten minutes") << QByteArray("00001801  I0201       123     T0012015-03-0410:10:0500:10:05----")
                                     << true << "801 " << "I0201       123     " << "T001"
                                     << "2015-03-04 10:00:00" << qint64(605) << "00:10:05" << "" << false
                                     << "I" << 1 << false << "来话接听";
        // Digits without a colon are no duration, so it is 0 and the start equals the end. The
        // account keeps its trailing blanks, and L makes the call an internal one.
        QTest::newRow("no colon") << QByteArray("000018001 L8002               T0012015-03-0410:01:051005    12  ")
                                  << true << "8001" << "L8002               " << "T001"
                                  << "2015-03-04 10:01:05" << qint64(0) << "00:00:00" << "12  " << true << "L" << 2
                                  << false << "内部电话不收费";
        // A small o is treated like O but is handed on as it stands. Blanks inside the duration
        // are accepted and come out as zeros: " 0: 1: 5" becomes 00:01:05.
        QTest::newRow("lower-case letter") << QByteArray("000018001 o114                T0012015-03-0410:01:05 0: 1: 5 ab ")
                                           << true << "8001" << "o114                " << "T001"
                                           << "2015-03-04 10:00:00" << qint64(65) << "00:01:05" << " ab " << true
                                           << "o" << 0 << true << "出局收费";
        QTest::newRow("unanswered") << QByteArray("000018001 R114                T0012015-03-0410:01:0500:00:00----")
                                    << true << "8001" << "R114                " << "T001" << "2015-03-04 10:01:05"
                                    << qint64(0) << "00:00:00" << "" << false << "R" << 1 << false << "来话未接";
        // A duration with letters in it gives 0. The call type is the same 0 as for a charged
        // outgoing call, so the charge flag and the memo are what tell this case apart.
        QTest::newRow("not connected") << QByteArray("000018001 t114                T0012015-03-0410:01:0500:00:xx----")
                                       << true << "8001" << "t114                " << "T001"
                                       << "2015-03-04 10:01:05" << qint64(0) << "00:00:00" << "" << false << "t"
                                       << 0 << false << "出局拨号未通";
        // A letter without a meaning of its own falls back to a charged outgoing call. One second
        // before 10:01:05 gives the start 10:01:04.
        QTest::newRow("other letter") << QByteArray("000018001 X114                T0012015-03-0410:01:0500:00:01----")
                                      << true << "8001" << "X114                " << "T001"
                                      << "2015-03-04 10:01:04" << qint64(1) << "00:00:01" << "" << false << "X" << 0
                                      << true << "出局收费";
        // Month 13 cannot be turned into a date. With no end there is no start to work out, and
        // nothing is handed over.
        QTest::newRow("end not a date") << QByteArray("000018001 O114                T0012015-13-0410:01:0500:00:01----")
                                        << false << "" << "" << "" << "" << qint64(0) << "" << "" << false << ""
                                        << 0 << true << "";
    }
    void tl9000Record()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, handed);
        TvlTl9000File r(options(1));
        Collected c;
        // ParseRecord gets a bare pointer with no length, so a row typed too short would make it
        // read past the end. The check stops such a row first.
        QCOMPARE(record.size(), 64);
        r.ParseRecord(record.constData(), collect, &c);
        QCOMPARE(c.records.size(), handed ? 1 : 0);
        // With nothing handed over there is no first record to compare, and the remaining columns
        // of that row are placeholders.
        if (!handed)
            return;
        const TvlFetchedHd &hd = c.records.first();
        QTEST(hd.CallerNum, "caller");
        QTEST(hd.CalledNum, "called");
        QTEST(hd.TrunkNum, "trunk");
        QTEST(hd.StartDateTime.toStoredText(), "start");
        QTEST(hd.Duration, "duration");
        QTEST(hd.DurationText, "durationText");
        QTEST(hd.Account, "account");
        QTEST(hd.BAccount, "bAccount");
        QTEST(hd.RecordId, "recordId");
        QTEST(hd.CallTypeItem.callType, "callType");
        QTEST(hd.CallTypeItem.BCount, "charged");
        QTEST(hd.CallTypeItem.strMemo, "memo");
    }

    void historyEntryLayout()
    {
        // Two whole records and 50 more bytes: the size is 286 and the read position 236, because
        // the unfinished part is left for a later pass.
        writeFile(QStringLiteral("a.bil"), cc08At(1) + cc08At(2) + QByteArray(50, 'x'));
        auto r = reader(0);
        Collected c;
        pass(*r, c);
        QCOMPARE(c.records.size(), 2);
        // The pass has written the history by itself; the test makes no call to save it.
        QFile f(r->HisFileName());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray his = f.readAll();
        // One entry is 1024 bytes of path, 8 of file size and 8 of read position.
        QCOMPARE(his.size(), 1040);
        const QString p = path(QStringLiteral("a.bil"));
        QByteArray name(1024, '\0');
        // The path is stored as 16-bit units, low byte first, and the rest of the field stays
        // zero.
        for (int i = 0; i < p.size(); ++i) {
            name[2 * i] = char(p.at(i).unicode() & 0xFF);
            name[2 * i + 1] = char(p.at(i).unicode() >> 8);
        }
        QCOMPARE(his.left(1024), name);
        // Both numbers are little-endian 64-bit values: 286 is 0x011E and 236 is 0xEC.
        QCOMPARE(his.mid(1024), hexBytes("1e 01 00 00 00 00 00 00 ec 00 00 00 00 00 00 00"));
    }

    void historyEntryPathLimits()
    {
        TPbxHdFileInfo full;
        // Exactly fills the path field: 512 units of two bytes are 1024, with no room left for a
        // closing zero.
        full.FileName = QString(512, u'路');
        // Eight different bytes, so a wrong byte order or a value cut to 32 bits would show.
        full.FileSize = 0x0102030405060708ULL;
        full.ReadPos = 118;
        const QByteArray bytes = full.ToBytes();
        QCOMPARE(bytes.size(), 1040);
        QCOMPARE(quint8(bytes[0]), quint8(0xEF));  // U+8DEF little-endian
        QCOMPARE(quint8(bytes[1]), quint8(0x8D));
        QCOMPARE(bytes.mid(1024, 8), hexBytes("0807060504030201"));
        const TPbxHdFileInfo back = TPbxHdFileInfo::FromBytes(bytes.constData());
        QCOMPARE(back.FileName, full.FileName);  // no terminator needed at 512 units
        QCOMPARE(back.FileSize, full.FileSize);
        QCOMPARE(back.ReadPos, quint64(118));
        QVERIFY(TPbxHdFileInfo::PathFits(full.FileName));
        // One unit more, 513, no longer fits, and the entry must not cut it short: a shortened
        // path would name another file.
        QVERIFY(!TPbxHdFileInfo::PathFits(full.FileName + u'x'));
    }

    // A trailing part of fewer than 1040 bytes is ignored: 2,081 bytes give two entries.
    void historyFileWithTail()
    {
        TPbxHdFileInfo a;
        a.FileName = path(QStringLiteral("a.bil"));
        a.ReadPos = 118;
        TPbxHdFileInfo b;
        b.FileName = path(QStringLiteral("b.bil"));
        const QString his = TPbxHdFileOpt().m_HisFileName;
        // The history folder may not exist yet, as no reader has saved anything in this test.
        QDir().mkpath(QFileInfo(his).absolutePath());
        QFile f(his);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(a.ToBytes() + b.ToBytes() + "x");
        f.close();
        QCOMPARE(QFileInfo(his).size(), 2081);
        auto r = reader(0);
        QCOMPARE(r->HisList().size(), size_t(2));
        QCOMPARE(r->HisList()[0].ReadPos, quint64(118));
        // File names differ by letter case here: "B.BIL" is another file.
        QCOMPARE(r->FindPbxHdFileInfo(path(QStringLiteral("b.bil"))), &r->HisList()[1]);
        QVERIFY(!r->FindPbxHdFileInfo(path(QStringLiteral("B.BIL"))));
        QVERIFY(!r->FindPbxHdFileInfo(path(QStringLiteral("c.bil"))));
    }

    void scanTakesOnlyTheKindsFiles()
    {
        writeFile(QStringLiteral("a.bil"), QByteArray());
        writeFile(QStringLiteral("B.BIL"), QByteArray(5, 'x'));
        writeFile(QStringLiteral("c.dat"), QByteArray());
        writeFile(QStringLiteral("d.bil.old"), QByteArray());
        // A folder whose name ends like a record file must not be listed.
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("e.bil")));
        auto r = reader(0);
        r->ScanPbxHdFile();
        QCOMPARE(r->ScanList().size(), size_t(2));
        // The extension matches in either letter case, and the list is ordered without regard to
        // case: by plain character codes "B.BIL" would come before "a.bil".
        QCOMPARE(r->ScanList()[0].FileName, path(QStringLiteral("a.bil")));
        QCOMPARE(r->ScanList()[1].FileName, path(QStringLiteral("B.BIL")));
        QCOMPARE(r->ScanList()[1].FileSize, quint64(5));
        auto d = reader(1);
        d->ScanPbxHdFile();
        // The other kind has its own extension, and c.dat is the one file here that it takes.
        QCOMPARE(d->ScanList().size(), size_t(1));
    }

    // Growth record by record, unchanged passes, a shrunk file and a deleted one.
    void incrementalReading()
    {
        auto r = reader(0);
        Collected c;
        // Less than one record of 118 bytes: nothing is read and the position stays at 0, so the
        // record can be taken whole once the rest arrives.
        writeFile(QStringLiteral("a.bil"), cc08At(0).left(100));
        pass(*r, c);
        QCOMPARE(c.records.size(), 0);
        QCOMPARE(r->FindPbxHdFileInfo(path(QStringLiteral("a.bil")))->ReadPos, quint64(0));

        QByteArray ten;
        for (int i = 0; i < 10; ++i)
            ten += cc08At(i);
        // Ten records end at 1180, and the 50 bytes after them are an unfinished record that is
        // not read.
        writeFile(QStringLiteral("a.bil"), ten + QByteArray(50, '\0'));
        pass(*r, c);
        QCOMPARE(c.records.size(), 10);
        // Nothing has changed since, so the same ten records must not be delivered again.
        pass(*r, c);
        QCOMPARE(c.records.size(), 10);

        // The unfinished part is now a whole record. Reading goes on at 1180 and brings just the
        // eleventh, which moves the position to 1298.
        writeFile(QStringLiteral("a.bil"), ten + cc08At(10), false);
        pass(*r, c);
        QCOMPARE(c.records.size(), 11);
        QCOMPARE(c.records.last().EndDateTime.second(), 10);

        // Replaced by a shorter file: nothing until it grows past the old position.
        writeFile(QStringLiteral("a.bil"), cc08At(20) + cc08At(21));
        // The file now has 236 bytes, below the position 1298, which is kept and not set back.
        pass(*r, c);
        QCOMPARE(c.records.size(), 11);
        QByteArray twelve;
        for (int i = 0; i < 12; ++i)
            twelve += cc08At(30 + i);
        writeFile(QStringLiteral("a.bil"), twelve);
        // Twelve records are 1416 bytes. Reading goes on at 1298, so just the twelfth is
        // delivered, and its second is 30 + 11 = 41.
        pass(*r, c);
        QCOMPARE(c.records.size(), 12);
        QCOMPARE(c.records.last().EndDateTime.second(), 41);

        // Deleted: the entry goes; created again, the file is read from its beginning.
        QVERIFY(QFile::remove(path(QStringLiteral("a.bil"))));
        pass(*r, c);
        // The entry has to go with the file, or the new file of the same name would be read from
        // the old position and its two records missed.
        QCOMPARE(r->HisList().size(), size_t(0));
        writeFile(QStringLiteral("a.bil"), cc08At(50) + cc08At(51));
        pass(*r, c);
        QCOMPARE(c.records.size(), 14);
        QVERIFY(m_errors.isEmpty());
    }

    // The history is saved as reading goes: a reader that dies without its closing save leaves a
    // history from which the next run neither repeats nor skips a record.
    void restartAfterCrash_data()
    {
        QTest::addColumn<int>("saveEvery");
        QTest::addColumn<int>("crashAt");
        // No throw: all 20 records are delivered, and the reader is then destroyed without its
        // closing save. The second run must find nothing left to read.
        QTest::newRow("killed after the pass") << 20 << -1;
        // With a save after every record, six are delivered and recorded when the seventh throws,
        // so the second run begins at the seventh.
        QTest::newRow("crash inside the hand-over") << 1 << 7;
        // The thirteenth record is the third one in b.bil. The history must then show a.bil as
        // finished and b.bil at 236.
        QTest::newRow("crash in the second file") << 1 << 13;
    }
    void restartAfterCrash()
    {
        QFETCH(int, saveEvery);
        QFETCH(int, crashAt);
        QByteArray a, b;
        // The files use the seconds 0 to 9 and 20 to 29, so no two records share a mark.
        for (int i = 0; i < 10; ++i) {
            a += cc08At(i);
            b += cc08At(20 + i);
        }
        writeFile(QStringLiteral("a.bil"), a);
        writeFile(QStringLiteral("b.bil"), b);
        Collected c;
        c.throwAt = crashAt;
        {
            auto first = reader(0);
            first->SetSaveEveryRecords(saveEvery);
            try {
                pass(*first, c);
            } catch (const std::runtime_error &) {
            }
            // Destroyed without WritePbxHdFileHis: the crash.
        }
        // The same collector goes on, now without the throw, so it ends up with the deliveries of
        // both runs.
        c.throwAt = -1;
        auto second = reader(0);
        pass(*second, c);
        QCOMPARE(c.records.size(), 20);
        QSet<int> seconds;
        for (const TvlFetchedHd &hd : c.records)
            seconds.insert(hd.EndDateTime.second());
        // The count of 20 by itself could hide one record repeated and another missed. Twenty
        // different seconds rule that out.
        QCOMPARE(seconds.size(), 20);
    }

    // A path longer than an entry holds is refused once with a message, never read.
    void overlongPathRefused()
    {
        QString sub = m_folder->path();
        // Adds folders of 200 characters until the path is longer than the 512 units an entry
        // holds. Several short names are used because file systems limit the length of a single
        // one.
        while (sub.size() < 520)
            sub += u'/' + QString(200, u'd');
        QVERIFY(QDir().mkpath(sub));
        QFile f(sub + QStringLiteral("/a.bil"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(cc08At(1));
        f.close();
        TPbxHdFileOpt opt = options(0);
        opt.PbxHdFilePath = sub;
        // Made by hand because reader() is bound to the test's own folder, whose path is short.
        auto r = CreatePbxHdFileReader(opt);
        r->SetRecordPauseMs(0);
        r->SetErrorReporter([this](const QString &t) { m_errors << t; });
        Collected c;
        pass(*r, c);
        // The second pass meets the same file again and must stay silent, which the single message
        // below confirms.
        pass(*r, c);
        QCOMPARE(c.records.size(), 0);
        QCOMPARE(r->HisList().size(), size_t(0));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().contains(QStringLiteral("a.bil")));
    }

    void unknownKindHasNoReader()
    {
        // An unknown kind gives a null pointer and not an exception, so callers have to check the
        // result.
        QVERIFY(!CreatePbxHdFileReader(options(2)));
        QVERIFY(dynamic_cast<TvlTl9000File *>(CreatePbxHdFileReader(options(1)).get()));
    }
};

QTEST_GUILESS_MAIN(TestPbxHdFileRead)
#include "tst_pbxhdfileread.moc"
