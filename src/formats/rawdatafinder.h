#pragma once
// The finder of the record-format editor's raw-data view: which column (fixed-column formats) or
// which separator count (separated-field formats) a character of a raw line lies at.
#include <QString>

namespace wdorn {

// The hint for a press before the character at column (1-based) of line, for the extraction style
// (0 fixed columns, 1 separated fields) and separator. Empty when no hint is shown (a character
// after the last separator). The caller handles a missing style, an empty separator, an empty line
// and a press right of the text.
QString RawDataFinderHint(const QString &line, int column, int style, const QString &separator);

} // namespace wdorn
