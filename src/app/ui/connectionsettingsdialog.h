#pragma once
// The program's own database-connection settings: the edition (embedded SQLite or the network
// edition on PostgreSQL, run option 8 of the installation's run options), and for the network
// edition the server, connection kind, login kind and login names (HKLM \software\VelmoraSoft\DSN),
// the passwords (only in the owner-only credentials file) and the current account set's database
// (DBAccount.ini). Stored passwords are never shown: an empty password box keeps the stored one.
// "测试连接" connects with the values shown and offers to create the database when it is missing.
// A changed edition takes effect at the next start.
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
    // Connects to the server's maintenance database with the values shown; when the database is
    // missing, asks and creates it. True when the database exists afterwards.
    bool testConnection();

private:
    bool networkChosen() const;
    QComboBox *m_edition;
    QLineEdit *m_database;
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
