/*
 * Searches YinYeTingHD by a range of serial numbers or of start times, optionally for one phone,
 * and shows the records in a sortable grid. RunQuery turns the criteria into SQL with bound
 * parameters, opens the grid's data set and then dresses its fields. A changed criterion closes
 * the data set through closeResult, so old rows are not left beside new criteria. A click on a
 * column title marks the sort column and runs the query again.
 */
#include "hotel/ui/frmyytliushuihaochaxun.h"

#include "app/traceinfo.h"
#include "billing/dmodule.h"
#include "billing/ui/billingforms.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "hotel/ui/frmyythuafeitongji.h"
#include "hotel/yythdfields.h"
#include "platform/messagebox.h"
#include "reports/ui/reportshow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace wdorn {

// Set by the constructor and handed to ShowOneWorkWindow; the destructor resets it.
TfrmYYTliushuihaochaxun *frmYYTliushuihaochaxun = nullptr;

TfrmYYTliushuihaochaxun::TfrmYYTliushuihaochaxun(QWidget *owner) : QWidget(owner)
{
    frmYYTliushuihaochaxun = this;
    setObjectName(QStringLiteral("frmYYTliushuihaochaxun"));
    setWindowTitle(QStringLiteral("营业厅流水号查询"));

    auto *criteria = new QWidget(this);
    auto *grid = new QGridLayout(criteria);
    RadioLsh = new QRadioButton(QStringLiteral("流水号"), criteria);
    SpinLshFrom = new QSpinBox(criteria);
    SpinLshTo = new QSpinBox(criteria);
    // A QSpinBox is limited to 0 to 99 by default, so without the wider range larger serial
    // numbers could not be entered.
    for (QSpinBox *s : {SpinLshFrom, SpinLshTo}) {
        s->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        s->setValue(1);
    }
    RadioTime = new QRadioButton(QStringLiteral("通话起始时间"), criteria);
    DateTimeFrom = new QDateTimeEdit(criteria);
    DateTimeTo = new QDateTimeEdit(criteria);
    for (QDateTimeEdit *d : {DateTimeFrom, DateTimeTo})
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ComboBoxPhone = new QComboBox(criteria);
    ComboBoxPhone->setObjectName(QStringLiteral("ComboBoxPhone"));
    grid->addWidget(RadioLsh, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("从"), criteria), 0, 1);
    grid->addWidget(SpinLshFrom, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("至"), criteria), 0, 3);
    grid->addWidget(SpinLshTo, 0, 4);
    grid->addWidget(RadioTime, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("从"), criteria), 1, 1);
    grid->addWidget(DateTimeFrom, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("至"), criteria), 1, 3);
    grid->addWidget(DateTimeTo, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("主叫号码含有："), criteria), 2, 0);
    grid->addWidget(ComboBoxPhone, 2, 2);
    grid->setColumnStretch(5, 1);
    RadioLsh->setChecked(true);

    DBGrid = BuildYytWindow(this, criteria,
                            {{sbtnQuery, "sbtnQuery", QStringLiteral("查询话单"), [this] { RunQuery(); }},
                             {sbtnDetail, "sbtnDetail", QStringLiteral("详细记录"), [this] { sbtnDetailClick(); }},
                             {sbtnClose, "sbtnClose", QStringLiteral("关闭窗口"), [this] { sbtnCloseClick(); }}});

    // The server's clock is preferred, with the local one as fallback when there is no dmConnect.
    // Both ends get the same moment, so the time span is a single instant until the user changes
    // it.
    const VlDateTime now = dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::currentDateTime();
    DateTimeFrom->setDateTime(now.toQDateTime());
    DateTimeTo->setDateTime(now.toQDateTime());
    QStringList phones;
    TvlSqlParams p;
    p.add(QStringLiteral("bYingYeTing"), 1);
    SqlFunc->FillStrings(QStringLiteral(" select PhoneNum from JiXiangPeiZhi  where  bYingYeTing = :bYingYeTing   Order By PhoneNum "),
                         QStringLiteral("PhoneNum"), phones, &p);
    // The entry for all phones must stay at index 0: RunQuery adds a phone condition only for an
    // index above 0.
    ComboBoxPhone->addItem(QStringLiteral("所有营业厅电话"));
    ComboBoxPhone->addItems(phones);
    ComboBoxPhone->setCurrentIndex(0);

    // The handlers are connected after the initial values are set; otherwise filling in the times
    // above would switch the search to RadioTime. A new lower number is copied to the upper box,
    // so 500 gives 500 to 500, and a wider range needs the upper box changed afterwards.
    connect(SpinLshFrom, &QSpinBox::valueChanged, this, [this](int v) {
        RadioLsh->setChecked(true);
        SpinLshTo->setValue(v);
        closeResult();
    });
    // Entering or clicking a serial-number box chooses the serial-number search.
    for (QSpinBox *s : {SpinLshFrom, SpinLshTo})
        s->installEventFilter(this);
    connect(SpinLshTo, &QSpinBox::valueChanged, this, [this] {
        RadioLsh->setChecked(true);
        closeResult();
    });
    for (QDateTimeEdit *d : {DateTimeFrom, DateTimeTo})
        connect(d, &QDateTimeEdit::dateTimeChanged, this, [this] {
            RadioTime->setChecked(true);
            closeResult();
        });
    connect(ComboBoxPhone, &QComboBox::currentIndexChanged, this, [this] { closeResult(); });
    for (QRadioButton *r : {RadioLsh, RadioTime})
        connect(r, &QRadioButton::toggled, this, [this] { closeResult(); });
    connect(DBGrid, &TDBGridEh::titleClick, this, [this](int column) {
        RunGuarded([this, column] {
            // The mark must be set before the query runs, because RunQuery takes its order from
            // the columns' SortIndex.
            MarkSortColumn(DBGrid, column);
            RunQuery();
        });
    });
    CreateTraceInfo(this);
}

