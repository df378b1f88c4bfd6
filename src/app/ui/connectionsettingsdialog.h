#pragma once
// The program's own database-connection settings of the network edition: server, connection kind,
// login kind and login names are written to HKLM \software\VelmoraSoft\DSN, the passwords only to
// the owner-only credentials file. Stored passwords are never shown: an empty password box keeps
// the stored one.
#include <QDialog>

class QComboBox;
class QLineEdit;

namespace wdorn {

class ConnectionSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectionSettingsDialog(QWidget *parent = nullptr);

    // Writes the settings; false (with a message box) when they could not be saved.
    bool save();
    void accept() override;

private:
    QLineEdit *m_server;
    QComboBox *m_protocol;
    QComboBox *m_loginStyle;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_fallbackUser;
    QLineEdit *m_fallbackPassword;
};

// Opens the dialog modally; true when the settings were saved.
bool ShowConnectionSettings(QWidget *parent);

} // namespace wdorn
