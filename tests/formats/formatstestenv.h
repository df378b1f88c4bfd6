#pragma once
// Helpers shared by the format tests: date-times from text and a fixed clock.
#include "platform/vldatetime.h"

namespace wdorn::formatstest {

inline VlDateTime at(const char *text)
{
    return VlDateTime::fromStoredText(QString::fromLatin1(text));
}

inline auto fixedClock(const char *text)
{
    const VlDateTime now = at(text);
    return [now] { return now; };
}

} // namespace wdorn::formatstest
