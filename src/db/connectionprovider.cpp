/*
 * Hands each thread its own connection to the current account set and, in the network edition, a
 * second one to the maintenance database. The settings live in one locked SharedState; changing
 * one raises a generation number, and a ThreadSlot that is next asked for its connection closes
 * and reopens it when its own number differs. openDedicated does the opening for the slots and for
 * one-off connections alike. A Qt connection belongs to the thread that opened it, so a switch
 * closes nothing in other threads by itself.
 */
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/resultsfile.h"
#include "db/vlsqlfunction.h"
#include "platform/folders.h"
#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadStorage>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace wdorn::db {

namespace {

// lock guards the fields below it. QMutex is not recursive, so a function here lets go of the lock
// before it calls another one that takes it.
struct SharedState {
    QMutex lock;
    bool option8 = false;
    bool option13 = false;
    QString sqliteFile;
    QString maintenanceDb = QStringLiteral("postgres");
    QString currentDb = QStringLiteral("VelmoraRUSK");
};

SharedState &shared()
{
    static SharedState s;
    return s;
}

std::atomic<quint64> g_generation{1};
std::atomic<int> g_openCount{0};
std::atomic<quint64> g_nameCounter{0};
std::atomic<bool> g_active{false};

void removeConnection(const QString &name)
{
    if (name.isEmpty() || !QSqlDatabase::contains(name))
        return;
    {
        // The inner block ends the life of this QSqlDatabase copy. Qt requires that no copy is
        // left when removeDatabase runs, otherwise it warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// One of a thread's connections: to the account set, or to the maintenance database.
class ThreadSlot {
public:
    explicit ThreadSlot(bool maintenance) : m_maintenance(maintenance) {}
    ~ThreadSlot() { close(); }

    QSqlDatabase database()
    {
        // The generation is read before the connection is opened. If a switch raises it from 7 to
        // 8 during the opening, the slot stores 7 and the next call sees the difference and
        // reopens.
        const quint64 gen = g_generation.load();
        if (!m_name.isEmpty() && m_generation == gen) {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            // A results file made again since this connection attached it is attached before the
            // next statement (a transaction in progress first ends on the file it began on).
            if (db.isOpen() && (!m_results || m_resultsGeneration == ResultsFileGeneration(m_file) || SqliteInTransaction(db)))
                return db;
        }
        close();
        const ConnectionDescriptor d = m_maintenance ? ConnectionProvider::maintenanceDescriptor()
                                                     : ConnectionProvider::accountSetDescriptor();
        const QString name = QStringLiteral("wdorn-%1-%2").arg(m_maintenance ? QStringLiteral("master") : QStringLiteral("db"))
                                 .arg(++g_nameCounter);
        QSqlDatabase db = ConnectionProvider::openDedicated(d, name);
        m_results = !m_maintenance && d.driver == QLatin1String("QSQLITE");
        m_file = d.database;
        if (!m_maintenance) {
            try {
                m_resultsGeneration = ConnectionProvider::dialect().attachResults(db);
            } catch (...) {
                // The local copy has to go before removeConnection. m_name is not set yet, so
                // close() would not find this connection and it must be removed here.
                db = QSqlDatabase();
                removeConnection(name);
                throw;
            }
        }
        m_name = name;
        m_generation = gen;
        ++g_openCount;
        return db;
    }

    // Clears the statement cache while the connection still exists, then removes the connection.
    // m_func itself stays, so a reference handed out by func() remains valid across a reconnect.
    void close()
    {
        if (m_name.isEmpty())
            return;
        if (m_func)
            m_func->ClearStatementCache();
        removeConnection(m_name);
        m_name.clear();
        --g_openCount;
    }

    TvlSqlFunc &func()
    {
        // The function object is given a way to fetch the connection, not the connection itself.
        // Each fetch goes through database() and so notices a switch.
        if (!m_func)
            m_func = std::make_unique<TvlSqlFunc>([this] { return database(); });
        return *m_func;
    }

private:
    bool m_maintenance;
    QString m_name;
    quint64 m_generation = 0;
    bool m_results = false;          // a SQLite connection with its results file attached
    QString m_file;
    quint64 m_resultsGeneration = 0;
    std::unique_ptr<TvlSqlFunc> m_func;
};

struct ThreadConnections {
    ThreadSlot account{false};
    ThreadSlot master{true};
};

// The main thread's connections live until the program ends (or the module closes them). Every
// other thread keeps its own in QThreadStorage, which removes them when the thread finishes, before
// QThread::wait() returns, so that a stopped worker holds no connection any more.
ThreadConnections &threadConnections()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        // Without an application object each thread comes through here as well, and thread_local
        // still gives it connections of its own.
        thread_local ThreadConnections mainConnections;
        return mainConnections;
    }
    static QThreadStorage<ThreadConnections *> storage;
    if (!storage.hasLocalData())
        storage.setLocalData(new ThreadConnections);
    return *storage.localData();
}

} // namespace

