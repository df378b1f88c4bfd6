/*
 * Edits the name and description of one user group in a small modal dialog. EditUserGroup() hands
 * the caller's group to the form by pointer; the constructor fills the fields from it and
 * btnOkClick writes the trimmed texts back. The dialog is accepted only with a non-empty name.
 */
#include "admin/ui/frmusergroup.h"

#include "app/shellservices.h"
#include "platform/ui/fixedborder.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace wdorn {

TfrmUserGroup::TfrmUserGroup(QWidget *owner, const QString &caption, TvlUserGroup *group)
    : QDialog(owner), m_group(group)
{
    setObjectName(QStringLiteral("frmUserGroup"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    auto *grid = new QGridLayout(this);
    EditGroupName = new QLineEdit(this);
    EditGroupName->setObjectName(QStringLiteral("EditGroupName"));
    EditGroupName->setMinimumWidth(240);
    MemoGroupMemo = new QPlainTextEdit(this);
    MemoGroupMemo->setObjectName(QStringLiteral("MemoGroupMemo"));
    MemoGroupMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoGroupMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long lines stay on one row as typed and are reached with the scroll bar.
    MemoGroupMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *nameLabel = new QLabel(QStringLiteral("用户分组名"), this);
    nameLabel->setBuddy(EditGroupName);
    auto *memoLabel = new QLabel(QStringLiteral("分组说明"), this);
    memoLabel->setBuddy(MemoGroupMemo);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(EditGroupName, 0, 1);
    grid->addWidget(memoLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(MemoGroupMemo, 1, 1);
    btnOk = new QPushButton(QStringLiteral("确认"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(btnOk, &QPushButton::clicked, this, &TfrmUserGroup::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmUserGroup::btnCancelClick);

    // A null group is allowed: the fields start empty and OK stores nothing. The group is not
    // owned and must outlive the dialog.
    if (m_group) {
        EditGroupName->setText(m_group->UserGroup);
        MemoGroupMemo->setPlainText(m_group->StrMemo);
    }
    SetFixedBorder(this);
    // The size must be settled before centring, which uses rect(). With the owner's frame centred
    // on (500, 400) and a 300 x 200 dialog, rect().center() is (149, 99) and the dialog moves to
    // (351, 301).
    adjustSize();
    if (owner)
        move(owner->window()->frameGeometry().center() - rect().center());
}

void TfrmUserGroup::btnOkClick()
{
    const QString name = EditGroupName->text().trimmed();
    const QString memo = MemoGroupMemo->toPlainText().trimmed();
    if (m_group) {
        m_group->UserGroup = name;
        m_group->StrMemo = memo;
    }
    // A name of blanks only is empty after trimming; the hint points at the field and the dialog
    // stays open.
    if (name.isEmpty()) {
        shellServices().ShowBalloonHint(EditGroupName, QString(), QStringLiteral("请输入分组名。 "), false);
        return;
    }
    accept();
}

void TfrmUserGroup::btnCancelClick()
{
    reject();
}

bool EditUserGroup(QWidget *owner, const QString &caption, TvlUserGroup &group)
{
    TfrmUserGroup dialog(owner, caption, &group);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace wdorn
