/*
 * Runs the charge statistics per phone account and shows them in a grid with sums. A query turns
 * the condition combos into an account selection, lets RunStatistics fill a temporary table named
 * in m_option, then opens that table through the shared result data set and composes the
 * description. The reports work from the same m_option, so they use the period, table and sorting
 * of the last query. Changing a condition closes the result, so the grid does not keep rows that
 * no longer match the controls.
 */
#include "reports/ui/frmzhanghaotongji.h"

#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vldbgridehmgr.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"
#include "platform/ui/waitcursor.h"
#include "reports/mianfeijuxiang.h"
#include "reports/reportcontext.h"
#include "reports/ui/frmmianfeijuxiang.h"
#include "reports/ui/hdformparts.h"
#include "reports/ui/reportshow.h"
#include "reports/zhanghaotongji.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Two text columns without a footer, then counts and amounts that are summed in the footer.
// Sorting starts on Account, and the first two columns stay fixed while the others scroll.
void setUpAccountGrid(TDBGridEh *grid)
{
    const auto non = TFooterValueType::fvtNon;
    const auto sum = TFooterValueType::fvtSum;
    SetupSumGrid(grid,
                 {{"Account", u"帐号", non},         {"AccountUser", u"帐号用户", non},
                  {"gjCS", u"国际次数", sum},        {"gnCS", u"国内次数", sum},
                  {"bdCS", u"本地次数", sum},        {"ipCS", u"IP次数", sum},
                  {"ptCS", u"市话次数", sum},        {"gjMoney", u"国际电话", sum},
                  {"gnMoney", u"国内电话", sum},     {"bdMoney", u"本地话费", sum},
                  {"ipMoney", u"IP话费", sum},       {"ptMoney", u"市话费", sum},
                  {"sumMoney", u"话费合计", sum}},
                 "Account", 2);
}

} // namespace

TfrmZhangHaoTongJi::TfrmZhangHaoTongJi(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmZhangHaoTongJi"));
    setWindowTitle(QStringLiteral("帐号统计"));
    const QDateTime now = dmConnect ? dmConnect->GetServerDateTime().toQDateTime() : QDateTime::currentDateTime();
    auto *main = new QVBoxLayout(this);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    main->addWidget(ToolBar1);
    const TConditionCombos combos = AddConditionCombos(this, main);
    ComboBoxField = combos.field;
    ComboBoxCompare = combos.compare;
    ComboBoxValue = combos.value;
    Period = new TPeriodControls(this, main, now);
    Duration = new TDurationControls(this, main);
    CBXMianFeiJuXiang = AddFreeDirectionRow(this, main);
    DBGridEh = new TDBGridEh(this);
    DBGridEh->setObjectName(QStringLiteral("DBGridEh"));
    // The source is shared by the statistics windows, so the destructor has to detach the grid
    // from it again.
    DBGridEh->SetDataSource(HdTongJiDataSource());
    setUpAccountGrid(DBGridEh);
    main->addWidget(DBGridEh, 1);

    AddToolButtons(ToolBar1, {
        {"tbnChaXun", u"查询", [this] { tbnChaXunClick(); }},
        {"tbnZhTongJiList", u"统计列表", [this] { report(ShowAccountSumListReport); }},
        {"tbnTongJi", u"话费列表", [this] { report(ShowAccountHuaFeiListReport); }},
        {"tbnAccountMasterDetail", u"帐号明细",
         [this] { report(ShowAccountMasterDetailReport, QStringLiteral("Account"), QStringLiteral("电话帐号")); }},
        {"tbnAccountUserMasterDetail", u"帐号用户明细",
         [this] { report(ShowAccountMasterDetailReport, QStringLiteral("AccountUser"), QStringLiteral("帐号用户")); }},
        {"tbnHelp", u"帮助", [] {
             ShowHtmlHelp(reportHasRunOpt(3) ? QStringLiteral("quon.chm::/quon.htm#ZhangHaoTongJi")
                                             : QStringLiteral("dorn.chm::/dorn.htm#ZhangHaoTongJi"));
         }},
        {"tbnClose", u"退出", [this] { close(); }},
    });

    ComboBoxField->addItem(QStringLiteral("帐号"), QStringLiteral("Account"));
    ComboBoxField->addItem(QStringLiteral("帐号用户"), QStringLiteral("AccountUser"));
    ComboBoxField->setCurrentIndex(0);
    // The combo items hold pointers into m_symbols, so that list must not be refilled without
    // refilling the combo.
    FillConditionSymbols(ComboBoxCompare, m_symbols);
    // Called by hand because the signals are connected only further down; that order keeps the
    // initial filling from firing the handlers.
    ComboBoxFieldChange();
    // Starts on the entry for all accounts, so a query works without any further choice.
    ComboBoxValue->setCurrentIndex(0);

    connect(ComboBoxField, &QComboBox::currentIndexChanged, this, &TfrmZhangHaoTongJi::ComboBoxFieldChange);
    connect(ComboBoxCompare, &QComboBox::currentIndexChanged, this, &TfrmZhangHaoTongJi::closeResult);
    connect(ComboBoxValue, &QComboBox::currentTextChanged, this, &TfrmZhangHaoTongJi::closeResult);
    connect(Period, &TPeriodControls::changed, this, &TfrmZhangHaoTongJi::closeResult);
    connect(Duration, &TDurationControls::changed, this, &TfrmZhangHaoTongJi::closeResult);
    connect(CBXMianFeiJuXiang, &QCheckBox::clicked, this, &TfrmZhangHaoTongJi::closeResult);
    connect(DBGridEh, &TDBGridEh::sortMarkingChanged, this, [this] {
        // A click on a column title reopens the same table in the new order; without rows there is
        // nothing to sort.
        if (!IsDataSetEmpty(HdTongJiDataSet())) {
            WaitCursor wait;
            try {
                SortResult();
            } catch (const std::exception &e) {
                // Tool button actions get their exceptions caught in AddToolButtons, but this slot
                // is connected directly and has to catch its own.
                showError(ExceptionMessage(e));
            }
        }
    });
    AttachToolBarMenu(DBGridEh, ToolBar1);
    CreateTraceInfo(this);
}

