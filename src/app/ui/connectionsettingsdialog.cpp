/*
 * Edits the connection settings and tries them out. The constructor fills the boxes from the
 * stored login settings, the account file and the run options, and greys the server boxes while
 * SQLite is chosen. testConnection lends the box values to the global LoginParam just long enough
 * to build a connection descriptor, then connects under a temporary connection name. OK runs
 * accept, which calls save; that writes run options, login settings, passwords and account
 * database in this order, and returns false when settings or passwords cannot be written, which
 * keeps the dialog open.
 */
#include "app/ui/connectionsettingsdialog.h"

#include "app/vlappbase.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/sqldialect.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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

// Splits the run options on blanks, commas and semicolons: "3, 8;12" gives 3, 8 and 12. Callers
// look for a whole token, so 18 does not count as 8. A setting that cannot be read yields no
// tokens, and the dialog then opens on the SQLite edition.
QStringList runOptionTokens()
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    try {
        return SettingsStore::hklm()
            .readString(kRunOptionsKey, kRunOptionsValue, QString())
            .split(separators, Qt::SkipEmptyParts);
    } catch (const SettingsError &) {
        return {};
    }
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
    TvlDbAccount account;
    account.LoadFromIni();

    m_edition = new QComboBox(this);
    m_edition->setObjectName(QStringLiteral("comboEdition"));
    m_edition->addItems({tr("单机版 (SQLite 数据库文件)"), tr("网络版 (PostgreSQL 数据库服务器)")});
    m_edition->setCurrentIndex(runOptionTokens().contains(QStringLiteral("8")) ? 1 : 0);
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
    // An out-of-range style is clamped: 7 shows as 2, -1 as 0. Saving then writes the clamped
    // index.
    m_loginStyle->setCurrentIndex(qBound(0, param.LoginStyle, 2));
    m_user = new QLineEdit(param.UserName, this);
    m_user->setObjectName(QStringLiteral("editUser"));
    m_password = passwordEdit(this, QStringLiteral("editPassword"));
    m_fallbackUser = new QLineEdit(param.FallbackUserName, this);
    m_fallbackUser->setObjectName(QStringLiteral("editFallbackUser"));
    m_fallbackPassword = passwordEdit(this, QStringLiteral("editFallbackPassword"));
    m_database = new QLineEdit(account.DataBaseName, this);  // made in form order: the tab order
    m_database->setObjectName(QStringLiteral("editDatabase"));

    auto *form = new QFormLayout();
    form->addRow(tr("版本:"), m_edition);
    form->addRow(tr("服务器:"), m_server);
    form->addRow(tr("连接方式:"), m_protocol);
    form->addRow(tr("登录方式:"), m_loginStyle);
    form->addRow(tr("用户名:"), m_user);
    form->addRow(tr("密码:"), m_password);
    form->addRow(tr("备用用户名:"), m_fallbackUser);
    form->addRow(tr("备用密码:"), m_fallbackPassword);
    form->addRow(tr("数据库:"), m_database);
    auto *test = new QPushButton(tr("测试连接"), this);
    test->setObjectName(QStringLiteral("btnTest"));
    // Keeps this button from becoming the default one, which Enter in a box would press.
    test->setAutoDefault(false);
    connect(test, &QPushButton::clicked, this, [this] { testConnection(); });
    form->addRow(QString(), test);
    auto enable = [this, test] {
        const bool network = networkChosen();
        for (QWidget *w : std::initializer_list<QWidget *>{m_server, m_protocol, m_loginStyle, m_user, m_password,
                                                          m_fallbackUser, m_fallbackPassword, m_database, test})
            w->setEnabled(network);
    };
    connect(m_edition, &QComboBox::currentIndexChanged, this, enable);
    // The edition was set before the signal was connected, so the first state is applied by hand.
    enable();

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

bool ConnectionSettingsDialog::networkChosen() const
{
    return m_edition->currentIndex() == 1;
}

