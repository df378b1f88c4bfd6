/*
 * Trims and tests command template text under one rule: every character up to code 32 counts as
 * blank, so a text holding only such characters is not present.
 */
#include "formats/cmdopt.h"

namespace wdorn {

QString TrimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool IsTemplatePresent(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x20)
            return true;
    }
    return false;
}

} // namespace wdorn