TfrmZhangHaoTongJi::~TfrmZhangHaoTongJi()
{
    // The grid is a child and is destroyed only after this body, while the shared source lives on,
    // so the grid is detached first. The result is closed while m_tables still exists, since
    // members are destroyed after the body as well.
    DBGridEh->SetDataSource(nullptr);
    closeResult();
}

void TfrmZhangHaoTongJi::closeResult()
{
    CloseHdTongJi();
}

// ShowResultReport does nothing when the result is empty, so the report buttons need no check of
// their own.
void TfrmZhangHaoTongJi::report(TReportShow show, const QString &masterField, const QString &masterCaption)
{
    ShowResultReport(this, HdTongJiDataSet(), m_option, show, masterField, masterCaption);
}

void TfrmZhangHaoTongJi::ComboBoxFieldChange()
{
    // Clearing and refilling would otherwise fire currentTextChanged and close the result several
    // times; it is closed once at the end instead.
    QSignalBlocker block(ComboBoxValue);
    ComboBoxValue->clear();
    ComboBoxValue->setEditText(QString());
    const QString field = ComboBoxField->currentData().toString();
    if (!field.isEmpty()) {
        // The column comes from the window's own two-entry list.
        QStringList values{field == QLatin1String("Account") ? QStringLiteral("全部帐号") : QStringLiteral("全部帐号用户")};
        // Both %1 markers are replaced by the one argument, so Account gives "select distinct
        // Account from tel_zhanghao where Account <>''". The list already begins with the entry
        // for all accounts, which tbnChaXunClick expects at index 0.
        SqlFunc->FillStrings(QStringLiteral(" select distinct %1 from tel_zhanghao where %1 <>''  ").arg(field), field, values);
        ComboBoxValue->addItems(values);
    }
    closeResult();
}

void TfrmZhangHaoTongJi::SortResult()
{
    // The field is stored in the option as well, so the reports receive the sorting seen in the
    // grid. TmpTableName must already name a filled table, so this runs only after a successful
    // query.
    m_option.SortField = GetGridSortFieldName(DBGridEh, QStringLiteral("Account"));
    OpenHdTongJi(m_option.TmpTableName, m_option.SortField);
}

// Checks the three combos in turn and stops with a hint at the first one without a choice.
// Exceptions from the run are not caught here; the tool button reports them.
void TfrmZhangHaoTongJi::tbnChaXunClick()
{
    const TvlCmpSymbol *s = SelectedSymbol(ComboBoxCompare);
    if (ComboBoxField->currentIndex() < 0)
        return ShowHint(ComboBoxField, QStringLiteral("请选择查询字段."));
    if (!s)
        return ShowHint(ComboBoxCompare, QStringLiteral("请选择比较符."));
    if (ComboBoxValue->currentText().isEmpty())
        return ShowHint(ComboBoxValue, QStringLiteral("请选择比较值."));
    TQueryCondition c;
    c.field = ComboBoxField->currentData().toString();
    c.fieldCaption = ComboBoxField->currentText();
    c.hasSymbol = true;
    c.symbolId = s->Id;
    c.symbolSql = s->SqlText;
    c.symbolCaption = s->Caption;
    c.value = ComboBoxValue->currentText();
    // Typing into an editable combo can leave the old index in place, so the text is compared too.
    // With the first entry chosen and 1001 typed over it, the index may still be 0, but this is no
    // longer the choice of all accounts.
    c.allEntry = ComboBoxValue->count() > 0 && ComboBoxValue->currentIndex() == 0 &&
                 ComboBoxValue->currentText() == ComboBoxValue->itemText(0);
    TDHCXOption &o = m_option;
    const bool freeFilter = CBXMianFeiJuXiang->isChecked();
    TvlSqlParams params;
    const TDurationCondition duration = Duration->Condition();
    // Also fills params, so it has to run before the statistics use both.
    const QString selection = BuildAccountSelection(c, params);
    // False means that the duration operator is missing; the old result is closed by then and the
    // grid stays empty.
    if (!RunStatistics(this, o, Period, Duration, freeFilter,
                       [&](const TProgressStep &step) { RunAccountStatistics(o, m_tables, selection, params, step); }))
        return;
    // Opens the new table in the order currently marked in the grid.
    SortResult();
    o.Description = AccountStatisticsDescription(c, duration, freeFilter, freeFilter ? GetFreeJuXiangList() : QString(), o);
}

} // namespace wdorn
