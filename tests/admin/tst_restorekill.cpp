// A restore killed with SIGKILL in the middle of copying rows: the test runs the restore in a child
// process (this executable again), kills it once rows of a large table are being copied, and finds
// every table exactly as before; a restore afterwards still runs to its end.
#include "admin/backupmgr.h"
#include "admin/restoremgr.h"
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"

#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>
#include <cstdio>

using namespace wdorn;

namespace {

const char *const kChildVariable = "WDORN_RESTORE_CHILD";  // the backup folder to restore
const char *const kNetworkVariable = "WDORN_RESTORE_CHILD_NETWORK";
constexpr int kRows = 3000;

// Yes and OK to every question.
class AgreeingBoxes final : public MessageBoxes {
public:
    int show(Icon, const QString &, const QString &text, int buttons, int) override
    {
        std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
        return buttons & Yes ? Yes : Ok;
    }
};

// Says where the copy is, then holds the restore there until the process is killed.
class HoldingSink final : public TvlProgressSink {
public:
    void Open() override {}
    void Range(int) override {}
    void Step(const QString &text, int) override
    {
        std::printf("copying %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }
    void Close() override {}
};

int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    struct Edition : DbServices {
        bool network = false;
        bool HasRunOpt(int option) const override { return network && option == 8; }
    } edition;
    edition.network = qEnvironmentVariableIsSet(kNetworkVariable);
    installDbServices(&edition);
    AgreeingBoxes boxes;
    MessageBoxes::install(&boxes);
    TdmConnect module;
    HoldingSink sink;
    TvlRestoreMgr mgr;
    mgr.Progress = &sink;
    return mgr.RestoreFromFolder(qEnvironmentVariable(kChildVariable)) == 1 ? 0 : 2;
}

// Every row of every table as sorted text; a restore numbers auto-increment keys anew, so these
// are left out when asked.
QStringList allRows(bool autoIncrementKeys = true)
{
    QStringList out;
    const db::SqlDialect &d = db::ConnectionProvider::dialect();
    QSqlDatabase conn = db::ConnectionProvider::threadConnection();
    for (const QString &t : d.tables(conn)) {
        const QStringList autoInc = autoIncrementKeys ? QStringList() : d.autoIncrementFields(conn, t);
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select * from %1").arg(t));
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                if (!autoInc.contains(q.record().fieldName(i), Qt::CaseInsensitive))
                    values << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << t + u':' + values.join(u'|');
        }
        rows.sort();
        out << t + QStringLiteral(" rows ") + QString::number(rows.size()) << rows;
    }
    return out;
}

void addCalls(bool pg, int from, int count)
{
    const QString select = QStringLiteral("'8' || i, '张三', '0108888' || i, '2024-02-29 23:59:58', 1.2345");
    SqlFunc->ExecSql(pg ? QStringLiteral("insert into pthd (PhoneNum, UserName, callNum, startDateTime, callMoney) select %1 "
                                         "from generate_series(%2, %3) i")
                              .arg(select)
                              .arg(from)
                              .arg(from + count - 1)
                        : QStringLiteral("with recursive s(i) as (select %2 union all select i + 1 from s where i < %3) "
                                         "insert into pthd (PhoneNum, UserName, callNum, startDateTime, callMoney) "
                                         "select %1 from s")
                              .arg(select)
                              .arg(from)
                              .arg(from + count - 1));
}

} // namespace

class tst_RestoreKill : public QObject {
    Q_OBJECT
private slots:
    void killedRestoreLeavesDatabase_data() { test::addDialectRows(); }
    void killedRestoreLeavesDatabase()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_TEST_DB(db, dialect);
        const bool pg = db.isPostgres();
        dmConnect->CreateMissingTables(db.databaseName());
        addCalls(pg, 0, kRows);
        SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName) values ('8001', '备份前')"));
        const QString folder = RunBackup(db.home()->root() + QStringLiteral("/backups"));
        QVERIFY(!folder.isEmpty());
        const QStringList backedUp = allRows(false);

        // Work done after the backup: what the killed restore must leave alone.
        SqlFunc->ExecSql(QStringLiteral("delete from pthd where callNum like '01088881%'"));
        addCalls(pg, kRows, 10);
        SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set UserName = '备份后'"));
        const QStringList before = allRows();
        QVERIFY(allRows(false) != backedUp);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), folder);
        if (pg)
            env.insert(QString::fromLatin1(kNetworkVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(30000));
        QByteArray out;
        QDeadlineTimer deadline(120000);
        while (!out.contains("copying") && !deadline.hasExpired() && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.contains("copying"), out.constData());
        child.kill();  // SIGKILL: no clean-up of any kind
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // A new connection sees the tables exactly as before the restore began.
        db::ConnectionProvider::reconnectAll();
        QCOMPARE(allRows(), before);

        // The next restore runs to its end in spite of what the killed one left behind.
        test::RecordingMessageBoxes boxes;
        for (int i = 0; i < 3; ++i)
            boxes.queueAnswer(pg && i == 0 ? MessageBoxes::Ok : MessageBoxes::Yes);
        TvlRestoreMgr mgr;
        QCOMPARE(mgr.RestoreFromFolder(folder), 1);
        QCOMPARE(allRows(false), backedUp);
        if (!pg) {
            const QDir dir = QFileInfo(db::ConnectionProvider::sqliteFile()).dir();
            QCOMPARE(dir.entryList({QStringLiteral("*.restore.tmp*")}, QDir::Files | QDir::Hidden), QStringList());
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    tst_RestoreKill t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_restorekill.moc"
