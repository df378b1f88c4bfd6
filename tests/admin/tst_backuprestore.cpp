// Backup and restore of a whole account set on both dialects: every table of the schema filled with
// NULLs, large integers, exact money, dates and Chinese text comes back identical; renamed tables
// and fields come back through FieldMap.ini; a broken table file midway leaves the account set as it
// was; the history's deletion never leaves the backup directory.
#include "admin/backupmgr.h"
#include "admin/restoremgr.h"
#include "admin/tablefile.h"
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <ctime>

using namespace wdorn;
using namespace wdorn::test;

namespace {

// Tables that snapshot leaves out, matched without regard to case, so their contents are not
// compared after a restore.
const QStringList kNotRestored = {QStringLiteral("HdChaXun"), QStringLiteral("HdTongJi"), QStringLiteral("RiBaoBiao")};

QSqlDatabase conn()
{
    return db::ConnectionProvider::threadConnection();
}

// Asks the live database, so tables that a test creates itself can turn up here and in snapshot.
QStringList schemaTables()
{
    return db::ConnectionProvider::dialect().tables(conn());
}

// A value of the column's kind for row k (0 gives NULL where the column allows it).
QVariant fillValue(const QSqlField &f, int k)
{
    // The NULL carries the column's type. A required column falls through and gets an ordinary
    // value for k = 0.
    if (k == 0 && f.requiredStatus() != QSqlField::Required)
        return QVariant(f.metaType());
    switch (f.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
        return 100 + k;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Q_INT64_C(1099511627776) * 1000 + k;  // beyond 32 bits
    case QMetaType::Bool:
        return k % 2 == 1;
    case QMetaType::Double:
        // Passed as text so that no binary rounding touches it: k = 1 gives 99999998.0001.
        return QStringLiteral("%1.0001").arg(99999999 - k);  // exact four decimals
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        // A leap day close to midnight. The remainder keeps the seconds valid for large tables:
        // row 61 gets second 01 again.
        return QStringLiteral("2024-02-29 23:59:%1").arg(k % 60, 2, 10, QLatin1Char('0'));
    default: {
        // Chinese text and both quote characters, cut to the column's width. In a narrow column
        // the row number is cut off, so rows can be equal.
        QString s = QStringLiteral("中文'\"%1").arg(k);
        return f.length() > 0 ? s.left(f.length()) : s;
    }
    }
}

// Inserts rows 0 to rows - 1, the first with NULLs. A failed QVERIFY returns from this helper
// only: the test is marked failed, but its caller carries on.
void fillTable(const QString &table, int rows)
{
    QSqlDatabase db = conn();
    const QStringList autoInc = db::ConnectionProvider::dialect().autoIncrementFields(db, table);
    const QSqlRecord rec = db.record(table);
    QStringList cols, marks;
    QList<QSqlField> fields;
    for (int i = 0; i < rec.count(); ++i) {
        // Left out so that the database numbers these columns itself.
        if (autoInc.contains(rec.fieldName(i), Qt::CaseInsensitive))
            continue;
        cols << db.driver()->escapeIdentifier(rec.fieldName(i), QSqlDriver::FieldName);
        marks << QStringLiteral("?");
        fields << rec.field(i);
    }
    for (int k = 0; k < rows; ++k) {
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                              .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))));
        for (const QSqlField &f : fields)
            q.addBindValue(fillValue(f, k));
        QVERIFY2(q.exec(), qPrintable(table + QStringLiteral(": ") + q.lastError().text()));
    }
}

