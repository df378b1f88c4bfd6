/*
 * Counts and sums the business-hall calls of a chosen operator and period and shows them in a
 * grid, from which two reports open. RunStatistics turns the criteria into a time span, copies the
 * matching YinYeTinghd rows into a temporary table, takes count and sum from that copy and opens
 * the grid's dataset on it. A changed criterion, a new run or closing the window closes the
 * dataset, so old rows do not stand beside new criteria. The report buttons refuse while there is
 * no result, and the statistics report gets the summary text composed by the last run.
 */
#include "hotel/ui/frmyythuafeitongji.h"

#include "app/adminservices.h"
#include "app/traceinfo.h"
#include "app/ui/vldbgridehmgr.h"
#include "billing/dmodule.h"
#include "billing/ui/billingforms.h"
#include "billing/ui/callrecordgrid.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/moneysql.h"
#include "db/tmptablemgr.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "hotel/yythdfields.h"
#include "platform/messagebox.h"
#include "reports/dhcxoption.h"
#include "reports/ui/reportshow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

TfrmYYTHuaFeiTongJi *frmYYTHuaFeiTongJi = nullptr;

namespace {

// The field names also end up in SQL: RunStatistics sorts by the marked column's name, so a column
// added here must exist in YinYeTinghd.
QList<TColumnEh> yytColumns()
{
    const QList<QPair<const char *, QString>> defs{
        {"LSH", QStringLiteral("流水号")},         {"PhoneNum", QStringLiteral("主叫号码")},
        {"UserName", QStringLiteral("用户名称")},   {"callNum", QStringLiteral("被叫号码")},
        {"callPlace", QStringLiteral("被叫地点")},  {"startDateTime", QStringLiteral("起始时间")},
        {"Duration", QStringLiteral("通话时长")},   {"coefficient", QStringLiteral("收费系数")},
        {"callMoney", QStringLiteral("话费")}};
    QList<TColumnEh> columns;
    for (const auto &[field, title] : defs) {
        TColumnEh c;
        c.FieldName = QLatin1String(field);
        c.Title = title;
        c.TitleButton = true;
        columns << c;
    }
    return columns;
}

}  // namespace

// The business-hall record columns with the sort mark on sortField, three frozen, counted and summed.
void SetUpYytGrid(TDBGridEh *grid, const QString &sortField)
{
    QList<TColumnEh> columns = yytColumns();
    for (TColumnEh &c : columns)
        if (c.FieldName.compare(sortField, Qt::CaseInsensitive) == 0) {
            c.SortMarker = TSortMarker::smUp;
            c.SortIndex = 1;
        }
    // The columns must be in the grid before SetCallRecordGridColumns can dress them, and they are
    // read back afterwards because its footers and colours are to be kept.
    grid->SetColumns(columns);
    SetCallRecordGridColumns(grid, 3);
    // The call-record set-up gives the footers and colours; titles and sort marks stay the window's own.
    QList<TColumnEh> dressed = grid->Columns();
    for (int i = 0; i < dressed.size() && i < columns.size(); ++i) {
        dressed[i].Title = columns.at(i).Title;
        dressed[i].SortMarker = columns.at(i).SortMarker;
        dressed[i].SortIndex = columns.at(i).SortIndex;
    }
    grid->SetColumns(dressed);
}

// Stacks criteria, tool bar and grid in the window and returns the grid. The grid takes its data
// from the source that BillingDataSource gives for dsquery, not from one made here, which is why
// the window using it has to close the dataset itself.
TDBGridEh *BuildYytWindow(QWidget *window, QWidget *criteria, std::initializer_list<TYytToolButton> buttons)
{
    auto *toolBar = new QToolBar(window);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const TYytToolButton &t : buttons) {
        auto *b = new QToolButton(toolBar);
        b->setObjectName(QString::fromLatin1(t.name));
        b->setText(t.text);
        toolBar->addWidget(b);
        // run is copied into the handler: the initializer list lives just for the call, while the
        // clicks come later.
        QObject::connect(b, &QToolButton::clicked, window, [run = t.run] { RunGuarded(run); });
        t.button = b;
    }
    auto *grid = new TDBGridEh(window);
    grid->setObjectName(QStringLiteral("DBGrid"));
    grid->SetDataSource(BillingDataSource(QStringLiteral("dsquery")));
    SetUpYytGrid(grid, QStringLiteral("LSH"));

    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(criteria);
    outer->addWidget(toolBar);
    outer->addWidget(grid, 1);
    return grid;
}

