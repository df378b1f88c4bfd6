/*
 * Turns the operator's conditions into a copy of the matching call records, made on a background
 * thread, and hands that copy to the grid and the reports. RunQuery reads the controls into
 * m_option, runs the copy and calls ShowResult, which opens it in the order marked in the grid;
 * report passes the same m_option on to the chosen report. A changed condition leads to
 * closeResult, after which hasResult refuses to print. m_running ties these paths together: it is
 * set while a background run turns the event loop, and RunQuery, closeEvent and the sort handler
 * test it before they act.
 */
#include "reports/ui/frmchaxunhuadan.h"

#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vlcontrolsfunc.h"
#include "app/ui/vldbgridehmgr.h"
#include "billing/callrecordfields.h"
#include "billing/dmodulesets.h"
#include "billing/vljfclasses.h"
#include "db/backgroundrun.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"
#include "reports/callrecordquery.h"
#include "reports/reportcontext.h"
#include "reports/ui/frmmianfeijuxiang.h"
#include "reports/ui/hdformparts.h"
#include "reports/ui/reportshow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMutex>
#include <QScopedValueRollback>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {
// The class declares report with a plain int because this enum is local to the source file. The
// switch in report maps each value to one report function.
enum Layout { List, AccList, MasterDetail, AccMasterDetail };
}

