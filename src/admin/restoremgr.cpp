#include "admin/restoremgr.h"

#include "app/acquisitionservices.h"
#include "db/recvmark.h"

#include "admin/backupmgr.h"
#include "admin/bulkcopy.h"
#include "admin/loginuser.h"
#include "admin/tablefile.h"
#include "app/acquisitionservices.h"
#include "app/vlappbase.h"
#include "app/vldatetimefunc.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/recvmark.h"
#include "db/resultsfile.h"
#include "db/vlsqlfunction.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "platform/vlexception.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>
#include <limits>

namespace wdorn {

namespace {

std::atomic<int> g_liveRestoreMgrs{0};
constexpr int kProgressBatch = 1000;

class EvlNoSrcFieldFound : public Exception {
public:
    using Exception::Exception;
};

int ask(MessageBoxes::Icon icon, const QString &text, int buttons, int def)
{
    MessageBoxes *boxes = MessageBoxes::instance();
    return boxes ? boxes->show(icon, QStringLiteral("提示"), text, buttons, def) : def;
}

QString tableFile(const QString &folder, const QString &table)
{
    return folders::findFileNoCase(folder, QStringLiteral("dbo.") + table);
}

void execOrRaise(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw EvlDbError(QStringLiteral("%1\r\n%2").arg(sql, q.lastError().text()));
}

QStringList currentTables()
{
    return db::ConnectionProvider::dialect().tables(db::ConnectionProvider::threadConnection());
}

bool isUserTable(const QString &t)
{
    return t.compare(QLatin1String("USER"), Qt::CaseInsensitive) == 0;
}

// Flushes a file (or a folder's entries) to the disk.
bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString sqliteQuoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// The tables whose rows the rebuild keeps ("USER") or carries over (the received-call mark and the
// billing box's handled call-file lines).
bool isCarriedTable(const QString &t)
{
    for (const char *name : {"USER", "HdRecvMark", "BoxCallHandled"})
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The restore's work copy of the database file: the original's schema, and the rows of the carried
// tables. The rebuild drops every other table, so their rows are not copied. Empty when done, else
// the error.
QString makeWorkCopy(const QString &original, const QString &copy)
{
    sqlite3 *db = nullptr;
    QString error;
    const auto run = [&](const QString &sql) {
        char *message = nullptr;
        if (error.isEmpty() && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK)
            error = QString::fromUtf8(message ? message : "?") + QStringLiteral(": ") + sql;
        sqlite3_free(message);
    };
    if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return error.isEmpty() ? QStringLiteral("?") : error;
    }
    sqlite3_busy_timeout(db, 5000);
    run(QStringLiteral("attach database '%1' as orig").arg(QString(original).replace(QLatin1Char('\''), QLatin1String("''"))));
    run(QStringLiteral("begin"));
    struct Entry {
        QString type, name, sql;
    };
    std::vector<Entry> entries;
    sqlite3_stmt *st = nullptr;
    if (error.isEmpty()
        && sqlite3_prepare_v2(db,
                              "select type, name, sql from orig.sqlite_master where sql is not null "
                              "and name not like 'sqlite\\_%' escape '\\' order by case type when 'table' then 0 "
                              "when 'index' then 1 when 'view' then 2 else 3 end, rowid",
                              -1, &st, nullptr) == SQLITE_OK) {
        const auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))); };
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            entries.push_back({text(0), text(1), text(2)});
        if (rc != SQLITE_DONE)
            error = QString::fromUtf8(sqlite3_errmsg(db));
    } else if (error.isEmpty()) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    for (const Entry &e : entries)
        run(e.sql);
    bool sequence = false;
    for (const Entry &e : entries) {
        if (e.type != QLatin1String("table") || !isCarriedTable(e.name))
            continue;
        run(QStringLiteral("insert into main.%1 select * from orig.%1").arg(sqliteQuoted(e.name)));
        sequence = sequence || e.sql.contains(QLatin1String("autoincrement"), Qt::CaseInsensitive);
    }
    if (sequence)
        run(QStringLiteral("insert into main.sqlite_sequence select * from orig.sqlite_sequence "
                           "where lower(name) in ('user', 'hdrecvmark', 'boxcallhandled')"));
    run(QStringLiteral("commit"));
    run(QStringLiteral("detach database orig"));
    if (!error.isEmpty())
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return error;
}