TfrmYYTHuaFeiTongJi::TfrmYYTHuaFeiTongJi(QWidget *owner) : QWidget(owner), m_tmpTables(std::make_unique<TTmpTableMgr>())
{
    frmYYTHuaFeiTongJi = this;
    setObjectName(QStringLiteral("frmYYTHuaFeiTongJi"));
    setWindowTitle(QStringLiteral("营业厅话费统计"));

    auto *criteria = new QWidget(this);
    auto *grid = new QGridLayout(criteria);
    ComboBoxCZY = new QComboBox(criteria);
    ComboBoxCZY->setObjectName(QStringLiteral("ComboBoxCZY"));
    RadioShift = new QRadioButton(QStringLiteral("当班统计"), criteria);
    RadioDay = new QRadioButton(QStringLiteral("当日统计"), criteria);
    RadioSpan = new QRadioButton(QStringLiteral("日期段统计"), criteria);
    auto date = [criteria] {
        auto *d = new QDateEdit(criteria);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        return d;
    };
    auto time = [criteria] {
        auto *t = new QTimeEdit(criteria);
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return t;
    };
    DateShift = date();
    TimeFrom = time();
    TimeTo = time();
    DateDay = date();
    DateFrom = date();
    DateTo = date();
    grid->addWidget(new QLabel(QStringLiteral("操作员"), criteria), 0, 0);
    grid->addWidget(ComboBoxCZY, 0, 1, 1, 2);
    grid->addWidget(RadioShift, 1, 0);
    grid->addWidget(DateShift, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("从"), criteria), 1, 2);
    grid->addWidget(TimeFrom, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("至"), criteria), 1, 4);
    grid->addWidget(TimeTo, 1, 5);
    grid->addWidget(RadioDay, 2, 0);
    grid->addWidget(DateDay, 2, 1);
    grid->addWidget(RadioSpan, 3, 0);
    grid->addWidget(DateFrom, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("至"), criteria), 3, 2);
    grid->addWidget(DateTo, 3, 3);
    grid->setColumnStretch(6, 1);
    RadioDay->setChecked(true);

    DBGrid = BuildYytWindow(this, criteria,
                            {{sbtnQuery, "sbtnQuery", QStringLiteral("查询话单"), [this] { RunStatistics(); }},
                             {sbtnDetail, "sbtnDetail", QStringLiteral("详细记录"), [this] { sbtnDetailClick(); }},
                             {sbtnTongJi, "sbtnTongJi", QStringLiteral("统计结果"), [this] { sbtnTongJiClick(); }},
                             {sbtnClose, "sbtnClose", QStringLiteral("关闭窗口"), [this] { sbtnCloseClick(); }}});

    const VlDateTime now = dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime();
    // The pickers get their start values before follow connects them. Connected earlier, setting
    // DateTo would check RadioSpan and undo the preset RadioDay.
    for (QDateEdit *d : {DateShift, DateDay, DateFrom, DateTo})
        d->setDate(now.date());
    TimeFrom->setTime(now.time());
    TimeTo->setTime(now.time());
    ComboBoxCZY->addItem(QStringLiteral("所有操作员"));
    ComboBoxCZY->addItems(adminServices().OperatorNames());
    ComboBoxCZY->setCurrentIndex(0);

    // A changed criterion closes the result; entering a picker selects its way of counting.
    connect(ComboBoxCZY, &QComboBox::currentIndexChanged, this, [this] { closeResult(); });
    for (QRadioButton *r : {RadioShift, RadioDay, RadioSpan})
        connect(r, &QRadioButton::toggled, this, [this] { closeResult(); });
    // Ties a picker to its radio button. Changing TimeTo, for example, checks RadioShift, and
    // closeResult is called directly because toggled stays silent when that button was already
    // checked.
    auto follow = [this](QDateTimeEdit *picker, QRadioButton *radio) {
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this, radio] {
            radio->setChecked(true);
            closeResult();
        });
    };
    follow(DateShift, RadioShift);
    follow(TimeFrom, RadioShift);
    follow(TimeTo, RadioShift);
    follow(DateDay, RadioDay);
    follow(DateFrom, RadioSpan);
    follow(DateTo, RadioSpan);
    // A title click marks the column and runs the whole query again, since the sorting is done by
    // the SQL and not in the grid.
    connect(DBGrid, &TDBGridEh::titleClick, this, [this](int column) {
        RunGuarded([this, column] {
            MarkSortColumn(DBGrid, column);
            RunStatistics();
        });
    });
    CreateTraceInfo(this);
}

