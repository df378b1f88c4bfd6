#pragma once
// Small whole-file and fixed-record file operations. They report failure by their result.
#include <QByteArray>
#include <QString>

namespace wdorn {

// Creates or replaces the file with the bytes (written to a new file and renamed over the old one);
// false for an empty path or when the file cannot be written.
bool WriteWholeFile(const QString &path, const QByteArray &bytes);
// Appends the bytes to the file (created when missing); true when all were written.
bool AppendToFile(const QString &path, const QByteArray &bytes);
// The file's size; false (size 0) when it cannot be opened for reading.
bool GetFileSize64(const QString &path, qint64 &size);
// Reads record number index (from 0) of a file of fixed-size records into buffer (recordSize
// bytes). False for an empty path, an unreadable file, an index at or past the record count (nothing
// is read then) or a short read.
bool ReadFileRecord(const QString &path, void *buffer, qint64 recordSize, qint64 index);
// Appends the last count bytes of source (all of it when it is not longer) to target, creating the
// target when missing. A count of 0 appends nothing. A read error ends the copy.
void AppendFileTail(const QString &source, const QString &target, quint64 count);

} // namespace wdorn
