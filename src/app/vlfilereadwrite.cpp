/*
 * Writes, appends, measures and partly reads files, opening the file anew in each call, so the
 * calls share no state. Replacing goes through QSaveFile, while appending works on the target
 * itself. A failed step ends the function early, and only AppendFileTail gives the caller no
 * result to check.
 */
#include "app/vlfilereadwrite.h"

#include <QFile>
#include <QSaveFile>

namespace wdorn {

namespace {
constexpr qint64 kCopyPiece = 65536;
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Cancelling drops the temporary file, so the old content stays.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool AppendToFile(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Without the flush, bytes could still sit in QFile's buffer and a failed write would not show
    // in the result.
    return file.write(bytes) == bytes.size() && file.flush();
}

bool GetFileSize64(const QString &path, qint64 &size)
{
    size = 0;
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    size = file.size();
    return true;
}

bool ReadFileRecord(const QString &path, void *buffer, qint64 recordSize, qint64 index)
{
    if (path.isEmpty() || !buffer || recordSize <= 0 || index < 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The division drops an incomplete last record: 250 bytes with 100-byte records count 2, so
    // index 2 is refused.
    const qint64 count = file.size() / recordSize;
    if (index >= count)
        return false;
    if (!file.seek(index * recordSize))
        return false;
    return file.read(static_cast<char *>(buffer), recordSize) == recordSize;
}

void AppendFileTail(const QString &source, const QString &target, quint64 count)
{
    QFile in(source);
    if (source.isEmpty() || target.isEmpty() || !in.open(QIODevice::ReadOnly))
        return;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const qint64 size = in.size();
    // Compared unsigned, so a huge count means the whole file: of 100 bytes, a count of 30 starts
    // at 70 and 500 at 0.
    const qint64 start = count < quint64(size) ? size - qint64(count) : 0;
    if (!in.seek(start))
        return;
    QByteArray piece;
    for (;;) {
        piece = in.read(kCopyPiece);
        if (piece.isEmpty())
            break;  // end of file or a read error
        if (out.write(piece) != piece.size())
            break;
    }
}

} // namespace wdorn
