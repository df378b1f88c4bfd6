/*
 * Holds the path of a start-window picture and mirrors it to the machine-wide settings store. The
 * constructor builds the key and reads the value once; HasFile and InitialFolder then work from
 * that copy without asking the store again. StoreFileName changes both copy and store, whereas
 * Clear changes the store alone.
 */
#include "app/startgraph.h"

#include "platform/folders.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace wdorn {

TvlStartGraph::TvlStartGraph(const QString &programPath)
{
    const QString program = programPath.isEmpty() ? folders::programFilePath() : programPath;
    // Must be set before the read below, which uses it. /opt/a/dorn gives a key ending in \dorn,
    // the folder being dropped.
    m_keyPath = kKeyBase + QFileInfo(program).fileName();
    m_fileName = ReadFileName();
}

QString TvlStartGraph::ReadFileName() const
{
    SettingsStore &hklm = SettingsStore::hklm();
    hklm.createKey(m_keyPath);
    return hklm.readString(m_keyPath, kValueName, QString());
}

bool TvlStartGraph::HasFile() const
{
    // Looks at the disk on each call; a folder at the path does not count.
    return !m_fileName.isEmpty() && QFileInfo(m_fileName).isFile();
}

void TvlStartGraph::StoreFileName(const QString &path)
{
    m_fileName = path;
    SettingsStore &hklm = SettingsStore::hklm();
    hklm.createKey(m_keyPath);
    hklm.writeString(m_keyPath, kValueName, path);
}

void TvlStartGraph::Clear()
{
    SettingsStore &hklm = SettingsStore::hklm();
    hklm.createKey(m_keyPath);
    hklm.deleteValue(m_keyPath, kValueName);
}

QString TvlStartGraph::DialogTitle()
{
    return QStringLiteral("指定启动界面图形文件");
}

QStringList TvlStartGraph::DialogFilters()
{
    return {
        QStringLiteral("Graghic file(*.jpg,*.jpeg,*.bmp,*.wmf,*.emf) (*.jpg *.jpeg *.bmp *.wmf *.emf)"),
        QStringLiteral("jpg file(*.jpg) (*.jpg)"),
        QStringLiteral("jpeg file(*.jpeg) (*.jpeg)"),
        QStringLiteral("bmp File(*.bmp) (*.bmp)"),
        QStringLiteral("wmf file(*.wmf) (*.wmf)"),
        QStringLiteral("emf file(*.emf) (*.emf)"),
    };
}

QString TvlStartGraph::InitialFolder() const
{
    if (!m_fileName.isEmpty())
        return QFileInfo(m_fileName).absolutePath();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // mkpath also returns true for a folder that already exists.
    if (!pictures.isEmpty() && QDir().mkpath(pictures))
        return pictures;
    return QDir::homePath();
}

} // namespace wdorn
