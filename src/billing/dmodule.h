#pragma once
// The billing data module: what every form that edits a billing table shares — which table or
// query each data set opens, the dressing applied after it opens and the row check before a post.
// The forms own the data sets themselves and call in here from their events.
#include "billing/vljfclasses.h"

#include <QList>
#include <QString>

namespace wdorn {

class TvlSqlFunc;

struct TDataSetInfo {
    QString name;          // "tbgjfeilv", ...
    QString table;         // table data sets: the table opened
    QString sql;           // query data sets: their SQL text
    int tag = -1;          // rate-area data sets: index into RateTableNames()
    QString indexFields;   // ordering of the table data set
    QString masterSource;  // detail data sets: the master data source and field
    QString masterField;
};

class Tdmodule {
public:
    Tdmodule();
    ~Tdmodule();
    Tdmodule(const Tdmodule &) = delete;
    Tdmodule &operator=(const Tdmodule &) = delete;

    const QList<TDataSetInfo> &DataSets() const { return m_dataSets; }
    const TDataSetInfo *DataSet(const QString &name) const;  // without case; null when unknown
    // The data source of a data set ("ds" in place of "tb"; dsquery for query).
    static QString DataSourceName(const QString &dataSet);

    // AfterOpen: the dressing of a data set's columns (empty for data sets without one).
    QList<TFieldCaption> AfterOpenCaptions(const QString &dataSet) const;
    // BeforePost: the row check of a data set (nothing for data sets without one). Raises
    // BillingError on a refusal; a cancelled rename comes back in the result.
    TRowCheckResult BeforePost(const QString &dataSet, TRowEdit &row, TvlSqlFunc &sql,
                               const VlDateTime &serverTime = {});

    // The extension used to dress the extension table (its handlers belong to it).
    TPhoneUser &PhoneUser() { return m_phoneUser; }

private:
    QList<TDataSetInfo> m_dataSets;
    TPhoneUser m_phoneUser;
    TSjdYouHui m_sjd;
    TRiQiYouHui m_riqi;
    TXinQiYouHui m_xinqi;
};

// The one instance, created at start-up after the connection module.
extern Tdmodule *dmodule;

} // namespace wdorn
