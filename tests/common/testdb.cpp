/*
 * Sets up and tears down the database behind one test, on SQLite or PostgreSQL. The constructor
 * settles the dialect, may stop early with a skip reason, prepares folders and scripts, and then
 * lets the dialect's opener point the process-wide connection layer at a new database before the
 * first connection is made. A standard exception on that path becomes error text instead of
 * leaving the constructor. The destructor closes connections, drops the PostgreSQL databases and
 * sets the shared state to fixed values rather than to what it was before, so two instances must
 * not overlap.
 */
#include "common/testdb.h"

#include "app/vlappbase.h"

#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/sqlscripts.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <cstdio>

namespace wdorn::test {

namespace {

// With the program's application object present (tests that start the program's composition), the
// connection module takes the edition from its run options: they must name the edition under test.
void setApplicationEdition(bool network)
{
    if (!vlApp)
        return;
    if (network)
        vlApp->AddRunOpt(8);
    else
        vlApp->RemoveRunOpt(8);
}

// One counter feeds both database names and admin connection names, so either series may have
// gaps.
std::atomic<int> g_counter{0};

// key=value pairs of a libpq connection string (values may be single-quoted).
QMap<QString, QString> parseConnInfo(const QString &text)
{
    // For example, host=/tmp password='a b' gives host as /tmp and password as a b. A repeated key
    // keeps its last value, and trailing text without an equals sign is dropped.
    QMap<QString, QString> out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            ++i;
            while (i < n && text.at(i) != QLatin1Char('\'')) {
                // Inside quotes a backslash makes the next character literal, so 'it\'s' yields
                // it's instead of ending at the inner quote.
                if (text.at(i) == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value += text.at(i++);
            }
            // Steps over the closing quote. If the quote was never closed, i ends one past n,
            // which still stops the outer loop.
            ++i;
        } else {
            while (i < n && !text.at(i).isSpace())
                value += text.at(i++);
        }
        out.insert(key, value);
    }
    return out;
}

} // namespace

QStringList testDialects()
{
    return {QStringLiteral("sqlite"), QStringLiteral("postgresql")};
}

void addDialectRows()
{
    QTest::addColumn<QString>("dialect");
    for (const QString &d : testDialects())
        QTest::newRow(qPrintable(d)) << d;
}

QString testPgConnInfo()
{
    return qEnvironmentVariable("WDORN_TEST_PG");
}

bool postgresAvailable()
{
    // A value of nothing but blanks counts as unset.
    return !testPgConnInfo().trimmed().isEmpty();
}

QString writeTestScript(const QString &root, const QString &dialect, const QString &folder, const QString &name,
                        const QString &sql)
{
    const QString dir = root + QLatin1Char('/') + dialect + QLatin1Char('/') + folder;
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(sql.toUtf8().toBase64(QByteArray::Base64Encoding) + "\n");
    return path;
}

TestDatabase::TestDatabase(const QString &dialect) : TestDatabase(dialect, Options()) {}

TestDatabase::TestDatabase(const QString &dialect, const Options &options) : m_options(options)
{
    // Both spellings match in any letter case; any other text selects SQLite.
    m_postgres = dialect.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0
        || dialect.compare(QLatin1String("postgres"), Qt::CaseInsensitive) == 0;
    // Leaves before any shared state is touched. WDORN_OPEN_TEST_DB looks at the skip reason
    // before isOpen(), so the row is skipped rather than failed.
    if (m_postgres && !postgresAvailable()) {
        m_skipReason = QStringLiteral("WDORN_TEST_PG is not set; PostgreSQL rows are skipped");
        return;
    }
    // This has to come before the openers, because they write settings and look up the database
    // file in the folders that TestHome redirects. With CurrentHome the caller's folders stay in
    // force and home() returns null.
    if (options.home == OwnHome)
        m_home = std::make_unique<TestHome>();
    QStandardPaths::setTestModeEnabled(true);
    // Connections this thread opened for an earlier database must not carry over to the new one.
    db::ConnectionProvider::closeThreadConnections();
    if (!options.scriptRoot.isEmpty())
        ScriptStore::setRoot(options.scriptRoot);
    try {
        if (m_postgres)
            openPostgres();
        else
            openSqlite();
        if (m_options.createModule) {
            m_module = std::make_unique<TdmConnect>();
        } else {
            // Without the module, the account and login settings that openPostgres() has just
            // saved are loaded here.
            if (m_postgres) {
                CurrentDbAccount.LoadFromIni();
                LoginParam.LoadFromRegistry();
                db::ConnectionProvider::setCurrentDatabase(CurrentDbAccount.DataBaseName);
            }
            db::ConnectionProvider::setActive(true);
        }
        // Connecting now makes a bad setup show up in errorText() instead of in the test's first
        // query; m_open is set only after this succeeds.
        db::ConnectionProvider::threadConnection();
        m_open = true;
    } catch (const std::exception &e) {
        // Because the exception is caught, construction completes and the destructor will run,
        // which drops a scratch database created before the failure.
        m_error = QString::fromUtf8(e.what());
    }
}

