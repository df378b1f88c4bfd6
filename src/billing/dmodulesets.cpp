/*
 * Creates the billing data sets with their data sources and hooks the module's rules onto their
 * events. The TdmoduleSets constructor makes one pair per TDataSetInfo, and wire attaches the
 * handlers: opening a set dresses its fields, posting sends a copy of the row through
 * Tdmodule::BeforePost and writes the values back. TDeptDataSet carries its own rules for
 * departments and is reached through one replaceable instance. The remaining code loads and saves
 * the client's details and lists departments and tax kinds. SQL checks and updates go through the
 * shared SqlFunc.
 */
#include "billing/dmodulesets.h"

#include "billing/dmodule.h"
#include "db/connectionprovider.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"

#include <QPointer>
#include <QSqlField>

namespace wdorn {

namespace {

void warnTopMost(const QString &text)
{
    // Without a MessageBoxes instance the warning is dropped silently; callers go on to cancel the
    // row either way.
    if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("提示"), text, MessageBoxes::Ok, MessageBoxes::Ok);
}

// The fields the module declares on the coefficient tables: times typed as hh:mm:ss whose first hour
// digit may stay blank (the separators are stored), the coefficient eight characters wide.
void dressPersistentFields(TDataSet &d, const QString &name)
{
    static const QStringList coefficientSets{QStringLiteral("tbsjdyouhui"), QStringLiteral("tbriqiyouhui"),
                                             QStringLiteral("tbxinqiyouhui")};
    // Other data sets pass through untouched. The AfterOpen handler calls this before
    // ApplyFieldCaptions, so a caption that has a mask or width of its own replaces the one set
    // here.
    if (!coefficientSets.contains(name.toLower()))
        return;
    for (const char *time : {"QSSJ", "ZZSJ"})
        if (TField *f = d.FindField(QLatin1String(time)))
            f->SetEditMask(QStringLiteral("09:99:99;_"));
    if (TField *f = d.FindField(QStringLiteral("XiShu")))
        f->SetDisplayWidth(8);
    // AreaCode is made mandatory on tbsjdyouhui alone; the two other coefficient sets keep the
    // field as it is.
    if (TField *f = d.FindField(QStringLiteral("AreaCode")); f && name.compare(QLatin1String("tbsjdyouhui"), Qt::CaseInsensitive) == 0)
        f->SetRequired(true);
}

} // namespace

