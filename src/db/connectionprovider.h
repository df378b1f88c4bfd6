#pragma once
// Per-thread connections. The current account set is shared state; each thread opens its own
// connection to it on first use and reopens it before its next statement after a switch (a
// generation counter). A thread's connections are removed when the thread ends.
#include "db/sqldialect.h"
#include <QSqlDatabase>
#include <QString>

namespace wdorn {
class TvlSqlFunc;
}

namespace wdorn::db {

// Where a connection goes. toLogText() masks the password; the password is never logged.
struct ConnectionDescriptor {
    QString driver;      // QSQLITE or QPSQL
    QString database;    // SQLite file or PostgreSQL database
    QString host;        // host name or Unix-socket folder
    int port = -1;
    QString user;
    QString password;
    QString options;
    QString toLogText() const;
};

class ConnectionProvider {
public:
    // Run option 8 (network edition) and 13 (network edition on the maintenance database).
    static void setRunOptions(bool option8, bool option13);
    static bool hasOption8();
    static bool hasOption13();
    static bool isNetworkEdition();  // 8 or 13
    static const SqlDialect &dialect();

    // The embedded edition's file; default <program folder>/rusk.db.
    static void setSqliteFile(const QString &path);
    static QString sqliteFile();
    // The PostgreSQL maintenance database (the original's "master"); default "postgres".
    static void setMaintenanceDatabase(const QString &name);
    static QString maintenanceDatabase();

    // The database of the current account set (PostgreSQL). Setting it reconnects every thread.
    static QString currentDatabase();
    static void setCurrentDatabase(const QString &name);
    // Every thread reopens its connections before its next statement.
    static void reconnectAll();
    static quint64 generation();

    static ConnectionDescriptor accountSetDescriptor();
    static ConnectionDescriptor maintenanceDescriptor();

    // The calling thread's connections, opened on demand; a failure raises EvlDbError.
    static QSqlDatabase threadConnection();
    static QSqlDatabase threadMaintenanceConnection();
    static TvlSqlFunc &threadSqlFunc();
    static TvlSqlFunc &threadMasterSqlFunc();
    // Closes and removes the calling thread's connections (they reopen on next use).
    static void closeThreadConnections();
    // Connections open now, over all threads.
    static int openConnectionCount();

    // The connection module is alive (SqlFunc tests true).
    static void setActive(bool active);
    static bool isActive();

    // A one-off connection (not per thread) to the descriptor; the caller removes it by name.
    static QSqlDatabase openDedicated(const ConnectionDescriptor &d, const QString &connectionName);
};

} // namespace wdorn::db