// Restores into a copy of the embedded database file and renames it over the original only after
// the run succeeded. Every other thread must have closed its connection (workers stopped).
class SqliteWorkCopy {
public:
    SqliteWorkCopy() : m_original(db::ConnectionProvider::sqliteFile())
    {
        db::ConnectionProvider::closeThreadConnections();
        if (db::ConnectionProvider::openConnectionCount() > 0)
            throw Exception(QStringLiteral("其他线程仍在使用数据库，请先停止数据接收和处理后再恢复数据。"));
        const QFileInfo fi(m_original);
        m_copy = fi.absolutePath() + QStringLiteral("/.%1.restore.tmp").arg(fi.fileName());
        removeCopy();
        const QString conn = QStringLiteral("wdorn-restore-copy");
        {
            db::ConnectionDescriptor d = db::ConnectionProvider::accountSetDescriptor();
            QSqlDatabase dbc = db::ConnectionProvider::openDedicated(d, conn);
            QSqlQuery q(dbc);
            q.exec(QStringLiteral("pragma wal_checkpoint(TRUNCATE)"));
            QString err = makeWorkCopy(m_original, m_copy);
            bool ok = err.isEmpty();
            if (!ok) {
                // Whatever the schema holds that a plain copy cannot make: the whole file.
                removeCopy();
                q.prepare(QStringLiteral("vacuum into ?"));
                q.addBindValue(m_copy);
                ok = q.exec();
                err = q.lastError().text();
            }
            q = QSqlQuery();
            dbc.close();
            if (!ok) {
                QSqlDatabase::removeDatabase(conn);
                throw EvlDbError(QStringLiteral("Failed to copy the database %1: %2").arg(m_original, err));
            }
        }
        QSqlDatabase::removeDatabase(conn);
        db::ConnectionProvider::setSqliteFile(m_copy);
        db::ConnectionProvider::reconnectAll();
        // A bulk load into a file nobody else uses: the journal stays in memory and nothing is
        // synced until the whole copy is written (commit() syncs it before it replaces the
        // original; a crash before that leaves the original as it was).
        QSqlQuery q(db::ConnectionProvider::threadConnection());
        q.exec(QStringLiteral("pragma journal_mode=MEMORY"));
        q.exec(QStringLiteral("pragma synchronous=OFF"));
        startWriteback();
    }
    ~SqliteWorkCopy()
    {
        if (!m_committed) {
            backToOriginal();
            stopWriteback();
            removeCopy();
        }
    }
    void commit()
    {
        backToOriginal();
        stopWriteback();
        // A write-ahead log of the original still present belongs to another process using it.
        const QFileInfo wal(m_original + QStringLiteral("-wal"));
        if (wal.exists() && wal.size() > 0)
            throw Exception(QStringLiteral("The database %1 is in use by another process; nothing was restored.").arg(m_original));
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(m_copy + QLatin1String(suffix));
        removeCopyResults();
        if (!syncFile(m_copy))
            throw Exception(QStringLiteral("Failed to write the database %1; nothing was restored.").arg(m_copy));
        if (std::rename(QFile::encodeName(m_copy).constData(), QFile::encodeName(m_original).constData()) != 0)
            throw Exception(QStringLiteral("Failed to replace the database %1; nothing was restored.").arg(m_original));
        m_committed = true;
        syncFile(QFileInfo(m_original).absolutePath());
        QFile::remove(m_original + QStringLiteral("-shm"));
        db::ConnectionProvider::reconnectAll();
    }

private:
    // The copy's pages go to the disk while the restore still works, so that the sync before the
    // rename has little left to write.
    void startWriteback()
    {
        m_writebackFd = ::open(QFile::encodeName(m_copy).constData(), O_RDONLY | O_CLOEXEC);
        if (m_writebackFd < 0)
            return;
        m_writeback = std::thread([this] {
            std::unique_lock<std::mutex> l(m_writebackLock);
            while (!m_writebackStop) {
                if (m_writebackChanged.wait_for(l, std::chrono::milliseconds(100)) == std::cv_status::timeout)
                    ::sync_file_range(m_writebackFd, 0, 0, SYNC_FILE_RANGE_WRITE);
            }
        });
    }
    // Only once no connection has the copy open: closing a descriptor drops the process's locks on
    // the file.
    void stopWriteback()
    {
        if (m_writeback.joinable()) {
            {
                const std::lock_guard<std::mutex> l(m_writebackLock);
                m_writebackStop = true;
            }
            m_writebackChanged.notify_all();
            m_writeback.join();
        }
        if (m_writebackFd >= 0)
            ::close(m_writebackFd);
        m_writebackFd = -1;
    }
    void backToOriginal()
    {
        db::ConnectionProvider::closeThreadConnections();
        db::ConnectionProvider::setSqliteFile(m_original);
        db::ConnectionProvider::reconnectAll();
    }
    void removeCopy()
    {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(m_copy + QLatin1String(suffix));
        removeCopyResults();
    }
    // The work copy's own results file goes with it: result tables are never restored.
    void removeCopyResults() { db::RemoveResultsFile(m_copy); }
    QString m_original;
    QString m_copy;
    bool m_committed = false;
    int m_writebackFd = -1;
    std::thread m_writeback;
    std::mutex m_writebackLock;
    std::condition_variable m_writebackChanged;
    bool m_writebackStop = false;
};

