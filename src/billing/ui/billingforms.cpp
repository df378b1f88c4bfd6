/*
 * Shared steps for the billing windows: running an action so that a failure ends in a message box,
 * switching controls between browsing and editing, closing a form, and changing or deleting the
 * selected grid rows as one unit. The guarded runners turn an exception into false, while the row
 * operations and the post and cancel helpers let it pass to their caller, so those belong inside a
 * guarded step. The row operations work in a transaction on the shared SqlFunc and reload the
 * dataset when it fails. The window hooks live in one services object that the forms share.
 */
#include "billing/ui/billingforms.h"

#include "app/ui/vldbgridehmgr.h"
#include "billing/vljfclasses.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/vlexception.h"

#include <QCloseEvent>
#include <QLabel>
#include <QWidget>

namespace wdorn {

bool RunGuarded(const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        showError(ExceptionMessage(e));
    }
    return false;
}

bool RunGuardedAt(TDBGridEh *grid, const std::function<void()> &step)
{
    return RunGuardedAt([grid] { return grid; }, step);
}

bool RunGuardedAt(const std::function<TDBGridEh *()> &gridOf, const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const BillingError &e) {
        // The grid is asked for only now, after the step has failed, so the callback can name the
        // one in use at that moment. A field without a column in it leaves selection and focus
        // alone.
        TDBGridEh *grid = gridOf();
        if (grid && !e.field().isEmpty() && grid->ColumnIndexOfField(e.field()) >= 0) {
            grid->SetSelectedField(e.field());
            grid->View()->setFocus();
        }
        showError(ExceptionMessage(e));
    } catch (const std::exception &e) {
        showError(ExceptionMessage(e));
    }
    return false;
}

void ShowEditState(TDataSource *source, QLabel *count, std::initializer_list<QWidget *> browse,
                   std::initializer_list<QWidget *> edit)
{
    if (!source || !source->DataSet())
        return;
    bool browsing = false;
    switch (source->State()) {
    case TDataSetState::dsBrowse:
        browsing = true;
        count->setText(QString::number(source->DataSet()->RecordCount()));
        break;
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
        break;
    // In other dataset states the count and the widgets stay as they were.
    default:
        return;
    }
    for (QWidget *w : browse)
        w->setEnabled(browsing);
    for (QWidget *w : edit)
        w->setEnabled(!browsing);
}

bool IsEditing(const TDataSet *ds)
{
    return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

void PostIfEditing(TDataSet *ds)
{
    if (IsEditing(ds))
        ds->Post();
}

void CancelIfEditing(TDataSet *ds)
{
    if (IsEditing(ds))
        ds->Cancel();
}

int AskBox(int icon, const QString &text, int buttons, int defaultButton)
{
    MessageBoxes *boxes = MessageBoxes::instance();
    // With no message box service the default button counts as the answer, so pass one that is
    // acceptable without asking the user.
    return boxes ? boxes->show(MessageBoxes::Icon(icon), QStringLiteral("提示"), text, buttons, defaultButton)
                 : defaultButton;
}

BillingFormServices &billingFormServices()
{
    static BillingFormServices s;
    return s;
}

void ShowAsWorkWindow(QWidget *form)
{
    // The form deletes itself once closed, so it must be created with new and not used after that.
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (const auto &mdi = billingFormServices().showAsMdiChild)
        mdi(form);
    else
        form->showMaximized();
}

void GuardedClose(QCloseEvent *event, const std::function<bool()> &closeStep)
{
    // Stays false when closeStep throws, so the window remains open after the message.
    bool closed = false;
    RunGuarded([&closed, &closeStep] { closed = closeStep(); });
    if (closed)
        event->accept();
    else
        event->ignore();
}

void DiscardPendingEdits(const char *form, const QList<TDataSet *> &sets,
                         const std::function<void()> &finish) noexcept
{
    try {
        for (TDataSet *ds : sets) {
            if (!IsEditing(ds))
                continue;
            // The values are gathered before Cancel drops them, so the log keeps what was typed.
            QStringList values;
            for (int i = 0; i < ds->FieldCount(); ++i)
                values << ds->Field(i)->FieldName() + QLatin1Char('=') + ds->Field(i)->AsString();
            ds->Cancel();
            qWarning("%s: pending edit of %s cancelled at close: %s", form, qPrintable(ds->Name()),
                     qPrintable(values.join(QStringLiteral(", "))));
        }
        finish();
    } catch (const std::exception &e) {
        qWarning("%s: close failed: %s", form, qPrintable(ExceptionMessage(e)));
    } catch (...) {
        qWarning("%s: close failed", form);
    }
}

void MarkSortColumn(TDBGridEh *grid, int column)
{
    // Clearing all columns first leaves at most one marked; a column of -1 just removes the
    // marker.
    for (TColumnEh &c : grid->Columns()) {
        c.SortMarker = TSortMarker::smNone;
        c.SortIndex = 0;
    }
    if (column >= 0 && column < grid->Columns().size()) {
        grid->Columns()[column].SortMarker = TSortMarker::smUp;
        grid->Columns()[column].SortIndex = 1;
    }
    grid->ApplyColumns();
}

void SetFieldForSelectedRowsAtOnce(TDBGridEh *grid, TField *field)
{
    TDataSet *ds = grid ? grid->DataSet() : nullptr;
    if (IsDataSetEmpty(ds) || !field)
        return;
    try {
        // Declared inside the try so that it is destroyed, and rolled back, before the handler
        // reloads the data.
        SqlTransaction trans(*SqlFunc);
        SetFieldForSelectedRows(grid, field);
        trans.commit();
    } catch (...) {
        CancelIfEditing(ds);
        ds->Refresh();  // after the roll-back: what is stored
        throw;
    }
}

void DeleteSelectedRowsAtOnce(TDBGridEh *grid)
{
    TDataSet *ds = grid ? grid->DataSet() : nullptr;
    if (IsDataSetEmpty(ds))
        return;
    // A copy, so the loop does not depend on the grid's selection while rows disappear.
    const QList<TBookmark> rows = grid->SelectedRows();
    // The rows deleted before a refusal: the roll-back brings them back, and into the selection
    // (the grid keeps the others, a refused delete moves nothing).
    QList<TBookmark> undone;
    ds->DisableControls();
    try {
        SqlTransaction trans(*SqlFunc);
        for (const TBookmark &b : rows) {
            // A bookmark that can no longer be reached is skipped and does not stop the rest.
            if (!ds->GotoBookmark(b))
                continue;
            ds->Delete();
            undone.append(b);
        }
        trans.commit();
    } catch (...) {
        ds->EnableControls();
        ds->Refresh();  // after the roll-back: what is stored
        for (const TBookmark &b : std::as_const(undone))
            grid->SelectBookmark(b);
        throw;
    }
    ds->EnableControls();
    grid->ClearSelection();
}

} // namespace wdorn