// Every restorable table's rows as sorted texts; auto-increment keys (renumbered by a restore) are
// left out except the two the restore keeps.
QMap<QString, QStringList> snapshot()
{
    QMap<QString, QStringList> out;
    QSqlDatabase db = conn();
    for (const QString &t : schemaTables()) {
        if (kNotRestored.contains(t, Qt::CaseInsensitive))
            continue;
        QStringList autoInc = db::ConnectionProvider::dialect().autoIncrementFields(db, t);
        // Taking these two off the list of skipped columns puts them into the comparison.
        autoInc.removeIf([](const QString &f) {
            return f.compare(QLatin1String("djlsh"), Qt::CaseInsensitive) == 0
                || f.compare(QLatin1String("Tuandui_Id"), Qt::CaseInsensitive) == 0;
        });
        QSqlQuery q(db);
        // Set before the query runs; it asks the driver for numbers as text, where the driver
        // supports that, so that exact decimals are not rounded on reading.
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        q.exec(QStringLiteral("select * from ") + t);
        QStringList rows;
        while (q.next()) {
            QStringList v;
            for (int i = 0; i < q.record().count(); ++i) {
                if (autoInc.contains(q.record().fieldName(i), Qt::CaseInsensitive))
                    continue;
                // NULL gets a mark of its own; otherwise it would look the same as an empty text,
                // and a restore mixing them up would pass.
                v << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            }
            rows << v.join(QLatin1Char('|'));
        }
        // A select without "order by" promises no order, and a restore may store rows in another
        // one.
        rows.sort();
        // Lower-case keys let tests look a table up in the same way whatever case the dialect
        // reports.
        out.insert(t.toLower(), rows);
    }
    return out;
}

void buildSchema(const TestDatabase &tdb)
{
    // On PostgreSQL the current account is pointed at the test database before the tables are
    // rebuilt.
    if (tdb.isPostgres())
        CurrentDbAccount.DataBaseName = tdb.databaseName();
    dmConnect->RebuildAllTables(tdb.databaseName());
}

// Queues the answers in the order the restore asks: the network edition has two questions more
// before the last Yes. Must be called before the restore; answers to later questions are queued
// after it.
void answerRestoreQuestions(RecordingMessageBoxes &boxes)
{
    if (db::ConnectionProvider::isNetworkEdition()) {
        boxes.queueAnswer(MessageBoxes::Ok);
        boxes.queueAnswer(MessageBoxes::Yes);
    }
    boxes.queueAnswer(MessageBoxes::Yes);
}

// Returns the folder the backup wrote; callers treat an empty text as failure.
QString backupInto(const QString &dir)
{
    const QString folder = RunBackup(dir);
    return folder;
}

} // namespace

// QtTest runs the slots in the order of their declaration, so the zone test has to stay at the
// top. The _data slots that call addDialectRows make a test run once per dialect.
class tst_BackupRestore : public QObject {
    Q_OBJECT
private slots:
    // First: the zone is read once per process.
    void localTimesSkippedByTheZone_data();
    void localTimesSkippedByTheZone();
    void tableFileKeepsEveryValue();
    void tableFileRowsAsTheStreamWritesThem_data();
    void tableFileRowsAsTheStreamWritesThem();
    void roundTrip_data() { addDialectRows(); }
    void roundTrip();
    void fieldMap_data() { addDialectRows(); }
    void fieldMap();
    void brokenFileLeavesData_data();
    void brokenFileLeavesData();
    void refusedWhileBackupRuns_data() { addDialectRows(); }
    void refusedWhileBackupRuns();
    void deleteStaysInsideBackupDir();
};

void tst_BackupRestore::localTimesSkippedByTheZone_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("exists");
    // On this day clocks in Berlin go from 02:00 straight to 03:00, so 02:00:00 to 02:59:59 do not
    // exist, while 01:59:59 and 03:00 do.
    QTest::newRow("before the spring gap") << QDate(2024, 3, 31) << QTime(1, 59, 59) << true;
    QTest::newRow("in the spring gap") << QDate(2024, 3, 31) << QTime(2, 30) << false;
    QTest::newRow("the gap's first second") << QDate(2024, 3, 31) << QTime(2, 0) << false;
    QTest::newRow("after the spring gap") << QDate(2024, 3, 31) << QTime(3, 0) << true;
    // In October 02:00 to 02:59 comes twice, which still counts as existing.
    QTest::newRow("the autumn's repeated hour") << QDate(2024, 10, 27) << QTime(2, 30) << true;
    QTest::newRow("an ordinary time") << QDate(2024, 6, 15) << QTime(12, 34, 56) << true;
    // Has to come after the other rows for this hour, so that it meets an hour already looked up.
    QTest::newRow("the gap again, its hour seen before") << QDate(2024, 3, 31) << QTime(2, 59, 59) << false;
}

