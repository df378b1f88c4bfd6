#pragma once
// Byte-by-byte dump of raw exchange data: three heading lines, then one line per byte with its
// number (from 0 over the whole file), the byte as a character, its decimal and hexadecimal value.
#include <QString>
#include <QStringList>

#include <functional>

namespace wdorn {

class TvlPbxDataAnalyse {
public:
    virtual ~TvlPbxDataAnalyse() = default;

    // Progress of the walk: bytes done of the current piece and the piece's length.
    using Progress = std::function<void(qint64 done, qint64 length)>;

    // Appends the dump lines of the file. Raises Exception "<path> is not exist!" for a missing
    // file. An unreadable or empty file, or a read error during the walk, ends the walk and
    // returns the message to show (the lines added so far stay); "" when the whole file was dumped.
    QString AnalyseFile(const QString &path, const Progress &progress = {});

    static QStringList HeadingLines();
    static QString ByteLine(qint64 number, quint8 byte);

    QStringList Lines;
};

} // namespace wdorn