TestDatabase::~TestDatabase()
{
    // The module and this thread's connections go before the drops below. FORCE then ends sessions
    // that are still open on a database, which would otherwise make the server refuse to drop it.
    m_module.reset();
    db::ConnectionProvider::closeThreadConnections();
    db::ConnectionProvider::setActive(false);
    ScriptStore::resetRoot();
    if (m_postgres) {
        for (const QString &name : m_dropAtEnd) {
            QString quoted = name;
            // Doubling the quotes keeps the name a single identifier: a"b is sent as "a""b". Names
            // given to dropAtEnd() can contain any character.
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(quoted));
        }
    }
    db::ConnectionProvider::setRunOptions(false, false);
    setApplicationEdition(false);
    db::ConnectionProvider::setSqliteFile(QString());
    db::ConnectionProvider::setMaintenanceDatabase(QStringLiteral("postgres"));
    db::ConnectionProvider::setCurrentDatabase(QStringLiteral("VelmoraRUSK"));
    LoginParam.SetDefaults();
    CurrentDbAccount = TvlDbAccount();
    // Released last, so the resets above still run against the temporary folders, and the old HOME
    // and WDORN_HOME return only afterwards.
    m_home.reset();
}

QString TestDatabase::maintenanceDatabase() const
{
    return m_maintenance;
}

void TestDatabase::openSqlite()
{
    db::ConnectionProvider::setRunOptions(false, false);
    setApplicationEdition(false);
    // With its own home the connection layer is left to supply the path, which is read back below.
    // With CurrentHome a file in a separate temporary folder is named, so the test does not use a
    // database in the caller's program folder.
    if (m_options.home == OwnHome) {
        db::ConnectionProvider::setSqliteFile(QString());
    } else {
        m_sqliteDir = std::make_unique<QTemporaryDir>();
        db::ConnectionProvider::setSqliteFile(m_sqliteDir->filePath(QStringLiteral("rusk.db")));
    }
    m_dbName = db::ConnectionProvider::sqliteFile();
    QFile::remove(m_dbName);
}

QString TestDatabase::newDatabaseName() const
{
    // Process 4321 with counter 7 and random value 0xa1b2c gives wdorn_t_4321_7_0a1b2c. The
    // process id separates parallel runs, the counter separates databases within a run, and the
    // random part guards against leftovers from an earlier process with the same id.
    return QStringLiteral("wdorn_t_%1_%2_%3")
        .arg(QCoreApplication::applicationPid())
        .arg(++g_counter)
        .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
}