TfrmYYTHuaFeiTongJi::~TfrmYYTHuaFeiTongJi()
{
    // The dataset has to be closed here, before the member m_tmpTables is destroyed after this
    // body, because it may still be reading one of its tables.
    closeResult();
    if (frmYYTHuaFeiTongJi == this)
        frmYYTHuaFeiTongJi = nullptr;
}

void TfrmYYTHuaFeiTongJi::closeResult()
{
    if (TDataSet *ds = DBGrid ? DBGrid->DataSet() : nullptr)
        ds->Close();
}

bool TfrmYYTHuaFeiTongJi::hasResult() const
{
    return !IsDataSetEmpty(DBGrid->DataSet());
}

// Leaves its result in m_tmpTable, m_count, m_sum, m_description and the open dataset, on which
// the report buttons rely. An empty operator returns before anything is changed, so an earlier
// result stays.
void TfrmYYTHuaFeiTongJi::RunStatistics()
{
    const QString sortField = GetGridSortFieldName(DBGrid, QStringLiteral("startDateTime"));
    const QString czy = ComboBoxCZY->currentText();
    if (czy.trimmed().isEmpty()) {
        AskBox(MessageBoxes::Information, QStringLiteral("请选择操作员!"), MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    int mode = 1;
    if (RadioShift->isChecked()) {
        mode = 0;
        m_start = VlDateTime::fromDateTime(DateShift->date(), TimeFrom->time());
        m_end = VlDateTime::fromDateTime(DateShift->date(), TimeTo->time());
    } else if (RadioDay->isChecked()) {
        m_start = VlDateTime::fromDateTime(DateDay->date(), QTime(0, 0, 0));
        m_end = VlDateTime::fromDateTime(DateDay->date(), QTime(23, 59, 59));
    } else {
        // Both ends count as whole days: the 1st to the 3rd runs from 00:00:00 on the 1st to
        // 23:59:59 on the 3rd, and between includes both limits.
        mode = 2;
        m_start = VlDateTime::fromDateTime(DateFrom->date(), QTime(0, 0, 0));
        m_end = VlDateTime::fromDateTime(DateTo->date(), QTime(23, 59, 59));
    }
    // The dataset reads the previous temporary table, so it is closed before that table is
    // dropped. Dropping it here keeps the tables from piling up with each run.
    closeResult();
    if (m_tmpTables->Count() > 0)
        m_tmpTables->DropAll();
    m_tmpTable = m_tmpTables->CreateTmpTable(QStringLiteral("YinYeTinghd"));
    // The same list serves the insert and the select, so each value lands in the column of its own
    // name whatever the order.
    const QString columns = dmConnect->GetFieldList(QStringLiteral("YinYeTinghd"));
    TvlSqlParams p;
    p.add(QStringLiteral("qssj"), m_start).add(QStringLiteral("zzsj"), m_end);
    QString where = QStringLiteral(" where startDateTime between :qssj and :zzsj ");
    // Index 0 is the entry for all operators added in the constructor, so it sets no condition;
    // from index 1 on the selected name is bound as a parameter.
    if (ComboBoxCZY->currentIndex() > 0) {
        where += QStringLiteral(" and CZY = :CZY ");
        p.add(QStringLiteral("CZY"), czy);
    }
    // Table and column names come from the schema and the grid's own fields, never from typed text.
    SqlFunc->ExecSql(QStringLiteral(" insert into %1 (%2) select %2 from YinYeTinghd %3 order by %4 ")
                         .arg(m_tmpTable, columns, where, sortField),
                     p);
    // Count and sum are taken from the copy, so they match the rows on show even if new calls
    // reach YinYeTinghd meanwhile.
    m_count = SqlFunc->GetScalarInt(QStringLiteral(" select Count(*) as cnt from ") + m_tmpTable);
    m_sum = db::GetMoneySum(*SqlFunc, QStringLiteral(" select %1 as sumMoney from ")
                                          .arg(db::ExactMoneySumSql(QStringLiteral("callMoney"))) +
                                          m_tmpTable)
                .value();

    TDataSet *ds = DBGrid->DataSet();
    // The order of the insert does not fix the order of a later select, so the sort is given again
    // here.
    ds->SetSql(QStringLiteral(" select * from ") + m_tmpTable + QStringLiteral(" order by ") + sortField);
    // This statement has no placeholders, so parameters left from an earlier use of the dataset
    // are cleared.
    ds->Params() = TvlSqlParams();
    ds->Open();
    SetYytHdFields(*ds);

    QString d = QStringLiteral("操 作 员:  ") + czy;
    switch (mode) {
    case 0:
        // The one date-time text of descriptions: a midnight prints as the date alone.
        d += QStringLiteral("\r\n\r\n统计方式:  当班统计") + QStringLiteral("\r\n\r\n当班时间:  从 ")
            + DescriptionDateTimeText(m_start) + QStringLiteral(" 至 ") + DescriptionDateTimeText(m_end);
        break;
    case 1:
        d += QStringLiteral("\r\n\r\n统计方式:  当日统计") + QStringLiteral("\r\n\r\n统计日期:  ")
            + m_start.toString(QStringLiteral("yyyy-MM-dd"));
        break;
    default:
        d += QStringLiteral("\r\n\r\n统计方式:  日期段统计") + QStringLiteral("\r\n\r\n统计时间:  从 ")
            + m_start.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 ") + m_end.toString(QStringLiteral("yyyy-MM-dd"));
        break;
    }
    d += QStringLiteral("\r\n\r\n话 单 数:  ") + QString::number(m_count) + QStringLiteral("\r\n\r\n话费合计： ")
        + FormatFloatMask(QStringLiteral("￥###,###,##0.00"), m_sum);
    m_description = d;
}

void TfrmYYTHuaFeiTongJi::sbtnDetailClick()
{
    if (!hasResult()) {
        AskBox(MessageBoxes::Information, QStringLiteral("请先查询话单!"), MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    if (m_count > 0)
        ShowYYTLiuShuiHuaDanReport(this);
}

void TfrmYYTHuaFeiTongJi::sbtnTongJiClick()
{
    if (!hasResult()) {
        AskBox(MessageBoxes::Information, QStringLiteral("请先查询话单!"), MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    ShowYingYeTingTongJiReport(this, m_description);
}

void TfrmYYTHuaFeiTongJi::sbtnCloseClick()
{
    closeResult();
    close();
}

void TfrmYYTHuaFeiTongJi::closeEvent(QCloseEvent *event)
{
    // Closing from the title bar skips sbtnCloseClick, so the result is closed here too.
    closeResult();
    event->accept();
}

TfrmYYTHuaFeiTongJi *ShowYYTHuaFeiTongJi(QWidget *owner)
{
    // owner is not used. The open window is tracked through frmYYTHuaFeiTongJi, which the
    // constructor sets and the destructor clears.
    Q_UNUSED(owner);
    return ShowOneWorkWindow<TfrmYYTHuaFeiTongJi>(frmYYTHuaFeiTongJi);
}

} // namespace wdorn