// The value bound for a destination column: NULLs and 64-bit integers are kept; date-times take the
// one stored form.
QVariant destinationValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    return db::canonicalBindValue(v);
}

// Inserts rows several to a statement, so that a large table does not cost a round trip per row.
class BatchInsert {
public:
    BatchInsert(const QSqlDatabase &db, const QString &quotedTable, const QStringList &columns)
        : m_db(db), m_columns(int(columns.size())),
          m_head(QStringLiteral("insert into %1 (%2) values ").arg(quotedTable, columns.join(QLatin1Char(','))))
    {
        // At most 100 rows and 30,000 bound values a statement (below either dialect's limit).
        m_batchRows = qBound(1, 30000 / qMax(1, m_columns), 100);
        m_values.reserve(m_batchRows * m_columns);
    }
    void value(const QVariant &v) { m_values.append(v); }
    void endRow()
    {
        if (++m_rows == m_batchRows)
            flush();
    }
    void flush()
    {
        if (m_rows == 0)
            return;
        if (m_rows == m_batchRows) {
            if (!m_full)
                m_full = prepare(m_rows);
            exec(*m_full);
        } else {
            const std::unique_ptr<QSqlQuery> tail = prepare(m_rows);
            exec(*tail);
        }
        m_values.clear();
        m_rows = 0;
    }

private:
    QString sql(int rows) const
    {
        QString row = QStringLiteral("(");
        for (int c = 0; c < m_columns; ++c)
            row += c ? QStringLiteral(",?") : QStringLiteral("?");
        row += u')';
        QStringList rowsText;
        for (int r = 0; r < rows; ++r)
            rowsText << row;
        return m_head + rowsText.join(QLatin1Char(','));
    }
    std::unique_ptr<QSqlQuery> prepare(int rows) const
    {
        auto q = std::make_unique<QSqlQuery>(m_db);
        if (!q->prepare(sql(rows)))
            throw EvlDbError(QStringLiteral("%1\r\n%2").arg(m_head, q->lastError().text()));
        return q;
    }
    void exec(QSqlQuery &q)
    {
        for (qsizetype i = 0; i < m_values.size(); ++i)
            q.bindValue(int(i), m_values.at(i));
        if (!q.exec())
            throw EvlDbError(QStringLiteral("%1\r\n%2").arg(m_head, q.lastError().text()));
    }

    QSqlDatabase m_db;
    int m_columns;
    QString m_head;
    int m_batchRows = 1;
    int m_rows = 0;
    QList<QVariant> m_values;
    std::unique_ptr<QSqlQuery> m_full;
};

} // namespace

int GetLiveRestoreMgrCount()
{
    return g_liveRestoreMgrs.load();
}

