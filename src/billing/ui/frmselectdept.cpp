/*
 * Lets the operator maintain the department table and hand one name back through a caller's
 * string. The picker borrows the shared department dataset: the constructor takes over its state
 * handler and reopens it with its own query, and FormClose closes it and returns the handler.
 * Button clicks pass through run, which turns exceptions into warnings and refreshes the edit
 * state afterwards. Ending the dialog leads through done, where a refused post keeps it open.
 */
#include "billing/ui/frmselectdept.h"

#include "app/ui/vlcontrolsfunc.h"
#include "billing/dmodulesets.h"
#include "billing/ui/billingforms.h"
#include "billing/ui/frmsoftclient.h"
#include "db/dataset.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace wdorn {

TfrmSelectDept *frmSelectDept = nullptr;

// The deptName pointer may be null, in which case the picker works as a plain editor; otherwise
// the string must live until the dialog has ended.
TfrmSelectDept::TfrmSelectDept(QWidget *owner, QString *deptName) : QDialog(owner), m_deptName(deptName)
{
    setObjectName(QStringLiteral("frmSelectDept"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("选择部门"));
    resize(330, 300);

    DBGridEhDept = new TDBGridEh(this);
    DBGridEhDept->setObjectName(QStringLiteral("DBGridEhDept"));
    DBGridEhDept->SetOptions(TDBGridEh::dgEditing | TDBGridEh::dgConfirmDelete);

    auto *panelRight = new QWidget(this);
    panelRight->setObjectName(QStringLiteral("PanelRight"));
    auto *buttons = new QVBoxLayout(panelRight);
    buttons->setContentsMargins(4, 4, 4, 4);
    // Creates one button and binds it to a member step, so that clicks share the error handling of
    // run. Auto-default is switched off so that Enter in the grid does not press a button.
    auto button = [&](QPushButton *&b, const char *name, const QString &text, void (TfrmSelectDept::*step)()) {
        b = new QPushButton(text, panelRight);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, step] { run(step); });
    };
    button(BtnSelect, "BtnSelect", QStringLiteral("确认选择"), &TfrmSelectDept::BtnSelectClick);
    button(BtnSoftClient, "BtnSoftClient", QStringLiteral("单位设置"), &TfrmSelectDept::BtnSoftClientClick);
    button(BtnNew, "BtnNew", QStringLiteral("增加"), &TfrmSelectDept::BtnNewClick);
    button(BtnDelete, "BtnDelete", QStringLiteral("删除"), &TfrmSelectDept::BtnDeleteClick);
    button(BtnClose, "BtnClose", QStringLiteral("关闭"), &TfrmSelectDept::BtnCloseClick);
    button(BtnApply, "BtnApply", QStringLiteral("应用"), &TfrmSelectDept::BtnApplyClick);
    button(BtnCancel, "BtnCancel", QStringLiteral("取消"), &TfrmSelectDept::BtnCancelClick);
    buttons->addStretch(1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    status->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("记录数"), status);
    StatusPanel0->setAlignment(Qt::AlignCenter);
    StatusPanel0->setMinimumWidth(60);
    StatusPanel1 = new QLabel(status);
    status->addWidget(StatusPanel0);
    status->addWidget(StatusPanel1, 1);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(DBGridEhDept, 1);
    top->addWidget(panelRight);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    outer->addWidget(status);

    connect(DBGridEhDept, &TDBGridEh::cellDoubleClick, this, [this] { run(&TfrmSelectDept::BtnSelectClick); });

    TDeptDataSet *dept = DeptDataSet();
    TDataSource *src = dept->dsbumen();
    // The earlier handler has to be saved before it is replaced, since FormClose gives it back
    // from this copy.
    m_savedStateChange = src->OnStateChange;
    src->OnStateChange = [this](TDataSource *s) { DeptSourceStateChange(s); };
    DBGridEhDept->SetDataSource(src);
    TDataSet *ds = dept->tbbumen();
    // The shared dataset may still be open with another query, so it is closed before the SQL text
    // is changed.
    ds->Close();
    ds->SetSql(QStringLiteral(" select * from BuMenSheZhi order by Id "));
    ds->Open();
    if (m_deptName && !m_deptName->isEmpty())
        ds->Locate(QStringLiteral("BuMenName"), *m_deptName, 0);
    // Called by hand once, so that the buttons and the count are right before the first state
    // change arrives.
    DeptSourceStateChange(src);
}

TfrmSelectDept::~TfrmSelectDept()
{
    // A picker that ended through done is already closed. Otherwise the shared source would keep a
    // handler that captures this destroyed object, so FormClose is passed along as the closing
    // step.
    if (!m_closed)
        DiscardPendingEdits("TfrmSelectDept", {DeptDataSet()->tbbumen()}, [this] { FormClose(); });
    if (frmSelectDept == this)
        frmSelectDept = nullptr;
}