// Wall-clock times a zone with daylight saving skips are told apart, also when the hour around
// them was looked at before.
void tst_BackupRestore::localTimesSkippedByTheZone()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(bool, exists);
    // An unset variable and an empty one both read as empty, so whether it was set is kept
    // separately for putting it back.
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // The C library takes over the changed variable at the tzset call that follows.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // The result is kept and compared only after the zone is restored: a failing QCOMPARE returns
    // at once and would leave Berlin set for the tests after it.
    const bool got = TableFileLocalTimeExists(date, time);
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    ::tzset();
    QCOMPARE(got, exists);
}

void tst_BackupRestore::tableFileKeepsEveryValue()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dbo.t"));
    const QList<TableFileField> fields = {
        {QStringLiteral("s"), TableFileField::String, 20, false},
        {QStringLiteral("n"), TableFileField::Integer, 0, false},
        {QStringLiteral("m"), TableFileField::Currency, 0, false},
        {QStringLiteral("d"), TableFileField::DateTime, 0, false},
        {QStringLiteral("b"), TableFileField::Boolean, 0, false},
        {QStringLiteral("x"), TableFileField::Decimal, 0, false},
    };
    // The first and last rows hold the integer limits and other edge values, the middle one only
    // NULLs. The QString() in the last row is a valid, empty value, not a NULL.
    const QList<QList<QVariant>> rows = {
        {QStringLiteral("中文"), std::numeric_limits<qint64>::max(), -12.3456, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 7)), true,
         QStringLiteral("-99999999999999.9999")},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
        {QString(), std::numeric_limits<qint64>::min(), 0.0001, QDateTime(QDate(1899, 12, 30), QTime(0, 0)), false,
         QStringLiteral("0")},
    };
    {
        // The inner scope ends the writer's life before the file is opened for reading.
        TableFileWriter w(path, QStringLiteral("t"), fields);
        for (const auto &r : rows)
            w.writeRow(r);
        w.finish();
    }
    TableFileReader r(path);
    QCOMPARE(r.tableName(), QStringLiteral("t"));
    QCOMPARE(r.rowCount(), quint64(rows.size()));
    // Field names are found without regard to case: the field is called "m".
    QCOMPARE(r.indexOf(QStringLiteral("M")), 2);
    QList<QVariant> got;
    for (const auto &want : rows) {
        QVERIFY(r.next(got));
        for (int i = 0; i < want.size(); ++i) {
            // An invalid QVariant stands for NULL and must come back invalid, not as zero or an
            // empty text.
            if (!want.at(i).isValid()) {
                QVERIFY(!got.at(i).isValid());
            } else if (i == 2) {
                // Money is compared as text with four decimals, such as "-12.3456", so that a
                // rounding error in the stored amount would show.
                QCOMPARE(got.at(i).toString(), QString::number(want.at(i).toDouble(), 'f', 4));
            } else {
                QCOMPARE(got.at(i), want.at(i));
            }
        }
    }
    QVERIFY(!r.next(got));

    // Cut short: the missing row is an error, never a silent end.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Five bytes off the end damage only the third row; the two before it must still be readable.
    QVERIFY(f.resize(f.size() - 5));
    f.close();
    TableFileReader cut(path);
    QVERIFY(cut.next(got));
    QVERIFY(cut.next(got));
    QVERIFY_THROWS_EXCEPTION(EvlTableFileError, cut.next(got));
}

void tst_BackupRestore::tableFileRowsAsTheStreamWritesThem_data()
{
    QTest::addColumn<int>("textSize");
    QTest::addColumn<int>("rows");
    QTest::newRow("empty texts") << 0 << 3;
    QTest::newRow("short texts") << 7 << 1000;
    // Row lengths vary by up to two characters, so this gives ASCII texts of 256, 257 and 258, on
    // both sides of the limit.
    QTest::newRow("texts at the short limit") << 256 << 300;
    QTest::newRow("texts just beyond it") << 257 << 3000;
    // At two bytes a character each text takes about 1.4 MB.
    QTest::newRow("texts longer than a block") << 700000 << 3;
}

