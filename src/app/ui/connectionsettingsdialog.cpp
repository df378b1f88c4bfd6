#include "app/ui/connectionsettingsdialog.h"

#include "db/dbaccount.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {

QLineEdit *passwordEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(ConnectionSettingsDialog::tr("不修改"));
    return edit;
}

} // namespace

ConnectionSettingsDialog::ConnectionSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConnectionSettingsDialog"));
    setWindowTitle(tr("数据库连接设置"));
    setWindowFlag(Qt::WindowStaysOnTopHint);

    TLoginParam param;
    param.LoadFromRegistry();

    m_server = new QLineEdit(param.ServerName, this);
    m_server->setObjectName(QStringLiteral("editServer"));
    m_server->setPlaceholderText(tr("主机或 主机:端口"));
    m_protocol = new QComboBox(this);
    m_protocol->setObjectName(QStringLiteral("comboProtocol"));
    m_protocol->addItems({tr("TCP/IP"), tr("本机套接字")});
    m_protocol->setCurrentIndex(param.ConnProtocol == 0 ? 0 : 1);
    m_loginStyle = new QComboBox(this);
    m_loginStyle->setObjectName(QStringLiteral("comboLoginStyle"));
    m_loginStyle->addItems({tr("用户名和密码"), tr("操作系统身份验证"), tr("备用登录")});
    m_loginStyle->setCurrentIndex(qBound(0, param.LoginStyle, 2));
    m_user = new QLineEdit(param.UserName, this);
    m_user->setObjectName(QStringLiteral("editUser"));
    m_password = passwordEdit(this, QStringLiteral("editPassword"));
    m_fallbackUser = new QLineEdit(param.FallbackUserName, this);
    m_fallbackUser->setObjectName(QStringLiteral("editFallbackUser"));
    m_fallbackPassword = passwordEdit(this, QStringLiteral("editFallbackPassword"));

    auto *form = new QFormLayout();
    form->addRow(tr("服务器:"), m_server);
    form->addRow(tr("连接方式:"), m_protocol);
    form->addRow(tr("登录方式:"), m_loginStyle);
    form->addRow(tr("用户名:"), m_user);
    form->addRow(tr("密码:"), m_password);
    form->addRow(tr("备用用户名:"), m_fallbackUser);
    form->addRow(tr("备用密码:"), m_fallbackPassword);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

bool ConnectionSettingsDialog::save()
{
    TLoginParam current;
    current.LoadFromRegistry();
    const QString key = current.RegistryKey();
    try {
        SettingsStore &hklm = SettingsStore::hklm();
        hklm.createKey(key);
        hklm.writeString(key, QStringLiteral("ServerName"), m_server->text().trimmed());
        hklm.writeString(key, QStringLiteral("UserName"), m_user->text().trimmed());
        hklm.writeInteger(key, QStringLiteral("ConnProtocol"), m_protocol->currentIndex());
        hklm.writeInteger(key, QStringLiteral("LoginStyle"), m_loginStyle->currentIndex());
        hklm.writeString(key, QStringLiteral("FallbackUserName"), m_fallbackUser->text().trimmed());
    } catch (const SettingsError &e) {
        showError(tr("连接设置未能保存：") + e.message());
        return false;
    }
    if (!m_password->text().isEmpty() || !m_fallbackPassword->text().isEmpty()) {
        const QString password = m_password->text().isEmpty() ? current.Password : m_password->text();
        const QString fallback =
            m_fallbackPassword->text().isEmpty() ? current.FallbackPassword : m_fallbackPassword->text();
        if (!TLoginParam::SavePasswords(password, fallback)) {
            showError(tr("密码未能保存到 %1 。").arg(TLoginParam::CredentialsFileName()));
            return false;
        }
    }
    return true;
}

void ConnectionSettingsDialog::accept()
{
    if (save())
        QDialog::accept();
}

bool ShowConnectionSettings(QWidget *parent)
{
    ConnectionSettingsDialog dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace wdorn
