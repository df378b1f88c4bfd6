// Record-file receiver: status texts, the folder watch, incremental hand-over to the processor and
// the forwarder, the history across stop and start, and the polling fallback.
#include "acquisition/commnotify.h"
#include "acquisition/forward.h"
#include "acquisition/jfthread.h"
#include "acquisition/pbxhdfilethread.h"
#include "acquisition/recvsettings.h"
#include "acquisition/vlpbxhdfileread.h"
#include "common/testenv.h"
#include "tst_pbxhdfilerecorders.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

using namespace wdorn;

namespace {

// The lock lets a line be added on one thread while the test thread takes a copy of the list;
// taken() returns that copy, so the caller can compare it without holding the lock.
class RecordingForwarder : public TLineForwarder {
public:
    void AddLine(const QString &line) override
    {
        QMutexLocker g(&lock);
        lines << line;
    }
    QStringList taken()
    {
        QMutexLocker g(&lock);
        return lines;
    }
    QMutex lock;
    QStringList lines;
};

// A 9000-series record ending at 10:mm:ss with a 5-second duration.
QByteArray tlRecord(int minute, int second)
{
    // Date and time stand side by side with no separator. For minute 1, second 2 the text holds
    // "2015-03-0410:01:02", which the reader must turn into 2015-03-04 10:01:02.
    const QByteArray text = QByteArray("000018001 O0201234            T0012015-03-0410:") +
                            QByteArray::number(minute).rightJustified(2, '0') + ':' +
                            QByteArray::number(second).rightJustified(2, '0') + "00:00:05----";
    // The restart test computes file positions as multiples of 64, so a change to the literal
    // above must keep this length.
    Q_ASSERT(text.size() == 64);
    return text;
}

} // namespace

class TestPbxHdFileThread : public QObject {
    Q_OBJECT

private:
    test::TestHome m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
    RecordingCommInfo m_comm;
    QMutex m_lock;
    QList<TvlFetchedHd> m_records;

    // Stores the options where the receiver will look for them, since its constructor is handed
    // the record callback and no settings. Call it before startThread().
    void configure(const QString &folder, int kind, int interval = 60)
    {
        TPbxHdFileOpt opt;
        opt.PbxHdFilePath = folder;
        opt.PbxHdFileType = kind;
        // The interval is in seconds. The default of 60 is far longer than the waits in these
        // tests, so records that turn up after the first pass must come from the folder watch, not
        // from polling.
        opt.ReadInterval = interval;
        opt.SaveSettings();
        TvlDataRecvStyle style;
        style.m_RecvStyleId = 4;
        style.m_StyleDesc = RecvStyleDescription(4);
        style.SaveToRegistry();
    }
    // The caller owns the returned thread and has to wait for its end before deleting it. The
    // callback writes m_records under m_lock because the test thread polls the count while the
    // receiver runs.
    TPbxHdFileThread *startThread()
    {
        auto *t = new TPbxHdFileThread([this](const TvlFetchedHd &hd) {
            QMutexLocker g(&m_lock);
            m_records << hd;
        });
        t->SetRecordPauseMs(0);
        t->start();
        return t;
    }
    static void stopThread(TPbxHdFileThread *t)
    {
        t->Stop();
        // On a timeout QVERIFY returns from this helper before the delete, because destroying a
        // QThread that is still running aborts the program.
        QVERIFY(t->wait(10000));
        delete t;
    }
    int recordCount()
    {
        QMutexLocker g(&m_lock);
        return m_records.size();
    }
    void append(const QString &name, const QByteArray &bytes)
    {
        // Append mode creates the file on first use and extends it afterwards. The file closes on
        // return, so the bytes are then visible to the receiver.
        QFile f(m_folder->path() + u'/' + name);
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // Status blocks are compared whole, so the CRLF breaks and the padding before the colon belong
    // to the expected text.
    QString block(const QString &folder, const QString &kind, const QString &state) const
    {
        return QStringLiteral("话单接收方式：读取交换机端生成的文件话单\r\n话单文件路径：") + folder +
               QStringLiteral("\r\n话单文件类型：") + kind + QStringLiteral("\r\n服务状态    ：") + state;
    }

private slots:
    void initTestCase() { SetCommInfoWindow(&m_comm); }
    void cleanupTestCase() { SetCommInfoWindow(nullptr); }
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_comm.lines.clear();
        m_records.clear();
        // A history left by an earlier test would hold read positions, and the receiver would then
        // carry on from them instead of from the start of the files.
        QFile::remove(TPbxHdFileOpt().m_HisFileName);
    }