// Controls are built first, filled next and connected last. The direct call of fieldChanged near
// the end uses the tool buttons, the data set and the grid, so they must exist by then. Connecting
// after it keeps the filling of the lists from running the handlers.
TfrmChaXunHuaDan::TfrmChaXunHuaDan(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmChaXunHuaDan"));
    setWindowTitle(QStringLiteral("查询话单"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The starting period is taken from the database server's clock, so a wrong clock on this
    // machine does not shift it. Without a connection object the local clock is used.
    const QDateTime now = dmConnect ? dmConnect->GetServerDateTime().toQDateTime() : QDateTime::currentDateTime();

    auto *main = new QVBoxLayout(this);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    main->addWidget(ToolBar1);
    auto *top = new QHBoxLayout;
    main->addLayout(top);
    auto *conditions = new QVBoxLayout;
    top->addLayout(conditions, 1);

    const TConditionCombos combos = AddConditionCombos(this, conditions);
    ComboBoxField = combos.field;
    ComboBoxCompare = combos.compare;
    ComboBoxValue = combos.value;
    m_period = new TPeriodControls(this, conditions, now);
    m_duration = new TDurationControls(this, conditions);
    CBXMianFeiJuXiang = AddFreeDirectionRow(this, conditions);

    auto *kinds = new QGroupBox(QStringLiteral("话单包含"), this);
    auto *kindsLayout = new QVBoxLayout(kinds);
    CheckListKinds = new QListWidget(kinds);
    CheckListKinds->setObjectName(QStringLiteral("CheckListKinds"));
    for (const TCallKind &k : CallKinds()) {
        auto *item = new QListWidgetItem(k.caption, CheckListKinds);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Kinds with index 0 to 4 start checked, those from 5 upward unchecked. RunQuery later
        // reads row k as kind flag k, so the rows have to stand in the order of the flags.
        item->setCheckState(k.index < 5 ? Qt::Checked : Qt::Unchecked);
    }
    kindsLayout->addWidget(CheckListKinds);
    top->addWidget(kinds);

    m_result = new TDataSet(this);
    m_result->setObjectName(QStringLiteral("query"));
    m_source = new TDataSource(this, m_result);
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_source);
    m_grid->SetOptions(TDBGridEh::dgRowSelect | TDBGridEh::dgAutoSortMarking);
    m_grid->SetReadOnly(true);
    main->addWidget(m_grid, 1);

    AddToolButtons(ToolBar1, {
        {"tbnQuery", u"查询", [this] { RunQuery(); }},
        {"tbnAccHuaDan", u"帐号话单", [this] { report(QString(), QString(), AccList); }},
        {"tbnAccDetail", u"帐号明细", [this] { report(QStringLiteral("Account"), QStringLiteral("主叫帐号"), AccMasterDetail); }},
        {"tbnAccUserDetail", u"帐号用户明细", [this] { report(QStringLiteral("AccountUser"), QStringLiteral("帐号用户"), AccMasterDetail); }},
        {"tbnHuaDanList", u"话单列表", [this] { report(QString(), QString(), List); }},
        {"tbnPhoneDetail", u"主叫明细", [this] { report(QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), MasterDetail); }},
        {"tbnUserDetail", u"用户明细", [this] { report(QStringLiteral("UserName"), QStringLiteral("电话用户"), MasterDetail); }},
        {"tbnDeptDetail", u"部门明细", [this] { report(QStringLiteral("Dept"), QStringLiteral("部门"), MasterDetail); }},
        {"tbnAgreeDetail", u"合同明细", [this] { report(QStringLiteral("AgreeNum"), QStringLiteral("合同号"), MasterDetail); }},
        {"tbnTrkDetail", u"中继明细", [this] { report(QStringLiteral("Trk"), QStringLiteral("中继号"), MasterDetail); }},
        {"tbnHelp", u"帮助", [] {
             ShowHtmlHelp(reportHasRunOpt(3) ? QStringLiteral("quon.chm::/quon.htm#ChaXunHuaDan")
                                             : QStringLiteral("dorn.chm::/dorn.htm#ChaXunHuaDan"));
         }},
        {"tbnClose", u"退出", [this] { close(); }},
    });

    ListCallRecordQueryFields(m_fields, *SqlFunc);
    // fieldChanged and RunQuery use the combo's index directly as an index into m_fields, so the
    // combo must keep the order of that list.
    AssignToComboBox(m_fields, ComboBoxField);
    FillConditionSymbols(ComboBoxCompare, m_symbols);
    ComboBoxField->setCurrentIndex(0);
    fieldChanged();
    // fieldChanged leaves the value empty. The first listed value is preset at this one point;
    // after a later change of field the operator has to enter a value, or RunQuery refuses.
    ComboBoxValue->setCurrentIndex(ComboBoxValue->count() > 0 ? 0 : -1);

    connect(ComboBoxField, &QComboBox::currentIndexChanged, this, &TfrmChaXunHuaDan::fieldChanged);
    connect(ComboBoxCompare, &QComboBox::currentIndexChanged, this, &TfrmChaXunHuaDan::closeResult);
    connect(ComboBoxValue, &QComboBox::currentTextChanged, this, &TfrmChaXunHuaDan::closeResult);
    connect(m_period, &TPeriodControls::changed, this, &TfrmChaXunHuaDan::closeResult);
    connect(m_duration, &TDurationControls::changed, this, &TfrmChaXunHuaDan::closeResult);
    connect(CBXMianFeiJuXiang, &QCheckBox::clicked, this, &TfrmChaXunHuaDan::closeResult);
    connect(CheckListKinds, &QListWidget::itemChanged, this, &TfrmChaXunHuaDan::closeResult);
    // A new sort marking reopens the finished copy in another order without repeating the query.
    // It is ignored during a run, because the run is then using the same data set.
    connect(m_grid, &TDBGridEh::sortMarkingChanged, this, [this] {
        if (!m_running && m_result->Active() && !m_result->IsEmpty())
            ShowResult();
    });
    AttachToolBarMenu(m_grid, ToolBar1);
    CreateTraceInfo(this);
}

TfrmChaXunHuaDan::~TfrmChaXunHuaDan()
{
    // The grid, the data set and the combo are child objects, which the QWidget base deletes after
    // this class's own members are gone. They are detached and emptied here, while m_fields and
    // m_tables still exist.
    m_grid->SetDataSource(nullptr);
    m_result->Close();
    ComboBoxField->clear();
}

