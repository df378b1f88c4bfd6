#include "db/resultsfile.h"

#include "db/dberror.h"
#include "db/sqldialect.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <utility>
#include <cerrno>
#include <cstdlib>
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
    // The file the program's connections attach (0 before the first): one found gone or replaced
    // is made again or taken, and the generation moves on.
    dev_t dev = 0;
    ino_t ino = 0;
    // Its -wal and -shm as last attached (0: none): left beside a file moved over it, they are
    // its own and not the new file's.
    std::array<std::pair<dev_t, ino_t>, 2> sides{};
};

const char *const kSideSuffixes[] = {"-wal", "-shm"};

std::atomic<quint64> g_generation{1};
std::atomic<qint64> g_nextLook{0};

QElapsedTimer &monotonic()
{
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}

// The private folders of this run's fallback files go when the program ends.
struct FallbackFolders {
    QMutex lock;
    QStringList folders;
    ~FallbackFolders()
    {
        for (const QString &folder : std::as_const(folders))
            QDir(folder).removeRecursively();
    }
};

FallbackFolders &fallbackFolders()
{
    static FallbackFolders f;
    return f;
}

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

// Another connection holds a lock on the file: the file is sound.
bool isBusy(const QSqlError &e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6") ||
           e.databaseText().contains(QLatin1String("database is locked")) ||
           e.databaseText().contains(QLatin1String("database table is locked"));
}

QString exec(const QSqlDatabase &db, const QString &sql, bool *busy = nullptr)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        if (busy)
            *busy = isBusy(q.lastError());
        return q.lastError().text().trimmed();
    }
    while (q.next()) {
    }
    return {};
}

void detach(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("detach database ") + kSchema);
}

// Attaches path and checks that it reads as a database, writing nothing; the problem, or empty
// (then it stays attached). A lock held by another connection is no problem: the file stays
// attached and the statement that needs it waits its busy time.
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
                               QStringLiteral("select count(*) from %1.sqlite_master")}) {
        bool busy = false;
        const QString problem = exec(db, sql.arg(kSchema), &busy);
        if (busy)
            return {};
        if (!problem.isEmpty()) {
            detach(db);
            return problem;
        }
    }
    return {};
}

// The result tables of runs that ended go, and the file shrinks to what is left. A lock held by
// another connection leaves the rest for the next start.
QString dropEndedRuns(QSqlDatabase &db)
{
    QStringList tables;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select name from %1.sqlite_master where type = 'table' and name not like 'sqlite\\_%' escape '\\'")
                        .arg(kSchema)))
            return isBusy(q.lastError()) ? QString() : q.lastError().text().trimmed();
        while (q.next())
            tables << q.value(0).toString();
    }
    bool busy = false;
    for (const QString &t : std::as_const(tables)) {
        QString quoted = t;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        const QString problem = exec(db, QStringLiteral("drop table %1.\"%2\"").arg(kSchema, quoted), &busy);
        if (busy)
            return {};
        if (!problem.isEmpty())
            return problem;
    }
    const QString problem = exec(db, QStringLiteral("vacuum ") + kSchema, &busy);
    return busy ? QString() : problem;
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

// A new results file of the program's own for when the program folder cannot hold one: made
// exclusive (0600, no link followed) in a private folder (0700) of a random name in the temporary
// folder; empty with the reason in why when that cannot be done.
QString makeFallback(QString &why)
{
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/wdorn-results-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        why = errnoText(errno);
        return {};
    }
    {
        QMutexLocker l(&fallbackFolders().lock);
        fallbackFolders().folders << QFile::decodeName(folder);
    }
    const QByteArray file = folder + "/results";
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = errnoText(errno);
        return {};
    }
    ::close(fd);
    return QFile::decodeName(file);
}

std::pair<dev_t, ino_t> fileId(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {st.st_dev, st.st_ino};
}

// Notes the file at path, and its side files, as the ones attached; false when it was not found.
bool recordAttached(FileState &state, const QString &path)
{
    const auto [dev, ino] = fileId(path);
    if (ino == 0)
        return false;
    state.dev = dev;
    state.ino = ino;
    for (size_t i = 0; i < state.sides.size(); ++i)
        state.sides[i] = fileId(path + QLatin1String(kSideSuffixes[i]));
    return true;
}

