/*
 * Turns a raw file into readable text, one line per byte, by reading it in pieces and formatting
 * each byte on its own. AnalyseFile adds the headings and then walks the pieces, while ByteLine
 * and charColumn build the columns without touching any state. Results gather in Lines, which is
 * never emptied here, so a second call appends its dump after the first.
 */
#include "formats/vlpbxdataanalyse.h"

#include "platform/vlexception.h"

#include <QFile>
#include <QFileInfo>

namespace wdorn {

namespace {

constexpr qint64 kPieceSize = 65536;

// Pads on the right but does not cut, so a text longer than its column pushes the later columns
// along.
QString padded(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

// The character column: printable ASCII as it stands, control bytes as "^X" (DEL as "^?"), bytes
// of 0x80 and above as "\xHH", since a lone byte is no character of the system's text encoding.
QString charColumn(quint8 byte)
{
    if (byte >= 0x20 && byte < 0x7F)
        return QString(QLatin1Char(char(byte)));
    // Adding 0x40 gives the caret letter: 0x0D becomes "^M" and 0x00 becomes "^@".
    if (byte < 0x20)
        return QStringLiteral("^") + QLatin1Char(char(byte + 0x40));
    if (byte == 0x7F)
        return QStringLiteral("^?");
    return QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

QStringList TvlPbxDataAnalyse::HeadingLines()
{
    const QString rule(63, QLatin1Char('-'));
    return {rule,
            padded(QStringLiteral("No"), 20) + padded(QStringLiteral("Char"), 10) + padded(QStringLiteral("Dec"), 10) +
                padded(QStringLiteral("Hex"), 10),
            rule};
}

QString TvlPbxDataAnalyse::ByteLine(qint64 number, quint8 byte)
{
    // "%#x" writes 0 without the prefix.
    const QString hex = byte == 0 ? QStringLiteral("0") : QStringLiteral("0x") + QString::number(byte, 16);
    return padded(QString::number(number), 20) + padded(charColumn(byte), 10) + padded(QString::number(byte), 10) +
           padded(hex, 10);
}

QString TvlPbxDataAnalyse::AnalyseFile(const QString &path, const Progress &progress)
{
    if (!QFileInfo::exists(path))
        throw Exception(path + QStringLiteral(" is not exist!"));
    Lines += HeadingLines();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral(" CreateFile() failed. \" ") + path;
    // The size is taken once, so bytes appended to the file during the walk are not dumped.
    const qint64 size = file.size();
    if (size == 0)
        return QStringLiteral("The file: ") + path + QStringLiteral(" is empty.");
    qint64 offset = 0;
    while (offset < size) {
        // A file of 70000 bytes is read as pieces of 65536 and 4464.
        const qint64 length = std::min(kPieceSize, size - offset);
        const QByteArray piece = file.read(length);
        if (piece.size() != length)
            return QStringLiteral("Failed to read %1: %2").arg(path, file.errorString());
        for (qint64 i = 0; i < length; ++i) {
            Lines.append(ByteLine(offset + i, quint8(piece[i])));
            if (progress)
                progress(i + 1, length);
        }
        offset += length;
    }
    return {};
}

} // namespace wdorn
