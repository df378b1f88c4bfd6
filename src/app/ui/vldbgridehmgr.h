#pragma once
// Helpers for the data-aware grids that many forms share. Main thread only.
#include <QPoint>
#include <QString>

namespace wdorn {

class TDBGridEh;
class TField;

// Copies the field's current value into every selected row of the grid, in selection order: each
// row is put in edit, set and posted. Nothing for a missing, closed or empty data set. The wait
// cursor and the data set's controls come back in every case; a failing post leaves the earlier
// rows changed and passes its error on.
void SetFieldForSelectedRows(TDBGridEh *grid, TField *field);

// The field name of the first column (in column order) whose title carries a sort marker, else
// defaultName.
QString GetGridSortFieldName(const TDBGridEh *grid, const QString &defaultName);

// Screen point of the bottom-left corner of the field's cell in the current row (the cell after
// the last column when no column shows the field).
QPoint GetFieldCellScreenPos(const TDBGridEh *grid, const TField *field);

} // namespace wdorn
