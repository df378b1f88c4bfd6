#include "db/resultsfile.h"

#include "db/dberror.h"
#include "db/sqldialect.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wdorn::db {

namespace {

struct Notices {
    QMutex lock;
    std::function<void(const QString &)> sink;
    QStringList waiting;
};

Notices &notices()
{
    static Notices n;
    return n;
}

void notice(const QString &text)
{
    std::function<void(const QString &)> sink;
    {
        QMutexLocker l(&notices().lock);
        if (!notices().sink) {
            notices().waiting << text;
            return;
        }
        sink = notices().sink;
    }
    sink(text);
}

// Per results file: whether this program has looked at it yet, and its hold on the side lock
// file that tells the programs using it apart (each holds it shared while it runs).
struct FileState {
    bool started = false;
    int lockFd = -1;
    QString fallback;   // the results file of this run when the program folder cannot hold one
};

QMutex g_filesLock;
QHash<QString, FileState> &files()
{
    static QHash<QString, FileState> f;
    return f;
}

const QString kSchema = QString::fromLatin1(kResultsSchema);

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the file (or a side file of it) at path cannot be used as it is; empty when it can, or
// when there is none.
QString sideProblem(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("是一个文件夹");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("不是普通文件");
    if (::faccessat(AT_FDCWD, p.constData(), R_OK | W_OK, AT_EACCESS) != 0)
        return QStringLiteral("不能读写：") + errnoText(errno);
    // Marked read-only (the system's administrator may still write it: the mark is meant).
    if ((st.st_mode & 0222) == 0)
        return QStringLiteral("只读");
    return {};
}

QString exec(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return q.lastError().text().trimmed();
    while (q.next()) {
    }
    return {};
}

void detach(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("detach database ") + kSchema);
}

// Attaches path and checks that it reads as a database and takes a write; the problem, or empty
// (then it stays attached).
QString tryAttach(QSqlDatabase &db, const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString problem = sideProblem(path + QLatin1String(suffix));
        if (!problem.isEmpty())
            return QDir::toNativeSeparators(path + QLatin1String(suffix)) + QLatin1Char(' ') + problem;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("attach database ? as ") + kSchema);
    q.addBindValue(path);
    if (!q.exec())
        return q.lastError().text().trimmed();
    q.finish();
    // Readers of a result go on while another connection fills the next one; the file holds
    // nothing that must survive a crash.
    for (const QString &sql : {QStringLiteral("pragma %1.journal_mode=WAL"), QStringLiteral("pragma %1.synchronous=OFF"),
                               QStringLiteral("select count(*) from %1.sqlite_master"),
                               QStringLiteral("pragma %1.user_version=1")}) {
        const QString problem = exec(db, sql.arg(kSchema));
        if (!problem.isEmpty()) {
            detach(db);
            return problem;
        }
    }
    return {};
}

// The result tables of runs that ended go, and the file shrinks to what is left.
QString dropEndedRuns(QSqlDatabase &db)
{
    QStringList tables;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select name from %1.sqlite_master where type = 'table' and name not like 'sqlite\\_%' escape '\\'")
                        .arg(kSchema)))
            return q.lastError().text().trimmed();
        while (q.next())
            tables << q.value(0).toString();
    }
    for (const QString &t : std::as_const(tables)) {
        QString quoted = t;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        const QString problem = exec(db, QStringLiteral("drop table %1.\"%2\"").arg(kSchema, quoted));
        if (!problem.isEmpty())
            return problem;
    }
    return exec(db, QStringLiteral("vacuum ") + kSchema);
}

// Deletes the file and its side files; a folder in its place is moved aside. False with the
// reason when that cannot be done.
bool removeFile(const QString &path, QString &aside, QString &why)
{
    for (const char *suffix : {"-wal", "-shm", ""}) {
        const QString p = path + QLatin1String(suffix);
        const QByteArray name = QFile::encodeName(p);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // Somebody's folder: nothing in it is removed.
            const QString to = p + QStringLiteral(".moved-") +
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
            if (::rename(name.constData(), QFile::encodeName(to).constData()) != 0) {
                why = errnoText(errno);
                return false;
            }
            if (*suffix == '\0')
                aside = to;
        } else if (::unlink(name.constData()) != 0) {
            why = errnoText(errno);
            return false;
        }
    }
    return true;
}