// Rows written value by value are, byte for byte, what a QDataStream writes for the same values,
// wherever the writer's blocks end.
void tst_BackupRestore::tableFileRowsAsTheStreamWritesThem()
{
    QFETCH(int, textSize);
    QFETCH(int, rows);
    QTemporaryDir dir;
    const QList<TableFileField> fields = {
        {QStringLiteral("a"), TableFileField::String, 0, false},
        {QStringLiteral("w"), TableFileField::WideString, 0, false},
        {QStringLiteral("n"), TableFileField::Integer, 0, false},
        {QStringLiteral("f"), TableFileField::Float, 0, false},
        {QStringLiteral("b"), TableFileField::Blob, 0, false},
    };
    // Writes count rows and returns the file's bytes, or nothing if it cannot be opened. The typed
    // calls must follow the order of the fields, as they name none; a count of 0 gives the bare
    // header.
    const auto written = [&](const QString &name, int count) {
        const QString path = dir.filePath(name);
        TableFileWriter w(path, QStringLiteral("t"), fields);
        for (int k = 0; k < count; ++k) {
            // Lengths change from row to row (7, 8, 9, 7 and so on for size 7), so that block ends
            // fall at different places within a row.
            const QByteArray ascii(textSize + k % 3, char('a' + k % 26));
            const QString wide = QString(textSize + k % 2, QChar(0x4E2D + k % 7));
            w.writeAscii(ascii.constData(), ascii.size());
            w.writeText(reinterpret_cast<const char16_t *>(wide.utf16()), wide.size());
            w.writeInteger(-k);
            w.writeFloat(k / 3.0);
            // Odd rows have a NULL in the last field; even rows pass the blob through the general
            // call, where 4 is the field's index.
            if (k % 2)
                w.writeNull();
            else
                w.writeValue(4, QByteArray(textSize + 1, char(k)));
            w.endRow();
        }
        w.finish();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Only the length of this header is used, to find where the rows begin in the full file; its
    // bytes are not compared.
    const QByteArray header = written(QStringLiteral("none"), 0);
    const QByteArray file = written(QStringLiteral("some"), rows);
    QVERIFY(!header.isEmpty());
    QByteArray want;
    QDataStream s(&want, QIODevice::WriteOnly);
    // The version is fixed so that the expected bytes do not depend on the Qt in use; the byte
    // order is set because QDataStream defaults to big-endian.
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
    for (int k = 0; k < rows; ++k) {
        // A flag byte stands before each value: 0 means the value follows, 1 means NULL with
        // nothing after it. The ASCII text is expected as a QString, so it takes two bytes a
        // character in the file.
        s << quint8(0) << QString::fromLatin1(QByteArray(textSize + k % 3, char('a' + k % 26)));
        s << quint8(0) << QString(textSize + k % 2, QChar(0x4E2D + k % 7));
        s << quint8(0) << qint64(-k) << quint8(0) << double(k / 3.0);
        if (k % 2)
            s << quint8(1);
        else
            s << quint8(0) << QByteArray(textSize + 1, char(k));
    }
    QCOMPARE(file.size(), header.size() + want.size());
    QVERIFY(file.mid(header.size()) == want);
    TableFileReader r(dir.filePath(QStringLiteral("some")));
    QCOMPARE(r.rowCount(), quint64(rows));
}

void tst_BackupRestore::roundTrip()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(tdb, dialect);
    buildSchema(tdb);
    // Runs before the extra view and tables exist, so that only the schema's own tables are
    // filled: one row with NULLs and two with values.
    for (const QString &t : schemaTables())
        fillTable(t, 3);
    // Base tables only: a view and a leftover temporary result table get no file.
    SqlFunc->ExecSql(QStringLiteral("create view vlview as select * from gnhd"));
    SqlFunc->ExecSql(QStringLiteral("create table gnhd3F2504E0_4F89_11D3_9A0C_0305E82C3301 (a integer)"));
    SqlFunc->ExecSql(QStringLiteral("insert into gnhd3F2504E0_4F89_11D3_9A0C_0305E82C3301 values (1)"));
    // A table the restore keeps as it is, rows and all.
    SqlFunc->ExecSql(QStringLiteral("create table \"USER\" (Name varchar(20))"));
    SqlFunc->ExecSql(QStringLiteral("insert into \"USER\" values ('kept')"));
    const auto before = snapshot();

    const QString backDir = tdb.home()->path(QStringLiteral("backups"));
    const QString folder = backupInto(backDir);
    QVERIFY(!folder.isEmpty());
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QVERIFY(files.contains(QStringLiteral("dbo.gnhd"), Qt::CaseInsensitive));
    for (const QString &f : files)
        QVERIFY2(!f.contains(QLatin1String("vlview"), Qt::CaseInsensitive) && !f.contains(QLatin1String("3F2504E0")),
                 qPrintable(f));
    TvlBackupItems items(backDir);
    items.Load();
    // The backup enters itself in the history, so a fresh list finds it with its folder.
    QCOMPARE(items.Count(), 1);
    QCOMPARE(items.Item(0).BackDir, folder);

    // Change the data, then restore.
    SqlFunc->ExecSql(QStringLiteral("delete from gnhd"));
    SqlFunc->ExecSql(QStringLiteral("delete from Users"));
    SqlFunc->ExecSql(QStringLiteral("drop view vlview"));
    RecordingMessageBoxes boxes;
    answerRestoreQuestions(boxes);
    TvlRestoreMgr mgr;
    // 1 means the restore was carried through; other tests here get 0 for one that was refused or
    // stopped.
    QCOMPARE(mgr.RestoreFromFolder(folder), 1);
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("数据恢复和升级完毕，共耗时：")), qPrintable(boxes.last().text));
    const auto after = snapshot();
    // Goes through the earlier tables, so one that has vanished reads as an empty list and fails
    // the comparison.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key().contains(QLatin1String("3f2504e0")))
            continue;
        QCOMPARE(after.value(it.key()), it.value());
    }
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from \"USER\" where Name = 'kept'")), 1);
}

