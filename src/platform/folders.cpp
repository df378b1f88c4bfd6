/*
 * Works out where the program keeps its files and creates those folders when they are asked for.
 * Paths relative to the program folder, the executable's name and a lookup without regard to case
 * build on that. The umask functions share one saved value, so the user's own umask can still be
 * asked for after new files have been restricted.
 */
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace wdorn::folders {

namespace {

QString ensured(const QString &path)
{
    QDir().mkpath(path);
    return QDir::cleanPath(path);
}

} // namespace

QString programFolder()
{
    const QString home = qEnvironmentVariable("WDORN_HOME");
    if (!home.isEmpty())
        return ensured(QDir(home).absolutePath());
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                   + QStringLiteral("/wdorn"));
}

QString programPath(const QString &relative)
{
    QString rel = relative;
    // Leading separators are dropped so that the result stays below the program folder:
    // "\data\a.ini" becomes "data/a.ini".
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    if (rel.isEmpty())
        return programFolder();
    return QDir::cleanPath(programFolder() + QLatin1Char('/') + rel);
}

QString userDataFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                        + QStringLiteral("/VlQORVMgr");
    // Creating the subfolder creates its parent as well.
    ensured(dir + QStringLiteral("/ControlResData"));
    return QDir::cleanPath(dir);
}

QString userConfigFolder()
{
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                   + QStringLiteral("/wdorn"));
}

QString programFilePath()
{
    // Qt knows the executable's path only once the application object exists; before that the link
    // in /proc gives it.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.symLinkTarget();
    return target.isEmpty() ? programFolder() + QStringLiteral("/wdorn") : target;
}

QString exeBaseName(const QString &programFile)
{
    const QString name = QFileInfo(programFile).fileName();
    // The first dot counts, not the last: "wdorn.bin.1" gives "wdorn".
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString programBaseName()
{
    return exeBaseName(programFilePath());
}

QString findFileNoCase(const QString &dir, const QString &name)
{
    if (name.isEmpty())
        return {};
    const QDir d(dir);
    // An exact match wins over names that differ in case, and saves listing the folder.
    if (QFileInfo::exists(d.filePath(name)))
        return d.filePath(name);
    const QStringList entries = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return d.filePath(entry);
    }
    return {};
}

namespace {
int g_userUmask = -1;
}

void RestrictNewFilesToOwner()
{
    const mode_t before = ::umask(S_IRWXG | S_IRWXO);
    // Only the first call keeps the old mask; a second one would get the restricted mask back and
    // lose the user's.
    if (g_userUmask < 0)
        g_userUmask = int(before);
}

int UserUmask()
{
    if (g_userUmask >= 0)
        return g_userUmask;
    // Not restricted: the current one (set back at once; the main thread only).
    const mode_t current = ::umask(S_IRWXG | S_IRWXO);
    ::umask(current);
    return int(current);
}

} // namespace wdorn::folders
