#pragma once
// Columns of the call tables for display and queries: labels, widths and formats, grid titles with
// their footers, and the fields an operator may query or group by.
#include "app/vlcmpsymbol.h"
#include "billing/vljfclasses.h"

#include <QSqlRecord>

namespace wdorn {

class TvlSqlFunc;
class TDataSet;

// Dressing of the call-record columns of record; BAccount and AccountUser are left out when the
// record lacks them, any other missing column raises BillingError.
QList<TFieldCaption> CallRecordFieldCaptions(const QSqlRecord &record);

// Dresses the fields of an open data set on a call table with those captions.
void SetCallRecordFieldCaptions(TDataSet &dataSet);

struct TCallRecordGridColumn {
    enum Footer { NoFooter, CountFooter, SumFooter };
    QString field;
    QString title;
    Footer footer = NoFooter;
    bool sortAscending = false;
};
// Grid titles and footers, matched to a grid's columns by field name without case.
const QList<TCallRecordGridColumn> &CallRecordGridColumns();
// The grid column of a field (without case); null for a column that keeps its title.
const TCallRecordGridColumn *FindCallRecordGridColumn(const QString &field);

// The query and group fields in the column order of pthd, labelled as CallRecordFieldCaptions does.
void ListCallRecordQueryFields(TvlStrItems<TVlCXField> &list, TvlSqlFunc &sql);
void ListCallRecordGroupFields(TvlStrItems<TVlCXField> &list, TvlSqlFunc &sql);

} // namespace wdorn
