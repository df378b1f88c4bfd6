/*
 * Supplies the building blocks shared by the statistics windows: period and duration controls,
 * condition combos, tool bars, the sum grid, a progress display and one result data set for the
 * whole application. A window builds its controls from these parts and listens to their changed
 * signals. For a query it calls RunStatistics, which reads the period, closes the old result,
 * builds the filter and runs the calculation under a progress dialog; the window then opens the
 * new table with OpenHdTongJi. Because the result data set is shared, opening a result in one
 * window replaces what another window shows.
 */
#include "reports/ui/hdformparts.h"

#include "app/shellservices.h"
#include "app/ui/vlcontrolsfunc.h"
#include "billing/callrecordfields.h"
#include "billing/vljfclasses.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/vlexception.h"
#include "reports/dhcxoption.h"
#include "reports/ui/frmmianfeijuxiang.h"
#include "ui/components/vlmenumgr.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace wdorn {

// Creates two alternative rows, one with times to the second and one with whole dates, and starts
// with the date row chosen. All pickers begin at now. Both radio buttons have the same parent, so
// Qt keeps them exclusive.
TPeriodControls::TPeriodControls(QWidget *owner, QBoxLayout *layout, const QDateTime &now) : QObject(owner)
{
    auto row = [&](QRadioButton *radio, QDateTimeEdit *a, QDateTimeEdit *b) {
        auto *h = new QHBoxLayout;
        h->addWidget(radio);
        h->addWidget(new QLabel(QStringLiteral("从"), owner));
        h->addWidget(a);
        h->addWidget(new QLabel(QStringLiteral("至"), owner));
        h->addWidget(b);
        h->addStretch();
        layout->addLayout(h);
    };
    auto picker = [&](const char *name, const QString &format) {
        auto *p = new QDateTimeEdit(now, owner);
        p->setObjectName(QLatin1String(name));
        p->setDisplayFormat(format);
        p->setCalendarPopup(true);
        return p;
    };
    RadioShiJianDuan = new QRadioButton(QStringLiteral("时间段查询"), owner);
    RadioShiJianDuan->setObjectName(QStringLiteral("RadioShiJianDuan"));
    RadioRiQiDuan = new QRadioButton(QStringLiteral("日期段查询"), owner);
    RadioRiQiDuan->setObjectName(QStringLiteral("RadioRiQiDuan"));
    RadioRiQiDuan->setChecked(true);
    DateTimeFrom = picker("DateTimeFrom", QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    DateTimeTo = picker("DateTimeTo", QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    DateFrom = picker("DateFrom", QStringLiteral("yyyy-MM-dd"));
    DateTo = picker("DateTo", QStringLiteral("yyyy-MM-dd"));
    row(RadioShiJianDuan, DateTimeFrom, DateTimeTo);
    row(RadioRiQiDuan, DateFrom, DateTo);
    // The clicked signal is used because setChecked does not emit it; the picker handlers below
    // can therefore switch the radio button and still emit changed just once.
    for (QRadioButton *r : {RadioShiJianDuan, RadioRiQiDuan})
        connect(r, &QRadioButton::clicked, this, &TPeriodControls::changed);
    for (QDateTimeEdit *p : {DateTimeFrom, DateTimeTo})
        connect(p, &QDateTimeEdit::dateTimeChanged, this, [this] {
            // Editing a picker selects its row, so the period that is read is the one the operator
            // touched last.
            RadioShiJianDuan->setChecked(true);
            emit changed();
        });
    for (QDateTimeEdit *p : {DateFrom, DateTo})
        connect(p, &QDateTimeEdit::dateTimeChanged, this, [this] {
            RadioRiQiDuan->setChecked(true);
            emit changed();
        });
}

void TPeriodControls::Period(VlDateTime &time1, VlDateTime &time2) const
{
    // A date typed by hand takes effect before the period is read.
    for (QDateTimeEdit *p : {DateTimeFrom, DateTimeTo, DateFrom, DateTo}) {
        // Committing typed text can emit dateTimeChanged, and the handlers would then switch the
        // radio button to the row of that picker and report a change. Blocked, reading the period
        // leaves the chosen row as it is.
        QSignalBlocker block(p);
        CommitPickerText(p);
    }
    if (RadioShiJianDuan->isChecked()) {
        const QDateTime a = DateTimeFrom->dateTime(), b = DateTimeTo->dateTime();
        // Rebuilding the time drops the milliseconds that the pickers may have taken from now:
        // 10:20:30.456 becomes 10:20:30.
        time1 = VlDateTime::fromDateTime(a.date(), QTime(a.time().hour(), a.time().minute(), a.time().second()));
        time2 = VlDateTime::fromDateTime(b.date(), QTime(b.time().hour(), b.time().minute(), b.time().second()));
    } else {
        DateSpanPeriod(DateFrom->date(), DateTo->date(), time1, time2);
    }
}

TDurationControls::TDurationControls(QWidget *owner, QBoxLayout *layout) : QObject(owner)
{
    CheckBoxDuration = new QCheckBox(QStringLiteral("并且通话时长"), owner);
    CheckBoxDuration->setObjectName(QStringLiteral("CheckBoxDuration"));
    ComboBoxCmpDuration = new QComboBox(owner);
    ComboBoxCmpDuration->setObjectName(QStringLiteral("ComboBoxCmpDuration"));
    DateTimePickerDur = new QTimeEdit(QTime(0, 0), owner);
    DateTimePickerDur->setObjectName(QStringLiteral("DateTimePickerDur"));
    DateTimePickerDur->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // The combo keeps pointers into m_symbols, so the list is filled first and belongs to this
    // object. Filling also precedes the connections, otherwise it would tick the check box.
    FillRangeCmpSymbols(m_symbols);
    FillSymbolCombo(ComboBoxCmpDuration, m_symbols);
    auto *h = new QHBoxLayout;
    h->addWidget(CheckBoxDuration);
    h->addWidget(ComboBoxCmpDuration);
    h->addWidget(DateTimePickerDur);
    h->addStretch();
    layout->addLayout(h);
    connect(CheckBoxDuration, &QCheckBox::clicked, this, &TDurationControls::changed);
    // Choosing an operator or a time implies that the condition is wanted, so the box is ticked
    // along with it.
    auto tick = [this] {
        CheckBoxDuration->setChecked(true);
        emit changed();
    };
    connect(ComboBoxCmpDuration, &QComboBox::currentIndexChanged, this, tick);
    connect(DateTimePickerDur, &QTimeEdit::timeChanged, this, tick);
}

// The operator and time are copied even when the box is not ticked; on says whether they count.
// Without a chosen operator hasSymbol keeps its default, and RunStatistics shows the hint when the
// filter cannot be built.
TDurationCondition TDurationControls::Condition() const
{
    TDurationCondition d;
    d.on = CheckBoxDuration->isChecked();
    if (const TvlCmpSymbol *s = SelectedSymbol(ComboBoxCmpDuration)) {
        d.hasSymbol = true;
        d.symbolSql = s->SqlText;
        d.symbolCaption = s->Caption;
    }
    d.time = DateTimePickerDur->time();
    return d;
}

// Shows the dialog and the wait cursor for the lifetime of the object, so both vanish even when
// the run ends with an exception.
TRunProgress::TRunProgress(QWidget *owner, bool cancellable)
{
    m_dialog = new QProgressDialog(owner);
    m_dialog->setObjectName(QStringLiteral("RunProgress"));
    if (cancellable)
        m_dialog->setCancelButtonText(QStringLiteral("取消"));
    else
        m_dialog->setCancelButton(nullptr);
    m_dialog->setMinimumDuration(0);
    m_dialog->setWindowModality(Qt::WindowModal);
    // Without these two settings the dialog would reset and hide itself on reaching the maximum,
    // although a run may still have steps to report.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TRunProgress::~TRunProgress()
{
    // Override cursors form a stack in Qt, so this call has to match the one in the constructor
    // exactly.
    QApplication::restoreOverrideCursor();
    delete m_dialog;
}

// Show sets the label after the value, so one more round of events is needed to paint the new text
// during a calculation that does not return to the event loop. User input stays queued in this
// round.
void TRunProgress::Step(int position, int total, const QString &text)
{
    Show(position, total, text);
    if (m_dialog)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TRunProgress::Show(int position, int total, const QString &text)
{
    m_last = text;
    if (!m_dialog)
        return;
    // A maximum of 0 would turn the bar into a busy indicator, so an empty run counts as one step.
    m_dialog->setMaximum(std::max(total, 1));
    // For a modal dialog Qt processes pending events inside setValue, so other handlers may run in
    // the middle of a step.
    m_dialog->setValue(position);
    if (m_dialog->labelText() != text)
        m_dialog->setLabelText(text);
}

void TRunProgress::OnCancel(const std::function<void()> &cancelled)
{
    // The dialog is the context object, so the connection ends with it. Each call adds another
    // handler and replaces none.
    if (m_dialog)
        QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog, cancelled);
}

void ShowHint(QWidget *control, const QString &text)
{
    shellServices().ShowBalloonHint(control, QString(), text, false);
}

// Each item carries a raw pointer to its symbol, so the list must outlive the combo's use and stay
// unchanged until the combo is filled again. Signals are blocked, so callers see no change; the
// first symbol is selected, or none when the list is empty.
void FillSymbolCombo(QComboBox *combo, const TvlStrItems<TvlCmpSymbol> &symbols)
{
    QSignalBlocker block(combo);
    combo->clear();
    for (int i = 0; i < symbols.Count(); ++i)
        combo->addItem(symbols.List.Strings(i), QVariant::fromValue(static_cast<void *>(symbols.GetItem(i))));
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

const TvlCmpSymbol *SelectedSymbol(const QComboBox *combo)
{
    if (combo->currentIndex() < 0)
        return nullptr;
    // The type must match the void pointer that FillSymbolCombo stored; this works only for combos
    // filled there. The result belongs to the symbol list, not to the caller.
    return static_cast<const TvlCmpSymbol *>(combo->currentData().value<void *>());
}

// Offers the symbols of bits 0 to 6. The caller keeps the list, since the combo only points into
// it.
void FillConditionSymbols(QComboBox *combo, TvlStrItems<TvlCmpSymbol> &symbols)
{
    FillCmpSymbols(CmpSymbolBit(0) | CmpSymbolBit(1) | CmpSymbolBit(2) | CmpSymbolBit(3) | CmpSymbolBit(4) |
                       CmpSymbolBit(5) | CmpSymbolBit(6),
                   symbols);
    FillSymbolCombo(combo, symbols);
}

QToolButton *AddToolButton(QToolBar *bar, const QString &objectName, const QString &caption, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setToolTip(hint.isEmpty() ? caption : hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

void AddToolButtons(QToolBar *bar, std::initializer_list<TToolButtonSpec> buttons)
{
    for (const TToolButtonSpec &b : buttons) {
        QToolButton *tb = AddToolButton(bar, QLatin1String(b.name), QString::fromUtf16(b.caption));
        // The function is copied into the handler because the initializer list is gone once this
        // call returns. Qt does not support exceptions leaving a slot, so they end here in an
        // error message, and button actions may throw freely.
        QObject::connect(tb, &QToolButton::clicked, tb, [run = b.run] {
            try {
                run();
            } catch (const std::exception &e) {
                showError(ExceptionMessage(e));
            }
        });
    }
}

// Turns the short column list into a read-only grid with sortable titles and one footer row. The
// column named by sortField starts with the ascending mark; a name that matches no column leaves
// the grid without a mark.
void SetupSumGrid(TDBGridEh *grid, std::initializer_list<TSumColumnSpec> columns, const char *sortField, int frozen)
{
    QList<TColumnEh> cols;
    for (const TSumColumnSpec &c : columns) {
        TColumnEh col;
        col.FieldName = QLatin1String(c.field);
        col.Title = QString::fromUtf16(c.title);
        col.FooterValueType = c.footer;
        col.TitleButton = true;
        if (col.FieldName == QLatin1String(sortField)) {
            col.SortMarker = TSortMarker::smUp;
            col.SortIndex = 1;
        }
        cols.append(col);
    }
    grid->SetColumns(cols);
    grid->SetOptions(TDBGridEh::dgRowSelect | TDBGridEh::dgAutoSortMarking);
    grid->SetReadOnly(true);
    grid->SetFrozenCols(frozen);
    grid->SetFooterRowCount(1);
}

// The menu belongs to the grid, but the handler also uses the bar, which therefore has to live as
// long as the grid can ask for a menu.
void AttachToolBarMenu(QWidget *grid, QToolBar *bar)
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *menu = new QMenu(grid);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    auto *mgr = new TvlMenuMgr(grid, menu);
    // Rebuilt from the tool bar each time, so the copies follow the buttons' current state.
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid, [grid, bar, menu, mgr](const QPoint &at) {
        mgr->AddToolBarToMenu(menu, bar, true);
        menu->exec(grid->mapToGlobal(at));
    });
}

namespace {
// The one result data set and its source, used by all windows that show statistics.
struct HdTongJiShared {
    TDataSet *set = nullptr;
    TDataSource *source = nullptr;
};
// Creates the pair on first use and gives it to the application object. When the data set is
// destroyed, both pointers are reset, so a later call creates a new pair instead of returning
// dangling pointers.
HdTongJiShared &hdTongJi()
{
    static HdTongJiShared s;
    if (!s.set) {
        s.set = new TDataSet(qApp);
        s.set->setObjectName(QStringLiteral("tbhdtongji"));
        s.source = new TDataSource(qApp, s.set);
        s.source->setObjectName(QStringLiteral("dshdtongji"));
        QObject::connect(s.set, &QObject::destroyed, [] { hdTongJi() = {}; });
    }
    return s;
}
} // namespace

TDataSet *HdTongJiDataSet()
{
    return hdTongJi().set;
}

TDataSource *HdTongJiDataSource()
{
    return hdTongJi().source;
}

void OpenHdTongJi(const QString &table, const QString &sortField)
{
    TDataSet *ds = HdTongJiDataSet();
    // The old result is closed before the query text and the order change, so if a later step
    // throws, the previous rows are gone as well.
    ds->Close();
    ds->SetSql(QStringLiteral("select * from %1").arg(table));
    // The sort field goes through a check against the table, while the table name enters the query
    // as it is; callers pass the name of their own result table.
    ds->SetIndexFieldNames(CheckedColumnName(table, sortField, *SqlFunc));
    ds->Open();
    SetHdTongJiFields(*ds);
}

void CloseHdTongJi()
{
    // Closing happens only when a result is open, so windows may call this on every change of a
    // condition.
    if (HdTongJiDataSet() && HdTongJiDataSet()->Active())
        HdTongJiDataSet()->Close();
}

// Returns false, after a hint at the operator combo, when the filter cannot be built; run is not
// called then. Exceptions from run pass to the caller, and the progress object still cleans up.
bool RunStatistics(QWidget *owner, TDHCXOption &option, const TPeriodControls *period,
                   const TDurationControls *duration, bool freeFilter,
                   const std::function<void(const TProgressStep &step)> &run)
{
    // The period is stored first because the filter is built from the same option. The old result
    // is closed even if the filter then fails.
    period->Period(option.time1, option.time2);
    CloseHdTongJi();
    if (!BuildStatisticsFilter(option, duration->Condition(), freeFilter)) {
        ShowHint(duration->ComboBoxCmpDuration, QStringLiteral("请选择通话时长的比较符."));
        return false;
    }
    TRunProgress progress(owner);
    run(progress.Stepper());
    return true;
}

void ShowResultReport(QWidget *owner, const TDataSet *result, TDHCXOption &option, TReportShow show,
                      const QString &masterField, const QString &masterCaption)
{
    // A report needs rows, so without an open, filled result the click has no effect.
    if (IsDataSetEmpty(result))
        return;
    // Without a master field the two master values in the option stay as they are.
    if (!masterField.isEmpty()) {
        option.MasterField = masterField;
        option.MasterCaption = masterCaption;
    }
    show(owner, option);
}

void FillGroupFieldCombo(TvlStrItems<TVlCXField> &fields, QComboBox *fieldBox, TvlSqlFunc &sql)
{
    ListCallRecordGroupFields(fields, sql);
    AssignToComboBox(fields, fieldBox);
    // Departments are preselected if present, whatever the case of the field name; otherwise the
    // selection stays as AssignToComboBox left it. The combo index is used as the list index, so
    // both must keep the same order.
    for (int i = 0; i < fields.Count(); ++i)
        if (fields.GetItem(i)->FieldName.compare(QLatin1String("Dept"), Qt::CaseInsensitive) == 0)
            fieldBox->setCurrentIndex(i);
}

// Looks up the field at the combo's index and picks the caption for its "all" entry: Dept gives
// 所有部门, while a field without a caption of its own gets otherAll. If there is no field, the values
// are just cleared.
void FillValuesOfField(const TvlStrItems<TVlCXField> &fields, const QComboBox *fieldBox, QComboBox *value,
                       const QString &otherAll)
{
    const TVlCXField *f = fields.GetItem(fieldBox->currentIndex());
    if (!f) {
        value->clear();
        return;
    }
    const QString &field = f->FieldName;
    QString all = otherAll;
    if (field.compare(QLatin1String("PhoneNum"), Qt::CaseInsensitive) == 0)
        all = QStringLiteral("全部电话");
    else if (field.compare(QLatin1String("UserName"), Qt::CaseInsensitive) == 0)
        all = QStringLiteral("全部用户");
    else if (field.compare(QLatin1String("Dept"), Qt::CaseInsensitive) == 0)
        all = QStringLiteral("所有部门");
    FillExtensionValues(value, field, all);
}

// Puts the "all" entry first, where ConditionOf looks for it, and leaves nothing selected, so the
// operator has to choose or type a value. Signals are blocked, so a caller that must drop its old
// result does so itself.
void FillExtensionValues(QComboBox *value, const QString &field, const QString &allEntry)
{
    QSignalBlocker block(value);
    value->clear();
    QStringList values{allEntry};
    TPhoneUser::ListJiXiangFieldValues(field, values, *SqlFunc);
    value->addItems(values);
    value->setCurrentIndex(-1);
    value->setEditText(QString());
}

TQueryCondition ConditionOf(const TVlCXField &field, const QComboBox *fieldBox, const TvlCmpSymbol &symbol,
                            const QComboBox *value)
{
    TQueryCondition c;
    c.field = field.FieldName;
    c.fieldCaption = fieldBox->currentText();
    c.hasSymbol = true;
    c.symbolId = symbol.Id;
    c.symbolSql = symbol.SqlText;
    c.symbolCaption = symbol.Caption;
    c.value = value->currentText();
    // Index and text must both match, because text typed over the first entry can leave the index
    // at 0; such a text is an ordinary value.
    c.allEntry = value->count() > 0 && value->currentIndex() == 0 && value->currentText() == value->itemText(0);
    return c;
}

// Only the value combo is editable, since field and operator must come from their lists. The
// widgets belong to owner; the returned struct merely points to them, still without items.
TConditionCombos AddConditionCombos(QWidget *owner, QBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    auto combo = [&](const char *name, const QString &label, bool editable) {
        row->addWidget(new QLabel(label, owner));
        auto *c = new QComboBox(owner);
        c->setObjectName(QLatin1String(name));
        c->setEditable(editable);
        c->setMinimumWidth(120);
        row->addWidget(c);
        return c;
    };
    TConditionCombos combos;
    combos.field = combo("ComboBoxField", QStringLiteral("查询字段"), false);
    combos.compare = combo("ComboBoxCompare", QStringLiteral("比较符"), false);
    combos.value = combo("ComboBoxValue", QStringLiteral("比较值"), true);
    row->addStretch();
    return combos;
}

// Returns only the check box, whose state the window reads for its filter. The button beside it
// needs no further wiring: it opens the list of free directions just below its own lower left
// corner.
QCheckBox *AddFreeDirectionRow(QWidget *owner, QBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    auto *box = new QCheckBox(QStringLiteral("过滤自定义免费局向"), owner);
    box->setObjectName(QStringLiteral("CBXMianFeiJuXiang"));
    auto *free = new QPushButton(QStringLiteral("..."), owner);
    free->setObjectName(QStringLiteral("btnFreeJuXiang"));
    free->setToolTip(QStringLiteral("自定义免费局向设置"));
    free->setFixedWidth(28);
    row->addWidget(box);
    row->addWidget(free);
    row->addStretch();
    layout->addLayout(row);
    QObject::connect(free, &QPushButton::clicked, owner,
                     [owner, free] { ShowFreeJuXiangDialog(owner, free->mapToGlobal(QPoint(0, free->height()))); });
    return box;
}

} // namespace wdorn
