#pragma once
// The change-password dialog "修改口令": the logged-in operator changes their own password.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wdorn {

class TfrmModifyPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModifyPassword(QWidget *owner = nullptr);
    ~TfrmModifyPassword() override;

    QLineEdit *oldPasswordBox() const { return m_edOld; }
    QLineEdit *newPasswordBox() const { return m_edNew; }
    QLineEdit *confirmBox() const { return m_edConfirm; }
    QLabel *accountLabel() const { return m_lbAccount; }
    QLabel *operatorLabel() const { return m_lbOperator; }
    QPushButton *okButton() const { return m_btnOk; }
    QPushButton *cancelButton() const { return m_btnCancel; }

public slots:
    void ButtonOkClick();
    void ButtonCancelClick();

private:
    QLineEdit *m_edOld = nullptr;
    QLineEdit *m_edNew = nullptr;
    QLineEdit *m_edConfirm = nullptr;
    QLabel *m_lbAccount = nullptr;
    QLabel *m_lbOperator = nullptr;
    QPushButton *m_btnOk = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

// Opens the dialog modally when an operator is logged in; otherwise the locked message only.
// Returns the dialog's result (QDialog::Rejected when none was shown).
int ShowModifyPassword(QWidget *owner);

} // namespace wdorn