    void failuresEndTheRun_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        // With an unknown kind the run fails before the start block is sent, so this row has no
        // "start" entry.
        QTest::newRow("unknown kind") << true << 2 << QStringList{QStringLiteral("无法读取这种话单文件，请检查文件话单的类型设置。Creating object of IvlPbxHdFileRead failed.")};
        QTest::newRow("missing folder") << false << 0
                                        << QStringList{QStringLiteral("start"),
                                                       QStringLiteral("无法监视话单文件目录（目录不存在或不能读取），请检查话单文件目录设置。"
                                                                      "Creating monitoring object to directory failed. ")};
    }
    void failuresEndTheRun()
    {
        QFETCH(bool, folderExists);
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        const QString folder = folderExists ? m_folder->path() : m_folder->path() + QStringLiteral("/none");
        configure(folder, kind);
        auto *t = startThread();
        QVERIFY(t->wait(10000));  // ends by itself
        QCOMPARE(t->ReturnValue(), 1);
        const QString kindName = PbxHdFileTypeName(kind);
        // "start" is a placeholder: QtTest calls the data function before init(), so the row
        // cannot know the folder path that its block must contain.
        for (QString &e : expected)
            if (e == QLatin1String("start"))
                e = block(folder, kindName, QStringLiteral("文件话单读取线程已启动."));
        expected << block(folder, kindName, QStringLiteral("文件话单读取线程已关闭."));
        QTRY_COMPARE(m_comm.texts(), expected);
        QCOMPARE(m_comm.lines.last().second, quint32(0xFFFFFF));
        // The failure text is the last but one line, just before the closing block. For the
        // missing folder there are three lines, so index 3 - 2 = 1 is checked.
        if (expected.size() > 1)
            QCOMPARE(m_comm.lines[expected.size() - 2].second, quint32(0x00FFFF));
        // A run that failed to start must not leave a history behind.
        QVERIFY(!QFile::exists(TPbxHdFileOpt().m_HisFileName));
        delete t;
    }

    // Files created and grown while the receiver watches; a restart continues from the history.
    void readsAsFilesGrowAndAcrossRestarts()
    {
        configure(m_folder->path(), 1);
        RecordingForwarder forwarder;
        SetActiveLineForwarder(&forwarder);
        auto *t = startThread();
        const QString started = block(m_folder->path(), PbxHdFileTypeName(1), QStringLiteral("文件话单读取线程已启动."));
        QTRY_COMPARE(m_comm.texts(), QStringList{started});
        // Waiting for a first pass over the empty folder makes sure that the files below are
        // created while the receiver is already running.
        QTRY_VERIFY(t->PassCount() >= 1);
        QCOMPARE(recordCount(), 0);

        append(QStringLiteral("0304.dat"), tlRecord(1, 0) + tlRecord(1, 1));
        QTRY_COMPARE(recordCount(), 2);
        // One record arrives as 30 and then 34 bytes. A pass may run between the two writes; it
        // must not deliver the fragment or move past it, otherwise the third record would be lost
        // or garbled.
        append(QStringLiteral("0304.dat"), tlRecord(1, 2).left(30));
        append(QStringLiteral("0304.dat"), tlRecord(1, 2).mid(30));
        QTRY_COMPARE(recordCount(), 3);
        append(QStringLiteral("0305.DAT"), tlRecord(2, 0));
        QTRY_COMPARE(recordCount(), 4);
        stopThread(t);
        // The forwarder is a local object, so it is detached once the thread has ended and before
        // it goes out of scope.
        SetActiveLineForwarder(nullptr);

        // Each record forwarded once, as its fixed-width line.
        QStringList expectedLines;
        // m_records is read without the lock here because stopThread() has already ended the
        // receiver.
        for (const TvlFetchedHd &hd : m_records)
            expectedLines << hd.ToFixedText();
        QCOMPARE(forwarder.taken(), expectedLines);
        QCOMPARE(m_records[2].EndDateTime.toStoredText(), QStringLiteral("2015-03-04 10:01:02"));
        QTRY_COMPARE(m_comm.texts().last(),
                     block(m_folder->path(), PbxHdFileTypeName(1), QStringLiteral("文件话单读取线程已关闭.")));

        // The history holds the final positions.
        TvlTl9000File reader;
        // A separate reader loads the history from disk, which shows that the positions outlive
        // the thread. Three records give 192 bytes for the first file, one gives 64 for the
        // second.
        reader.ReadPbxHdFileHis();
        QCOMPARE(reader.HisList().size(), size_t(2));
        QCOMPARE(reader.HisList()[0].ReadPos, quint64(3 * 64));
        QCOMPARE(reader.HisList()[1].ReadPos, quint64(64));

        // Restarted: only what was added meanwhile.
        append(QStringLiteral("0305.DAT"), tlRecord(2, 1));
        t = startThread();
        QTRY_COMPARE(recordCount(), 5);
        QTRY_VERIFY(t->PassCount() >= 1);
        stopThread(t);
        // m_records still holds the first run's four records, so 5 means one new one. Had the
        // history been ignored, the old four would have been delivered again.
        QCOMPARE(recordCount(), 5);
        QCOMPARE(m_records.last().EndDateTime.toStoredText(), QStringLiteral("2015-03-04 10:02:01"));
    }

    // A pass also runs every ReadInterval seconds, for folders whose changes are not reported.
    void pollingFallbackRunsPasses()
    {
        // The folder stays empty, so no change is reported and passes after the first must come
        // from the one-second interval.
        configure(m_folder->path(), 0, 1);
        auto *t = startThread();
        QTRY_VERIFY_WITH_TIMEOUT(t->PassCount() >= 3, 10000);
        stopThread(t);
    }

    void starterNeedsTheProcessor()
    {
        RegisterPbxHdFileThreadStarter();
        QVERIFY_THROWS_EXCEPTION(Exception, StartPbxHdFileThread());
        // The macro above checks the exception type alone, so the call is repeated to read its
        // message.
        try {
            StartPbxHdFileThread();
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("HdProcessThread does not exist."));
        }
        QVERIFY(!PbxHdFileThread);
        // An empty starter takes the registration back, so it does not outlast this test.
        RegisterJfWorkerStarter(JfWorkerSlot::PbxHdFile, {});
    }
};

QTEST_GUILESS_MAIN(TestPbxHdFileThread)
#include "tst_pbxhdfilethread.moc"
