/*
 * Locates SQL scripts under a root folder, decodes them and runs them in pieces. A script's folder
 * is the root, the current dialect's name and the folder kind joined by slashes, and it is worked
 * out again on each lookup, so a changed root or dialect takes effect at once. Running a script
 * goes from LoadScriptText to SplitScriptBatches and then to SqlFunc, one ExecSql per batch. The
 * root is the only state kept here; it is shared by all threads and guarded by a mutex.
 */
#include "db/sqlscripts.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/vlsqlfunction.h"
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace wdorn {

namespace {

// Guards g_root. An empty g_root is not an error: root() reads it as the built-in ":/sql".
QMutex g_rootLock;
QString g_root;

QString folderName(ScriptFolder folder)
{
    switch (folder) {
    case ScriptFolder::TriggerScript:
        return QStringLiteral("TriggerScript");
    case ScriptFolder::StoredProcScript:
        return QStringLiteral("StoredProcScript");
    case ScriptFolder::IndexScript:
        return QStringLiteral("IndexScript");
    case ScriptFolder::InitData:
        return QStringLiteral("InitData");
    case ScriptFolder::ScriptData:
    default:
        return QStringLiteral("ScriptData");
    }
}

// Trim as the original did: every character up to and including the blank, at both ends.
QString trimControl(const QString &s)
{
    // b and e enclose the part to keep. For " go" plus a tab (4 characters) b stops at 1 and e at
    // 3, so mid(1, 2) gives "go"; a line of blanks alone ends with b equal to e and gives "".
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// Expects a line already trimmed, because only the start is tested: "GO" and "go 5" end a batch,
// "goto done" does not.
bool endsBatch(const QString &line)
{
    return line.startsWith(QLatin1String("go"), Qt::CaseInsensitive)
        && !line.startsWith(QLatin1String("goto"), Qt::CaseInsensitive);
}

} // namespace

QString ScriptStore::root()
{
    QMutexLocker l(&g_rootLock);
    return g_root.isEmpty() ? QStringLiteral(":/sql") : g_root;
}

void ScriptStore::setRoot(const QString &folder)
{
    QMutexLocker l(&g_rootLock);
    g_root = folder;
}

void ScriptStore::resetRoot()
{
    setRoot(QString());
}

QString ScriptStore::folderPath(ScriptFolder folder)
{
    return root() + QLatin1Char('/') + db::ConnectionProvider::dialect().name() + QLatin1Char('/') + folderName(folder);
}

QStringList ScriptStore::list(ScriptFolder folder)
{
    QStringList files;
    ListFolderFiles(folderPath(folder), files);
    return files;
}

QString ScriptStore::find(ScriptFolder folder, const QString &fileName)
{
    const QString dir = folderPath(folder);
    const QString wanted = fileName.trimmed();
    // The result carries the listed spelling, not the caller's, so the path also opens where file
    // names are case-sensitive.
    for (const QString &f : list(folder)) {
        if (f.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir + QLatin1Char('/') + f;
    }
    return {};
}

QString ScriptStore::pathFor(ScriptFolder folder, const QString &fileName)
{
    // Builds the path without looking whether the file exists, which is what an error message
    // about a missing script needs.
    return folderPath(folder) + QLatin1Char('/') + fileName;
}

QList<QPair<QString, QString>> ScriptStore::triggerMap()
{
    QList<QPair<QString, QString>> out;
    QString path;
    // The map lies in the root itself, above the dialect folders, so both dialects share it.
    const QDir dir(root());
    for (const QString &f : dir.entryList(QDir::Files)) {
        if (f.compare(QLatin1String("TriggerMap.ini"), Qt::CaseInsensitive) == 0)
            path = dir.filePath(f);
    }
    // A missing map gives an empty list; a map that is listed but cannot be opened raises from
    // LoadScriptText.
    if (path.isEmpty())
        return out;
    const QStringList lines = LoadScriptText(path).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    bool inSection = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section header switches the flag off again, so entries after it are
            // ignored.
            inSection = line.compare(QLatin1String("[TriggerMap]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // Only the first "=" separates: "a = b=c" gives the name "a" and the value "b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (name.isEmpty() || value.isEmpty())
            continue;
        bool seen = false;
        for (const auto &p : out)
            seen = seen || p.first.compare(name, Qt::CaseInsensitive) == 0;
        if (!seen)
            out.append({name, value});
    }
    return out;
}

QString GetScriptDataFolder()
{
    return ScriptStore::folderPath(ScriptFolder::ScriptData) + QLatin1Char('/');
}

QString GetTriggerScriptFolder()
{
    return ScriptStore::folderPath(ScriptFolder::TriggerScript) + QLatin1Char('/');
}

QString GetStoredProcScriptFolder()
{
    return ScriptStore::folderPath(ScriptFolder::StoredProcScript) + QLatin1Char('/');
}

QString LoadScriptText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EvlDbError(path + QStringLiteral(" does not exist."));
    return QString::fromUtf8(QByteArray::fromBase64(f.readAll()));
}

QStringList SplitScriptBatches(const QString &text)
{
    QStringList batches;
    QString batch;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &raw : lines) {
        const QString line = trimControl(raw);
        if (endsBatch(line)) {
            // The "go" line itself is dropped, and two of them in a row add no empty batch.
            if (!trimControl(batch).isEmpty())
                batches << batch;
            batch.clear();
        } else {
            // The line break goes in front of each line, so a batch closed by "go" starts with
            // one. The lines "a", "go", "b" give the batches "\r\na" and "b", the last one being
            // trimmed below.
            batch += QStringLiteral("\r\n") + line;
        }
    }
    // The last batch needs no closing "go".
    if (!trimControl(batch).isEmpty())
        batches << trimControl(batch);
    return batches;
}

void RunSqlScriptText(const QString &text)
{
    for (const QString &batch : SplitScriptBatches(text))
        SqlFunc->ExecSql(batch);
}

void RunSqlScript(const QString &path)
{
    RunSqlScriptText(LoadScriptText(path));
}

void ListFolderFiles(const QString &folder, QStringList &list)
{
    list.clear();
    QString dir = folder.left(1023);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // This order, by name without case, is the one ScriptStore::list returns and find searches; a
    // folder that does not exist gives an empty list.
    list = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
}

} // namespace wdorn
