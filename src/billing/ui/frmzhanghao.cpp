/*
 * Edits the phone accounts in a grid, with buttons to add, apply, cancel and delete. The dialog
 * borrows the shared data source dstelzhanghao: the constructor puts its own state handler there
 * and FormClose gives the earlier one back. State changes and button clicks both end in
 * AccountSourceStateChange, which has ShowEditState bring the buttons and the status label up to
 * date. done() lets the window close only when FormClose has succeeded, which includes the request
 * to reload the billing data.
 */
#include "billing/ui/frmzhanghao.h"

#include "app/acquisitionservices.h"
#include "app/traceinfo.h"
#include "billing/dmodule.h"
#include "billing/ui/billingforms.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace wdorn {

Tfrmzhanghao::Tfrmzhanghao(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmzhanghao"));
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("设置电话帐号"));
    resize(436, 360);

    DBGrid1 = new TDBGridEh(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetOptions(TDBGridEh::dgEditing | TDBGridEh::dgMultiSelect | TDBGridEh::dgConfirmDelete);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelButtons"));
    auto *buttons = new QVBoxLayout(panel);
    auto button = [&](QPushButton *&b, const char *name, const QString &text, void (Tfrmzhanghao::*step)()) {
        b = new QPushButton(text, panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, step] {
            RunGuarded([this, step] { (this->*step)(); });
            // Runs after the guarded step, so the buttons and the label are refreshed even when
            // the step itself was stopped by an error.
            AccountSourceStateChange(DBGrid1->DataSource());
        });
    };
    button(BtnNew, "BtnNew", QStringLiteral("增加"), &Tfrmzhanghao::BtnNewClick);
    button(BtnApply, "BtnApply", QStringLiteral("应用"), &Tfrmzhanghao::BtnApplyClick);
    button(BtnCancel, "BtnCancel", QStringLiteral("取消"), &Tfrmzhanghao::BtnCancelClick);
    button(BtnDelete, "BtnDelete", QStringLiteral("删除"), &Tfrmzhanghao::BtnDeleteClick);
    button(BtnClose, "BtnClose", QStringLiteral("关闭"), &Tfrmzhanghao::BtnCloseClick);
    buttons->addStretch(1);

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("帐号数:"), status);
    StatusPanel0->setFixedWidth(50);
    StatusPanel1 = new QLabel(status);
    StatusPanel1->setFixedWidth(50);
    status->addWidget(StatusPanel0);
    status->addWidget(StatusPanel1);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(DBGrid1, 1);
    top->addWidget(panel);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    outer->addWidget(status);

    TDataSource *src = BillingDataSource(QStringLiteral("dstelzhanghao"));
    TDataSet *ds = src->DataSet();
    ds->Close();
    ds->SetIndexFieldNames(QStringLiteral("Account"));
    // Kept for FormClose. The handler installed next captures this dialog, so it has to be taken
    // off the shared source before the dialog is gone; otherwise a state change would call into a
    // destroyed object.
    m_savedStateChange = src->OnStateChange;
    src->OnStateChange = [this](TDataSource *s) { AccountSourceStateChange(s); };
    DBGrid1->SetDataSource(src);
    TColumnEh account;
    account.FieldName = QStringLiteral("Account");
    account.Title = QStringLiteral("帐号");
    account.Width = 142;
    TColumnEh user;
    user.FieldName = QStringLiteral("AccountUser");
    user.Title = QStringLiteral("帐号用户");
    user.Width = 136;
    DBGrid1->SetColumns({account, user});
    ds->Open();
    CreateTraceInfo(this);
    AccountSourceStateChange(src);
}

Tfrmzhanghao::~Tfrmzhanghao()
{
    // FormClose is needed on this path too, because it restores the borrowed state handler as well
    // as closing the table.
    if (!m_closed)
        DiscardPendingEdits("Tfrmzhanghao", {DBGrid1->DataSet()}, [this] { FormClose(); });
}

void Tfrmzhanghao::AccountSourceStateChange(TDataSource *source)
{
    ShowEditState(source, StatusPanel1, {BtnDelete}, {BtnApply, BtnCancel});
}

void Tfrmzhanghao::BtnNewClick()
{
    DBGrid1->DataSet()->Append();
    // The new row starts at its account code, whichever column was selected before.
    DBGrid1->SetSelectedField(QStringLiteral("Account"));
}

void Tfrmzhanghao::BtnApplyClick()
{
    PostIfEditing(DBGrid1->DataSet());
}

void Tfrmzhanghao::BtnCancelClick()
{
    CancelIfEditing(DBGrid1->DataSet());
}

void Tfrmzhanghao::BtnDeleteClick()
{
    TDataSet *ds = DBGrid1->DataSet();
    // An empty list returns quietly, whereas a filled list without selected rows raises a message.
    // The question therefore comes up only when there is something to delete.
    if (IsDataSetEmpty(ds))
        return;
    if (DBGrid1->SelectedRows().isEmpty())
        throw Exception(QStringLiteral("请选择要删除的帐号."));
    if (AskBox(MessageBoxes::Question, QStringLiteral("确认删除选择的账号吗?"), MessageBoxes::Yes | MessageBoxes::No,
               MessageBoxes::No)
        == MessageBoxes::No)
        return;
    DeleteSelectedRowsAtOnce(DBGrid1);
    AccountSourceStateChange(DBGrid1->DataSource());
}

void Tfrmzhanghao::BtnCloseClick()
{
    done(QDialog::Accepted);
}

// The close button, the close box and Escape all pass through here; closed stays false when
// FormClose raises, and then the window is kept.
void Tfrmzhanghao::done(int result)
{
    bool closed = false;
    RunGuarded([this, &closed] { closed = FormClose(); });
    if (closed)
        QDialog::done(result);
}

bool Tfrmzhanghao::FormClose()
{
    if (m_closed)
        return true;
    TDataSource *src = DBGrid1->DataSource();
    TDataSet *ds = src->DataSet();
    if (ds->Active() && ds->RecordCount() > 0)
        ds->First();  // posts a pending row first; a refusal raises and the dialog stays open
    ds->Close();
    // Put back after Close, so that a state change caused by closing still reaches this dialog and
    // later ones go to the earlier handler.
    src->OnStateChange = m_savedStateChange;
    m_closed = true;
    acquisitionServices().ReloadBillingData();
    return true;
}

void ShowPhoneAccountDialog(QWidget *owner)
{
    Tfrmzhanghao form(owner);
    // Centres the form on the owner's window. With the window centre at (500, 400) and a form of
    // 436 by 360, rect().center() is (217, 179) and the form moves to (283, 221).
    if (owner)
        form.move(owner->window()->geometry().center() - form.rect().center());
    form.exec();
}

} // namespace wdorn