void tst_BackupRestore::fieldMap()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(tdb, dialect);
    buildSchema(tdb);
    fillTable(QStringLiteral("gnhd"), 4);
    fillTable(QStringLiteral("pthd"), 1);  // a folder of renamed tables only counts as empty
    const auto before = snapshot().value(QStringLiteral("gnhd"));
    const QString folder = backupInto(tdb.home()->path(QStringLiteral("backups")));
    QVERIFY(!folder.isEmpty());

    // An older layout: the table was "oldhd" and its money field "oldMoney".
    const QString file = folders::findFileNoCase(folder, QStringLiteral("dbo.gnhd"));
    {
        TableFileReader r(file);
        QList<TableFileField> fields = r.fields();
        // Only the name changes; kind and size stay, so the rows can be copied as they are.
        fields[r.indexOf(QStringLiteral("callMoney"))].name = QStringLiteral("oldMoney");
        TableFileWriter w(folder + QStringLiteral("/dbo.oldhd"), QStringLiteral("oldhd"), fields);
        QList<QVariant> row;
        while (r.next(row))
            w.writeRow(row);
        w.finish();
    }
    // With the original gone, the renamed file is the only source for gnhd, and the restore has to
    // find it through the map.
    QVERIFY(QFile::remove(file));
    // The section is today's table, OrgTblName its former name, and the other key maps today's
    // field to the old one. Case and spaces differ from the real names, which the restore must
    // tolerate.
    tdb.home()->writeFile(QStringLiteral("FieldMap.ini"), "[GNHD]\r\nOrgTblName = oldhd \r\ncallmoney=oldMoney\r\n");

    SqlFunc->ExecSql(QStringLiteral("delete from gnhd"));
    RecordingMessageBoxes boxes;
    answerRestoreQuestions(boxes);
    TvlRestoreMgr mgr;
    QCOMPARE(mgr.RestoreFromFolder(folder), 1);
    QCOMPARE(snapshot().value(QStringLiteral("gnhd")), before);
}

