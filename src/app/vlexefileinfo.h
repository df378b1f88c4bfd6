#pragma once
// Version and times of one program file. ELF files carry no version resource: the running program
// reports the project version compiled in, every other file 0.0.0.0.
#include "platform/vldatetime.h"

#include <QString>

namespace wdorn {

class TvlExeFileInfo {
public:
    TvlExeFileInfo();
    virtual ~TvlExeFileInfo();

    // Loads the version and times of a file. An empty path, or the path already loaded (compared
    // without case), does nothing; so does a path where no file exists.
    void Load(const QString &path);

    QString FileName() const { return m_fileName; }
    quint16 GetMajor() const { return m_major; }
    quint16 GetMinor() const { return m_minor; }
    quint16 GetRelease() const { return m_release; }
    quint16 GetBuild() const { return m_build; }

    // Local times; empty when the file's entry could not be read. The file system may keep no birth
    // time: the creation time is then the last-write time and CreationTimeIsBirthTime() is false.
    VlDateTime CreationTime() const { return m_creation; }
    VlDateTime LastAccessTime() const { return m_lastAccess; }
    VlDateTime LastWriteTime() const { return m_lastWrite; }
    bool CreationTimeIsBirthTime() const { return m_birthTimeKnown; }

    // "%d-%02d-%02d %02d:%02d:%02d" of the creation time ("0-00-00 00:00:00" when it is unknown).
    QString GetCreationTimeText() const;

private:
    QString m_fileName;
    quint16 m_major = 0;
    quint16 m_minor = 0;
    quint16 m_release = 0;
    quint16 m_build = 0;
    VlDateTime m_creation;
    VlDateTime m_lastAccess;
    VlDateTime m_lastWrite;
    bool m_birthTimeKnown = false;
};

} // namespace wdorn
