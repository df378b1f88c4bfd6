/*
 * Lets the logged-in operator replace their password after proving the old one.
 * ShowModifyPassword() opens the dialog only when EnsureLoggedIn() agrees; the constructor then
 * reads the operator and account set names from the shared session state. ButtonOkClick does the
 * checks and the change, and accepts the dialog only after success, so a mistake can be corrected
 * in place.
 */
#include "admin/ui/frmmodifypassword.h"

#include "admin/loginuser.h"
#include "admin/ui/frmlogin.h"
#include "app/traceinfo.h"
#include "db/dbaccount.h"
#include "platform/messagebox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {

QLineEdit *passwordEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

TfrmModifyPassword::TfrmModifyPassword(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmModifyPassword"));
    setWindowTitle(QStringLiteral("修改口令"));
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_lbAccount = CreateValueLabel(this);
    m_lbOperator = CreateValueLabel(this);
    m_edOld = passwordEdit(this, "EditOldPassword");
    m_edNew = passwordEdit(this, "EditNewPassword");
    m_edConfirm = passwordEdit(this, "EditConfirmPassword");
    m_btnOk = new QPushButton(QStringLiteral("确认"), this);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnOk->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("帐  套"), this), 0, 0);
    grid->addWidget(m_lbAccount, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("操作员"), this), 1, 0);
    grid->addWidget(m_lbOperator, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("旧口令"), this), 2, 0);
    grid->addWidget(m_edOld, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("新口令"), this), 3, 0);
    grid->addWidget(m_edNew, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("确认新口令"), this), 4, 0);
    grid->addWidget(m_edConfirm, 4, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    auto *main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(buttons);

    m_edOld->clear();
    m_edNew->clear();
    m_edConfirm->clear();
    m_lbOperator->setText(LoginUser().GetName());
    m_lbAccount->setText(CurrentDbAccount.AccountName);

    connect(m_btnOk, &QPushButton::clicked, this, &TfrmModifyPassword::ButtonOkClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmModifyPassword::ButtonCancelClick);
    CreateTraceInfo(this);
}

TfrmModifyPassword::~TfrmModifyPassword() = default;

// Checks the old password before comparing the two new ones, so a wrong old password is reported
// first. All three texts are trimmed, as the login dialog trims its password too: " ab " and "ab"
// count as the same.
void TfrmModifyPassword::ButtonOkClick()
{
    const QString oldPassword = m_edOld->text().trimmed();
    const QString newPassword = m_edNew->text().trimmed();
    const QString confirm = m_edConfirm->text().trimmed();
    if (!LoginUser().VerifyPassword(oldPassword)) {
        showInfo(QStringLiteral("因旧口令不符，修改口令失败."));
        return;
    }
    if (newPassword != confirm) {
        showInfo(QStringLiteral("因确认新口令不符，修改口令失败."));
        return;
    }
    // The name is kept in a local copy because LoadByName() loads into the same object it came
    // from. Loading again after the change keeps LoginUser() from holding the record read before
    // it.
    const QString name = LoginUser().GetName();
    ChangeOperatorPassword(name, newPassword);
    LoginUser().LoadByName(name);
    showInfo(QStringLiteral("口令修改成功."));
    accept();
}

void TfrmModifyPassword::ButtonCancelClick()
{
    reject();
}

int ShowModifyPassword(QWidget *owner)
{
    if (!LoginUser().EnsureLoggedIn())
        return QDialog::Rejected;
    // exec() deletes the dialog on return because of WA_DeleteOnClose, so it lives on the heap and
    // must not be used afterwards; the result comes back by value.
    QPointer<TfrmModifyPassword> dialog = new TfrmModifyPassword(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog->exec();
}

} // namespace wdorn
