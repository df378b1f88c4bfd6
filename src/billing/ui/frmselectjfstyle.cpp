/*
 * Asks for the billing mode of one extension with two radio buttons and writes the choice into the
 * borrowed TPhoneUser. SelectJfStyleAt places the form near a grid cell, runs it modally and
 * reports whether the choice was confirmed. A double click on a radio button selects and confirms
 * in one go.
 */
#include "billing/ui/frmselectjfstyle.h"

#include "billing/vljfclasses.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace wdorn {

TfrmSelectJfStyle *frmSelectJfStyle = nullptr;

TfrmSelectJfStyle::TfrmSelectJfStyle(QWidget *owner, TPhoneUser *user) : QDialog(owner), m_user(user)
{
    setObjectName(QStringLiteral("frmSelectJfStyle"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("分机 ") + user->PhoneNum + QStringLiteral(" 的计费方式设置为"));
    // The captions are picked by mode number: 0 for this button and 2 for the next. Any stored
    // mode other than 2 preselects this one, and confirming then writes 0.
    RadioJfsDelay = new QRadioButton(JfStyleCaptions().at(0), this);
    RadioJfsFanJi = new QRadioButton(JfStyleCaptions().at(2), this);
    (user->jfStyle == 2 ? RadioJfsFanJi : RadioJfsDelay)->setChecked(true);
    btnSelect = new QPushButton(QStringLiteral("确认选择"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnSelect);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RadioJfsDelay);
    layout->addWidget(RadioJfsFanJi);
    layout->addLayout(buttons);
    connect(btnSelect, &QPushButton::clicked, this, &TfrmSelectJfStyle::btnSelectClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSelectJfStyle::btnCancelClick);
    RadioJfsDelay->installEventFilter(this);
    RadioJfsFanJi->installEventFilter(this);
}

TfrmSelectJfStyle::~TfrmSelectJfStyle()
{
    if (frmSelectJfStyle == this)
        frmSelectJfStyle = nullptr;
}

bool TfrmSelectJfStyle::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the event here, so the radio button does not handle a double click on a
    // dialog that has just been accepted.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == RadioJfsDelay || watched == RadioJfsFanJi)) {
        static_cast<QRadioButton *>(watched)->setChecked(true);
        btnSelectClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSelectJfStyle::btnSelectClick()
{
    m_user->jfStyle = RadioJfsFanJi->isChecked() ? 2 : 0;
    accept();
}

void TfrmSelectJfStyle::btnCancelClick()
{
    reject();
}

bool SelectJfStyleAt(QWidget *owner, TPhoneUser &user, int x, int y, int cellTop)
{
    TfrmSelectJfStyle form(owner, &user);
    frmSelectJfStyle = &form;
    form.adjustSize();
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // In a 1024 by 768 area, a form 200 wide at x 900 would reach 1100 and moves to 824. One 120
    // high at y 750 would reach 870, so with cellTop 730 it opens at 610, above the cell.
    if (x + form.width() > work.width())
        x = work.width() - form.width();
    if (y + form.height() > work.height())
        y = cellTop - form.height();
    form.move(std::max(0, x), std::max(0, y));
    return form.exec() == QDialog::Accepted;
}

} // namespace wdorn