void TfrmChaXunHuaDan::closeEvent(QCloseEvent *event)
{
    // RunQuery is still on the stack below this event when a run is on, and closing would delete
    // the window under it. The same test stops a second close while the tables are being dropped.
    if (m_running) {
        event->ignore();
        return;
    }
    // The result table is dropped away from this thread; the window stays until it is gone.
    const QScopedValueRollback<bool> running(m_running, true);
    // The data set lets go of the table before the table is dropped.
    m_result->Close();
    m_tables.DropAllInBackground();
    QWidget::closeEvent(event);
}

// Closes the view of the records only; the table itself stays with m_tables. A result that is
// already closed is left alone, so any number of change signals may arrive in a row.
void TfrmChaXunHuaDan::closeResult()
{
    if (m_result->Active())
        m_result->Close();
}

// The three account reports are offered when the condition is on Account, and the department,
// contract and user details otherwise. The list, phone and trunk buttons are usable in both modes.
// The buttons are looked up by object name and used without a null test, so a renamed button must
// be renamed here too.
void TfrmChaXunHuaDan::setAccountMode(bool on)
{
    m_accountMode = on;
    for (const char *n : {"tbnAccHuaDan", "tbnAccDetail", "tbnAccUserDetail"})
        findChild<QToolButton *>(QLatin1String(n))->setEnabled(on);
    for (const char *n : {"tbnDeptDetail", "tbnAgreeDetail", "tbnUserDetail"})
        findChild<QToolButton *>(QLatin1String(n))->setEnabled(!on);
}

