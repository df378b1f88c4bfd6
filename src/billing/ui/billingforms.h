#pragma once
// What the billing windows share: the guarded run of a handler (its error shown in the program's
// error box), data-set state tests, the boxes they ask with, and the few services of the shell that
// the windows reach through hooks installed at start-up (look-up picker, batch-value dialog, MDI).
#include "db/dataset.h"

#include <QPoint>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>

class QCloseEvent;
class QLabel;
class QWidget;

namespace wdorn {

class TDBGridEh;
class TField;

// Runs step; an exception is shown in the error box and swallowed. True when step finished.
bool RunGuarded(const std::function<void()> &step);
// The same for a step on a grid's rows: a row check that names its column brings that column of the
// grid to the front before the message is shown.
// gridOf names the grid once the step has run (a step may bring another page to the front).
bool RunGuardedAt(TDBGridEh *grid, const std::function<void()> &step);
bool RunGuardedAt(const std::function<TDBGridEh *()> &gridOf, const std::function<void()> &step);

// The buttons of an editing window by its data's state: browsing shows the row count in count and
// enables the browse buttons, disables the edit buttons; editing or inserting the other way round;
// any other state changes nothing.
void ShowEditState(TDataSource *source, QLabel *count, std::initializer_list<QWidget *> browse,
                   std::initializer_list<QWidget *> edit);

bool IsEditing(const TDataSet *ds);          // editing or inserting
void PostIfEditing(TDataSet *ds);             // a refused post raises
void CancelIfEditing(TDataSet *ds);

// A box captioned "提示"; returns the button pressed (the default when no boxes are installed).
int AskBox(int icon, const QString &text, int buttons, int defaultButton);

struct BillingFormServices {
    // The look-up picker over a table: true when the operator chose a row; value in/out.
    std::function<bool(QWidget *owner, const QString &field, const QString &caption, QVariant &value,
                       const QString &table, QPoint screenPos, TDataSet::Handler afterOpen)>
        selectFieldValue;
    // The batch-value dialog below the field's cell: true unless cancelled.
    std::function<bool(QWidget *owner, TDBGridEh *grid, TField *field)> batchSetFieldValue;
    // Shows a work window as a maximised MDI child of the main window.
    std::function<void(QWidget *form)> showAsMdiChild;
};
BillingFormServices &billingFormServices();

// Shows a work window as an MDI child (maximised without an MDI area), freed when it closes.
void ShowAsWorkWindow(QWidget *form);
// The one open window of its kind, raised; else a new one shown as a work window.
template <class Form>
Form *ShowOneWorkWindow(Form *open)
{
    if (open) {
        open->raise();
        return open;
    }
    auto *form = new Form(nullptr);
    ShowAsWorkWindow(form);
    return form;
}

// A close that runs closeStep guarded: refused (the window stays open) when it raises or says no.
void GuardedClose(QCloseEvent *event, const std::function<bool()> &closeStep);

// For a window destroyed before its own close ran (the program ends around a modal window): the
// pending edits of sets are cancelled, each logged with what it held, then finish closes the
// window's data. Never throws; a failing finish is logged too.
void DiscardPendingEdits(const char *form, const QList<TDataSet *> &sets,
                         const std::function<void()> &finish) noexcept;

// Marks the grid column as the one sorted ascending (the only one), as a title click does.
void MarkSortColumn(TDBGridEh *grid, int column);

// Copies the field's current value into every selected row of the grid in one transaction: all rows
// or none are changed. A refused row rolls back, reopens the set and passes the error on.
void SetFieldForSelectedRowsAtOnce(TDBGridEh *grid, TField *field);

// Deletes the grid's selected rows in one transaction (the data set is reopened afterwards).
void DeleteSelectedRowsAtOnce(TDBGridEh *grid);

} // namespace wdorn
