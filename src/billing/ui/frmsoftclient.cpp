/*
 * Edits the nine texts of the organisation record in a modal dialog. The constructor fills the
 * boxes from a freshly loaded TSoftClient; confirming loads the record again, lays the nine texts
 * over it and saves, while cancelling drops the edits along with the dialog. No record is held
 * between the two steps, so the boxes themselves carry the data. ShowSoftClientDialog owns the
 * form and resets frmSoftClient to null when the dialog is done.
 */
#include "billing/ui/frmsoftclient.h"

#include "app/traceinfo.h"
#include "billing/dmodulesets.h"
#include "platform/messagebox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace wdorn {

TfrmSoftClient *frmSoftClient = nullptr;

TfrmSoftClient::TfrmSoftClient(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSoftClient"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("单位设置"));
    auto *grid = new QGridLayout(this);
    int row = 0;
    // Takes the member pointer by reference so that it is assigned here, and advances row on each
    // call, so the call order below is the order on screen: row 0 for EditClientName to row 8 for
    // EditContactPerson.
    auto edit = [&](QLineEdit *&e, const char *name, const QString &label) {
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(260);
        auto *l = new QLabel(label, this);
        l->setBuddy(e);
        grid->addWidget(l, row, 0, Qt::AlignRight);
        grid->addWidget(e, row, 1);
        ++row;
    };
    edit(EditClientName, "EditClientName", QStringLiteral("单位名称"));
    edit(EditArea, "EditArea", QStringLiteral("所在地区"));
    edit(EditAddress, "EditAddress", QStringLiteral("详细地址"));
    edit(EditPostCode, "EditPostCode", QStringLiteral("邮政编码"));
    edit(EditPhoneNum, "EditPhoneNum", QStringLiteral("联系电话"));
    edit(EditFaxNum, "EditFaxNum", QStringLiteral("传真"));
    edit(EditWebSite, "EditWebSite", QStringLiteral("网站"));
    edit(EditEmail, "EditEmail", QStringLiteral("电子邮件"));
    edit(EditContactPerson, "EditContactPerson", QStringLiteral("联系人"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("确认"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    // After the nine calls row is 9, so the buttons land under the last box and span both the
    // label and the edit column.
    grid->addLayout(buttons, row, 0, 1, 2);
    // The exception is caught here because it must not travel through Qt's event loop. accept()
    // comes last in btnOkClick, so a failed save leaves the dialog open with the typed text
    // intact.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        try {
            btnOkClick();
        } catch (const Exception &e) {
            showError(e.message());
        }
    });
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSoftClient::btnCancelClick);

    TSoftClient client;
    client.Load();
    EditClientName->setText(client.ClientName);
    EditArea->setText(client.Area);
    EditAddress->setText(client.Address);
    EditPostCode->setText(client.PostCode);
    EditPhoneNum->setText(client.PhoneNum);
    EditFaxNum->setText(client.FaxNum);
    EditWebSite->setText(client.WebSite);
    EditEmail->setText(client.Email);
    EditContactPerson->setText(client.ContactPerson);
    CreateTraceInfo(this);
}

void TfrmSoftClient::btnOkClick()
{
    TSoftClient client;
    // Starts from the stored record, so whatever the nine assignments leave alone goes into Save
    // as it was loaded.
    client.Load();
    client.ClientName = EditClientName->text();
    client.Area = EditArea->text();
    client.Address = EditAddress->text();
    client.PostCode = EditPostCode->text();
    client.PhoneNum = EditPhoneNum->text();
    client.FaxNum = EditFaxNum->text();
    client.WebSite = EditWebSite->text();
    client.Email = EditEmail->text();
    client.ContactPerson = EditContactPerson->text();
    client.Save();
    accept();
}

void TfrmSoftClient::btnCancelClick()
{
    reject();
}

void ShowSoftClientDialog(QWidget *owner)
{
    auto *form = new TfrmSoftClient(owner);
    frmSoftClient = form;
    // The destructor runs on every way out, also when exec() throws, so the form does not linger
    // as a child of owner and the global does not keep pointing at a deleted dialog.
    struct Free {
        TfrmSoftClient *f;
        ~Free()
        {
            delete f;
            frmSoftClient = nullptr;
        }
    } free{form};
    if (owner)
        form->move(owner->window()->geometry().center() - form->rect().center());
    form->exec();
}

} // namespace wdorn
