/*
 * Finds out whether the last run ended cleanly, checks the SQLite file, and turns SQLite error
 * texts into advice for the operator. The marker and the check are tied by g_damaged: a failed
 * check sets it, EndRunMarker then leaves the marker on disk, and the next BeginRunMarker reports
 * an unclean end again. The advice functions do not use that state; they go by the error text.
 */
#include "db/dbintegrity.h"

#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

namespace wdorn {

namespace {

bool g_damaged = false;

QString markerPath()
{
    return folders::programPath(QStringLiteral("wdorn.running"));
}

} // namespace

bool BeginRunMarker()
{
    const QString path = markerPath();
    // Must be tested before the open below, which creates the file and would make every start look
    // unclean.
    const bool unclean = QFile::exists(path);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray::number(qint64(getpid())));
    return unclean;
}

void EndRunMarker()
{
    if (!g_damaged)
        QFile::remove(markerPath());
}

void CheckDatabaseIntegrity()
{
    if (db::ConnectionProvider::isNetworkEdition())
        return;
    const QString file = db::ConnectionProvider::sqliteFile();
    QString problem;
    try {
        QSqlQuery q(db::ConnectionProvider::threadConnection());
        // The database file alone: the attached results file is checked, and made again, apart.
        if (!q.exec(QStringLiteral("PRAGMA main.quick_check")))
            problem = q.lastError().text();
        else if (q.next() && q.value(0).toString() != QLatin1String("ok"))
            problem = q.value(0).toString();
    } catch (const std::exception &e) {
        problem = QString::fromUtf8(e.what());
    }
    if (problem.isEmpty())
        return;
    g_damaged = true;
    throw EvlDbError(QStringLiteral("数据库文件 %1 已损坏（%2）。\r\n请退出程序，用备份恢复该文件（或从备份恢复帐套）后再启动。")
                         .arg(file, problem.left(300)));
}

QString DatabaseProblemAdvice(const QString &errorText)
{
    const QString file = QDir::toNativeSeparators(db::ConnectionProvider::sqliteFile());
    const auto has = [&errorText](const char *text) {
        return errorText.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    // Matches fragments of SQLite's English messages, ignoring case, so text added around them
    // does not matter.
    if (has("readonly database") || has("read-only database"))
        return QStringLiteral("数据库文件 %1 是只读的，程序不能写入。请让该文件和它所在的文件夹对运行本程序的用户可写"
                              "（或把数据库文件放回可写的程序文件夹），然后重新启动程序。")
            .arg(file);
    if (has("disk image is malformed") || has("file is not a database") || has("database corrupt"))
        return QStringLiteral("数据库文件 %1 已损坏（不完整或不是数据库文件）。请退出程序，用备份恢复该文件"
                              "（或从备份恢复帐套）后再启动。")
            .arg(file);
    if (has("unable to open database file"))
        return QStringLiteral("数据库文件 %1 不能打开。请确认该文件和它所在的文件夹存在，并对运行本程序的用户可读写，"
                              "然后重新启动程序。")
            .arg(file);
    return QString();
}

QString WithDatabaseAdvice(const QString &errorText)
{
    if (db::ConnectionProvider::isNetworkEdition())
        return errorText;
    const QString advice = DatabaseProblemAdvice(errorText);
    if (advice.isEmpty())
        return errorText;
    // "…sql sentence:\r\n<statement>\r\n\r\n<database text>": only the database's text follows.
    const qsizetype cut = errorText.lastIndexOf(QStringLiteral("\r\n\r\n"));
    // Searching from the end keeps blank lines inside the statement from cutting too early; +4
    // skips the two line breaks. "SELECT 1\r\n\r\ndisk image is malformed" leaves "disk image is
    // malformed".
    const QString own = (cut >= 0 ? errorText.mid(cut + 4) : errorText).trimmed();
    return advice + QStringLiteral("\r\n\r\n(") + own + QLatin1Char(')');
}

} // namespace wdorn