TvlRestoreMgr::TvlRestoreMgr() : m_fieldMap(std::make_unique<IniFile>(folders::programPath(QStringLiteral("FieldMap.ini"))))
{
    ++g_liveRestoreMgrs;
}

TvlRestoreMgr::~TvlRestoreMgr()
{
    --g_liveRestoreMgrs;
}

bool TvlRestoreMgr::IsRestoreSkippedTable(const QString &table)
{
    static const QStringList skipped = {
        QStringLiteral("User"), QStringLiteral("HdChaXun"), QStringLiteral("HdTongJi"),
        QStringLiteral("XiaoFeiMingXiMaster"), QStringLiteral("XiaoFeiMingXiDetail"),
        QStringLiteral("JieZhangRiBao"), QStringLiteral("RiBaoBiao")};
    return skipped.contains(table.trimmed(), Qt::CaseInsensitive)
        || table.contains(QLatin1String("dbo.sys"), Qt::CaseInsensitive);
}

int TvlRestoreMgr::CountRestorableTables(const QString &folder)
{
    int n = 0;
    for (const QString &t : currentTables()) {
        if (!t.contains(QLatin1String("dbo.sys"), Qt::CaseInsensitive) && !isUserTable(t) && !tableFile(folder, t).isEmpty())
            ++n;
    }
    return n;
}

bool TvlRestoreMgr::ConfirmRestoreAccount(const QString &folder, const QString &currentDatabase)
{
    const IniFile ini(QDir(folder).filePath(QStringLiteral("DBAccount.ini")));
    const QString section = QStringLiteral("CurDBAccount");
    const QString name = ini.readString(section, QStringLiteral("AccountName"), QStringLiteral("默认帐套"));
    const QString db = ini.readString(section, QStringLiteral("DataBaseName"), QStringLiteral("VelmoraRUSK"));
    const QStringList lines = {
        QStringLiteral("备份帐套信息："),
        QStringLiteral("    帐套名称：\"%1\"; ").arg(name),
        QStringLiteral("    数据库名：\"%1\"。").arg(db),
        QString(),
        QStringLiteral("当前帐套信息："),
        QStringLiteral("    帐套名称：\"%1\"; ").arg(CurrentDbAccount.AccountName),
        QStringLiteral("    数据库名：\"%1\"。").arg(currentDatabase),
        QString(),
        QStringLiteral("请确认要将备份帐套的数据恢复为当前使用的帐套数据吗？")};
    return ask(MessageBoxes::Question, lines.join(QStringLiteral("\r\n")), MessageBoxes::Ok | MessageBoxes::Cancel,
               MessageBoxes::Ok) != MessageBoxes::Cancel;
}

int TvlRestoreMgr::RestoreFromFolder(const QString &folder)
{
    if (GetRunningBackupCount() > 0) {
        ask(MessageBoxes::Warning, QStringLiteral("正在进行数据备份，请等待备份完成后再恢复数据。"), MessageBoxes::Ok,
            MessageBoxes::Ok);
        return 0;
    }
    if (CountRestorableTables(folder) == 0) {
        ask(MessageBoxes::Information,
            QStringLiteral("目录 \"%1\" 没有所需备份可供恢复，请选择含所需数据的备份目录.").arg(folder),
            MessageBoxes::Ok, MessageBoxes::Ok);
        return 0;
    }
    if (db::ConnectionProvider::isNetworkEdition()) {
        if (!ConfirmRestoreAccount(folder, CurrentDbAccount.DataBaseName))
            return 0;
        if (ask(MessageBoxes::Question,
                QStringLiteral("请确认其他操作员已退出帐套 \"%1\"，确认继续吗？").arg(CurrentDbAccount.AccountName),
                MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) != MessageBoxes::Yes)
            return 0;
    }
    if (ask(MessageBoxes::Question, QStringLiteral("恢复数据将覆盖当前帐套的所有数据，确认继续吗？"),
            MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) != MessageBoxes::Yes)
        return 0;
    QElapsedTimer clock;
    clock.start();
    try {
        openProgress();
        runRestore(folder);
        closeProgress();
    } catch (const std::exception &e) {
        closeProgress();
        ask(MessageBoxes::Warning, ExceptionMessage(e) + QStringLiteral("\r\n\r\n当前帐套的数据没有改变。"),
            MessageBoxes::Ok, MessageBoxes::Ok);
        return 0;
    }
    ask(MessageBoxes::Information,
        QStringLiteral("数据恢复和升级完毕，共耗时：%1 。").arg(SecondsToHms(clock.elapsed() / 1000)),
        MessageBoxes::Ok, MessageBoxes::Ok);
    return 1;
}

