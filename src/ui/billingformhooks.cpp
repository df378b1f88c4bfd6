/*
 * Fills the callback table from billingFormServices() so that billing windows can reach the
 * shell's picker, batch dialog and MDI area without calling them directly.
 */
#include "ui/billingformhooks.h"

#include "billing/ui/billingforms.h"
#include "ui/frmselectfieldvalue.h"
#include "ui/frmselfieldvalue.h"
#include "ui/vlmdichildmgr.h"

#include <QWidget>

namespace wdorn {

void InstallBillingFormServices()
{
    BillingFormServices &s = billingFormServices();
    s.selectFieldValue = [](QWidget *owner, const QString &field, const QString &caption, QVariant &value,
                            const QString &table, QPoint at, TDataSet::Handler afterOpen) {
        // The picker works on a local copy, so a false result leaves the caller's value as it was.
        TvlSelField sel{field, caption, value};
        if (!SelectFieldValue(owner, sel, table, at, std::move(afterOpen)))
            return false;
        value = sel.Value;
        return true;
    };
    s.batchSetFieldValue = [](QWidget *owner, TDBGridEh *grid, TField *field) {
        return BatchSetFieldValue(owner, grid, field);
    };
    s.showAsMdiChild = [](QWidget *form) {
        // Without an MDI host the form becomes a maximised window.
        if (MdiHost())
            SetAsMDIChildForm(form);
        else
            form->showMaximized();
    };
}

} // namespace wdorn