// Refits the form to the chosen field: the suggested values, the enabled reports and the grid
// columns. With no field selected the name is empty, so no values are offered and the account
// reports are off.
void TfrmChaXunHuaDan::fieldChanged()
{
    closeResult();
    // Emptying and refilling the combo would otherwise send a change signal for each step; the
    // result has already been closed above.
    QSignalBlocker block(ComboBoxValue);
    ComboBoxValue->clear();
    ComboBoxValue->setEditText(QString());
    const TVlCXField *f = m_fields.GetItem(ComboBoxField->currentIndex());
    const QString name = f ? f->FieldName : QString();
    auto is = [&](const char *n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    QStringList values;
    // These suggestions come from the extension settings. Only the phone number and the user name
    // get an entry for everything ahead of them; departments and contract numbers are listed
    // alone.
    if (is("PhoneNum") || is("UserName") || is("Dept") || is("AgreeNum")) {
        if (is("PhoneNum"))
            values << QStringLiteral("全部电话");
        else if (is("UserName"))
            values << QStringLiteral("全部用户");
        QStringList column;
        TPhoneUser::ListJiXiangFieldValues(name, column, *SqlFunc);
        values << column;
    } else if (is("Account")) {
        values << QStringLiteral("所有电话帐号");
        SqlFunc->FillStrings(QStringLiteral("select distinct Account from tel_zhanghao "), QStringLiteral("Account"), values);
    }
    ComboBoxValue->addItems(values);
    ComboBoxValue->setCurrentIndex(-1);
    ComboBoxValue->setEditText(QString());
    setAccountMode(is("Account"));
    // Titles, four frozen columns and the footer of count and sums.
    QList<TColumnEh> cols;
    for (const char *field : {"PhoneNum", "UserName", "Dept", "BAccount", "Account", "AccountUser", "Trk", "callNum",
                              "callPlace", "startDateTime", "Duration", "coefficient", "callMoney"}) {
        TColumnEh c;
        c.FieldName = QLatin1String(field);
        c.TitleButton = true;
        if (const TCallRecordGridColumn *g = FindCallRecordGridColumn(c.FieldName)) {
            c.Title = g->title;
            c.FooterValueType = g->footer == TCallRecordGridColumn::CountFooter ? TFooterValueType::fvtCount
                                : g->footer == TCallRecordGridColumn::SumFooter ? TFooterValueType::fvtSum
                                                                                : TFooterValueType::fvtNon;
        }
        if (c.FieldName == u"startDateTime") {
            c.SortMarker = TSortMarker::smUp;
            c.SortIndex = 1;
        }
        // The columns are rebuilt on each change of field, but the operator's sort marks are
        // carried over. If Duration was marked instead of startDateTime, the old marks replace the
        // default set just above, so the time column does not become a sort column again.
        if (!m_grid->Columns().isEmpty())
            if (const TColumnEh *old = m_grid->ColumnOfField(c.FieldName)) {
                c.SortMarker = old->SortMarker;
                c.SortIndex = old->SortIndex;
            }
        cols.append(c);
    }
    m_grid->SetColumns(cols);
    m_grid->SetFrozenCols(4);
    m_grid->SetFooterRowCount(1);
}

// Works in three stages: refuse incomplete input with a hint at the control concerned, fill
// m_option with the filter, then copy and open the records. The old result stays open until all
// checks have passed.
void TfrmChaXunHuaDan::RunQuery()
{
    if (m_running)
        return;
    const TVlCXField *f = m_fields.GetItem(ComboBoxField->currentIndex());
    const TvlCmpSymbol *s = SelectedSymbol(ComboBoxCompare);
    if (!f)
        return ShowHint(ComboBoxField, QStringLiteral("请选择查询字段."));
    if (!s)
        return ShowHint(ComboBoxCompare, QStringLiteral("请选择比较符."));
    if (ComboBoxValue->currentText().trimmed().isEmpty())
        return ShowHint(ComboBoxValue, QStringLiteral("请选择比较值."));
    const TDurationCondition duration = m_duration->Condition();
    if (duration.on && !duration.hasSymbol)
        return ShowHint(m_duration->ComboBoxCmpDuration, QStringLiteral("请选择通话时长的比较符."));

    const TQueryCondition c = ConditionOf(*f, ComboBoxField, *s, ComboBoxValue);

    TDHCXOption &o = m_option;
    // Reads the rows by position, so the list needs at least kCallKindCount rows.
    for (int k = 0; k < kCallKindCount; ++k)
        o.KindFlag(k) = CheckListKinds->item(k)->checkState() == Qt::Checked;
    m_period->Period(o.time1, o.time2);
    const bool freeFilter = CBXMianFeiJuXiang->isChecked();
    // The filter is written into the option here, and two failures come back as results: a charge
    // compared with something that is not a number, and a duration without a comparison.
    const TBuildWhereResult built = BuildCallRecordWhere(o, c, duration, freeFilter);
    if (built == TBuildWhereResult::MoneyNotNumber)
        return ShowHint(ComboBoxValue, QStringLiteral("话费的比较值必须是数字."));
    if (built == TBuildWhereResult::NoDurationSymbol)
        return ShowHint(m_duration->ComboBoxCmpDuration, QStringLiteral("请选择通话时长的比较符."));

    closeResult();
    // The copy and the first read of the result run on a thread of their own: the window keeps
    // answering, shows how far the copy is and can cancel it.
    const QScopedValueRollback<bool> running(m_running, true);
    // Set from the progress window and read by the worker thread, hence atomic. It lives on this
    // stack frame, as do the lock and the progress values the lambdas refer to.
    std::atomic<bool> cancel{false};
    QString marks;
    {
        TRunProgress progress(this, true);
        progress.OnCancel([&] { cancel = true; });  // the run ends at its next slice
        QMutex lock;
        int position = 0, total = 1;
        QString text;
        // Called by the copy to report its position. The text is compared with the last one under
        // the lock, so the notification can say whether the wording changed or just the numbers.
        auto step = [&](int p, int t, const QString &s) {
            bool newText = false;
            {
                QMutexLocker l(&lock);
                position = p;
                total = t;
                newText = s != text;
                text = s;
            }
            db::NotifyBackgroundProgress(p, t, newText);
        };
        auto tick = [&] {
            if (cancel)
                return;
            int p, t;
            // The values are copied out under the lock and shown after it is released. Show runs
            // the event loop, and holding the lock through that would stall the copy at its next
            // report.
            QString s;
            {
                QMutexLocker l(&lock);
                p = position;
                t = total;
                s = text;
            }
            progress.Show(p, t, s);  // a modal progress window runs the event loop here
        };
        // The controls stay off while the data set is closed, pointed at the new table and opened.
        // Both the normal and the exception path switch them on again.
        m_result->DisableControls();
        try {
            int copied = 0;
            db::RunInBackground([&] { marks = RunCallRecordQuery(o, m_tables, step, &cancel, &copied); }, tick, &cancel);
            // Cancelling can also come late, when the copy is done but the opening is not.
            // ShowResult therefore gets the same flag and tick, and the flag is tested once more
            // below.
            if (!cancel)
                ShowResult(&cancel, tick, copied);
        } catch (...) {
            m_result->EnableControls();
            m_tables.RaiseIfGone();  // the results file went before the result was read
            throw;
        }
        m_result->EnableControls();
    }
    // A cancelled run leaves nothing behind: the data set is closed first, then its tables are
    // dropped. The description is not updated.
    if (cancel) {
        closeResult();
        m_tables.DropAll();
        return;
    }
    o.Description = CallRecordQueryDescription(c, duration, freeFilter, marks, o);
}

// Opens the table named in m_option, either as the last step of RunQuery or alone after a new sort
// marking. The sort field is also kept in m_option, which the reports receive.
void TfrmChaXunHuaDan::ShowResult(const std::atomic<bool> *cancel, const std::function<void()> &tick, int rowCount)
{
    m_option.SortField = GetGridSortFieldName(m_grid, QStringLiteral("startDateTime"));
    m_result->Close();
    // Every row of the result table has an id of its own: its rows are distinct as they stand, and
    // reading the table itself spares the database a distinct pass over every row.
    m_result->SetTableName(m_option.TmpTableName);
    m_result->SetIndexFieldNames(CheckedColumnName(m_option.TmpTableName, m_option.SortField, *SqlFunc));
    m_result->SetRowCountHint(rowCount);
    // Every row's key is read in order, away from this thread.
    const QScopedValueRollback<bool> running(m_running, true);
    bool opened = false;
    // With a tick the caller already has a progress window, so a second one is opened only for a
    // call without it.
    if (tick) {
        opened = m_result->OpenInBackground(cancel, tick);
    } else {
        TRunProgress progress(this);
        opened = m_result->OpenInBackground();
    }
    if (!opened)
        return;
    // Captions and the hidden id belong to the fields of the open data set, so they are set again
    // after each opening.
    ApplyFieldCaptions(*m_result, CallRecordFieldCaptions(m_result->CurrentRecord()));
    if (TField *id = m_result->FindField(QStringLiteral("id")))
        id->SetVisible(false);
}

// A closed result and an open one without rows are refused alike.
bool TfrmChaXunHuaDan::hasResult(const QString &refusal)
{
    if (m_result->Active() && !m_result->IsEmpty())
        return true;
    MessageBoxes::instance()->show(MessageBoxes::Information, QStringLiteral("提示"), refusal, MessageBoxes::Ok,
                                   MessageBoxes::Ok);
    return false;
}

void TfrmChaXunHuaDan::report(const QString &masterField, const QString &masterCaption, int layout)
{
    if (!hasResult(layout == AccMasterDetail ? QStringLiteral("请先查询记录。") : QStringLiteral("请先查询记录.")))
        return;
    // The plain lists pass no master field, so m_option keeps the one from the last detail report.
    // After the department detail, for example, MasterField is still Dept when the call list is
    // printed.
    if (!masterField.isEmpty()) {
        m_option.MasterField = masterField;
        m_option.MasterCaption = masterCaption;
    }
    switch (layout) {
    case List: ShowHuaDanLieBiaoReport(this, m_option); break;
    case AccList: ShowAccHuaDanListReport(this, m_option); break;
    case MasterDetail: ShowHuaDanMasterDetailReport(this, m_option); break;
    case AccMasterDetail: ShowAccountHdMasterDetailReport(this, m_option); break;
    }
}

} // namespace wdorn
