#pragma once
// The billing data module: what every form that edits a billing table shares — which table or
// query each data set opens, the dressing applied after it opens and the row check before a post —
// and the data sets themselves, one of each for the whole program. Main thread only.
#include "billing/vljfclasses.h"

#include <QList>
#include <QObject>
#include <QString>

namespace wdorn {

class TvlSqlFunc;
class TdmoduleSets;
class TDataSet;
class TDataSource;

struct TDataSetInfo {
    QString name;          // "tbgjfeilv", ...
    QString table;         // table data sets: the table opened
    QString sql;           // query data sets: their SQL text
    int tag = -1;          // rate-area data sets: index into RateTableNames()
    QString indexFields;   // ordering of the table data set
    QString masterSource;  // detail data sets: the master data source and field
    QString masterField;
};

class Tdmodule : public QObject {
    Q_OBJECT
public:
    // Becomes the global dmodule when there is none yet; writes the module's operation-log lines
    // through the database layer's services.
    explicit Tdmodule(QObject *owner = nullptr);
    ~Tdmodule() override;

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

    // The module's data sets ("tbgjfeilv", ...) and data sources ("dsgjfeilv", ...); null when unknown.
    TdmoduleSets *Sets() const { return m_sets; }
    TDataSet *FindDataSet(const QString &name) const;
    TDataSource *FindDataSource(const QString &name) const;

private:
    QList<TDataSetInfo> m_dataSets;
    TdmoduleSets *m_sets = nullptr;
    TPhoneUser m_phoneUser;
    TSjdYouHui m_sjd;
    TRiQiYouHui m_riqi;
    TXinQiYouHui m_xinqi;
};

// The one instance, created at start-up after the connection module.
extern Tdmodule *dmodule;
// The start-up's data-module step: makes dmodule (owned by the application) unless it exists.
// DestroyBillingModule frees it (closing log line).
void CreateBillingModule();
void DestroyBillingModule();

// A data set or data source of the global module; raises BillingError when the module does not
// exist or the name is unknown.
TDataSet *BillingDataSet(const QString &name);
TDataSource *BillingDataSource(const QString &name);

} // namespace wdorn