bool TestDatabase::adminExec(const QString &sql, QString *error)
{
    const QString conn = QStringLiteral("wdorn-test-admin-%1").arg(++g_counter);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
        db.setHostName(m_pg.value(QStringLiteral("host")));
        if (m_pg.contains(QStringLiteral("port")))
            db.setPort(m_pg.value(QStringLiteral("port")).toInt());
        db.setUserName(m_pg.value(QStringLiteral("user")));
        db.setPassword(m_pg.value(QStringLiteral("password")));
        // The admin session uses the database named in WDORN_TEST_PG, or postgres, since a server
        // cannot drop the database the session is connected to.
        db.setDatabaseName(m_pg.value(QStringLiteral("dbname"), QStringLiteral("postgres")));
        if (db.open()) {
            QSqlQuery q(db);
            // Keeps the server from sending a notice when DROP DATABASE IF EXISTS finds nothing;
            // its own result does not matter.
            q.exec(QStringLiteral("set client_min_messages to warning"));
            ok = q.exec(sql);
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    // The block above has ended, so the database handle and the query are gone. Qt warns that a
    // connection is still in use if they outlive its removal.
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

QString TestDatabase::createScratchDatabase()
{
    if (!m_postgres)
        return {};
    const QString name = newDatabaseName();
    QString err;
    // template0 allows UTF8 to be chosen whatever encoding template1 has, and it carries none of
    // the objects a site may have added there.
    if (!adminExec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8'").arg(name), &err))
        throw EvlDbError(QStringLiteral("CREATE DATABASE %1 failed: %2").arg(name, err));
    // Registered only after the server has created it, so a failed attempt leaves nothing to drop.
    m_dropAtEnd << name;
    return name;
}

void TestDatabase::dropAtEnd(const QString &database)
{
    if (!m_dropAtEnd.contains(database))
        m_dropAtEnd << database;
}

void TestDatabase::openPostgres()
{
    // Must be parsed first: createScratchDatabase() reaches the server through adminExec(), which
    // reads m_pg.
    m_pg = parseConnInfo(testPgConnInfo());
    m_dbName = createScratchDatabase();
    m_maintenance = m_options.scratchMaintenance ? createScratchDatabase()
                                                 : m_pg.value(QStringLiteral("dbname"), QStringLiteral("postgres"));

    // The settings the program reads at start: the DSN key, the credentials file, DBAccount.ini.
    const QString host = m_pg.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QString port = m_pg.value(QStringLiteral("port"));
    const QString key = QStringLiteral("\\software\\VelmoraSoft\\DSN");
    SettingsStore &s = SettingsStore::hklm();
    // The port is joined with a comma, so host db1 with port 5433 is stored as db1,5433; without a
    // port the host stands alone.
    s.writeString(key, QStringLiteral("ServerName"), port.isEmpty() ? host : host + QLatin1Char(',') + port);
    s.writeString(key, QStringLiteral("DatabaseName"), m_dbName);
    s.writeString(key, QStringLiteral("UserName"), m_pg.value(QStringLiteral("user")));
    // To libpq, a host that starts with a slash is a Unix socket directory, so it gets a different
    // protocol value from a network host.
    s.writeInteger(key, QStringLiteral("ConnProtocol"), host.startsWith(QLatin1Char('/')) ? 1 : 0);
    s.writeInteger(key, QStringLiteral("LoginStyle"), 0);
    if (!TLoginParam::SavePasswords(m_pg.value(QStringLiteral("password")), QString()))
        throw EvlDbError(QStringLiteral("cannot write the credentials file"));
    TvlDbAccount account;
    account.AccountId = 0;
    account.AccountName = QStringLiteral("测试帐套");
    account.DataBaseName = m_dbName;
    account.strMemo = QStringLiteral("test");
    account.SaveToIni();

    db::ConnectionProvider::setMaintenanceDatabase(m_maintenance);
    db::ConnectionProvider::setRunOptions(true, false);
    setApplicationEdition(true);
}

bool moveDatabaseOver(const QString &path)
{
    // Built beside the target, hence normally on the same file system, which rename needs.
    const QString other = path + QStringLiteral(".other");
    const QString name = QStringLiteral("moveDatabaseOver");
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(other);
        // Creating a table makes SQLite write a real database file; merely opening one can leave
        // it empty.
        made = db.open() && QSqlQuery(db).exec(QStringLiteral("create table kept (x)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // The C function replaces an existing file on POSIX systems, whereas QFile::rename refuses to
    // overwrite one.
    return made && ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace wdorn::test
