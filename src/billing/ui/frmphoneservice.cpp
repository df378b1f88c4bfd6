/*
 * Edits the telephone services of one extension: the constructor copies the user's values into the
 * widgets and enables those that the format's PbxServices set contains. Nothing reaches the user
 * object until the confirm button is pressed; cancelling leaves it as it was. Both borrowed
 * pointers are dereferenced without a null test and must outlive the dialog. The changes are made
 * on the object in memory only, so the caller has to store them after an accepted result.
 */
#include "billing/ui/frmphoneservice.h"

#include "billing/vljfclasses.h"
#include "formats/vlhdgsclasses.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace wdorn {

TfrmPhoneService *frmPhoneService = nullptr;

// Needs a non-null user and format. The widgets are built first, then enabled by service, then
// filled, so a disabled box can still show the user's present value.
TfrmPhoneService::TfrmPhoneService(QWidget *owner, TPhoneUser *user, const ThdgsBase *format)
    : QDialog(owner), m_user(user), m_format(format)
{
    frmPhoneService = this;
    setObjectName(QStringLiteral("frmPhoneService"));
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("分机设置"));

    auto *head = new QFormLayout;
    lblPhoneNum = new QLabel(user->PhoneNum, this);
    lblUserName = new QLabel(user->UserName, this);
    head->addRow(QStringLiteral("电话号码"), lblPhoneNum);
    head->addRow(QStringLiteral("用户名称"), lblUserName);

    auto *group = new QGroupBox(this);
    auto *groupLayout = new QVBoxLayout(group);
    auto *rightRow = new QHBoxLayout;
    rightRow->addWidget(new QLabel(QStringLiteral("分机等级"), group));
    ComboBoxCallRight = new QComboBox(group);
    ComboBoxCallRight->setObjectName(QStringLiteral("ComboBoxCallRight"));
    rightRow->addWidget(ComboBoxCallRight, 1);
    groupLayout->addLayout(rightRow);
    PanelWakeCall = new QWidget(group);
    auto *wake = new QHBoxLayout(PanelWakeCall);
    wake->setContentsMargins(0, 0, 0, 0);
    CheckBoxWakeCall = new QCheckBox(QStringLiteral("叫醒服务"), PanelWakeCall);
    CSpinEditHour = new QSpinBox(PanelWakeCall);
    CSpinEditHour->setRange(0, 24);
    CSpinEditMin = new QSpinBox(PanelWakeCall);
    CSpinEditMin->setRange(0, 59);
    wake->addWidget(CheckBoxWakeCall);
    wake->addWidget(CSpinEditHour);
    wake->addWidget(new QLabel(QStringLiteral("时"), PanelWakeCall));
    wake->addWidget(CSpinEditMin);
    wake->addWidget(new QLabel(QStringLiteral("分"), PanelWakeCall));
    groupLayout->addWidget(PanelWakeCall);
    CheckBoxFreeDisturb = new QCheckBox(QStringLiteral("免打扰"), group);
    CheckBoxLockPhone = new QCheckBox(QStringLiteral("锁分机"), group);
    groupLayout->addWidget(CheckBoxFreeDisturb);
    groupLayout->addWidget(CheckBoxLockPhone);

    BitBtnOk = new QPushButton(QStringLiteral("确认"), this);
    BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
    BitBtnOk->setDefault(true);
    BitBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtnOk);
    buttons->addWidget(BitBtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(BitBtnOk, &QPushButton::clicked, this, &TfrmPhoneService::BitBtnOkClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TfrmPhoneService::BitBtnCancelClick);

    // A service absent from this set keeps its widgets visible but disabled, so the dialog has the
    // same layout for each format.
    const TPbxServices &s = format->PbxServices;
    ComboBoxCallRight->setEnabled(s.contains(svCallRight));
    for (QWidget *w : std::initializer_list<QWidget *>{PanelWakeCall, CSpinEditHour, CSpinEditMin, CheckBoxWakeCall})
        w->setEnabled(s.contains(svWakeCall));
    CheckBoxFreeDisturb->setEnabled(s.contains(svFreeDisturb));
    CheckBoxLockPhone->setEnabled(s.contains(svLockPhone));
    // The list of rights is filled only when the service exists; otherwise the box stays empty and
    // BitBtnOkClick leaves the user's right alone.
    if (s.contains(svCallRight)) {
        QStringList rights;
        format->CallRights.AssignTo(rights);
        ComboBoxCallRight->addItems(rights);
        ComboBoxCallRight->setCurrentIndex(format->CallRights.IndexOfCallRight(user->CallRight));
    }
    // The wake box is ticked only for a time that is present and greater than zero milliseconds;
    // an empty or zero WakeTime shows as no wake-up call.
    const bool waking = !user->WakeTime.isEmpty() && user->WakeTime.msecs() > 0;
    CheckBoxWakeCall->setChecked(waking);
    CSpinEditHour->setValue(user->WakeTime.hour());
    CSpinEditMin->setValue(user->WakeTime.minute());
    CheckBoxFreeDisturb->setChecked(user->BFreeDisturb);
    CheckBoxLockPhone->setChecked(user->BLockPhone);
}

TfrmPhoneService::~TfrmPhoneService()
{
    if (frmPhoneService == this)
        frmPhoneService = nullptr;
}

// Writes the widgets back to the user and ends with acceptance. The services are tested again
// here, because a disabled check box may still be ticked from the stored value.
void TfrmPhoneService::BitBtnOkClick()
{
    const TPbxServices &s = m_format->PbxServices;
    if (s.contains(svCallRight)) {
        // With no matching row the user keeps both the old right and the old memo; with one, the
        // two are replaced together so that they stay in step.
        if (const TCallRightItem *row = m_format->CallRights.GetItem(ComboBoxCallRight->currentIndex())) {
            m_user->CallRight = row->CallRight;
            m_user->strKTState = row->strMemo;
        }
    }
    // Cleared first, so an unticked box removes an earlier wake-up call. For 7:30 the code below
    // adds 7 * 3600 + 30 * 60 = 27000 seconds to an empty time.
    m_user->WakeTime = VlDateTime();
    if (CheckBoxWakeCall->isChecked()) {
        // Whole seconds of the hour and minute (hour 24 is the next day's midnight).
        const qint64 secs = qint64(CSpinEditHour->value()) * 3600 + qint64(CSpinEditMin->value()) * 60;
        m_user->WakeTime = VlDateTime().addSecs(secs);
    }
    // An unsupported service is written as false, even if the user had it switched on before.
    m_user->BFreeDisturb = s.contains(svFreeDisturb) && CheckBoxFreeDisturb->isChecked();
    m_user->BLockPhone = s.contains(svLockPhone) && CheckBoxLockPhone->isChecked();
    accept();
}

void TfrmPhoneService::BitBtnCancelClick()
{
    reject();
}

} // namespace wdorn
