/*
 * Queries the settlement rows of one month under one condition and shows them from a temporary
 * table through a data set of the billing module. Changing the field, comparison, value, year or
 * month closes the result, so that rows are not left standing beside criteria they do not match.
 * The month box and the month tabs mirror each other with signals blocked, and picking a tab also
 * runs the query. RunQuery turns the controls into m_option and m_yueJieSuan, and the reports then
 * print from the same data set and m_option.
 */
#include "reports/ui/frmyuejiesuan.h"

#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vlcontrolsfunc.h"
#include "app/ui/vldbgridehmgr.h"
#include "billing/callrecordfields.h"
#include "billing/dmodule.h"
#include "billing/ui/billingforms.h"
#include "billing/vljfclasses.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"
#include "reports/callrecordquery.h"
#include "reports/reportcontext.h"
#include "reports/ui/frmaddyuetongji.h"
#include "reports/ui/frmhuafeitongji.h"
#include "reports/ui/hdformparts.h"
#include "reports/ui/reportshow.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {

const char *const kGridFields[] = {"PhoneNum", "UserName", "Dept", "Ri", "BGuoLvJuXiang", "BLeftBuZhuToZero", "BShiHua",
                                   "gjCS", "gnCS", "bdCS", "ipCS", "ptCS", "gjMoney", "gnMoney", "bdMoney", "ipMoney",
                                   "ptMoney", "sumMoney", "YueZuJin", "YueBuZhu", "LastLeftBuZhu", "LeftBuZhu",
                                   "YingJiaoHuaFei"};

const char16_t *const kMonthTabs[] = {u"一月", u"二月", u"三月", u"四月", u"五月", u"六月",
                                      u"七月", u"八月", u"九月", u"十月", u"十一月", u"十二月"};

} // namespace

// Looked up by name in the billing module and not owned by the form. Every window of this class
// therefore works on the same data set, and closing or reopening it in one window changes what the
// others show.
TDataSet *TfrmYueJieSuan::Result()
{
    return BillingDataSet(QStringLiteral("tbYueJieSuan"));
}

