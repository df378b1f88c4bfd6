#include "formats/rawdatafinder.h"

namespace wdorn {

QString RawDataFinderHint(const QString &line, int column, int style, const QString &separator)
{
    if (style == 0)
        return QStringLiteral("字符位于第 %1 列。").arg(column);
    if (separator.isEmpty() || !line.contains(separator))
        return QStringLiteral("该行没有指定的分隔符字符串。");
    // Walk the separators from the left: count them and keep the 1-based column of the last one
    // found, until none follows or it reaches the caret column.
    int count = 0;
    int at = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype pos = line.indexOf(separator, from);
        if (pos < 0)
            break;
        ++count;
        at = int(pos) + 1;
        from = pos + separator.size();
        if (at >= column)
            break;
    }
    if (at > column)
        return QStringLiteral("字符位于第 %1 个分隔符字符串之前。").arg(count);
    if (column <= at + separator.size())
        return QStringLiteral("光标位于第 %1 个分隔符字符串上。").arg(count);
    return {};
}

} // namespace wdorn