void tst_BackupRestore::brokenFileLeavesData_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<bool>("fifo");  // a FIFO named like the table file instead of a cut file
    QTest::addColumn<int>("rows");   // rows of the broken table: the cut comes after several blocks read ahead
    for (const QString &d : testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" stop"))) << d << false << false << 50;
        QTest::newRow(qPrintable(d + QStringLiteral(" go on"))) << d << true << false << 50;
        QTest::newRow(qPrintable(d + QStringLiteral(" FIFO, go on"))) << d << true << true << 50;
        QTest::newRow(qPrintable(d + QStringLiteral(" many rows, stop"))) << d << false << false << 3000;
    }
}

void tst_BackupRestore::brokenFileLeavesData()
{
    QFETCH(QString, dialect);
    QFETCH(bool, goOn);
    QFETCH(bool, fifo);
    QFETCH(int, rows);
    WDORN_OPEN_TEST_DB(tdb, dialect);
    buildSchema(tdb);
    // One transaction around the fill spares a commit for each of up to 3000 inserts.
    SqlFunc->ExecSql(QStringLiteral("begin"));
    fillTable(QStringLiteral("gnhd"), rows);
    SqlFunc->ExecSql(QStringLiteral("commit"));
    fillTable(QStringLiteral("users"), 3);
    fillTable(QStringLiteral("pthd"), 2);
    const QString folder = backupInto(tdb.home()->path(QStringLiteral("backups")));
    QVERIFY(!folder.isEmpty());
    // The call-record file breaks in the middle of its rows.
    QFile f(folders::findFileNoCase(folder, QStringLiteral("dbo.gnhd")));
    if (fifo) {
        QVERIFY(f.remove());
        QCOMPARE(::mkfifo(QFile::encodeName(f.fileName()).constData(), 0600), 0);
    } else {
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Half the file keeps its header and many whole rows, so the error comes after rows have
        // been read.
        QVERIFY(f.resize(f.size() / 2));
        f.close();
    }
    // Data written after the backup.
    SqlFunc->ExecSql(QStringLiteral("delete from pthd"));
    // The data now differs from the backup in two tables: gnhd has two rows more and pthd has
    // none. This tells an undone restore from a finished one.
    fillTable(QStringLiteral("gnhd"), 2);
    const auto current = snapshot();

    RecordingMessageBoxes boxes;
    answerRestoreQuestions(boxes);
    // Comes after the opening answers, for the question whether to go on with the remaining
    // tables.
    boxes.queueAnswer(goOn ? MessageBoxes::Yes : MessageBoxes::No);
    TvlRestoreMgr mgr;
    const int result = mgr.RestoreFromFolder(folder);
    // The last box is the closing message, so the question is the one before it.
    const QString question = boxes.boxes().at(boxes.count() - 2).text;
    // A FIFO is refused at once (reading it would block the restore for ever), a cut file on its rows.
    const QString reason = fifo ? QStringLiteral("dbo.gnhd 不是普通文件，不能作为数据表文件恢复。") : QStringLiteral("如果是恢复字段值时出错");
    QVERIFY2(question.startsWith(QStringLiteral(" Table Name:gnhd\r\n\r\n")) && question.contains(reason), qPrintable(question));
    QVERIFY(question.endsWith(QStringLiteral("是否继续恢复剩余的备份表数据？")));
    const auto after = snapshot();
    if (!goOn) {
        QCOMPARE(result, 0);
        QCOMPARE(boxes.last().icon, MessageBoxes::Warning);
        // Stopping undoes the whole restore, including tables already refilled before the error.
        QCOMPARE(after, current);
    } else {
        QCOMPARE(result, 1);
        // Going on leaves the broken table empty, with neither its old rows nor the half that
        // could be read, while pthd gets its two rows back from the backup.
        QVERIFY(after.value(QStringLiteral("gnhd")).isEmpty());
        QCOMPARE(after.value(QStringLiteral("pthd")).size(), 2);
    }
}