bool ConnectionSettingsDialog::testConnection()
{
    // The values shown, with the stored passwords where the boxes are empty.
    const TLoginParam previous = LoginParam;
    // The load brings in the stored passwords, which the boxes overwrite only when something was
    // typed. The global then holds the values until the descriptor is built and goes back to its
    // previous content before connecting.
    LoginParam.LoadFromRegistry();
    LoginParam.ServerName = m_server->text().trimmed();
    LoginParam.UserName = m_user->text().trimmed();
    LoginParam.ConnProtocol = m_protocol->currentIndex();
    LoginParam.LoginStyle = m_loginStyle->currentIndex();
    LoginParam.FallbackUserName = m_fallbackUser->text().trimmed();
    if (!m_password->text().isEmpty())
        LoginParam.Password = m_password->text();
    if (!m_fallbackPassword->text().isEmpty())
        LoginParam.FallbackPassword = m_fallbackPassword->text();
    db::ConnectionDescriptor d = TMsSqlServerConnMgr(db::ConnectionProvider::maintenanceDatabase()).GetDescriptor();
    LoginParam = previous;
    // The chosen database may not exist yet, so the test connects to the maintenance database,
    // from which the other can be looked up and created.
    d.database = db::ConnectionProvider::maintenanceDatabase();

    const QString database = m_database->text().trimmed();
    const QString name = QStringLiteral("wdorn-connection-test");
    bool exists = false;
    try {
        const db::SqlDialect &dialect = db::postgresDialect();
        // PostgreSQL takes no bound parameter for the name in CREATE DATABASE, so the name is
        // quoted into the statement.
        const QString quoted = db::quotedDatabaseName(database, db::ConnectionProvider::maintenanceDatabase());
        QSqlDatabase conn = db::ConnectionProvider::openDedicated(d, name);
        // When false, it is set again only after the create statement has succeeded; answering no
        // returns false without a further message.
        exists = dialect.databaseExists(conn, database);
        if (!exists
            && askYesNo(tr("连接成功。\n\n数据库 %1 不存在，是否现在创建？").arg(database), true)) {
            QSqlQuery q(conn);
            if (!q.exec(dialect.createDatabaseSql(quoted)))
                throw EvlDbError(q.lastError().text());
            exists = true;
            showInfo(tr("数据库 %1 已创建。").arg(database));
        } else if (exists) {
            showInfo(tr("连接成功，数据库 %1 已经存在。").arg(database));
        }
    } catch (const std::exception &e) {
        showError(tr("连接 %1 失败：\n%2").arg(d.host, ExceptionMessage(e)));
    }
    // Qt wants every handle gone before removeDatabase; conn and the query ended with the try
    // block. Removal frees the fixed name for the next test. If opening failed before the name was
    // registered, both calls do nothing.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    return exists;
}

bool ConnectionSettingsDialog::save()
{
    TLoginParam current;
    current.LoadFromRegistry();
    const QString key = current.RegistryKey();
    const bool network = networkChosen();
    QStringList options = runOptionTokens();
    // Must be taken before the removal below; it decides whether the restart notice appears.
    const bool wasNetwork = options.contains(QStringLiteral("8"));
    // All copies of 8 go and at most one returns, while other options keep their order: "3,8;12"
    // is stored as "3 12" for SQLite and as "3 12 8" for the network edition.
    options.removeAll(QStringLiteral("8"));
    if (network)
        options.append(QStringLiteral("8"));
    try {
        SettingsStore &hklm = SettingsStore::hklm();
        hklm.createKey(kRunOptionsKey);
        hklm.writeString(kRunOptionsKey, kRunOptionsValue, options.join(QLatin1Char(' ')));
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
    // Both passwords are written in one call, so a box left empty is filled in with its stored
    // password, which would otherwise be replaced by an empty one. With both boxes empty the
    // credentials are not touched.
    if (!m_password->text().isEmpty() || !m_fallbackPassword->text().isEmpty()) {
        const QString password = m_password->text().isEmpty() ? current.Password : m_password->text();
        const QString fallback =
            m_fallbackPassword->text().isEmpty() ? current.FallbackPassword : m_fallbackPassword->text();
        if (!TLoginParam::SavePasswords(password, fallback)) {
            showError(tr("密码未能保存到 %1 。").arg(TLoginParam::CredentialsFileName()));
            return false;
        }
    }
    // The account file is written only for the network edition, and only when the trimmed name
    // differs.
    if (network) {
        TvlDbAccount account;
        account.LoadFromIni();
        if (account.DataBaseName != m_database->text().trimmed()) {
            account.DataBaseName = m_database->text().trimmed();
            account.SaveToIni();
        }
    }
    if (network != wasNetwork)
        showInfo(tr("设置已保存，重新启动程序后生效。"));
    return true;
}

void ConnectionSettingsDialog::accept()
{
    // Without the base call the dialog stays open with its entries, so the user can correct them
    // or cancel.
    if (save())
        QDialog::accept();
}

bool ShowConnectionSettings(QWidget *parent)
{
    ConnectionSettingsDialog dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace wdorn