void TvlRestoreMgr::runRestore(const QString &folder)
{
    if (!dmConnect)
        throw EvlDbError(QStringLiteral("TdmConnect instance does not exist."));
    std::unique_ptr<SqliteWorkCopy> copy;
    if (db::ConnectionProvider::dialect().kind() == db::DialectKind::Sqlite)
        copy = std::make_unique<SqliteWorkCopy>();
    const QString database = CurrentDbAccount.DataBaseName;
    {
        SqlTransaction trans(*SqlFunc);
        dmConnect->RebuildAllTables(database);
        RestoreAllTables(folder);
        if (ResetAdmin)
            ResetBuiltInAdministrator();
        trans.commit();
    }
    if (copy)
        copy->commit();
}

void TvlRestoreMgr::RestoreAllTables(const QString &folder)
{
    QSqlDatabase db = db::ConnectionProvider::threadConnection();
    // One transaction for the whole copy (the caller's, when it holds one): a savepoint per table
    // lets a failed table be emptied again and the rest go on.
    SqlTransaction trans(*SqlFunc);
    // The billing box's memory of handled call-file lines (BoxCallHandled): a backup's file with rows
    // replaces it, and the lines the restored calls lack are delivered again. A backup without the
    // file (made before the memory was a table) or with an empty one (also what a backup made before
    // the first box start moved the earlier settings value into the table looks like) keeps the
    // memory the rebuild carried over: no call the restored data holds is delivered again.
    for (const QString &raw : currentTables()) {
        const QString table = raw.trimmed();
        if (IsRestoreSkippedTable(table) || isUserTable(table))
            continue;
        QString file = tableFile(folder, table);
        if (file.isEmpty()) {
            const QString org = m_fieldMap->readString(table, QStringLiteral("OrgTblName")).trimmed();
            if (!org.isEmpty())
                file = tableFile(folder, org);
        }
        if (file.isEmpty())
            continue;
        execOrRaise(db, QStringLiteral("savepoint wdorn_restore_table"));
        try {
            RestoreTable(file, table);
            execOrRaise(db, QStringLiteral("release savepoint wdorn_restore_table"));
        } catch (const std::exception &e) {
            execOrRaise(db, QStringLiteral("rollback to savepoint wdorn_restore_table"));
            execOrRaise(db, QStringLiteral("release savepoint wdorn_restore_table"));
            const bool shown = m_progressOpen;
            closeProgress();
            const QString mail = vlApp ? vlApp->GetSupportMail() : QString();
            const QString text = QStringLiteral(" Table Name:%1\r\n\r\n%2,\r\n\r\n").arg(table, ExceptionMessage(e))
                + QStringLiteral("    您可以将备份数据压缩后发Email给我们，")
                + QStringLiteral("或请经销商和代理发Email给我们，如果数据还可以被恢复，")
                + QStringLiteral("我们会将恢复好的数据Email给您。\r\n\r\n")
                + QStringLiteral("   我们的Email地址是：%1\r\n\r\n").arg(mail)
                + QStringLiteral("是否继续恢复剩余的备份表数据？");
            if (ask(MessageBoxes::Question, text, MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) != MessageBoxes::Yes)
                throw Exception(text);
            if (shown)
                openProgress();
        }
    }
    // The calls in the received-call journal count as handled for the restored data: they are in
    // it, or the operator chose a state before them. None is stored again at the next start.
    if (const qint64 end = acquisitionServices().ReceivedJournalEnd(); end >= 0)
        WriteStoredMark(*SqlFunc, end);
    trans.commit();
}

void TvlRestoreMgr::openProgress()
{
    if (Progress && !m_progressOpen) {
        Progress->Open();
        m_progressOpen = true;
    }
}

