/*
 * Walks a data set by a row number kept here; the row count is asked anew at each step, and a null
 * or closed data set counts zero rows and gives field index -1.
 */
#include "reports/datasetrows.h"

#include "db/dataset.h"

namespace wdorn {

int TDataSetRowSource::rowCount() const
{
    return m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
}

bool TDataSetRowSource::first()
{
    m_row = 0;
    return m_row < rowCount();
}

bool TDataSetRowSource::next()
{
    ++m_row;
    return m_row < rowCount();
}

int TDataSetRowSource::fieldIndex(const QString &name) const
{
    if (!m_dataSet || !m_dataSet->Active())
        return -1;
    const TField *f = m_dataSet->FindField(name);
    return f ? f->Index() : -1;
}

QVariant TDataSetRowSource::value(int field) const
{
    return m_dataSet->RowValue(m_row, field);
}

} // namespace wdorn
