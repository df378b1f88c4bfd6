/*
 * Prepares a grid to list call records: the grid-wide options are set first, then the column list
 * is taken over or built from the data set, matched by field name against the call-record column
 * table and handed back whole.
 */
#include "billing/ui/callrecordgrid.h"

#include "billing/callrecordfields.h"
#include "db/ui/grideh.h"

namespace wdorn {

void SetCallRecordGridColumns(TDBGridEh *grid, int frozenCols)
{
    if (!grid)
        return;
    grid->SetFooterRowCount(1);
    grid->SetFooterColors(kCallRecordFooterColor, kCallRecordFooterFontColor);
    grid->SetOptions(TDBGridEh::dgRowSelect);
    grid->SetReadOnly(true);

    // This is a local copy, so nothing done to it below reaches the grid until SetColumns() at the
    // end.
    QList<TColumnEh> columns = grid->Columns();
    if (columns.isEmpty()) {
        if (const TDataSet *ds = grid->DataSet()) {
            for (int i = 0; i < ds->FieldCount(); ++i) {
                if (!ds->Field(i)->Visible())
                    continue;
                TColumnEh c;
                c.FieldName = ds->Field(i)->FieldName();
                columns << c;
            }
        }
    }
    for (TColumnEh &c : columns) {
        const TCallRecordGridColumn *g = FindCallRecordGridColumn(c.FieldName);
        // A column without an entry in the table stays in the grid with its own title and no
        // footer from here.
        if (!g)
            continue;
        c.Title = g->title;
        switch (g->footer) {
        case TCallRecordGridColumn::CountFooter:
            c.FooterValueType = TFooterValueType::fvtCount;
            break;
        case TCallRecordGridColumn::SumFooter:
            c.FooterValueType = TFooterValueType::fvtSum;
            break;
        case TCallRecordGridColumn::NoFooter:
            break;
        }
        if (g->sortAscending) {
            c.SortMarker = TSortMarker::smUp;
            c.SortIndex = 1;
        }
    }
    grid->SetColumns(columns);
    grid->SetFrozenCols(frozenCols);
}

} // namespace wdorn
