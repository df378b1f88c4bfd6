/*
 * Works on a grid's columns and current row for the forms: spreading one field's value over the
 * selected rows, naming the sorted column and locating a cell on screen.
 */
#include "app/ui/vldbgridehmgr.h"

#include "db/dataset.h"
#include "db/ui/grideh.h"
#include "platform/ui/waitcursor.h"

#include <QApplication>
#include <QCursor>

namespace wdorn {

void SetFieldForSelectedRows(TDBGridEh *grid, TField *field)
{
    if (!grid || !field)
        return;
    TDataSet *ds = grid->DataSet();
    if (IsDataSetEmpty(ds))
        return;
    // Taken before the loop, because GotoBookmark moves the data set and the field then reads
    // another row.
    const QVariant value = field->Value();
    grid->SetSelectedField(field->FieldName());
    WaitCursor wait;
    ds->DisableControls();
    // The destructor also runs when Edit, SetValue or Post throws, so DisableControls stays paired
    // with EnableControls.
    struct Restore {
        TDataSet *ds;
        ~Restore() { ds->EnableControls(); }
    } restore{ds};
    for (const TBookmark &bm : grid->SelectedRows()) {
        if (!ds->GotoBookmark(bm))
            continue;
        if (ds->State() != TDataSetState::dsEdit && ds->State() != TDataSetState::dsInsert)
            ds->Edit();
        field->SetValue(value);
        ds->Post();
    }
}

QString GetGridSortFieldName(const TDBGridEh *grid, const QString &defaultName)
{
    if (!grid)
        return defaultName;
    // With two sorted columns the first in column order wins, whatever its SortIndex.
    for (const TColumnEh &c : grid->Columns())
        if (c.SortIndex > 0 && !c.FieldName.isEmpty())
            return c.FieldName;
    return defaultName;
}

QPoint GetFieldCellScreenPos(const TDBGridEh *grid, const TField *field)
{
    if (!grid)
        return QPoint();
    const QRect r = grid->FieldCellRect(field ? field->FieldName() : QString());
    return grid->mapToGlobal(r.bottomLeft() + QPoint(0, 1));
}

} // namespace wdorn