void TvlRestoreMgr::closeProgress()
{
    if (Progress && m_progressOpen) {
        m_progressOpen = false;
        Progress->Close();
    }
}

void TvlRestoreMgr::RestoreTable(const QString &file, const QString &table)
{
    TableFileReader src(file);
    if (src.rowCount() == 0)
        return;
    QSqlDatabase db = db::ConnectionProvider::threadConnection();
    const db::SqlDialect &dialect = db::ConnectionProvider::dialect();
    const QStringList dstFields = dialect.fieldNames(db, table);
    const QStringList autoInc = dialect.autoIncrementFields(db, table);
    QStringList columns;
    QList<int> sources;
    bool identityInsert = false;
    for (const QString &f : dstFields) {
        if (autoInc.contains(f, Qt::CaseInsensitive)) {
            if (f.compare(QLatin1String("djlsh"), Qt::CaseInsensitive) != 0
                && f.compare(QLatin1String("Tuandui_Id"), Qt::CaseInsensitive) != 0)
                continue;
            identityInsert = true;
        }
        int s = src.indexOf(f);
        if (s < 0) {
            const QString mapped = m_fieldMap->readString(table, f).trimmed();
            if (!mapped.isEmpty())
                s = src.indexOf(mapped);
        }
        if (s < 0)
            continue;
        columns << db.driver()->escapeIdentifier(f, QSqlDriver::FieldName);
        sources << s;
    }
    if (columns.isEmpty())
        throw EvlNoSrcFieldFound(QStringLiteral("可能是备份数据的版本和当前版本相差太大的原因，")
                                 + QStringLiteral("没有找到备份数据中对应的字段。"));
    const bool network = db::ConnectionProvider::isNetworkEdition();
    const QString quotedTable = db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
    if (network && !dialect.enableTriggerSql(quotedTable, QStringLiteral("user"), false).isEmpty())
        execOrRaise(db, dialect.enableTriggerSql(quotedTable, QStringLiteral("user"), false));
    // The backup's rows replace the first rows the table scripts wrote.
    execOrRaise(db, QStringLiteral("delete from ") + quotedTable);
    const QString progress = QStringLiteral("正在创建并效验：%1 ,请稍候...").arg(table);
    if (OnProgress)
        OnProgress(progress);
    if (Progress && m_progressOpen)
        Progress->Range(int(qMin<quint64>(src.rowCount(), quint64(std::numeric_limits<int>::max()))));
    try {
        int pending = 0;
        // The window follows in batches: a step per row would cost more than the copy.
        const auto step = [&] {
            if (++pending == kProgressBatch && Progress && m_progressOpen) {
                Progress->Step(progress, pending);
                pending = 0;
            }
        };
        // Indexes are made once after the rows, not updated row by row.
        DeferredIndexes indexes(db, table);
        if (const std::unique_ptr<TableBulkCopy> bulk = TableBulkCopy::open(db, quotedTable, columns)) {
            // The file is decoded on a thread of its own while the database takes the rows.
            TableFilePrefetch rows(src);
            while (const QList<TableFileValue> *row = rows.next()) {
                bulk->row(*row, sources);
                step();
            }
            bulk->finish();
        } else {
            BatchInsert ins(db, quotedTable, columns);
            QList<QVariant> row;
            while (src.next(row)) {
                for (const int source : std::as_const(sources))
                    ins.value(destinationValue(row.at(source)));
                ins.endRow();
                step();
            }
            ins.flush();
        }
        indexes.restore();
        if (pending && Progress && m_progressOpen)
            Progress->Step(progress, pending);
    } catch (const std::exception &e) {
        throw Exception(QStringLiteral("如果是恢复字段值时出错，有可能是备份数据的版本和当前版本相差太大的原因。\r\n\r\n")
                        + ExceptionMessage(e));
    }
    if (network && !dialect.enableTriggerSql(quotedTable, QStringLiteral("user"), true).isEmpty())
        execOrRaise(db, dialect.enableTriggerSql(quotedTable, QStringLiteral("user"), true));
    if (identityInsert)
        dialect.resetIdentity(db, table);
}

} // namespace wdorn
