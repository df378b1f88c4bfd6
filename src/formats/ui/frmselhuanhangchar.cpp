/*
 * Lets the user pick the code of the line terminator and writes it into a format object.
 * ExecTerminatorPicker places the dialog near a point and runs it. okClick turns the text into a
 * number, has CheckHuanHang judge it, asks for confirmation and only then changes the format.
 * Nothing is stored permanently here.
 */
#include "formats/ui/frmselhuanhangchar.h"

#include "formats/ui/formatmessages.h"
#include "formats/vlhdgsclasses.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace wdorn {

TfrmSelHuanHangChar::TfrmSelHuanHangChar(QWidget *owner, ThdgsBase *format) : QDialog(owner), m_format(format)
{
    setObjectName(QStringLiteral("frmSelHuanHangChar"));
    setWindowTitle(QStringLiteral("交换机换行符选择"));
    auto *lay = new QVBoxLayout(this);
    ComboHuanHangChar = new QComboBox(this);
    ComboHuanHangChar->setObjectName(QStringLiteral("ComboHuanHangChar"));
    ComboHuanHangChar->setEditable(true);
    // The box is editable, so these entries are only suggestions and other codes can be typed.
    for (int i = 1; i <= 32; ++i)
        ComboHuanHangChar->addItem(QString::number(i));
    ComboHuanHangChar->addItem(QString());
    // Set after the entries are added, because the first item added to an empty box becomes
    // current and would replace the text.
    ComboHuanHangChar->setEditText(format ? QString::number(format->HuanHang) : QString());
    lay->addWidget(ComboHuanHangChar);
    auto *buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("确认"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnClose = new QPushButton(QStringLiteral("取消"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &TfrmSelHuanHangChar::okClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSelHuanHangChar::okClick()
{
    bool ok = false;
    // Read as a decimal number, with surrounding blanks ignored: " 13 " gives 13, while an empty
    // text or "0x0D" fails and becomes 10. The box shows the substitute before the question is
    // asked.
    int value = ComboHuanHangChar->currentText().trimmed().toInt(&ok);
    if (!ok) {
        value = 10;
        ComboHuanHangChar->setEditText(QStringLiteral("10"));
    }
    QString error;
    // A refused code leaves the dialog open with the format unchanged, so the user can correct it.
    if (!CheckHuanHang(value, &error)) {
        showWarning(error);
        return;
    }
    // No is the preselected answer, and anything but Yes returns to the dialog.
    if (AskQuestion(QStringLiteral("要将交换机的换行符改为：%1 吗？").arg(value), MessageBoxes::Yes | MessageBoxes::No,
                    MessageBoxes::No) != MessageBoxes::Yes)
        return;
    if (m_format)
        m_format->HuanHang = value;
    accept();
}

bool ExecTerminatorPicker(QWidget *owner, ThdgsBase *format, const QPoint &point)
{
    TfrmSelHuanHangChar dialog(owner, format);
    // The size must be settled before the clamping below, which uses the width and height.
    dialog.adjustSize();
    QPoint at = point;
    if (QScreen *screen = QGuiApplication::screenAt(point) ? QGuiApplication::screenAt(point)
                                                           : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last column inside the area, hence the + 1. With an area of
        // columns 0 to 1919 and a dialog 200 wide, x = 1850 becomes min(1850, 1720) = 1720.
        at.setX(std::max(0, std::min(at.x(), area.right() + 1 - dialog.width())));
        at.setY(std::max(0, std::min(at.y(), area.bottom() + 1 - dialog.height())));
    }
    dialog.move(at);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace wdorn