void ApplyFieldCaptions(TDataSet &dataSet, const QList<TFieldCaption> &captions)
{
    // Controls stay off while the fields change one by one. Each way out must switch them on
    // again, hence the catch block that enables them and rethrows.
    dataSet.DisableControls();
    try {
        for (const TFieldCaption &c : captions) {
            TField *f = dataSet.FindField(c.field);
            // A caption without a matching field is skipped, so one caption list can serve data
            // sets that have only some of the columns.
            if (!f)
                continue;
            // An empty text or a width of zero leaves the field's present setting alone.
            // Visibility works differently: it is set from the hidden flag for each caption, so it
            // overwrites an earlier choice.
            if (!c.label.isEmpty())
                f->SetDisplayLabel(c.label);
            if (c.width > 0)
                f->SetDisplayWidth(c.width);
            if (!c.displayFormat.isEmpty())
                f->SetDisplayFormat(c.displayFormat);
            if (!c.editFormat.isEmpty())
                f->SetEditFormat(c.editFormat);
            if (!c.editMask.isEmpty())
                f->SetEditMask(c.editMask);
            if (c.kind == TFieldCaption::Currency)
                f->SetDisplayKind(TField::dkCurrency);
            else if (c.kind == TFieldCaption::CheckMark)
                f->SetDisplayKind(TField::dkBoolean);
            f->SetVisible(!c.hidden);
            if (c.leftAligned)
                f->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            // Comes after the left case, so an entry with both flags set ends up right aligned.
            if (c.rightAligned)
                f->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    } catch (...) {
        dataSet.EnableControls();
        throw;
    }
    dataSet.EnableControls();
    // Sent once, after the controls are back on, instead of once per changed field.
    dataSet.NotifyDressingChanged();
}

void SetPhoneUserFieldHandlers(TDataSet &d, const TPhoneUser &user)
{
    // Fields are dressed only on an open set; on a closed one the call does nothing, so it has to
    // be repeated after each opening, as the AfterOpen handler does.
    if (!d.Active())
        return;
    // A null column counts as code 0. The handlers below copy this helper because they outlive the
    // function call.
    const auto intOf = [](const QVariant &v) { return v.isNull() ? 0 : v.toInt(); };
    if (TField *f = d.FindField(QStringLiteral("jfStyle"))) {
        f->SetAlignment(Qt::AlignCenter);
        f->SetOnGetText([intOf](const TField &, const QVariant &v, bool) { return TPhoneUser::JfStyleGetText(intOf(v)); });
        f->SetOnSetText([](const TField &, const QString &text) { return QVariant(TPhoneUser::JfStyleSetText(text)); });
    }
    if (TField *f = d.FindField(QStringLiteral("LineType"))) {
        f->SetAlignment(Qt::AlignCenter);
        f->SetOnGetText([intOf](const TField &, const QVariant &v, bool) { return TPhoneUser::LineTypeGetText(intOf(v)); });
        f->SetOnSetText([](const TField &, const QString &text) { return QVariant(TPhoneUser::LineTypeSetText(text)); });
    }
    if (TField *f = d.FindField(QStringLiteral("WakeTime"))) {
        // The time of day on day 0; an empty or unreadable text clears the wake-up call (day 0, 00:00).
        f->SetOnGetText([](const TField &, const QVariant &v, bool) {
            return TPhoneUser::WakeTimeGetText(db::variantToDateTime(v));
        });
        f->SetOnSetText([](const TField &, const QString &text) {
            // Reads hours and optional minutes: "7:30" gives 07:30, while "7" and "7:" both give
            // 07:00. A third part is ignored, so "7:30:15" is also 07:30.
            const QStringList parts = text.trimmed().split(QLatin1Char(':'));
            bool okH = false, okM = false;
            const int h = parts.value(0).trimmed().toInt(&okH);
            const int m = parts.size() > 1 ? parts.at(1).trimmed().toInt(&okM) : 0;
            // Day 0 is 30 December 1899, the zero date of OLE date values, so the stored value
            // amounts to a pure time of day.
            const QDate day0(1899, 12, 30);
            // Hours must be 0 to 23 and minutes, if typed, 0 to 59. "25:00", "7:75" and an empty
            // text all fail here and store 00:00. Empty minutes need the separate test because
            // toInt reports failure on them.
            if (!okH || h < 0 || h > 23 || (parts.size() > 1 && !parts.at(1).trimmed().isEmpty() && (!okM || m < 0 || m > 59)))
                return QVariant(QDateTime(day0, QTime(0, 0)));
            return QVariant(QDateTime(day0, QTime(h, m)));
        });
    }
    // Has to run after ApplyFieldCaptions, which sets visibility from the captions and would undo
    // the choice made here.
    for (const auto &[field, visible] : user.ServiceColumnVisibility())
        if (TField *f = d.FindField(field))
            f->SetVisible(visible);
    d.NotifyDressingChanged();
}

// ---------------------------------------------------------------------------------------------

TdmoduleSets::TdmoduleSets(Tdmodule *module, QObject *parent) : QObject(parent), m_module(module)
{
    // The parameter hides the method of the same name, hence this->module(). It returns the module
    // passed in, which matters because the Tdmodule constructor runs this code before it sets the
    // global dmodule.
    for (const TDataSetInfo &info : this->module()->DataSets()) {
        auto *ds = new TDataSet(this);
        ds->setObjectName(info.name);
        // A table name wins over SQL text. The entry named query has neither, so its set starts
        // without a source until a user of it supplies one.
        if (!info.table.isEmpty())
            ds->SetTableName(info.table);
        else if (!info.sql.isEmpty())
            ds->SetSql(info.sql);
        if (!info.indexFields.isEmpty())
            ds->SetIndexFieldNames(info.indexFields);
        ds->Tag = info.tag;
        auto *src = new TDataSource(this, ds);
        const QString srcName = Tdmodule::DataSourceName(info.name);
        src->setObjectName(srcName);
        // Keys are stored in lower case and the look-ups lower their argument too; together this
        // makes names case-insensitive. The objects themselves keep the original spelling.
        m_sets.insert(info.name.toLower(), ds);
        m_sources.insert(srcName.toLower(), src);
        wire(ds, info.name);
    }
}

TdmoduleSets::~TdmoduleSets() = default;

Tdmodule *TdmoduleSets::module() const
{
    // The module given at construction comes first and the global one is the fallback; with
    // neither, BillingError is raised.
    if (m_module)
        return m_module;
    if (dmodule)
        return dmodule;
    throw BillingError(QStringLiteral("The billing data module does not exist."));
}

void TdmoduleSets::wire(TDataSet *ds, const QString &name)
{
    const bool extensions = name.compare(QLatin1String("tbjixiangpeizhi"), Qt::CaseInsensitive) == 0;
    // The handler copies the name and asks for the module only when it runs. The order is fixed:
    // general dressing first, then captions, then the extension handlers, since each step may
    // override the one before.
    ds->AfterOpen = [this, name, extensions](TDataSet &d) {
        dressPersistentFields(d, name);
        ApplyFieldCaptions(d, module()->AfterOpenCaptions(name));
        if (extensions)
            SetPhoneUserFieldHandlers(d, module()->PhoneUser());
    };
    ds->BeforePost = [this, name](TDataSet &d) {
        // The check works on a copy of the row, with the old record beside it so that it can
        // detect changes. Any state other than dsInsert is passed as an edit.
        TRowEdit row;
        row.state = d.State() == TDataSetState::dsInsert ? TRowEdit::Insert : TRowEdit::Edit;
        row.values = d.CurrentRecord();
        row.stored = d.OldRecord();
        row.tag = d.Tag;
        // Left empty without a connection module; Tdmodule::BeforePost then picks the time itself
        // where a check needs one.
        VlDateTime now;
        if (dmConnect)
            now = dmConnect->GetServerDateTime();
        const TRowCheckResult result = module()->BeforePost(name, row, *SqlFunc, now);
        // Two kinds of refusal exist. An exception from the check leaves this handler at once,
        // whereas cancelEdit shows the warning and drops the edit; in both cases the checked
        // values are not written back.
        if (result.cancelEdit) {
            warnTopMost(result.warning);
            d.Cancel();
            return;
        }
        d.SetEditValues(row.values);  // defaults the check filled in
    };
    if (extensions) {
        // Closing the extension table never drops an edit: the row is posted (or the check raises).
        ds->BeforeClose = [](TDataSet &d) {
            if (d.State() == TDataSetState::dsEdit || d.State() == TDataSetState::dsInsert)
                d.Post();
        };
    }
}

TDataSet *TdmoduleSets::DataSet(const QString &name) const
{
    // An unknown name gives the default of the pointer type, null; BillingDataSet turns that into
    // an exception.
    return m_sets.value(name.toLower());
}

TDataSource *TdmoduleSets::DataSource(const QString &name) const
{
    return m_sources.value(name.toLower());
}

QStringList TdmoduleSets::Names() const
{
    // Names come in the order of the module's list and with its spelling, not the lower-cased
    // keys.
    QStringList names;
    for (const TDataSetInfo &info : module()->DataSets())
        names << info.name;
    return names;
}

// ---------------------------------------------------------------------------------------------

TDeptDataSet::TDeptDataSet(QObject *parent) : QObject(parent)
{
    // The set reads through a query, so the table to update and its key column are named
    // separately.
    m_set = new TDataSet(this);
    m_set->setObjectName(QStringLiteral("tbbumen"));
    m_set->SetSql(QStringLiteral("select * from BuMenSheZhi"));
    m_set->SetUpdateTableName(QStringLiteral("BuMenSheZhi"));
    m_set->SetKeyFieldName(QStringLiteral("Id"));
    m_source = new TDataSource(this, m_set);
    m_source->setObjectName(QStringLiteral("dsbumen"));

    m_set->AfterOpen = [](TDataSet &d) {
        if (TField *f = d.FindField(QStringLiteral("BuMenName"))) {
            f->SetDisplayLabel(QStringLiteral("部门名称"));
            f->SetDisplayWidth(20);
        }
        if (TField *f = d.FindField(QStringLiteral("Id")))
            f->SetVisible(false);
        d.NotifyDressingChanged();
    };
    m_set->BeforePost = [](TDataSet &d) {
        const QString name = d.FieldByName(QStringLiteral("BuMenName"))->AsString().trimmed();
        if (name.isEmpty())
            throw Exception(QStringLiteral("部门名称不能为空."));
        // The trimmed name goes back into the row, so the stored text is the same one the
        // duplicate check below compares.
        d.FieldByName(QStringLiteral("BuMenName"))->SetValue(name);
        TvlSqlParams p;
        p.add(QStringLiteral("name"), name);
        const QString exists = QStringLiteral("部门 %1 已经存在.").arg(name);
        // A new row has no stored counterpart to leave out, so any department of that name refuses
        // it with an exception and the row stays open for correction.
        if (d.State() == TDataSetState::dsInsert) {
            if (SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BuMenSheZhi where BuMenName = :name"), p) > 0)
                throw Exception(exists);
            return;
        }
        // The row's own Id is left out of the count. Saving row 5 under its unchanged name counts
        // 0 and passes; renaming it to the name of row 7 counts 1, which warns and cancels the
        // edit.
        p.add(QStringLiteral("id"), d.OldValue(d.FieldByName(QStringLiteral("Id"))->Index()));
        if (SqlFunc->GetScalarInt(
                QStringLiteral("select count(*) from BuMenSheZhi where BuMenName = :name and Id <> :id"), p) > 0) {
            warnTopMost(exists);
            d.Cancel();
        }
    };
    m_set->AfterPost = [](TDataSet &d) {
        // Reopen on the posted row (the order of the query holds it in its place).
        const QVariant id = d.FieldByName(QStringLiteral("Id"))->Value();
        d.Close();
        d.Open();
        d.Locate(QStringLiteral("Id"), id);
    };
    // A database error is reported; the row is cancelled so the operator sees what is stored.
    m_set->OnPostError = [](TDataSet &d, const std::exception &e) {
        showError(ExceptionMessage(e));
        d.Cancel();
        return true;
    };
}

// QPointer turns null when the object is deleted elsewhere, so the next DeptDataSet call makes a
// new one instead of returning a dangling pointer. g_deptOwned records whether the instance was
// created here.
static QPointer<TDeptDataSet> g_dept;
static bool g_deptOwned = false;

TDeptDataSet *DeptDataSet()
{
    if (!g_dept) {
        g_dept = new TDeptDataSet();
        g_deptOwned = true;
    }
    return g_dept;
}

void SetDeptDataSet(TDeptDataSet *instance)
{
    // Only an instance made by DeptDataSet is deleted; one handed in earlier still belongs to its
    // giver. The comparison keeps a call with the current instance from deleting it. Passing null
    // makes the next DeptDataSet call create a fresh set.
    if (g_dept && g_deptOwned && g_dept != instance)
        delete g_dept.data();
    g_dept = instance;
    g_deptOwned = false;
}

// ---------------------------------------------------------------------------------------------

void TSoftClient::Load()
{
    // With no connection, no SoftClient table or no row in it, the method returns early and the
    // members keep their previous values.
    if (!dmConnect || !dmConnect->TableExists(QStringLiteral("SoftClient")))
        return;
    QSqlQuery q = SqlFunc->OpenQuery(db::ConnectionProvider::dialect().selectFirstRow(QStringLiteral("SoftClient")));
    if (!q.next())
        return;
    auto text = [&q](const char *name) { return q.value(QString::fromLatin1(name)).toString().trimmed(); };
    ClientName = text("ClientName");
    Area = text("Area");
    Address = text("Address");
    PostCode = text("PostCode");
    PhoneNum = text("PhoneNum");
    FaxNum = text("FaxNum");
    WebSite = text("WebSite");
    Email = text("Email");
    ContactPerson = text("ContactPerson");
}

QString TSoftClient::GetFooterText() const
{
    // The three texts are inserted in a single arg call, so a %2 or %3 inside the client name is
    // printed as it is and not taken for a placeholder.
    return QStringLiteral("%1   电话:%2    地址:%3").arg(ClientName, PhoneNum, Address);
}

void TSoftClient::Save() const
{
    TvlSqlParams p;
    p.add(QStringLiteral("ClientName"), ClientName)
        .add(QStringLiteral("Area"), Area)
        .add(QStringLiteral("Address"), Address)
        .add(QStringLiteral("PostCode"), PostCode)
        .add(QStringLiteral("PhoneNum"), PhoneNum)
        .add(QStringLiteral("FaxNum"), FaxNum)
        .add(QStringLiteral("WebSite"), WebSite)
        .add(QStringLiteral("Email"), Email)
        .add(QStringLiteral("ContactPerson"), ContactPerson);
    // The table is emptied and refilled with one row, the one Load reads back. Both statements
    // belong to one transaction, and commit comes last so that the delete does not stand without
    // its insert.
    SqlTransaction trans(*SqlFunc);
    SqlFunc->ExecSql(QStringLiteral(" delete from SoftClient "), TvlSqlParams());
    SqlFunc->ExecSql(QStringLiteral("insert into SoftClient (ClientName, Area, Address, PostCode, PhoneNum, FaxNum, "
                                    "WebSite, Email, ContactPerson) values (:ClientName, :Area, :Address, :PostCode, "
                                    ":PhoneNum, :FaxNum, :WebSite, :Email, :ContactPerson)"),
                     p);
    trans.commit();
}

QStringList ListDepartments()
{
    QStringList list;
    SqlFunc->FillStrings(QStringLiteral(" select distinct BuMenName from BuMenSheZhi order by BuMenName "),
                         QStringLiteral("BuMenName"), list);
    return list;
}

void TBuMenOpt::LoadFromDataSet(const TDataSet *dataSet)
{
    // A missing or closed data set, or one without the column, leaves BuMenName as it was.
    if (!dataSet || !dataSet->Active())
        return;
    if (const TField *f = dataSet->FindField(QStringLiteral("BuMenName")))
        BuMenName = f->AsString().trimmed();
}

QString GetTaxKindName(int index)
{
    static const QString names[] = {QStringLiteral("营业税"), QStringLiteral("增值税"), QStringLiteral("所得税")};
    // Valid indexes are 0 to 2; anything else, negative values included, gives an empty string.
    return index >= 0 && index < 3 ? names[index] : QString();
}

QStringList ListTaxKinds()
{
    // Offers the first two kinds only, with list position equal to index; index 2 still has a name
    // in GetTaxKindName.
    return {GetTaxKindName(0), GetTaxKindName(1)};
}

} // namespace wdorn