QString ConnectionDescriptor::toLogText() const
{
    QStringList parts;
    parts << QStringLiteral("driver=") + driver << QStringLiteral("database=") + database;
    if (!host.isEmpty())
        parts << QStringLiteral("host=") + host;
    if (port > 0)
        parts << QStringLiteral("port=%1").arg(port);
    if (!user.isEmpty())
        parts << QStringLiteral("user=") + user;
    if (!password.isEmpty())
        parts << QStringLiteral("password=****");
    if (!options.isEmpty())
        parts << QStringLiteral("options=") + options;
    return parts.join(QLatin1Char(';'));
}

void ConnectionProvider::setRunOptions(bool option8, bool option13)
{
    {
        QMutexLocker l(&shared().lock);
        shared().option8 = option8;
        shared().option13 = option13;
    }
    reconnectAll();
}

bool ConnectionProvider::hasOption8()
{
    QMutexLocker l(&shared().lock);
    return shared().option8;
}

bool ConnectionProvider::hasOption13()
{
    QMutexLocker l(&shared().lock);
    return shared().option13;
}

bool ConnectionProvider::isNetworkEdition()
{
    QMutexLocker l(&shared().lock);
    return shared().option8 || shared().option13;
}

// The dialect follows the run options at the moment of the call, so it should be fetched again
// after setRunOptions and not kept.
const SqlDialect &ConnectionProvider::dialect()
{
    return isNetworkEdition() ? postgresDialect() : sqliteDialect();
}

void ConnectionProvider::setSqliteFile(const QString &path)
{
    {
        QMutexLocker l(&shared().lock);
        shared().sqliteFile = path;
    }
    reconnectAll();
}

QString ConnectionProvider::sqliteFile()
{
    {
        QMutexLocker l(&shared().lock);
        if (!shared().sqliteFile.isEmpty())
            return shared().sqliteFile;
    }
    return folders::programPath(QStringLiteral("rusk.db"));
}

void ConnectionProvider::setMaintenanceDatabase(const QString &name)
{
    {
        QMutexLocker l(&shared().lock);
        shared().maintenanceDb = name;
    }
    reconnectAll();
}

QString ConnectionProvider::maintenanceDatabase()
{
    QMutexLocker l(&shared().lock);
    return shared().maintenanceDb;
}

QString ConnectionProvider::currentDatabase()
{
    QMutexLocker l(&shared().lock);
    return shared().currentDb;
}

// Choosing the database that is already current returns before reconnectAll, so open connections
// and their cached statements survive.
void ConnectionProvider::setCurrentDatabase(const QString &name)
{
    {
        QMutexLocker l(&shared().lock);
        if (shared().currentDb == name)
            return;
        shared().currentDb = name;
    }
    reconnectAll();
}

// Only marks the connections as outdated. Each slot closes and reopens its own on its thread's
// next request; until then the old connection stays open and is still counted in g_openCount.
void ConnectionProvider::reconnectAll()
{
    ++g_generation;
}

quint64 ConnectionProvider::generation()
{
    return g_generation.load();
}

ConnectionDescriptor ConnectionProvider::accountSetDescriptor()
{
    return CreateConnMgr(currentDatabase())->GetDescriptor();
}

ConnectionDescriptor ConnectionProvider::maintenanceDescriptor()
{
    // The embedded edition has one file and no separate maintenance database, so both descriptors
    // lead to the same place.
    if (!isNetworkEdition())
        return accountSetDescriptor();
    return TMsSqlServerConnMgr(maintenanceDatabase()).GetDescriptor();
}

