#pragma once
// The rows of an open data set as a report's row source (the data set's own order).
#include "platform/report.h"

namespace wdorn {

class TDataSet;

class TDataSetRowSource : public ReportRowSource {
public:
    explicit TDataSetRowSource(const TDataSet *dataSet) : m_dataSet(dataSet) {}
    bool first() override;
    bool next() override;
    int fieldIndex(const QString &name) const override;
    QVariant value(int field) const override;
    int rowCount() const override;

private:
    const TDataSet *m_dataSet;
    int m_row = -1;
};

} // namespace wdorn
