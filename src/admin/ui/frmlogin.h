#pragma once
// The login dialog "操作员验证": the only way an operator becomes the logged-in operator.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wdorn {

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    // Fills the operator list (re-creating missing operator tables and re-adding the built-in
    // administrator) and offers the logged-in operator. Database errors propagate.
    explicit TfrmLogin(QWidget *parent = nullptr);
    ~TfrmLogin() override;

    QComboBox *operatorBox() const { return m_cbCzy; }
    QLineEdit *passwordBox() const { return m_edPassword; }
    QLineEdit *operatorIdBox() const { return m_edOperatorId; }
    QLabel *accountLabel() const { return m_lbAccount; }
    QPushButton *okButton() const { return m_btnOk; }
    QPushButton *cancelButton() const { return m_btnCancel; }
    QPushButton *getPasswordButton() const { return m_btnGetPassword; }
    // The operator note window of "获取口令" (null until first shown).
    QLabel *noteWindow() const { return m_note; }
    // The note's HTML text.
    static QString NoteHtml();
    // Whether the password is being checked (the dialog takes no input then).
    bool Checking() const { return m_checking; }

public slots:
    void btnOkClick();
    void btnCancelClick();
    void ComboBoxCZYChange(const QString &text);
    void btnGetPasswordClick();
    void btnGetPasswordMouseLeave();

protected:
    void showEvent(QShowEvent *event) override;
    // Closing waits for the end of the password check.
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QComboBox *m_cbCzy = nullptr;
    QLineEdit *m_edPassword = nullptr;
    QLineEdit *m_edOperatorId = nullptr;
    QLabel *m_lbAccount = nullptr;
    QPushButton *m_btnOk = nullptr;
    QPushButton *m_btnGetPassword = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QLabel *m_note = nullptr;
    bool m_checking = false;
};

// Runs the login dialog; true when an operator is logged in afterwards. A failed or cancelled
// login leaves the system locked. The main window, when one exists, refreshes its status bar.
bool ShowLoginDialog();

// A white-on-teal label that shows a value (the operator windows' account and name fields).
QLabel *CreateValueLabel(QWidget *parent);

} // namespace wdorn
