/*
 * Checks the file helpers: writing and appending whole buffers, asking for a size, reading one
 * fixed-size record and copying the end of one file onto another. Results are read back with plain
 * QFile instead of the helpers under test. All tests share one temporary folder, so files stay
 * there between table rows and each test sets up the content it depends on.
 */
#include "app/vlfilereadwrite.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace wdorn;

namespace {
// The marker text tells a file that cannot be opened from one that is empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestVlFileReadWrite : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void wholeFileAndAppend()
    {
        const QString path = m_dir.filePath(QStringLiteral("whole"));
        QVERIFY(!WriteWholeFile(QString(), "x"));
        QVERIFY(WriteWholeFile(path, "first version"));
        // The second text is shorter than the first, so any leftover of the old content would
        // show.
        QVERIFY(WriteWholeFile(path, "second"));
        QCOMPARE(readAll(path), QByteArray("second"));
        // Folders that do not exist are not created; the write fails.
        QVERIFY(!WriteWholeFile(m_dir.filePath(QStringLiteral("no/such/folder/f")), "x"));

        const QString log = m_dir.filePath(QStringLiteral("append"));
        QVERIFY(AppendToFile(log, "ab"));
        QVERIFY(AppendToFile(log, "cd"));
        QCOMPARE(readAll(log), QByteArray("abcd"));

        qint64 size = -1;
        QVERIFY(GetFileSize64(log, size));
        QCOMPARE(size, qint64(4));
        // On failure the size is set to 0, replacing the 4 from the call before.
        QVERIFY(!GetFileSize64(m_dir.filePath(QStringLiteral("missing")), size));
        QCOMPARE(size, qint64(0));
    }

    void records_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("first") << qint64(0) << true << QByteArray("AAAA");
        QTest::newRow("last") << qint64(2) << true << QByteArray("CCCC");
        // Record 3 would start at byte 12, where just 2 of the file's 14 bytes are left, so it is
        // refused.
        QTest::newRow("index equal to the count") << qint64(3) << false << QByteArray("....");
        QTest::newRow("negative") << qint64(-1) << false << QByteArray("....");
    }
    void records()
    {
        QFETCH(qint64, index);
        const QString path = m_dir.filePath(QStringLiteral("records"));
        QVERIFY(WriteWholeFile(path, "AAAABBBBCCCCDD"));  // three whole records and a partial one
        // The buffer holds exactly one record, and the dots show whether anything was written to
        // it.
        QByteArray buffer("....");
        QTEST(ReadFileRecord(path, buffer.data(), 4, index), "ok");
        QTEST(buffer, "record");  // untouched when nothing is read
        QVERIFY(!ReadFileRecord(QString(), buffer.data(), 4, 0));
        QVERIFY(!ReadFileRecord(m_dir.filePath(QStringLiteral("missing")), buffer.data(), 4, 0));
    }

    void fileTail_data()
    {
        QTest::addColumn<quint64>("count");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("last three") << quint64(3) << true << QByteArray("old:789");
        // A count beyond the 9 source bytes is reduced to the whole file.
        QTest::newRow("longer than the source") << quint64(1000) << true << QByteArray("old:123456789");
        QTest::newRow("exactly the size") << quint64(9) << true << QByteArray("old:123456789");
        QTest::newRow("zero") << quint64(0) << true << QByteArray("old:");
        QTest::newRow("target created") << quint64(2) << false << QByteArray("89");
    }
    void fileTail()
    {
        QFETCH(quint64, count);
        QFETCH(bool, targetExists);
        const QString source = m_dir.filePath(QStringLiteral("source"));
        const QString target = m_dir.filePath(QStringLiteral("target"));
        // A target left by an earlier row would spoil the row that expects it to be created.
        QFile::remove(target);
        QVERIFY(WriteWholeFile(source, "123456789"));
        if (targetExists)
            QVERIFY(WriteWholeFile(target, "old:"));
        AppendFileTail(source, target, count);
        QTEST(readAll(target), "target");
    }

    void bigTailCrossesPieces()
    {
        const QString source = m_dir.filePath(QStringLiteral("big"));
        const QString target = m_dir.filePath(QStringLiteral("bigtail"));
        QByteArray data(200000, '\0');
        // The bytes repeat after 256 steps, so a piece that is lost, doubled or slightly shifted
        // changes the result.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        QVERIFY(WriteWholeFile(source, data));
        // The tail starts at byte 49999, and its odd length leaves a partial last piece for any
        // even piece size.
        AppendFileTail(source, target, 150001);
        QCOMPARE(readAll(target), data.right(150001));
        // A missing source leaves the target as it was.
        AppendFileTail(m_dir.filePath(QStringLiteral("missing")), target, 10);
        QCOMPARE(readAll(target).size(), 150001);
    }
};

QTEST_GUILESS_MAIN(TestVlFileReadWrite)
#include "tst_vlfilereadwrite.moc"