void tst_BackupRestore::refusedWhileBackupRuns()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(tdb, dialect);
    buildSchema(tdb);
    fillTable(QStringLiteral("gnhd"), 2);
    const QString folder = backupInto(tdb.home()->path(QStringLiteral("backups")));
    QVERIFY(!folder.isEmpty());
    SqlFunc->ExecSql(QStringLiteral("delete from gnhd"));
    RecordingMessageBoxes boxes;
    {
        // Being constructed is enough to count as a running backup, which holds this state until
        // the scope ends.
        TvlBackupThread running(tdb.home()->path(QStringLiteral("backups")));  // counted, not started
        QCOMPARE(GetRunningBackupCount(), 1);
        QVERIFY(!TvlBackupThread::StartBackup(tdb.home()->path(QStringLiteral("backups"))));
        TvlRestoreMgr mgr;
        QCOMPARE(GetLiveRestoreMgrCount(), 1);
        QCOMPARE(mgr.RestoreFromFolder(folder), 0);
        // The refusal shows a single warning and asks nothing, so no answers are queued.
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, MessageBoxes::Warning);
    }
    // Both counts fall when the objects are destroyed; one left behind would keep blocking later
    // work.
    QCOMPARE(GetRunningBackupCount(), 0);
    QCOMPARE(GetLiveRestoreMgrCount(), 0);
    // The rows deleted before the attempt are still missing, so the refused restore wrote nothing.
    QCOMPARE(snapshot().value(QStringLiteral("gnhd")).size(), 0);
}

void tst_BackupRestore::deleteStaysInsideBackupDir()
{
    TestHome home;
    const QString backDir = home.path(QStringLiteral("backups"));
    const QString outside = home.path(QStringLiteral("precious"));
    const QString inside = backDir + QStringLiteral("/2024-05-01-18-30-00");
    // Its path begins with the same characters as the backup directory, so a plain prefix
    // comparison would wrongly accept it.
    const QString sibling = home.path(QStringLiteral("backups-other/x"));
    for (const QString &d : {outside, inside, sibling})
        QVERIFY(QDir().mkpath(d));
    home.writeFile(QStringLiteral("precious/keep.txt"), "x");
    struct Case {
        QString dir;
        int day;
    };
    // Only the second case is a folder inside the backup directory. The third is that directory
    // itself, the fifth does not exist, and the last begins inside but resolves to "precious".
    const QList<Case> cases = {{outside, 1}, {inside, 2}, {backDir, 3}, {sibling, 4}, {home.path(QStringLiteral("gone")), 5},
                               {backDir + QStringLiteral("/../precious"), 6}};
    for (const Case &c : cases) {
        TvlBackupItem item;
        item.BackDir = c.dir;
        // The day gives each entry a time of its own, so that the six stay apart.
        item.BackTime = VlDateTime::fromDateTime(QDate(2024, 5, c.day), QTime(18, 30));
        item.SaveToRegistry();
    }
    TvlBackupItems items(backDir);
    items.Load();
    QCOMPARE(items.Count(), cases.size());
    // Counts down, so that removing an entry does not shift those still to be visited.
    for (int i = items.Count() - 1; i >= 0; --i) {
        // Copied first, because the entry may be gone from the list after the call.
        const QString dir = items.Item(i).BackDir;
        QString error;
        const bool deleted = items.DeleteItem(i, &error);
        // An entry whose folder is missing is also removed successfully, as there is nothing to
        // delete on disk.
        if (dir == inside || !QFileInfo::exists(dir)) {
            QVERIFY2(deleted, qPrintable(dir));
        } else {
            QVERIFY2(!deleted, qPrintable(dir));
            QCOMPARE(error, QStringLiteral("failed to delete directory: %1 .").arg(dir));
        }
    }
    QVERIFY(QFile::exists(home.path(QStringLiteral("precious/keep.txt"))));
    QVERIFY(QFileInfo::exists(backDir) && QFileInfo::exists(sibling));
    QVERIFY(!QFileInfo::exists(inside));
    TvlBackupItems reloaded(backDir);
    reloaded.Load();
    // Six entries less "inside" and "gone"; the four refused ones stay in the history.
    QCOMPARE(reloaded.Count(), 4);
    // Entries whose folder is missing go without touching any folder.
    QVERIFY(QDir(home.path(QStringLiteral("precious"))).removeRecursively());
    reloaded.DeleteInvalid();
    // Removing "precious" invalidates two entries, the direct path and the one through "..", which
    // leaves the backup directory and its sibling.
    QCOMPARE(reloaded.Count(), 2);
}

QTEST_MAIN(tst_BackupRestore)
#include "tst_backuprestore.moc"
