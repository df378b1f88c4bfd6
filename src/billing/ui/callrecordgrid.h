#pragma once
// Grid set-up for call records: frozen columns, one footer row with the row count under the calling
// number and the charge total under the charge, the call-record titles, read-only whole-row selection.
#include <QColor>

namespace wdorn {

class TDBGridEh;

// Footer colours of call-record grids: money green background, maroon text.
inline const QColor kCallRecordFooterColor{0xC0, 0xDC, 0xC0};
inline const QColor kCallRecordFooterFontColor{0x80, 0x00, 0x00};

// Sets up grid for call records. The grid's columns are taken as they are (every visible field of
// its data set when it has none yet) and fixed; titles and footers come from CallRecordGridColumns().
void SetCallRecordGridColumns(TDBGridEh *grid, int frozenCols);

} // namespace wdorn
