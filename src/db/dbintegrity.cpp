#include "db/dbintegrity.h"

#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "platform/folders.h"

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
        if (!q.exec(QStringLiteral("PRAGMA quick_check")))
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

} // namespace wdorn
