#pragma once
// The exchange command settings of a record format: the three record-output commands, the six
// extension-service templates, the two pauses and the send style. Changes the format only when
// confirmed.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace wdorn {

class ThdgsBase;

class TfrmPbxCmdOpt : public QDialog {
    Q_OBJECT
public:
    // The format is not owned and must outlive the dialog; null edits nothing.
    TfrmPbxCmdOpt(QWidget *owner, ThdgsBase *format);
    ~TfrmPbxCmdOpt() override;

    void LoadCmdOptions();
    // Templates trimmed of blanks and control characters, intervals 1 when not a number.
    void StoreCmdOptions();

    QLineEdit *EditCmdBeginSendHd = nullptr;
    QLineEdit *EditCmdRequestHd = nullptr;
    QLineEdit *EditCmdStopSendHd = nullptr;
    QLineEdit *EditCmdCallRightFmt = nullptr;
    QLineEdit *EditCmdWakeCallFmt = nullptr;
    QLineEdit *EditCmdFreeDisturbFmt = nullptr;
    QLineEdit *EditCmdCloseFreeDisturbFmt = nullptr;
    QLineEdit *EditCmdLockPhoneFmt = nullptr;
    QLineEdit *EditCmdUnlockPhoneFmt = nullptr;
    QLineEdit *EditChrInterval = nullptr;
    QLineEdit *EditCmdInterval = nullptr;
    QComboBox *ComboBoxCmdSendStyle = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void btnOkClick();

    ThdgsBase *m_format = nullptr;
};

// The dialog while it exists.
extern TfrmPbxCmdOpt *frmPbxCmdOpt;

} // namespace wdorn
