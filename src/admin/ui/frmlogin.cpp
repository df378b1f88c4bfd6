/*
 * Asks for an operator and password and lets LoginUser() decide whether they are valid.
 * ShowLoginDialog() runs the dialog modally and drops the login when it ends without acceptance.
 * While the name is edited, ComboBoxCZYChange looks up its id; OK, or Enter in the password field,
 * leads to btnOkClick, where m_checking locks the inputs and makes done() ignore attempts to
 * close. Hovering over or clicking the third button shows a note through the shell, or in a label
 * of the dialog when the shell shows none.
 */
#include "admin/ui/frmlogin.h"

#include "admin/loginuser.h"
#include "app/shellservices.h"
#include "app/traceinfo.h"
#include "app/vllanguage.h"
#include "db/dbaccount.h"
#include "platform/messagebox.h"
#include "platform/ui/fixedborder.h"
#include "platform/ui/waitcursor.h"
#include "platform/vlexception.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// The operator note when the language module carries none.
QString defaultNote()
{
    return QStringLiteral(
        "忘记口令时，请由系统管理员在“操作员、操作权限设置”中<br>为该操作员重新设置口令；"
        "系统管理员忘记口令时，可在数据<br>恢复时选择重置系统管理员，其口令恢复为安装时设置的<br>初始口令。<br>"
        "重新安装或升级软件前，请先进行数据备份，安装完成后<br>再进行数据恢复，这样不会丢失数据。");
}

} // namespace

QLabel *CreateValueLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    // A child label does not paint its own background by default, so without this the teal would
    // not show.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    l->setMargin(2);
    return l;
}

TfrmLogin::TfrmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("操作员验证"));
    // A tool-window border with only the system menu: no minimise or maximise button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto *caption = new QLabel(QStringLiteral("请输入操作员和口令"), this);

    m_lbAccount = CreateValueLabel(this);
    m_cbCzy = new QComboBox(this);
    m_cbCzy->setObjectName(QStringLiteral("ComboBoxCZY"));
    m_cbCzy->setEditable(true);
    // setEditable(true) installs a completer, so this must come after it. Left in place, that
    // completer would finish typed names by itself, and the lookup would run for text the operator
    // did not type.
    m_cbCzy->setCompleter(nullptr);
    m_cbCzy->setInsertPolicy(QComboBox::NoInsert);
    m_cbCzy->setInputMethodHints(Qt::ImhPreferLatin);
    m_edPassword = new QLineEdit(this);
    m_edPassword->setObjectName(QStringLiteral("EditPassword"));
    m_edPassword->setEchoMode(QLineEdit::Password);
    m_edOperatorId = new QLineEdit(this);
    m_edOperatorId->setObjectName(QStringLiteral("EditOperatorId"));
    m_edOperatorId->setReadOnly(true);
    m_edOperatorId->setFrame(true);
    m_edOperatorId->setFocusPolicy(Qt::NoFocus);

    m_btnOk = new QPushButton(QStringLiteral("确认"), this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnGetPassword = new QPushButton(QStringLiteral("获取口令"), this);
    m_btnGetPassword->setObjectName(QStringLiteral("btnGetPassword"));
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter in the password field already calls btnOkClick through returnPressed; an auto-default
    // button would be pressed by the same key as well.
    for (QPushButton *b : {m_btnOk, m_btnGetPassword, m_btnCancel})
        b->setAutoDefault(false);

    auto *head = new QHBoxLayout;
    head->addWidget(picture);
    head->addWidget(caption, 1);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("帐  套"), this), 0, 0);
    grid->addWidget(m_lbAccount, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("操作员"), this), 1, 0);
    grid->addWidget(m_cbCzy, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("口  令"), this), 2, 0);
    grid->addWidget(m_edPassword, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("工  号"), this), 3, 0);
    grid->addWidget(m_edOperatorId, 3, 1);
    auto *left = new QVBoxLayout;
    left->addLayout(head);
    left->addLayout(grid);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnGetPassword);
    buttons->addWidget(m_btnCancel);
    buttons->addStretch(1);
    auto *main = new QHBoxLayout(this);
    main->addLayout(left, 1);
    main->addLayout(buttons);

    // In the network edition the connection already points at the account set's database.
    m_lbAccount->setText(CurrentDbAccount.AccountName);

    m_edPassword->clear();
    QStringList names;
    ListOperatorNames(names);
    m_cbCzy->addItems(names);
    // Adding items to an empty box selects the first one; this undoes it, so the name set next is
    // not tied to a list row. The signals are connected only afterwards, so filling the box starts
    // no lookups.
    m_cbCzy->setCurrentIndex(-1);
    m_cbCzy->setEditText(LoginUser().GetName());
    m_edOperatorId->setText(LoginUser().GetOperatorId());

    connect(m_cbCzy, &QComboBox::editTextChanged, this, &TfrmLogin::ComboBoxCZYChange);
    connect(m_cbCzy, &QComboBox::textActivated, this, &TfrmLogin::ComboBoxCZYChange);
    connect(m_edPassword, &QLineEdit::returnPressed, this, &TfrmLogin::btnOkClick);
    connect(m_btnOk, &QPushButton::clicked, this, &TfrmLogin::btnOkClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmLogin::btnCancelClick);
    connect(m_btnGetPassword, &QPushButton::clicked, this, &TfrmLogin::btnGetPasswordClick);
    m_btnGetPassword->installEventFilter(this);

    SetFixedBorder(this);
    CreateTraceInfo(this);
}

