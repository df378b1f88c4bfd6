#pragma once
// Pieces the query and statistics windows share: the period controls (a time span or whole days),
// the call-duration condition, the progress window of long runs, balloon hints, operator lists in
// combo boxes and the one statistics result data set that every statistics window shows.
#include "app/vlcmpsymbol.h"
#include "app/vltemplate.h"
#include "db/dataset.h"
#include "db/ui/grideh.h"
#include "reports/callrecordquery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QObject>
#include <QPointer>
#include <QRadioButton>
#include <QTimeEdit>
#include <functional>
#include <initializer_list>
#include <memory>

class QBoxLayout;
class QProgressDialog;
class QToolBar;
class QToolButton;

namespace wdorn {

// "时间段查询" with two date-time pickers and "日期段查询" (on) with two date pickers.
class TPeriodControls : public QObject {
    Q_OBJECT
public:
    TPeriodControls(QWidget *owner, QBoxLayout *layout, const QDateTime &now);
    QRadioButton *RadioShiJianDuan, *RadioRiQiDuan;
    QDateTimeEdit *DateTimeFrom, *DateTimeTo, *DateFrom, *DateTo;
    // time1 and time2 of the selected mode.
    void Period(VlDateTime &time1, VlDateTime &time2) const;
signals:
    void changed();
};

// "并且通话时长" with its operator list and time picker; a change of either ticks the box.
class TDurationControls : public QObject {
    Q_OBJECT
public:
    TDurationControls(QWidget *owner, QBoxLayout *layout);
    QCheckBox *CheckBoxDuration;
    QComboBox *ComboBoxCmpDuration;
    QTimeEdit *DateTimePickerDur;
    TDurationCondition Condition() const;
signals:
    void changed();

private:
    TvlStrItems<TvlCmpSymbol> m_symbols;
};

// The condition row "查询字段" / "比较符" / "比较值" (the value editable) added to layout.
struct TConditionCombos {
    QComboBox *field;
    QComboBox *compare;
    QComboBox *value;
};
TConditionCombos AddConditionCombos(QWidget *owner, QBoxLayout *layout);

// The call records' group columns in the field box, "Dept" chosen when it is one of them.
void FillGroupFieldCombo(TvlStrItems<TVlCXField> &fields, QComboBox *fieldBox, TvlSqlFunc &sql);
// The value list of the column chosen in the field box (see FillExtensionValues; otherAll is the "all"
// entry of a column that is no phone, user or department); empty without a column.
void FillValuesOfField(const TvlStrItems<TVlCXField> &fields, const QComboBox *fieldBox, QComboBox *value,
                       const QString &otherAll);
// The value list of an extension column: its "all" entry, then the column's distinct values;
// nothing chosen and no text.
void FillExtensionValues(QComboBox *value, const QString &field, const QString &allEntry);
// The condition the three boxes hold (field and symbol from the windows' own lists; the value box's
// first entry chosen is the "all" entry).
TQueryCondition ConditionOf(const TVlCXField &field, const QComboBox *fieldBox, const TvlCmpSymbol &symbol,
                            const QComboBox *value);

// The row "过滤自定义免费局向" with its "..." button (btnFreeJuXiang, opening the free-direction
// editor below it) added to layout; the box is CBXMianFeiJuXiang.
QCheckBox *AddFreeDirectionRow(QWidget *owner, QBoxLayout *layout);

// The progress window of a run on its owner; steps let the window repaint. A cancellable one has a
// "取消" button.
class TRunProgress {
public:
    explicit TRunProgress(QWidget *owner, bool cancellable = false);
    ~TRunProgress();
    void Step(int position, int total, const QString &text);
    // Shows a step without running the event loop (for runs that keep it running themselves).
    void Show(int position, int total, const QString &text);
    // Runs cancelled when the operator cancels (a cancellable window).
    void OnCancel(const std::function<void()> &cancelled);
    TProgressStep Stepper() { return [this](int p, int t, const QString &s) { Step(p, t, s); }; }
    QString LastText() const { return m_last; }

private:
    QPointer<QProgressDialog> m_dialog;
    QString m_last;
};

// The shared balloon hint at a control (empty title, no beep).
void ShowHint(QWidget *control, const QString &text);
// Fills the combo box with the symbols (captions, each symbol as item data) and selects the first.
void FillSymbolCombo(QComboBox *combo, const TvlStrItems<TvlCmpSymbol> &symbols);
const TvlCmpSymbol *SelectedSymbol(const QComboBox *combo);
// The compare box of a condition row with operators 0 to 6, kept in symbols.
void FillConditionSymbols(QComboBox *combo, TvlStrItems<TvlCmpSymbol> &symbols);
// A tool button with a caption, added to the bar.
QToolButton *AddToolButton(QToolBar *bar, const QString &objectName, const QString &caption,
                           const QString &hint = QString());

// One button of a window's tool bar: object name, caption and action. A failure of the action
// shows in the error box.
struct TToolButtonSpec {
    const char *name;
    const char16_t *caption;
    std::function<void()> run;
};
void AddToolButtons(QToolBar *bar, std::initializer_list<TToolButtonSpec> buttons);

// One column of a statistics grid: field, title and footer.
struct TSumColumnSpec {
    const char *field;
    const char16_t *title;
    TFooterValueType footer;
};
// Sets up a read-only statistics grid: title buttons, sorting up on sortField, frozen columns and
// one footer row, rows selected whole.
void SetupSumGrid(TDBGridEh *grid, std::initializer_list<TSumColumnSpec> columns, const char *sortField, int frozen);

// The grid's context menu repeats the tool bar's buttons, rebuilt each time it opens.
void AttachToolBarMenu(QWidget *grid, QToolBar *bar);

// The one statistics result data set of the program and its data source: whichever window ran
// last decides which result table it shows.
TDataSet *HdTongJiDataSet();
TDataSource *HdTongJiDataSource();
// Shows a result table ordered by the sort field (a column of it) and dressed.
void OpenHdTongJi(const QString &table, const QString &sortField);
// Closes the statistics result when it is open.
void CloseHdTongJi();
// One statistics run of a window: the period into option, the shown result closed, the duration and
// free-direction filter built (false, with a hint at the duration's operator, when it is incomplete),
// then run under the progress window.
bool RunStatistics(QWidget *owner, TDHCXOption &option, const TPeriodControls *period,
                   const TDurationControls *duration, bool freeFilter,
                   const std::function<void(const TProgressStep &step)> &run);

// A report button of a result window: the report of option, grouped by masterField when one is
// given; nothing while the result is empty.
using TReportShow = void (*)(QWidget *owner, const TDHCXOption &option);
void ShowResultReport(QWidget *owner, const TDataSet *result, TDHCXOption &option, TReportShow show,
                      const QString &masterField = QString(), const QString &masterCaption = QString());

} // namespace wdorn
