/*
 * Calculates charge totals for the extensions that match one condition and shows them in a grid
 * bound to the shared statistics dataset. RunQuery() checks the condition boxes, builds the
 * selection with its parameters and lets RunStatistics() drive the calculation; openResult() then
 * opens the new table in the grid's sort order. m_option carries the table name, sort field and
 * description from the query to the reports. A change of an input closes the shared result.
 * SetupTongJiGrid() uses no window state and prepares whichever grid it is handed.
 */
#include "reports/ui/frmhuafeitongji.h"

#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vlcontrolsfunc.h"
#include "app/ui/vldbgridehmgr.h"
#include "billing/callrecordfields.h"
#include "billing/ui/callrecordgrid.h"
#include "billing/vljfclasses.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"
#include "reports/reportcontext.h"
#include "reports/ui/frmmianfeijuxiang.h"
#include "reports/ui/hdformparts.h"
#include "reports/ui/reportshow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

// Works on the columns the grid already has; only a grid without columns gets the default set.
// Titles, footers and widths are looked up by field name, so a caller can bring its own choice and
// order of columns.
void SetupTongJiGrid(TDBGridEh *grid, int frozen)
{
    const auto count = TFooterValueType::fvtCount, sum = TFooterValueType::fvtSum, none = TFooterValueType::fvtNon;
    // A width of 0 means that the column keeps the width it has. The text before the bar in a
    // title is shared by the four columns of the calculation rules. Phone numbers and accounts are
    // counted in the footer, while numbers of calls and amounts are summed.
    const struct {
        const char *field;
        const char16_t *title;
        TFooterValueType footer;
        int width;
    } titles[] = {{"PhoneNum", u"电话号码", count, 0},  {"UserName", u"电话用户", none, 0},
                  {"Dept", u"部门名称", none, 0},       {"Account", u"帐号", count, 0},
                  {"AccountUser", u"帐号用户", none, 0}, {"AgreeNum", u"合同号", none, 0},
                  {"Nian", u"年", none, 0},             {"Yue", u"月", none, 0},
                  {"Ri", u"计算规则|结算日", none, 0},
                  {"BGuoLvJuXiang", u"计算规则|过滤自定义免费局向", none, 50},
                  {"BLeftBuZhuToZero", u"计算规则|剩余补助归零", none, 40},
                  {"BShiHua", u"计算规则|话费包含市话", none, 40},
                  {"gjCS", u"国际次数", sum, 0},        {"gnCS", u"国内次数", sum, 0},
                  {"bdCS", u"本地次数", sum, 0},        {"ipCS", u"IP次数", sum, 0},
                  {"ptCS", u"市话次数", sum, 0},        {"gjMoney", u"国际话费", sum, 0},
                  {"gnMoney", u"国内话费", sum, 0},     {"bdMoney", u"本地话费", sum, 0},
                  {"ipMoney", u"IP话费", sum, 0},       {"ptMoney", u"市话费", sum, 0},
                  {"sumMoney", u"话费合计", sum, 0},    {"YueZuJin", u"月租金", sum, 0},
                  {"YueBuZhu", u"月补助", sum, 0},      {"LastLeftBuZhu", u"上月剩余补助", sum, 0},
                  {"LeftBuZhu", u"本月剩余补助", sum, 0}, {"YingJiaoHuaFei", u"本月应缴", sum, 0}};
    // A grid without columns shows the charge statistics' columns.
    if (grid->Columns().isEmpty()) {
        // With frozen at 3, PhoneNum, UserName and Dept of this set stay in place while the counts
        // and charges scroll.
        QList<TColumnEh> cols;
        for (const char *f : {"PhoneNum", "UserName", "Dept", "gjCS", "gnCS", "bdCS", "ipCS", "ptCS", "gjMoney", "gnMoney",
                              "bdMoney", "ipMoney", "ptMoney", "sumMoney"}) {
            TColumnEh col;
            col.FieldName = QLatin1String(f);
            cols.append(col);
        }
        grid->SetColumns(cols);
    }
    // This is a copy, so the changes take effect only with the SetColumns() call after the loop. A
    // field that the table does not list keeps its title, footer and width and gets TitleButton
    // alone.
    QList<TColumnEh> cols = grid->Columns();
    for (TColumnEh &col : cols) {
        col.TitleButton = true;
        for (const auto &t : titles) {
            // Case is ignored: a column named gjcs takes the entry gjCS, with its title and a
            // summed footer, and its width stays as it was.
            if (col.FieldName.compare(QLatin1String(t.field), Qt::CaseInsensitive) != 0)
                continue;
            col.Title = QString::fromUtf16(t.title);
            col.FooterValueType = t.footer;
            if (t.width > 0)
                col.Width = t.width;
            if (col.FieldName.compare(QLatin1String("PhoneNum"), Qt::CaseInsensitive) == 0) {
                // The mark on PhoneNum agrees with the fallback that openResult() passes when it
                // asks the grid for its sort field.
                col.SortMarker = TSortMarker::smUp;
                col.SortIndex = 1;
            }
        }
    }
    grid->SetColumns(cols);
    grid->SetOptions(TDBGridEh::dgRowSelect | TDBGridEh::dgAutoSortMarking);
    grid->SetReadOnly(true);
    grid->SetFrozenCols(frozen);
    grid->SetFooterRowCount(1);
    grid->SetFooterColors(kCallRecordFooterColor, kCallRecordFooterFontColor);
}