namespace {

// A failed connection as the operator reads it: which server or file, what went wrong and what to
// do first, then the driver's own text (never the connection's settings).
QString connectFailureText(const ConnectionDescriptor &d, const QString &driverText)
{
    if (d.driver != QLatin1String("QPSQL"))
        return QStringLiteral("数据库文件 %1 不能打开：请确认该文件和它所在的文件夹存在，并对运行本程序的用户可读写。\r\n%2")
            .arg(QDir::toNativeSeparators(d.database), driverText);
    // The tests run from top to bottom and the first match wins. A missing role also reads "does
    // not exist", so the message about a missing database asks for the word "database" too.
    const auto has = [&driverText](const char *text) { return driverText.contains(QLatin1String(text), Qt::CaseInsensitive); };
    QString reason;
    if (has("refused"))
        reason = QStringLiteral("服务器拒绝连接（服务器没有运行，或地址、端口不对）");
    else if (has("password authentication failed") || has("no password supplied"))
        reason = QStringLiteral("登录名或口令不对");
    else if (has("does not exist") && has("database"))
        reason = QStringLiteral("服务器上没有数据库 %1").arg(d.database);
    else if (has("translate host name") || has("Name or service not known"))
        reason = QStringLiteral("找不到该服务器主机");
    else if (has("timeout") || has("timed out"))
        reason = QStringLiteral("连接超时");
    else
        reason = QStringLiteral("连接失败");
    QString server = d.host.isEmpty() ? QStringLiteral("localhost") : d.host;
    if (d.port > 0)
        server += QStringLiteral(":%1").arg(d.port);
    return QStringLiteral("无法连接 PostgreSQL 数据库服务器 %1：%2。请确认服务器已经启动、地址和端口正确，"
                          "或在“数据库连接设置”中改正。\r\n%3")
        .arg(server, reason, driverText.trimmed());
}

} // namespace

// Opens a connection under the given name. On each failure raised here the name is removed again
// before the exception leaves, so the caller has to remove it only after a success.
QSqlDatabase ConnectionProvider::openDedicated(const ConnectionDescriptor &d, const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(d.driver, connectionName);
    db.setDatabaseName(d.database);
    if (!d.host.isEmpty())
        db.setHostName(d.host);
    if (d.port > 0)
        db.setPort(d.port);
    if (!d.user.isEmpty())
        db.setUserName(d.user);
    if (!d.password.isEmpty())
        db.setPassword(d.password);
    if (!d.options.isEmpty())
        db.setConnectOptions(d.options);
    // Money and numeric columns read as double in both dialects (SQLite REAL, PostgreSQL numeric).
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (d.driver == QLatin1String("QSQLITE")) {
        // SQLite maps the shared-memory file: written through a mapping it cannot write, the program
        // would end with SIGBUS. Refused here, with the reason. The files are only looked at, never
        // opened: closing a descriptor of a file drops every lock the process holds on it, and
        // without them another process reading the database truncates the mapped file under the
        // program's open connections.
        for (const char *suffix : {"-shm", "-wal"}) {
            const QString side = d.database + QLatin1String(suffix);
            const QByteArray path = QFile::encodeName(side);
            // A side file that does not exist is no obstacle, as SQLite creates it when needed.
            // One that exists must be a regular file which the effective user can read and write.
            struct stat st {};
            if (::stat(path.constData(), &st) != 0)
                continue;
            int error = 0;
            if (!S_ISREG(st.st_mode))
                error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            else if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0)
                error = errno;
            if (error == 0)
                continue;
            const QString why = QString::fromLocal8Bit(std::strerror(error));
            // The handle is emptied first because removeDatabase must not find a copy in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw EvlDbError(QStringLiteral("数据库文件 %1 不能写入（%2），为免数据损坏，程序不能打开数据库。"
                                            "请恢复该文件的写权限（或在所有使用该数据库的程序退出后删除它）。")
                                 .arg(side, why));
        }
    }
    if (!db.open()) {
        const QString err = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw EvlDbError(connectFailureText(d, err));
    }
    try {
        // Session settings belong to the opening: when they fail the connection is closed and
        // removed, so a half-prepared one is not handed out.
        dialectFor(d.driver == QLatin1String("QPSQL") ? DialectKind::Postgres : DialectKind::Sqlite).prepareConnection(db);
    } catch (...) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw;
    }
    return db;
}

QSqlDatabase ConnectionProvider::threadConnection()
{
    return threadConnections().account.database();
}

QSqlDatabase ConnectionProvider::threadMaintenanceConnection()
{
    // In the embedded edition this is the account set's own connection, so a thread does not hold
    // a second one to the same file that could lock against the first.
    if (!isNetworkEdition())
        return threadConnection();
    return threadConnections().master.database();
}

TvlSqlFunc &ConnectionProvider::threadSqlFunc()
{
    return threadConnections().account.func();
}

TvlSqlFunc &ConnectionProvider::threadMasterSqlFunc()
{
    if (!isNetworkEdition())
        return threadSqlFunc();
    return threadConnections().master.func();
}

void ConnectionProvider::closeThreadConnections()
{
    threadConnections().account.close();
    threadConnections().master.close();
}

int ConnectionProvider::openConnectionCount()
{
    return g_openCount.load();
}

void ConnectionProvider::setActive(bool active)
{
    g_active = active;
}

bool ConnectionProvider::isActive()
{
    return g_active.load();
}

} // namespace wdorn::db
