#include "reports/ui/frmhuafeitongji.h"

#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/ui/vlcontrolsfunc.h"
#include "app/ui/vldbgridehmgr.h"
#include "billing/callrecordfields.h"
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

namespace {
enum Layout { SumList, HuaFeiList, MasterDetail };

QString allEntryOf(const QString &field)
{
    if (field.compare(QLatin1String("PhoneNum"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("全部电话");
    if (field.compare(QLatin1String("UserName"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("全部用户");
    if (field.compare(QLatin1String("Dept"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("所有部门");
    return QStringLiteral("所有合同号");
}
} // namespace

void SetupTongJiGrid(TDBGridEh *grid, int frozen)
{
    const auto non = TFooterValueType::fvtNon;
    const auto sum = TFooterValueType::fvtSum;
    SetupSumGrid(grid,
                 {{"PhoneNum", u"电话号码", TFooterValueType::fvtCount}, {"UserName", u"电话用户", non},
                  {"Dept", u"部门名称", non},       {"gjCS", u"国际次数", sum},
                  {"gnCS", u"国内次数", sum},       {"bdCS", u"本地次数", sum},
                  {"ipCS", u"IP次数", sum},         {"ptCS", u"市话次数", sum},
                  {"gjMoney", u"国际话费", sum},    {"gnMoney", u"国内话费", sum},
                  {"bdMoney", u"本地话费", sum},    {"ipMoney", u"IP话费", sum},
                  {"ptMoney", u"市话费", sum},      {"sumMoney", u"话费合计", sum}},
                 "PhoneNum", frozen);
}

TfrmHuaFeiTongJi::TfrmHuaFeiTongJi(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmHuaFeiTongJi"));
    setWindowTitle(QStringLiteral("话费统计"));
    setAttribute(Qt::WA_DeleteOnClose);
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
    m_grid->SetDataSource(HdTongJiDataSource());
    SetupTongJiGrid(m_grid, 3);
    main->addWidget(m_grid, 1);

    AddToolButtons(ToolBar2, {
        {"tbnQuery", u"查询", [this] { RunQuery(); }},
        {"tbnHuaDanSumList", u"统计列表", [this] { report(QString(), QString(), SumList); }},
        {"tbnHuaFeiList", u"话费列表", [this] { report(QString(), QString(), HuaFeiList); }},
        {"tbnUserMasterDetail", u"用户明细", [this] { report(QStringLiteral("UserName"), QStringLiteral("用户名称"), MasterDetail); }},
        {"tbnDeptMasterDetail", u"部门明细", [this] { report(QStringLiteral("Dept"), QStringLiteral("部门名称"), MasterDetail); }},
        {"tbnAgreeMasterDetail", u"合同明细", [this] { report(QStringLiteral("AgreeNum"), QStringLiteral("合同号"), MasterDetail); }},
        {"tbnHelp", u"帮助", [] {
             ShowHtmlHelp(reportHasRunOpt(3) ? QStringLiteral("quon.chm::/quon.htm#HuaFeiTongJi")
                                             : QStringLiteral("dorn.chm::/dorn.htm#HuaFeiTongJi"));
         }},
        {"tbnClose", u"关闭", [this] { close(); }},
    });

    ListCallRecordGroupFields(m_fields, *SqlFunc);
    AssignToComboBox(m_fields, ComboBoxField);
    for (int i = 0; i < m_fields.Count(); ++i)
        if (m_fields.GetItem(i)->FieldName.compare(QLatin1String("Dept"), Qt::CaseInsensitive) == 0)
            ComboBoxField->setCurrentIndex(i);
    fieldChanged();
    FillCmpSymbols(CmpSymbolBit(0) | CmpSymbolBit(1) | CmpSymbolBit(2) | CmpSymbolBit(3) | CmpSymbolBit(4) |
                       CmpSymbolBit(5) | CmpSymbolBit(6),
                   m_symbols);
    FillSymbolCombo(ComboBoxCompare, m_symbols);
    ComboBoxValue->setCurrentIndex(0);

    connect(ComboBoxField, &QComboBox::currentIndexChanged, this, &TfrmHuaFeiTongJi::fieldChanged);
    connect(ComboBoxCompare, &QComboBox::currentIndexChanged, this, &TfrmHuaFeiTongJi::closeResult);
    connect(ComboBoxValue, &QComboBox::currentTextChanged, this, &TfrmHuaFeiTongJi::closeResult);
    connect(m_period, &TPeriodControls::changed, this, &TfrmHuaFeiTongJi::closeResult);
    connect(m_duration, &TDurationControls::changed, this, &TfrmHuaFeiTongJi::closeResult);
    connect(CBXMianFeiJuXiang, &QCheckBox::clicked, this, &TfrmHuaFeiTongJi::closeResult);
    connect(m_grid, &TDBGridEh::sortMarkingChanged, this, [this] {
        if (HdTongJiDataSet()->Active())
            openResult();
    });
    AttachToolBarMenu(m_grid, ToolBar2);
    CreateTraceInfo(this);
}

TfrmHuaFeiTongJi::~TfrmHuaFeiTongJi()
{
    m_grid->SetDataSource(nullptr);
    closeResult();
    ComboBoxField->clear();
}

void TfrmHuaFeiTongJi::closeResult()
{
    if (HdTongJiDataSet() && HdTongJiDataSet()->Active())
        HdTongJiDataSet()->Close();
}

void TfrmHuaFeiTongJi::fieldChanged()
{
    QSignalBlocker block(ComboBoxValue);
    ComboBoxValue->clear();
    ComboBoxValue->setEditText(QString());
    if (const TVlCXField *f = m_fields.GetItem(ComboBoxField->currentIndex())) {
        QStringList values{allEntryOf(f->FieldName)};
        TPhoneUser::ListJiXiangFieldValues(f->FieldName, values, *SqlFunc);
        ComboBoxValue->addItems(values);
        ComboBoxValue->setCurrentIndex(-1);
        ComboBoxValue->setEditText(QString());
    }
    closeResult();
}

void TfrmHuaFeiTongJi::openResult()
{
    m_option.SortField = GetGridSortFieldName(m_grid, QStringLiteral("PhoneNum"));
    OpenHdTongJi(m_option.TmpTableName, m_option.SortField);
}

void TfrmHuaFeiTongJi::RunQuery()
{
    const TVlCXField *f = m_fields.GetItem(ComboBoxField->currentIndex());
    const TvlCmpSymbol *s = SelectedSymbol(ComboBoxCompare);
    if (!f)
        return ShowHint(ComboBoxField, QStringLiteral("请选择查询字段。"));
    if (!s)
        return ShowHint(ComboBoxCompare, QStringLiteral("请选择比较符。"));
    if (ComboBoxValue->currentText().isEmpty())
        return ShowHint(ComboBoxValue, QStringLiteral("请选择比较值。"));
    TQueryCondition c;
    c.field = f->FieldName;
    c.fieldCaption = ComboBoxField->currentText();
    c.hasSymbol = true;
    c.symbolId = s->Id;
    c.symbolSql = s->SqlText;
    c.symbolCaption = s->Caption;
    c.value = ComboBoxValue->currentText();
    c.allEntry = ComboBoxValue->count() > 0 && ComboBoxValue->currentIndex() == 0 &&
                 ComboBoxValue->currentText() == ComboBoxValue->itemText(0);
    TDHCXOption &o = m_option;
    m_period->Period(o.time1, o.time2);
    const bool freeFilter = CBXMianFeiJuXiang->isChecked();
    TvlSqlParams params;
    const QString selection = BuildExtensionSelection(c, params, QStringLiteral("\"的含义是不需要查询！"));
    const TDurationCondition duration = m_duration->Condition();
    closeResult();
    if (!BuildStatisticsFilter(o, duration, freeFilter))
        return ShowHint(m_duration->ComboBoxCmpDuration, QStringLiteral("请选择通话时长的比较符."));
    {
        TRunProgress progress(this);
        DoHuaFeiTongJi(o, m_tables, selection, params, progress.Stepper());
    }
    o.Description = HuaFeiTongJiDescription(c, duration, freeFilter, o);
    openResult();
}

void TfrmHuaFeiTongJi::report(const QString &masterField, const QString &masterCaption, int layout)
{
    if (IsDataSetEmpty(HdTongJiDataSet()))
        return;
    if (!masterField.isEmpty()) {
        m_option.MasterField = masterField;
        m_option.MasterCaption = masterCaption;
    }
    switch (layout) {
    case SumList: ShowHuaDanSumListReport(this, m_option); break;
    case HuaFeiList: ShowHuaFeiListReport(this, m_option); break;
    case MasterDetail: ShowHuaFeiMasterDetailReport(this, m_option); break;
    }
}

} // namespace wdorn