TfrmLogin::~TfrmLogin() = default;

// Inserts the text as HTML without escaping, so it may carry its own line-break markup. When
// loading the resource throws, the built-in text takes its place.
QString TfrmLogin::NoteHtml()
{
    QString note;
    try {
        note = LoadResourceText(QStringLiteral("RCDATA"), QStringLiteral("VL_SOFT_README")).trimmed();
    } catch (const Exception &) {
        note = defaultNote();
    }
    return QStringLiteral("<center> <h2 >提示</h2></center>") + QStringLiteral("<br><hr color=\"red\">")
        + QStringLiteral("<br>%1").arg(note);
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_edPassword->setFocus();
}

// The button has no signals for the mouse entering or leaving, so its events are watched here.
bool TfrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_btnGetPassword) {
        if (event->type() == QEvent::Enter) {
            m_btnGetPassword->setToolTip(QString());
            btnGetPasswordClick();
        } else if (event->type() == QEvent::Leave) {
            btnGetPasswordMouseLeave();
        } else if (event->type() == QEvent::ToolTip) {
            return true;  // the note window stands for the button's hint
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Looks the name up in a separate TLoginUser, so typing does not touch the logged-in operator. The
// password is cleared so that one typed for the previous name is not sent with the new one.
void TfrmLogin::ComboBoxCZYChange(const QString &text)
{
    m_edPassword->clear();
    TLoginUser user;
    user.LoadByName(text);
    m_edOperatorId->setText(user.GetOperatorId());
}

void TfrmLogin::btnOkClick()
{
    const QString name = m_cbCzy->currentText().trimmed();
    if (name.isEmpty()) {
        shellServices().ShowBalloonHint(m_cbCzy, QString(), QStringLiteral("请输入或选择操作员."), false);
        return;
    }
    // The check runs while the event loop goes on: the dialog takes no input and does not close
    // until it has ended, so it is not pressed twice.
    if (m_checking)
        return;
    bool ok = false;
    {
        // This block ends before accept() or reject(): the guard must clear m_checking first, as
        // done() drops any result while it is set. The guard also restores the inputs when Login()
        // throws.
        m_checking = true;
        const QList<QWidget *> inputs{m_cbCzy, m_edPassword, m_btnOk, m_btnGetPassword, m_btnCancel};
        for (QWidget *w : inputs)
            w->setEnabled(false);
        WaitCursor hourglass;
        const auto done = qScopeGuard([&] {
            for (QWidget *w : inputs)
                w->setEnabled(true);
            m_checking = false;
        });
        ok = LoginUser().Login(name, m_edPassword->text().trimmed());
    }
    if (ok) {
        accept();
        return;
    }
    if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Critical, QStringLiteral("警告"), QStringLiteral("没有通过验证。"), MessageBoxes::Ok,
                    MessageBoxes::Ok);
    // One failed check ends the dialog; another try needs a new one.
    reject();
}

void TfrmLogin::btnCancelClick()
{
    reject();
}

// accept(), reject(), Escape and the window's close button all arrive here, so this one test keeps
// the dialog open during a check.
void TfrmLogin::done(int result)
{
    if (!m_checking)
        QDialog::done(result);
}

// Runs on a click and whenever the mouse enters the button. The label is built once, on first
// need, and belongs to the dialog; its text is fetched again each time.
void TfrmLogin::btnGetPasswordClick()
{
    const QPoint at = m_btnGetPassword->mapToGlobal(QPoint(10, m_btnGetPassword->height() / 2));
    if (shellServices().ShowManualHint(NoteHtml(), at))
        return;
    if (!m_note) {
        m_note = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        m_note->setObjectName(QStringLiteral("NoteWindow"));
        m_note->setTextFormat(Qt::RichText);
        m_note->setWordWrap(true);
        m_note->setFixedWidth(320);
        m_note->setMargin(8);
        m_note->setStyleSheet(QStringLiteral("QLabel { background: #ffffe1; border: 1px solid #808080; "
                                             "border-radius: 8px; }"));
    }
    m_note->setText(NoteHtml());
    m_note->adjustSize();
    m_note->move(at);
    m_note->show();
}

void TfrmLogin::btnGetPasswordMouseLeave()
{
    shellServices().HideManualHint();
    if (m_note)
        m_note->hide();
}

// The answer comes from LoginUser(), not from the dialog's result. Since anything but acceptance
// resets it, cancelling also logs out an operator who was logged in before. The inner block
// destroys the dialog before the main window is told.
bool ShowLoginDialog()
{
    QCoreApplication::processEvents();
    {
        TfrmLogin dialog(nullptr);
        if (dialog.exec() != QDialog::Accepted)
            LoginUser().Reset();
    }
    if (shellServices().MainWindow())
        shellServices().MdiChildChanged();
    QCoreApplication::processEvents();
    return LoginUser().IsLoggedIn();
}

} // namespace wdorn
