/*
 * Asks for one telephone user's print option in a small dialog that stays on top. The constructor
 * shows the user's number, name and present option, and confirming writes the choice back into the
 * same object; closing it any other way leaves the object unchanged.
 */
#include "billing/ui/frmjkshezhi.h"

#include "app/traceinfo.h"
#include "billing/vljfclasses.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace wdorn {

Tfrmjkshezhi *frmjkshezhi = nullptr;

// user is read here and written on confirmation, so it must not be null and must outlive the
// dialog.
Tfrmjkshezhi::Tfrmjkshezhi(QWidget *owner, TPhoneUser *user) : QDialog(owner), m_user(user)
{
    frmjkshezhi = this;
    setObjectName(QStringLiteral("frmjkshezhi"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("营业厅电话监控设置"));
    auto *phone = new QGroupBox(QStringLiteral("电话"), this);
    auto *form = new QFormLayout(phone);
    LabelPhoneNum = new QLabel(user->PhoneNum, phone);
    LabelPhoneUser = new QLabel(user->UserName, phone);
    form->addRow(QStringLiteral("电话号码:"), LabelPhoneNum);
    form->addRow(QStringLiteral("用户名称:"), LabelPhoneUser);
    auto *options = new QGroupBox(QStringLiteral("打印选项"), this);
    auto *optionsLayout = new QVBoxLayout(options);
    RadioPrintStyle = new QButtonGroup(this);
    const QStringList items{QStringLiteral("不打印"), QStringLiteral("打印话单"), QStringLiteral("打印话费收据(打印机需带汉字库)")};
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items.at(i), options);
        // The list position becomes the button's id and so the stored value: 0 prints nothing, 1
        // the call record, 2 the receipt.
        RadioPrintStyle->addButton(b, i);
        optionsLayout->addWidget(b);
    }
    // A stored value outside 0 to 2 has no button, and the dialog then opens with nothing checked.
    if (QAbstractButton *b = RadioPrintStyle->button(user->yytPrintStyle))
        b->setChecked(true);
    BitBtn1 = new QPushButton(QStringLiteral("确认"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrmjkshezhi::BitBtn1Click);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(phone);
    layout->addWidget(options);
    layout->addWidget(BitBtn1, 0, Qt::AlignRight);
    CreateTraceInfo(this);
    connect(this, &QObject::destroyed, [] { frmjkshezhi = nullptr; });
}

void Tfrmjkshezhi::BitBtn1Click()
{
    const int style = RadioPrintStyle->checkedId();
    // checkedId() gives -1 when nothing is checked, which is stored as 0, no printing.
    m_user->yytPrintStyle = style < 0 ? 0 : style;
    accept();
}

} // namespace wdorn
