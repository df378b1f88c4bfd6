/*
 * Caches the version numbers and times of one program file. Load() fills the fields together and
 * the getters only hand them out. A later change of the file on disk is therefore not seen while
 * the same path stays loaded.
 */
#include "app/vlexefileinfo.h"

#include "platform/folders.h"
#include "wdorn_version.h"

#include <QFileInfo>

namespace wdorn {

namespace {

bool isRunningProgram(const QFileInfo &file)
{
    // Canonical paths resolve symbolic links, so a link to the program matches too. A missing file
    // gives an empty path, and the check keeps two empty paths from matching.
    const QString program = QFileInfo(folders::programFilePath()).canonicalFilePath();
    return !program.isEmpty() && file.canonicalFilePath() == program;
}

VlDateTime localTime(const QDateTime &dt)
{
    return dt.isValid() ? VlDateTime::fromQDateTime(dt.toLocalTime()) : VlDateTime();
}

} // namespace

TvlExeFileInfo::TvlExeFileInfo() = default;

TvlExeFileInfo::~TvlExeFileInfo() = default;

void TvlExeFileInfo::Load(const QString &path)
{
    if (path.isEmpty() || path.compare(m_fileName, Qt::CaseInsensitive) == 0)
        return;
    const QFileInfo file(path);
    if (!file.exists())
        return;
    // Set only after the existence check, so a Load of a missing file keeps the earlier file's
    // data.
    m_fileName = path;

    // Only our own program has a version; another file gets 0.0.0.0 rather than the version of
    // whatever was loaded before.
    if (isRunningProgram(file)) {
        m_major = WDORN_VERSION_MAJOR;
        m_minor = WDORN_VERSION_MINOR;
        m_release = WDORN_VERSION_RELEASE;
        m_build = WDORN_VERSION_BUILD;
    } else {
        m_major = m_minor = m_release = m_build = 0;
    }

    const QDateTime birth = file.birthTime();
    m_birthTimeKnown = birth.isValid();
    m_lastWrite = localTime(file.lastModified());
    m_lastAccess = localTime(file.lastRead());
    // Reads m_lastWrite, so it has to stay below that assignment.
    m_creation = m_birthTimeKnown ? localTime(birth) : m_lastWrite;
}

QString TvlExeFileInfo::GetCreationTimeText() const
{
    if (m_creation.isEmpty())
        return QStringLiteral("0-00-00 00:00:00");
    return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", m_creation.year(), m_creation.month(),
                             m_creation.day(), m_creation.hour(), m_creation.minute(), m_creation.second());
}

} // namespace wdorn
