#pragma once
// Test databases for both dialects. A test body runs on SQLite and on PostgreSQL through a _data
// table with a "dialect" column:
//
//     void tst::foo_data() { wdorn::test::addDialectRows(); }
//     void tst::foo() {
//         QFETCH(QString, dialect);
//         WDORN_OPEN_TEST_DB(db, dialect);   // QSKIPs the PostgreSQL row when WDORN_TEST_PG is unset
//         SqlFunc->ExecSql(...);
//     }
//
// TestDatabase gives a fresh, empty database and makes it the current one of the connection layer:
// SQLite: a new rusk.db in a temporary program folder; PostgreSQL: CREATE DATABASE with a unique
// name on the server of WDORN_TEST_PG (a libpq connection string), dropped at the end. It writes the
// connection settings (HKLM DSN key, owner-only credentials file, DBAccount.ini) and creates the
// connection module dmConnect, as the program does at start.
#include "common/testenv.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace wdorn {
class TdmConnect;
}

namespace wdorn::test {

// "sqlite", "postgresql"
QStringList testDialects();
// Adds the column "dialect" (QString) and one row per dialect.
void addDialectRows();
// WDORN_TEST_PG, empty when unset.
QString testPgConnInfo();
bool postgresAvailable();

class TestDatabase {
public:
    enum Home { OwnHome, CurrentHome };
    struct Options {
        Home home = OwnHome;
        bool createModule = true;             // create dmConnect
        bool scratchMaintenance = false;      // PostgreSQL: a fresh maintenance database too (VlDBAccount)
        QString scriptRoot;                   // a folder of Base64 scripts in place of the compiled-in ones
    };

    explicit TestDatabase(const QString &dialect);
    TestDatabase(const QString &dialect, const Options &options);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool isOpen() const { return m_open; }
    QString skipReason() const { return m_skipReason; }
    QString errorText() const { return m_error; }
    bool isPostgres() const { return m_postgres; }
    QString dialect() const { return m_postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite"); }
    // The PostgreSQL database name, or the SQLite file.
    QString databaseName() const { return m_dbName; }
    QString maintenanceDatabase() const;
    TestHome *home() const { return m_home.get(); }

    // PostgreSQL: one more empty database on the server, dropped at the end; its name.
    QString createScratchDatabase();
    // Registers a database name that the test creates itself, so that it is dropped at the end.
    void dropAtEnd(const QString &database);

private:
    void openSqlite();
    void openPostgres();
    QString newDatabaseName() const;
    bool adminExec(const QString &sql, QString *error = nullptr);

    bool m_open = false;
    bool m_postgres = false;
    Options m_options;
    QString m_skipReason;
    QString m_error;
    QString m_dbName;
    QString m_maintenance;
    QStringList m_dropAtEnd;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QTemporaryDir> m_sqliteDir;
    std::unique_ptr<TdmConnect> m_module;
    QMap<QString, QString> m_pg;  // parsed WDORN_TEST_PG
};

// Writes sql as a Base64 script <root>/<dialect>/<folder>/<name> (the compiled-in format); returns
// the path. Lets tests run the script runner on scripts of their own.
QString writeTestScript(const QString &root, const QString &dialect, const QString &folder, const QString &name,
                        const QString &sql);

// Another SQLite database (one empty table "kept") moved over path by a rename, as a person or a
// program replaces a file: the -wal and -shm beside path stay. False when that could not be done.
bool moveDatabaseOver(const QString &path);

} // namespace wdorn::test

// Opens a fresh test database of the dialect, or skips (PostgreSQL without a server) or fails.
#define WDORN_OPEN_TEST_DB(var, dialect, ...)                                             \
    wdorn::test::TestDatabase var(dialect __VA_OPT__(, ) __VA_ARGS__);                     \
    do {                                                                                   \
        if (!var.skipReason().isEmpty())                                                   \
            QSKIP(qPrintable(var.skipReason()));                                           \
        if (!var.isOpen())                                                                 \
            QFAIL(qPrintable(QStringLiteral("test database: ") + var.errorText()));       \
    } while (false)