TfrmHuaFeiTongJi::TfrmHuaFeiTongJi(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmHuaFeiTongJi"));
    setWindowTitle(QStringLiteral("话费统计"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The period controls start from the server's time when a connection object exists, else from
    // the local clock.
    const QDateTime now = dmConnect ? dmConnect->GetServerDateTime().toQDateTime() : QDateTime::currentDateTime();
    auto *main = new QVBoxLayout(this);
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    main->addWidget(ToolBar2);
    const TConditionCombos combos = AddConditionCombos(this, main);
    ComboBoxField = combos.field;
    ComboBoxCompare = combos.compare;
    ComboBoxValue = combos.value;
    m_period = new TPeriodControls(this, main, now);
    m_duration = new TDurationControls(this, main);
    CBXMianFeiJuXiang = AddFreeDirectionRow(this, main);
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh"));
    // The grid has no dataset of its own, so closing the shared result also takes the rows away
    // here.
    m_grid->SetDataSource(HdTongJiDataSource());
    SetupTongJiGrid(m_grid, 3);
    main->addWidget(m_grid, 1);

    // The two list buttons pass different output functions to report(); the three detail buttons
    // share one and differ in the master field and its caption.
    AddToolButtons(ToolBar2, {
        {"tbnQuery", u"查询", [this] { RunQuery(); }},
        {"tbnHuaDanSumList", u"统计列表", [this] { report(ShowHuaDanSumListReport); }},
        {"tbnHuaFeiList", u"话费列表", [this] { report(ShowHuaFeiListReport); }},
        {"tbnUserMasterDetail", u"用户明细", [this] { report(ShowHuaFeiMasterDetailReport, QStringLiteral("UserName"), QStringLiteral("用户名称")); }},
        {"tbnDeptMasterDetail", u"部门明细", [this] { report(ShowHuaFeiMasterDetailReport, QStringLiteral("Dept"), QStringLiteral("部门名称")); }},
        {"tbnAgreeMasterDetail", u"合同明细", [this] { report(ShowHuaFeiMasterDetailReport, QStringLiteral("AgreeNum"), QStringLiteral("合同号")); }},
        {"tbnHelp", u"帮助", [] {
             ShowHtmlHelp(reportHasRunOpt(3) ? QStringLiteral("quon.chm::/quon.htm#HuaFeiTongJi")
                                             : QStringLiteral("dorn.chm::/dorn.htm#HuaFeiTongJi"));
         }},
        {"tbnClose", u"关闭", [this] { close(); }},
    });

    // The values offered depend on the chosen field, so the field list has to be in place first.
    // fieldChanged() is called by hand because its signal is connected only below.
    FillGroupFieldCombo(m_fields, ComboBoxField, *SqlFunc);
    fieldChanged();
    FillConditionSymbols(ComboBoxCompare, m_symbols);
    ComboBoxValue->setCurrentIndex(0);

    // These connections cover the condition, period, duration and free-direction inputs, so rows
    // of an old query do not stay beside changed conditions.
    connect(ComboBoxField, &QComboBox::currentIndexChanged, this, &TfrmHuaFeiTongJi::fieldChanged);
    connect(ComboBoxCompare, &QComboBox::currentIndexChanged, this, &TfrmHuaFeiTongJi::closeResult);
    connect(ComboBoxValue, &QComboBox::currentTextChanged, this, &TfrmHuaFeiTongJi::closeResult);
    connect(m_period, &TPeriodControls::changed, this, &TfrmHuaFeiTongJi::closeResult);
    connect(m_duration, &TDurationControls::changed, this, &TfrmHuaFeiTongJi::closeResult);
    connect(CBXMianFeiJuXiang, &QCheckBox::clicked, this, &TfrmHuaFeiTongJi::closeResult);
    // A new sort mark reopens the same table in another order without calculating again. Without
    // an open result there is nothing to reorder, and before the first query there is no result
    // table to open.
    connect(m_grid, &TDBGridEh::sortMarkingChanged, this, [this] {
        if (HdTongJiDataSet()->Active())
            openResult();
    });
    AttachToolBarMenu(m_grid, ToolBar2);
    CreateTraceInfo(this);
}

TfrmHuaFeiTongJi::~TfrmHuaFeiTongJi()
{
    // The grid lets go of the shared source first, as this window does not own it. Clearing the
    // field box changes its index and so calls fieldChanged(); done here, that happens while
    // m_fields still exists.
    m_grid->SetDataSource(nullptr);
    closeResult();
    ComboBoxField->clear();
}

void TfrmHuaFeiTongJi::closeResult()
{
    // The result is shared, so this closes it whichever window opened it.
    CloseHdTongJi();
}

void TfrmHuaFeiTongJi::report(TReportShow show, const QString &masterField, const QString &masterCaption)
{
    // The report gets the shared dataset as it stands, with m_option describing the last query.
    // The plain lists pass an empty masterField; the department detail passes Dept and its
    // caption.
    ShowResultReport(this, HdTongJiDataSet(), m_option, show, masterField, masterCaption);
}

void TfrmHuaFeiTongJi::fieldChanged()
{
    FillValuesOfField(m_fields, ComboBoxField, ComboBoxValue, QStringLiteral("所有合同号"));
    closeResult();
}

void TfrmHuaFeiTongJi::openResult()
{
    // The sort field is stored in m_option before the open, so a report shown later receives the
    // same order as the grid. PhoneNum is the fallback.
    m_option.SortField = GetGridSortFieldName(m_grid, QStringLiteral("PhoneNum"));
    OpenHdTongJi(m_option.TmpTableName, m_option.SortField);
}

void TfrmHuaFeiTongJi::RunQuery()
{
    // The checks stop at the first gap with a hint at the box concerned. GetItem() takes the combo
    // index, so m_fields must keep the same order as the entries of ComboBoxField; the null test
    // covers a box with nothing selected.
    const TVlCXField *f = m_fields.GetItem(ComboBoxField->currentIndex());
    const TvlCmpSymbol *s = SelectedSymbol(ComboBoxCompare);
    if (!f)
        return ShowHint(ComboBoxField, QStringLiteral("请选择查询字段。"));
    if (!s)
        return ShowHint(ComboBoxCompare, QStringLiteral("请选择比较符。"));
    if (ComboBoxValue->currentText().isEmpty())
        return ShowHint(ComboBoxValue, QStringLiteral("请选择比较值。"));
    const TQueryCondition c = ConditionOf(*f, ComboBoxField, *s, ComboBoxValue);
    TDHCXOption &o = m_option;
    const bool freeFilter = CBXMianFeiJuXiang->isChecked();
    // selection and params belong together: params is filled along with the returned text, and
    // both go to DoHuaFeiTongJi().
    TvlSqlParams params;
    const QString selection = BuildExtensionSelection(c, params, QStringLiteral("\"的含义是不需要查询！"));
    // Read before the run, so the description states the duration condition the query started
    // with.
    const TDurationCondition duration = m_duration->Condition();
    // The calculation runs inside RunStatistics() through a lambda that uses the locals by
    // reference. When it returns false, the description is not rewritten and openResult() is not
    // called.
    if (!RunStatistics(this, o, m_period, m_duration, freeFilter,
                       [&](const TProgressStep &step) { DoHuaFeiTongJi(o, m_tables, selection, params, step); }))
        return;
    o.Description = HuaFeiTongJiDescription(c, duration, freeFilter, o);
    openResult();
}

} // namespace wdorn