TfrmYYTliushuihaochaxun::~TfrmYYTliushuihaochaxun()
{
    // The grid still exists here, since QWidget deletes its children after this body has ended.
    closeResult();
    if (frmYYTliushuihaochaxun == this)
        frmYYTliushuihaochaxun = nullptr;
}

// Covers a user who enters a serial-number box without changing its value, which valueChanged does
// not report. The base class's result is returned, so the event still reaches the box.
bool TfrmYYTliushuihaochaxun::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == SpinLshFrom || watched == SpinLshTo)
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
        RadioLsh->setChecked(true);
    return QWidget::eventFilter(watched, event);
}

void TfrmYYTliushuihaochaxun::closeResult()
{
    if (TDataSet *ds = DBGrid ? DBGrid->DataSet() : nullptr)
        ds->Close();
}

void TfrmYYTliushuihaochaxun::RunQuery()
{
    // The last column that carries a sort mark; the field names are the grid's own.
    QString sortField = QStringLiteral("startDateTime");
    for (const TColumnEh &c : DBGrid->Columns())
        if (c.SortIndex > 0)
            sortField = c.FieldName;
    if (ComboBoxPhone->currentText().trimmed().isEmpty()) {
        AskBox(MessageBoxes::Information, QStringLiteral("请选择查询对象!"), MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    TvlSqlParams p;
    QString sql = QStringLiteral(" select * from YinYeTingHD ");
    // BETWEEN includes both ends, and a lower end above the upper one, such as 5 to 3, finds
    // nothing. Both branches write a WHERE clause, which lets the phone condition below start with
    // "and".
    if (RadioLsh->isChecked()) {
        sql += QStringLiteral(" where LSH between :LshFrom and :LshTo ");
        p.add(QStringLiteral("LshFrom"), SpinLshFrom->value()).add(QStringLiteral("LshTo"), SpinLshTo->value());
    } else {
        // Takes over text that is typed but not yet committed, so the values read below match what
        // is on the screen.
        DateTimeFrom->interpretText();
        DateTimeTo->interpretText();
        sql += QStringLiteral(" where startDateTime between :fromtime and :totime ");
        p.add(QStringLiteral("fromtime"), VlDateTime::fromQDateTime(DateTimeFrom->dateTime()))
            .add(QStringLiteral("totime"), VlDateTime::fromQDateTime(DateTimeTo->dateTime()));
    }
    if (ComboBoxPhone->currentIndex() > 0) {
        sql += QStringLiteral(" and PhoneNum like :PhonePart ");
        // Matches the number as a part: 8001 becomes %8001% and also finds 80012.
        p.add(QStringLiteral("PhonePart"), QString(QLatin1Char('%') + ComboBoxPhone->currentText().trimmed() + QLatin1Char('%')));
    }
    sql += QStringLiteral(" order by ") + sortField;
    TDataSet *ds = DBGrid->DataSet();
    ds->Close();
    ds->SetSql(sql);
    ds->Params() = p;
    ds->Open();
    // Must come after Open, because SetYytHdFields returns at once for an inactive data set.
    SetYytHdFields(*ds);
}

void TfrmYYTliushuihaochaxun::sbtnDetailClick()
{
    if (IsDataSetEmpty(DBGrid->DataSet())) {
        AskBox(MessageBoxes::Information, QStringLiteral("请先查询话单！"), MessageBoxes::Ok, MessageBoxes::Ok);
        return;
    }
    ShowYYTLiuShuiHuaDanReport(this);
}

void TfrmYYTliushuihaochaxun::sbtnCloseClick()
{
    close();
}

void TfrmYYTliushuihaochaxun::closeEvent(QCloseEvent *event)
{
    // Closing a widget may merely hide it, so the result is released here and not left to the
    // destructor.
    closeResult();
    event->accept();
}

TfrmYYTliushuihaochaxun *ShowYYTliushuihaochaxun(QWidget *owner)
{
    Q_UNUSED(owner);
    return ShowOneWorkWindow<TfrmYYTliushuihaochaxun>(frmYYTliushuihaochaxun);
}

} // namespace wdorn
