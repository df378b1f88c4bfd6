#pragma once
// The data sets of the billing data module and the department data set of the connection module,
// on the data-set layer: each opens its table or query, dresses its fields after opening (the same
// titles in every grid) and checks a row before it is posted. Main thread only.
#include "billing/vljfclasses.h"
#include "db/dataset.h"

#include <QHash>
#include <QObject>

namespace wdorn {

class Tdmodule;

// Applies a caption list to the fields of an open data set: labels ("group|title"), widths,
// formats, the money and flag displays, visibility. Columns the set lacks are skipped.
void ApplyFieldCaptions(TDataSet &dataSet, const QList<TFieldCaption> &captions);

// The extension table's own dressing beyond its captions: the text handlers of the billing mode,
// the line type and the wake time (shown and typed as "hh:mm", an input mask), and the visibility of
// the service columns that the current format offers (changed only under run option 0 or 1).
void SetPhoneUserFieldHandlers(TDataSet &dataSet, const TPhoneUser &user);

// The billing module's data sets ("tbgjfeilv", ...) with their data sources ("dsgjfeilv", ...).
class TdmoduleSets : public QObject {
    Q_OBJECT
public:
    // module: the module whose dressing and checks the sets use (the global dmodule when null,
    // which must then exist while the sets are used).
    explicit TdmoduleSets(Tdmodule *module = nullptr, QObject *parent = nullptr);
    ~TdmoduleSets() override;

    TDataSet *DataSet(const QString &name) const;         // without case; null when unknown
    TDataSource *DataSource(const QString &name) const;   // "ds..." name; null when unknown
    QStringList Names() const;

private:
    void wire(TDataSet *ds, const QString &name);
    Tdmodule *module() const;
    Tdmodule *m_module;
    QHash<QString, TDataSet *> m_sets;       // lower-case names
    QHash<QString, TDataSource *> m_sources;
};

// The department data set "tbbumen" (table BuMenSheZhi) and its data source "dsbumen". Its events:
// after opening, BuMenName is titled "部门名称" and the Id hidden; before a post an empty name raises
// "部门名称不能为空.", a new name that exists raises "部门 %s 已经存在.", an edit that renames to an
// existing name shows that message in a warning box and cancels the row; after a post the set is
// reopened on the posted row; a database error while posting is reported and the row cancelled.
class TDeptDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDeptDataSet(QObject *parent = nullptr);
    TDataSet *tbbumen() const { return m_set; }
    TDataSource *dsbumen() const { return m_source; }

private:
    TDataSet *m_set;
    TDataSource *m_source;
};

// The one department data set of the program, made on first use (main thread).
TDeptDataSet *DeptDataSet();
// Replaces the instance (tests; null makes a fresh one on the next use). Not owned when set.
void SetDeptDataSet(TDeptDataSet *instance);

// The customer organisation: the single row of SoftClient.
class TSoftClient {
public:
    QString ClientName, Area, Address, PostCode, PhoneNum, FaxNum, WebSite, Email, ContactPerson;
    // Loads the first row when the table exists (fields stay empty otherwise).
    void Load();
    // Replaces the table's rows by this one row, in one transaction.
    void Save() const;
    // The organisation line of report headers: name, telephone and address.
    QString GetFooterText() const;
};

// The distinct department names in ascending order (for pick lists).
QStringList ListDepartments();

// One chosen department: the preselected and then the chosen name of the department picker.
class TBuMenOpt {
public:
    QString BuMenName;
    // The trimmed BuMenName of the data set's current row (nothing for a missing or closed set).
    void LoadFromDataSet(const TDataSet *dataSet);
};

// Tax kinds, stored in the extensions' TaxKind column as their index: 0 "营业税", 1 "增值税",
// 2 "所得税". Any other index has an empty name; the pick list offers the first two.
QString GetTaxKindName(int index);
QStringList ListTaxKinds();

} // namespace wdorn
