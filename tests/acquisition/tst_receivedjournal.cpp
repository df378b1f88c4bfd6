// The received-call journal keeps whole entries only: a write that fails half-way is cut back at
// once, the failure is reported once, and the next entry after space is back starts on its own line.
#include "acquisition/filewrite.h"
#include "acquisition/receivedjournal.h"
#include "acquisitiontestenv.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::acqtest;

class TestReceivedJournal : public QObject {
    Q_OBJECT

private slots:
    void failedWriteLeavesWholeEntries();
};

void TestReceivedJournal::failedWriteLeavesWholeEntries()
{
    RecordingCommInfo info;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HdRecvJournal.log"));
    ReceivedJournal journal;
    QVERIFY(journal.Open(path));
    QCOMPARE(journal.AppendLine(QStringLiteral("8001,0101000001,T01,2016-05-01 08:10:00,65,")), 1);
    const qint64 whole = QFileInfo(path).size();

    SetWriteLimitForTest([](qsizetype wanted) { return wanted / 2; });
    QCOMPARE(journal.AppendLine(QStringLiteral("8002,0101000002,T01,2016-05-01 08:10:00,65,")), 0);
    QCOMPARE(journal.AppendLine(QStringLiteral("8003,0101000003,T01,2016-05-01 08:10:00,65,")), 0);
    QVERIFY(journal.Failing());
    QCOMPARE(QFileInfo(path).size(), whole);
    SetWriteLimitForTest({});

    QCOMPARE(journal.AppendLine(QStringLiteral("8004,0101000004,T01,2016-05-01 08:10:00,65,")), 2);
    QVERIFY(!journal.Failing());
    QVERIFY(waitFor([&] { return info.hasPart(QStringLiteral("已恢复写入")); }));
    QCOMPARE(info.count(QStringLiteral("写入话单接收日志")), 1);
    journal.Close();

    // Read again as at the next start: both entries, whole.
    ReceivedJournal again;
    QVERIFY(again.Open(path));
    QCOMPARE(again.LastSeq(), 2);
    const std::vector<ReceivedJournal::Entry> entries = again.Entries(0, 2);
    QCOMPARE(entries.size(), size_t(2));
    QCOMPARE(entries[1].payload, QByteArray("8004,0101000004,T01,2016-05-01 08:10:00,65,"));
}

QTEST_GUILESS_MAIN(TestReceivedJournal)
#include "tst_receivedjournal.moc"