TfrmYueJieSuan::TfrmYueJieSuan(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmYueJieSuan"));
    setWindowTitle(QStringLiteral("话费月统计查询"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The month first shown follows the database server's clock; the local clock is used only when
    // dmConnect is null.
    const QDate today = (dmConnect ? dmConnect->GetServerDateTime().toQDateTime() : QDateTime::currentDateTime()).date();
    // The data set is shared and may still be open from earlier use, so the form starts without
    // old rows.
    Result()->Close();

    auto *main = new QVBoxLayout(this);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    main->addWidget(ToolBar1);
    const TConditionCombos combos = AddConditionCombos(this, main);
    ComboBoxField = combos.field;
    ComboBoxCompare = combos.compare;
    ComboBoxValue = combos.value;

    auto *monthRow = new QHBoxLayout;
    main->addLayout(monthRow);
    monthRow->addWidget(new QLabel(QStringLiteral("查询月份"), this));
    CSpinEditQueryYear = new QSpinBox(this);
    CSpinEditQueryYear->setObjectName(QStringLiteral("CSpinEditQueryYear"));
    CSpinEditQueryYear->setRange(1990, 2100);
    monthRow->addWidget(CSpinEditQueryYear);
    monthRow->addWidget(new QLabel(QStringLiteral("年"), this));
    ComboBoxQueryMonth = new QComboBox(this);
    ComboBoxQueryMonth->setObjectName(QStringLiteral("ComboBoxQueryMonth"));
    for (int m = 1; m <= 12; ++m)
        ComboBoxQueryMonth->addItem(QString::number(m));
    monthRow->addWidget(ComboBoxQueryMonth);
    monthRow->addWidget(new QLabel(QStringLiteral("月"), this));
    monthRow->addStretch();

    TabControlMonth = new QTabBar(this);
    TabControlMonth->setObjectName(QStringLiteral("TabControlMonth"));
    TabControlMonth->setShape(QTabBar::RoundedNorth);
    TabControlMonth->setDrawBase(false);
    for (const char16_t *t : kMonthTabs)
        TabControlMonth->addTab(QString::fromUtf16(t));
    main->addWidget(TabControlMonth);
    tbnTitle = new QToolButton(this);
    tbnTitle->setObjectName(QStringLiteral("tbnTitle"));
    tbnTitle->setAutoRaise(true);
    tbnTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    main->addWidget(tbnTitle);

    DBGridEh1 = new TDBGridEh(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->SetDataSource(BillingDataSource(QStringLiteral("dsYueJieSuan")));
    QList<TColumnEh> cols;
    for (const char *f : kGridFields) {
        TColumnEh c;
        c.FieldName = QLatin1String(f);
        cols.append(c);
    }
    DBGridEh1->SetColumns(cols);
    main->addWidget(DBGridEh1, 1);

    AddToolButtons(ToolBar1, {
        {"tbnQuery", u"查询", [this] { queryClick(); }},
        {"tbnHuaDanSumList", u"统计列表", [this] { report(ShowHuaDanSumListReport); }},
        {"tbnHuaFeiList", u"话费列表", [this] { report(ShowHuaFeiListReport); }},
        {"tbnUserMasterDetail", u"用户明细", [this] { report(ShowHuaFeiMasterDetailReport, QStringLiteral("UserName"), QStringLiteral("用户名称")); }},
        {"tbnDeptMasterDetail", u"部门明细", [this] { report(ShowHuaFeiMasterDetailReport, QStringLiteral("Dept"), QStringLiteral("部门名称")); }},
        {"tbnAgreeMasterDetail", u"合同明细", [this] { report(ShowHuaFeiMasterDetailReport, QStringLiteral("AgreeNum"), QStringLiteral("合同号")); }},
        {"tbnYueTongJiBiao", u"月统计表", [this] { report(ShowHuaFeiYueTongJiReport); }},
        {"tbnHelp", u"帮助", [] {
             ShowHtmlHelp(reportHasRunOpt(3) ? QStringLiteral("quon.chm::/quon.htm#YueTongJi")
                                             : QStringLiteral("dorn.chm::/dorn.htm#YueTongJi"));
         }},
        {"tbnAddTongJi", u"月统计", [this] { addTongJi(); }},
        {"tbnClose", u"关闭", [this] { close(); }},
    });
    // Buttons are found by object name, so this name and the next must match the entries in the
    // list above; findChild returns null for a name that is not there.
    ToolBar1->findChild<QToolButton *>(QStringLiteral("tbnHuaDanSumList"))->setToolTip(QStringLiteral("话单次数及话费统计列表"));
    ToolBar1->findChild<QToolButton *>(QStringLiteral("tbnAddTongJi"))->setToolTip(QStringLiteral("新增或重新计算月统计"));

    // The order matters: the fields must be in the box before fieldChanged can list the values of
    // the selected one. The signals are connected further down, so these first settings neither
    // run a query nor repeat the closing and retitling.
    FillGroupFieldCombo(m_fields, ComboBoxField, *SqlFunc);
    FillConditionSymbols(ComboBoxCompare, m_symbols);
    fieldChanged();
    ComboBoxValue->setCurrentIndex(0);
    CSpinEditQueryYear->setValue(today.year());
    // The box index counts from 0: March is month 3 and index 2.
    ComboBoxQueryMonth->setCurrentIndex(today.month() - 1);
    monthChanged();

    connect(ComboBoxField, &QComboBox::currentIndexChanged, this, &TfrmYueJieSuan::fieldChanged);
    connect(ComboBoxCompare, &QComboBox::currentIndexChanged, this, &TfrmYueJieSuan::closeResult);
    connect(ComboBoxValue, &QComboBox::currentTextChanged, this, &TfrmYueJieSuan::closeResult);
    // Closes the old rows and renews the title, but leaves the new query to the operator. The
    // month box below behaves the same way.
    connect(CSpinEditQueryYear, &QSpinBox::valueChanged, this, [this] {
        closeResult();
        monthChanged();
    });
    connect(ComboBoxQueryMonth, &QComboBox::currentIndexChanged, this, [this] {
        closeResult();
        monthChanged();
    });
    // A click on the third tab gives index 2 and sets the box to "3". The box's signals are
    // blocked, otherwise its own handler would close and retitle a second time. The title must be
    // renewed here for the same reason, and then the query runs.
    connect(TabControlMonth, &QTabBar::currentChanged, this, [this](int index) {
        closeResult();
        {
            QSignalBlocker block(ComboBoxQueryMonth);
            ComboBoxQueryMonth->setCurrentIndex(index);
        }
        monthChanged();
        RunGuarded([this] { queryClick(); });
    });
    // Sorting runs the whole query again with the new sort field instead of reordering the open
    // rows. Without an open result there is nothing to sort, and the marking is ignored. The field
    // stays in m_option, so later queries keep it.
    connect(DBGridEh1, &TDBGridEh::sortMarkingChanged, this, [this] {
        if (!Result()->Active())
            return;
        m_option.SortField = GetGridSortFieldName(DBGridEh1, QStringLiteral("PhoneNum"));
        RunGuarded([this] { RunQuery(); });
    });
    AttachToolBarMenu(DBGridEh1, ToolBar1);
    DBGridEh1->setFocus();
    SetupTongJiGrid(DBGridEh1, 7);
    CreateTraceInfo(this);
}

// The grid is detached first so that it does not follow the shared data set while the form is
// being taken down.
TfrmYueJieSuan::~TfrmYueJieSuan()
{
    DBGridEh1->SetDataSource(nullptr);
    closeResult();
}

void TfrmYueJieSuan::closeResult()
{
    // dmodule is tested first because the form can outlive the billing module; the short circuit
    // then avoids looking up the data set at all.
    if (dmodule && Result()->Active())
        Result()->Close();
}

void TfrmYueJieSuan::fieldChanged()
{
    FillValuesOfField(m_fields, ComboBoxField, ComboBoxValue, QStringLiteral("所有合同"));
    closeResult();
}

// The month box's month selects its tab and names the title.
void TfrmYueJieSuan::monthChanged()
{
    {
        // Without the blocker, selecting the tab would fire its handler, and a mere change of the
        // month box would start a query.
        QSignalBlocker block(TabControlMonth);
        TabControlMonth->setCurrentIndex(ComboBoxQueryMonth->currentIndex());
    }
    tbnTitle->setText(CSpinEditQueryYear->text() + QStringLiteral("年") + ComboBoxQueryMonth->currentText() +
                      QStringLiteral("月"));
}

// The newest year is found first and then the newest month within it. With rows for 2023/12 and
// 2024/2 this gives 2024 and 2, so box index 1; the highest month over all years would wrongly
// give 12.
void TfrmYueJieSuan::GoToLatestMonth()
{
    if (m_yueJieSuan.IsTableEmpty())
        return;
    const int year = m_yueJieSuan.GetMaxNian();
    const int month = m_yueJieSuan.GetMaxYue(year);
    {
        // Both controls change silently, so closing and retitling happen once, below, after year
        // and month are both in place.
        QSignalBlocker a(CSpinEditQueryYear), b(ComboBoxQueryMonth);
        CSpinEditQueryYear->setValue(year);
        ComboBoxQueryMonth->setCurrentIndex(month - 1);
    }
    closeResult();
    monthChanged();
    // Clicking the button sends this query through the same checks and source handling as one
    // started by the operator.
    ToolBar1->findChild<QToolButton *>(QStringLiteral("tbnQuery"))->click();
}

void TfrmYueJieSuan::queryClick()
{
    if (ComboBoxField->currentText().isEmpty())
        return ShowHint(ComboBoxField, QStringLiteral("请选择查询字段。"));
    if (ComboBoxCompare->currentText().isEmpty())
        return ShowHint(ComboBoxCompare, QStringLiteral("请选择比较符。"));
    if (ComboBoxValue->currentText().isEmpty())
        return ShowHint(ComboBoxValue, QStringLiteral("请选择比较值。"));
    // The source is disabled while RunQuery closes and reopens the data set, so the grid does not
    // follow each step. It has to be enabled again on the error path as well, before the exception
    // goes on, or the grid would stay cut off.
    TDataSource *source = DBGridEh1->DataSource();
    DbWaitCursor wait;
    if (source)
        source->SetEnabled(false);
    try {
        RunQuery();
    } catch (...) {
        if (source)
            source->SetEnabled(true);
        QApplication::processEvents();
        throw;
    }
    if (source)
        source->SetEnabled(true);
    QApplication::processEvents();
}

void TfrmYueJieSuan::RunQuery()
{
    if (m_option.SortField.isEmpty())
        m_option.SortField = QStringLiteral("PhoneNum");
    const TVlCXField *f = m_fields.GetItem(ComboBoxField->currentIndex());
    const TvlCmpSymbol *s = SelectedSymbol(ComboBoxCompare);
    // Leaves before closeResult, so a missing field or symbol does not disturb rows already shown.
    if (!f || !s)
        return;
    const TQueryCondition c = ConditionOf(*f, ComboBoxField, *s, ComboBoxValue);
    const QString yearText = CSpinEditQueryYear->text();
    const QString monthText = ComboBoxQueryMonth->currentText();
    m_yueJieSuan.Nian = yearText.toInt();
    m_yueJieSuan.Yue = monthText.toInt();
    // Closed before the outcome is known: if the month has no statistics, the method returns after
    // the message and the grid is empty instead of still showing the previous month.
    closeResult();
    if (!RunYueJieSuanQuery(m_option, m_tables, m_yueJieSuan.Nian, m_yueJieSuan.Yue, c)) {
        AskBox(MessageBoxes::Information,
               QStringLiteral("%1年%2月的统计记录不存在，您可以点击按钮 '+月统计'增加该月的统计记录。").arg(yearText, monthText),
               MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    TDataSet *ds = Result();
    ds->SetSql(QStringLiteral("select * from %1").arg(m_option.TmpTableName));
    // The sort field can come from the grid's marking, so it is checked against the columns of the
    // temporary table before it becomes the index.
    ds->SetIndexFieldNames(CheckedColumnName(m_option.TmpTableName, m_option.SortField, *SqlFunc));
    ds->Open();
    SetYueJieSuanFields(*ds);
    // The first row stands for the whole result: the period written to time1 and time2 and the
    // description handed to the reports are taken from m_yueJieSuan after this read.
    if (!ds->IsEmpty()) {
        ds->First();
        m_yueJieSuan.ReadFromDataSet(ds->CurrentRecord());
    }
    m_option.time1 = m_yueJieSuan.QSSJ;
    m_option.time2 = m_yueJieSuan.ZZSJ;
    m_option.Description = YueJieSuanDescription(c, yearText, monthText, m_yueJieSuan);
}

// Hands over m_option as the last RunQuery left it, with its period and description. The master
// field and caption are filled for the user, department and contract details and stay empty for
// the other reports.
void TfrmYueJieSuan::report(TReportShow show, const QString &masterField, const QString &masterCaption)
{
    ShowResultReport(this, Result(), m_option, show, masterField, masterCaption);
}

// Closes the result first, since the dialog can recompute the rows it came from. The proposal is
// built from the controls and not from m_yueJieSuan, which still holds the month last queried;
// index 0 becomes month 1. The result stays closed until the next query.
void TfrmYueJieSuan::addTongJi()
{
    closeResult();
    TYueJieSuan proposal;
    proposal.Nian = CSpinEditQueryYear->text().toInt();
    proposal.Yue = ComboBoxQueryMonth->currentIndex() + 1;
    ShowAddYueTongJiDialog(this, &proposal);
}

// The window is shown and painted before the first query starts, so the operator does not wait in
// front of nothing. The form deletes itself on closing, so a caller must not use the returned
// pointer after that.
TfrmYueJieSuan *ShowYueJieSuanForm(QWidget *owner)
{
    TfrmYueJieSuan *form = nullptr;
    {
        DbWaitCursor wait;
        form = new TfrmYueJieSuan(owner);
        ShowAsWorkWindow(form);
        QApplication::processEvents();
    }
    RunGuarded([form] { form->GoToLatestMonth(); });
    return form;
}

} // namespace wdorn