// Takes the lock file's hold for this program: exclusive when no other program uses the file
// (then shared afterwards); true when it was exclusive.
bool holdLock(FileState &state, const QString &path)
{
    if (state.lockFd < 0)
        state.lockFd = ::open(QFile::encodeName(path + QStringLiteral("-lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (state.lockFd < 0)
        return false;
    if (::flock(state.lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::flock(state.lockFd, LOCK_SH);
    return false;
}

QString renewedText(const QString &path, const QString &problem, const QString &aside)
{
    const QString file = QDir::toNativeSeparators(path);
    if (!aside.isEmpty())
        return QStringLiteral("查询结果文件 %1 不能使用（%2）：该位置的文件夹已改名为 %3，查询结果文件已重新建立。"
                              "查询、统计的结果需要重新生成，话单数据不受影响。")
            .arg(file, problem, QDir::toNativeSeparators(aside));
    return QStringLiteral("查询结果文件 %1 不能使用（%2）：已删除并重新建立。查询、统计的结果需要重新生成，话单数据不受影响。")
        .arg(file, problem);
}

// A results file of the program's own in the temporary folder, for when the program folder
// cannot hold one.
QString fallbackPath(const QString &path)
{
    return QDir::tempPath() + QStringLiteral("/wdorn-%1-%2").arg(::getuid()).arg(qHash(path), 0, 16) +
           QStringLiteral("-results");
}

} // namespace

void ResetResultsFileStateForTest()
{
    QMutexLocker l(&g_filesLock);
    for (FileState &state : files())
        if (state.lockFd >= 0)
            ::close(state.lockFd);
    files().clear();
}

void RemoveResultsFile(const QString &databaseFile)
{
    const QString path = resultsFilePath(databaseFile);
    if (path.isEmpty())
        return;
    {
        QMutexLocker l(&g_filesLock);
        const auto it = files().find(path);
        if (it != files().end()) {
            if (it->lockFd >= 0)
                ::close(it->lockFd);
            files().erase(it);
        }
    }
    for (const char *suffix : {"", "-wal", "-shm", "-lock"})
        QFile::remove(path + QLatin1String(suffix));
}

void SetResultsFileNoticeSink(std::function<void(const QString &)> sink)
{
    QStringList waiting;
    {
        QMutexLocker l(&notices().lock);
        notices().sink = sink;
        if (sink)
            waiting.swap(notices().waiting);
    }
    for (const QString &text : std::as_const(waiting))
        sink(text);
}

void AttachResultsFile(QSqlDatabase &db)
{
    const QString path = resultsFilePath(db.databaseName());
    if (path.isEmpty()) {
        const QString problem = tryAttach(db, QStringLiteral(":memory:"));
        if (!problem.isEmpty())
            throw EvlDbError(QStringLiteral("查询结果不能建立：%1").arg(problem));
        return;
    }
    // One connection at a time looks at a file and renews it; the others attach what it left.
    QMutexLocker l(&g_filesLock);
    FileState &state = files()[path];
    if (!state.fallback.isEmpty() && tryAttach(db, state.fallback).isEmpty())
        return;
    QString problem = tryAttach(db, path);
    if (!state.started) {
        state.started = true;
        const bool alone = holdLock(state, path);
        if (problem.isEmpty() && alone) {
            problem = dropEndedRuns(db);
            if (!problem.isEmpty())
                detach(db);
        }
        if (alone && state.lockFd >= 0)
            ::flock(state.lockFd, LOCK_SH);
    }
    if (problem.isEmpty())
        return;
    QString aside, why;
    if (removeFile(path, aside, why)) {
        const QString again = tryAttach(db, path);
        if (again.isEmpty()) {
            notice(renewedText(path, problem, aside));
            return;
        }
        why = again;
    }
    // The folder takes no new file either: the temporary folder holds it for this run.
    const QString fallback = fallbackPath(path);
    QString ignored;
    if (tryAttach(db, fallback).isEmpty() || (removeFile(fallback, aside, ignored) && tryAttach(db, fallback).isEmpty())) {
        state.fallback = fallback;
        notice(QStringLiteral("查询结果文件 %1 不能使用（%2），也不能重新建立（%3）：本次运行的查询结果暂存在 %4。")
                   .arg(QDir::toNativeSeparators(path), problem, why, QDir::toNativeSeparators(fallback)));
        return;
    }
    throw EvlDbError(QStringLiteral("查询结果文件 %1 不能使用（%2），也不能重新建立（%3）。")
                         .arg(QDir::toNativeSeparators(path), problem, why));
}

bool CompactResultsFile(const QSqlDatabase &db, QString *why)
{
    const QString problem = exec(db, QStringLiteral("vacuum ") + kSchema);
    if (why)
        *why = problem;
    return problem.isEmpty();
}

} // namespace wdorn::db
