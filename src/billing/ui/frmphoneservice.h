#pragma once
// The phone-service dialog: call right, wake-up call, do-not-disturb and lock of one extension, as
// far as the record format offers them.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace wdorn {

class ThdgsBase;
class TPhoneUser;

class TfrmPhoneService : public QDialog {
    Q_OBJECT
public:
    // user and format are not owned.
    TfrmPhoneService(QWidget *owner, TPhoneUser *user, const ThdgsBase *format);
    ~TfrmPhoneService() override;

    void BitBtnOkClick();
    void BitBtnCancelClick();

    QLabel *lblPhoneNum = nullptr;
    QLabel *lblUserName = nullptr;
    QComboBox *ComboBoxCallRight = nullptr;
    QWidget *PanelWakeCall = nullptr;
    QCheckBox *CheckBoxWakeCall = nullptr;
    QSpinBox *CSpinEditHour = nullptr;
    QSpinBox *CSpinEditMin = nullptr;
    QCheckBox *CheckBoxFreeDisturb = nullptr;
    QCheckBox *CheckBoxLockPhone = nullptr;
    QPushButton *BitBtnOk = nullptr;
    QPushButton *BitBtnCancel = nullptr;

private:
    TPhoneUser *m_user;
    const ThdgsBase *m_format;
};

extern TfrmPhoneService *frmPhoneService;

} // namespace wdorn