// Executes one button step. The refresh after it also follows a failed step; once FormClose has
// detached the grid there is no source left and it is skipped.
void TfrmSelectDept::run(void (TfrmSelectDept::*step)())
{
    try {
        (this->*step)();
    } catch (const std::exception &e) {
        showWarning(ExceptionMessage(e));
    }
    if (TDataSource *src = DBGridEhDept->DataSource())
        DeptSourceStateChange(src);
}

void TfrmSelectDept::DeptSourceStateChange(TDataSource *source)
{
    // Events from a source the grid is not showing are ignored, which also covers the time before
    // the grid is attached.
    if (!source || source != DBGridEhDept->DataSource() || !source->DataSet())
        return;
    ShowEditState(source, StatusPanel1, {BtnNew, BtnDelete}, {BtnApply, BtnCancel});
}

void TfrmSelectDept::BtnSelectClick()
{
    TDataSet *ds = DBGridEhDept->DataSet();
    if (IsDataSetEmpty(ds))
        return;
    // The name must be read before done, because done closes the dataset through FormClose.
    if (m_deptName)
        *m_deptName = ds->FieldByName(QStringLiteral("BuMenName"))->AsString().trimmed();
    done(QDialog::Accepted);
}

void TfrmSelectDept::BtnSoftClientClick()
{
    ShowSoftClientDialog(this);
}

// Only appends an empty row and puts the cursor on the name; the row is stored later by the apply
// button or by closing.
void TfrmSelectDept::BtnNewClick()
{
    TDataSet *ds = DBGridEhDept->DataSet();
    if (ds && ds->Active()) {
        ds->Append();
        DBGridEhDept->SetSelectedField(QStringLiteral("BuMenName"));
        DBGridEhDept->View()->setFocus();
    }
}

void TfrmSelectDept::BtnDeleteClick()
{
    TDataSet *ds = DBGridEhDept->DataSet();
    if (IsDataSetEmpty(ds))
        return;
    const QString name = ds->FieldByName(QStringLiteral("BuMenName"))->AsString().trimmed();
    // Without a message box service the answer counts as Cancel, so nothing is deleted
    // unconfirmed. Cancel is also the default button.
    MessageBoxes *boxes = MessageBoxes::instance();
    const int answer = boxes ? boxes->show(MessageBoxes::Question, QStringLiteral("提示"),
                                           QStringLiteral("确认删除部门：\"%1\"  吗？").arg(name),
                                           MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Cancel)
                             : int(MessageBoxes::Cancel);
    if (answer != MessageBoxes::Ok)
        return;
    ds->Delete();
    RefreshDataSet(ds);
}

void TfrmSelectDept::BtnCloseClick()
{
    done(QDialog::Rejected);
}

void TfrmSelectDept::BtnApplyClick()
{
    TDataSet *ds = DBGridEhDept->DataSet();
    if (ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert))
        ds->Post();
}

void TfrmSelectDept::BtnCancelClick()
{
    TDataSet *ds = DBGridEhDept->DataSet();
    if (ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert))
        ds->Cancel();
}

// Returns true when the picker may go. A second call does nothing, so done and the destructor can
// both rely on it.
bool TfrmSelectDept::FormClose()
{
    if (m_closed)
        return true;
    TDeptDataSet *dept = DeptDataSet();
    TDataSet *ds = dept->tbbumen();
    if (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert) {
        try {
            ds->Post();
        } catch (const std::exception &e) {
            showWarning(ExceptionMessage(e));
            return false;  // the refused row stays, and so does the picker
        }
    }
    // Set only after the post succeeded; a refused post returns above with the dataset, the grid
    // and the handler still in place.
    m_closed = true;
    DBGridEhDept->SetDataSource(nullptr);
    ds->Close();
    // Given back after the close, so the caller's handler does not see the picker's closing.
    dept->dsbumen()->OnStateChange = m_savedStateChange;
    return true;
}

// Overrides the common exit of QDialog, so accept, reject and the window's close button also post
// a pending row first.
void TfrmSelectDept::done(int result)
{
    if (!FormClose())
        return;
    QDialog::done(result);
}

bool SelectDeptAt(QWidget *owner, QString &deptName, QPoint screenPos)
{
    auto *form = new TfrmSelectDept(owner, &deptName);
    frmSelectDept = form;
    // Deletes the form on leaving the function, also when an exception passes through, and clears
    // the global pointer with it.
    struct Free {
        TfrmSelectDept *f;
        ~Free()
        {
            delete f;
            frmSelectDept = nullptr;
        }
    } free{form};
    // The size must be settled before placing, since keeping the form inside the work area depends
    // on it.
    form->adjustSize();
    PlaceFormInWorkArea(form, screenPos, QRect());
    return form->exec() == QDialog::Accepted;
}

} // namespace wdorn