// The side files of the file attached before, which went or was replaced: with the file gone,
// any there; beside another file, those that are the attached file's own (a program that made
// the file again meanwhile keeps its own). Laid over another file they would read as its pages.
void removeStaleSides(const FileState &state, const QString &path)
{
    const bool gone = fileId(path).second == 0;
    for (size_t i = 0; i < state.sides.size(); ++i) {
        const QString side = path + QLatin1String(kSideSuffixes[i]);
        const auto id = fileId(side);
        if (id.second != 0 && (gone || id == state.sides[i]))
            ::unlink(QFile::encodeName(side).constData());
    }
}

// Whether the file at path is another than the one attached (gone or replaced).
bool attachedFileChanged(const FileState &state, const QString &path)
{
    if (state.ino == 0 || !state.fallback.isEmpty())
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    return st.st_dev != state.dev || st.st_ino != state.ino;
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

quint64 ResultsFileGeneration(const QString &databaseFile)
{
    const qint64 now = monotonic().elapsed();
    qint64 next = g_nextLook.load();
    if (now < next || !g_nextLook.compare_exchange_strong(next, now + 1000))
        return g_generation.load();
    const QString path = resultsFilePath(databaseFile);
    if (!path.isEmpty()) {
        QMutexLocker l(&g_filesLock);
        const auto it = files().constFind(path);
        // The next attach makes it again or takes the new one.
        if (it != files().constEnd() && attachedFileChanged(*it, path))
            ++g_generation;
    }
    return g_generation.load();
}

bool SqliteInTransaction(const QSqlDatabase &db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *handle = *static_cast<sqlite3 *const *>(h.constData());
    return handle && sqlite3_get_autocommit(handle) == 0;
}

quint64 AttachResultsFile(QSqlDatabase &db)
{
    const QString path = resultsFilePath(db.databaseName());
    if (path.isEmpty()) {
        const QString problem = tryAttach(db, QStringLiteral(":memory:"));
        if (!problem.isEmpty())
            throw EvlDbError(QStringLiteral("查询结果不能建立：%1").arg(problem));
        return g_generation.load();
    }
    // One connection at a time looks at a file and renews it; the others attach what it left.
    QMutexLocker l(&g_filesLock);
    FileState &state = files()[path];
    if (!state.fallback.isEmpty() && tryAttach(db, state.fallback).isEmpty())
        return g_generation.load();
    // The file the other connections attached was removed or replaced while the program runs.
    const bool changed = attachedFileChanged(state, path);
    const bool replaced = changed && QFileInfo::exists(path);
    if (changed)
        removeStaleSides(state, path);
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
    if (problem.isEmpty()) {
        recordAttached(state, path);
        if (changed) {
            // Every other connection attaches this file before its next use.
            ++g_generation;
            notice(QStringLiteral("查询结果文件 %1 在程序运行中%2：程序的各个连接都改用%3。"
                                  "查询、统计的结果需要重新生成，话单数据不受影响。")
                       .arg(QDir::toNativeSeparators(path),
                            replaced ? QStringLiteral("被另一个文件替换") : QStringLiteral("被删除"),
                            replaced ? QStringLiteral("该位置的新文件") : QStringLiteral("重新建立的文件")));
        }
        return g_generation.load();
    }
    QString aside, why;
    if (removeFile(path, aside, why)) {
        const QString again = tryAttach(db, path);
        if (again.isEmpty()) {
            recordAttached(state, path);
            ++g_generation;
            notice(renewedText(path, problem, aside));
            return g_generation.load();
        }
        why = again;
    }
    // The folder takes no new file either: a private file in the temporary folder holds it for
    // this run.
    QString failed;
    const QString fallback = makeFallback(failed);
    if (!fallback.isEmpty()) {
        failed = tryAttach(db, fallback);
        if (failed.isEmpty()) {
            state.fallback = fallback;
            ++g_generation;
            notice(QStringLiteral("查询结果文件 %1 不能使用（%2），也不能重新建立（%3）：本次运行的查询结果暂存在 %4。")
                       .arg(QDir::toNativeSeparators(path), problem, why, QDir::toNativeSeparators(fallback)));
            return g_generation.load();
        }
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
