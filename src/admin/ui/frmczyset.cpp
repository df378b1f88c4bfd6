/*
 * Shows the operators in a read-only grid beside a form that adds, changes and deletes them. Both
 * work on one data set borrowed from UserDataSet(): moving to another row fires its AfterScroll
 * handler, which refills the form. Storing goes the other way, from the form through checks into a
 * TLoginUser and then into an appended or edited row, after which the data set is refreshed. The
 * data set gets its former handler back when the widget is destroyed.
 */
#include "admin/ui/frmczyset.h"

#include "admin/loginuser.h"
#include "admin/userdataset.h"
#include "admin/usergroup.h"
#include "app/shellservices.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "billing/dmodulesets.h"
#include "billing/ui/frmselectdept.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"
#include "platform/vlexception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Takes columns 0 and 1 of the row, so rows must not collide: the constructor uses 0, 2, 3 and 4
// here and fills 1, 5, 6 and 7 itself.
QLineEdit *labelledEdit(QWidget *parent, QGridLayout *grid, int row, const QString &label, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    auto *l = new QLabel(label, parent);
    l->setBuddy(edit);
    grid->addWidget(l, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

QPushButton *button(QWidget *parent, const QString &text, const char *name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TfrmCzySet::TfrmCzySet(QWidget *parent) : QWidget(parent), m_users(UserDataSet()->tbuser())
{
    setObjectName(QStringLiteral("frmCzySet"));

    DBGridUsers = new TDBGridEh(this);
    DBGridUsers->setObjectName(QStringLiteral("DBGridUsers"));
    DBGridUsers->SetReadOnly(true);
    QList<TColumnEh> columns;
    auto column = [&columns](const char *field, const char *title, int width) {
        TColumnEh c;
        c.FieldName = QString::fromLatin1(field);
        c.Title = QString::fromUtf8(title);
        c.Width = width;
        columns.append(c);
    };
    column("strName", "操作员", 100);
    column("Dept", "部门", 90);
    column("OperatorId", "工号", 80);
    column("UserGroup", "分组权限", 96);
    column("isAdmin", "系统管理员", 74);
    DBGridUsers->SetColumns(columns);

    auto *box = new QGroupBox(QStringLiteral("操作员设置"), this);
    auto *grid = new QGridLayout(box);
    EditName = labelledEdit(box, grid, 0, QStringLiteral("操 作 员"), "EditName");
    EditName->setAttribute(Qt::WA_InputMethodEnabled, false);
    EditDept = new QLineEdit(box);
    EditDept->setObjectName(QStringLiteral("EditDept"));
    EditDept->setReadOnly(true);
    // The department is compulsory: say so in the empty box before 新增 refuses it.
    EditDept->setPlaceholderText(QStringLiteral("必选：点“...”选择"));
    EditDept->setToolTip(QStringLiteral("部门必须选择：点“...”按钮、双击本框或在本框中按任一键，从部门列表中选取。"));
    btnSelDept = button(box, QStringLiteral("..."), "btnSelDept");
    btnSelDept->setToolTip(QStringLiteral("选择部门"));
    btnSelDept->setFixedWidth(28);
    auto *deptRow = new QHBoxLayout;
    deptRow->setContentsMargins(0, 0, 0, 0);
    deptRow->addWidget(EditDept, 1);
    deptRow->addWidget(btnSelDept);
    auto *deptRequired = new QLabel(QStringLiteral("*"), box);
    deptRequired->setObjectName(QStringLiteral("lblDeptRequired"));
    deptRequired->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
    deptRequired->setToolTip(EditDept->toolTip());
    deptRow->addWidget(deptRequired);
    auto *deptLabel = new QLabel(QStringLiteral("部    门"), box);
    deptLabel->setToolTip(EditDept->toolTip());
    deptLabel->setBuddy(EditDept);
    grid->addWidget(deptLabel, 1, 0);
    grid->addLayout(deptRow, 1, 1);
    EditOperatorId = labelledEdit(box, grid, 2, QStringLiteral("工    号"), "EditOperatorId");
    EditOperatorId->setAttribute(Qt::WA_InputMethodEnabled, false);
    EditPassword = labelledEdit(box, grid, 3, QStringLiteral("初始口令"), "EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    EditConfirm = labelledEdit(box, grid, 4, QStringLiteral("确认口令"), "EditConfirm");
    EditConfirm->setEchoMode(QLineEdit::Password);
    cbGroup = new QComboBox(box);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    auto *groupLabel = new QLabel(QStringLiteral("分组权限"), box);
    groupLabel->setBuddy(cbGroup);
    grid->addWidget(groupLabel, 5, 0);
    grid->addWidget(cbGroup, 5, 1);
    cbAdmin = new QCheckBox(QStringLiteral("设为系统管理员"), box);
    cbAdmin->setObjectName(QStringLiteral("cbAdmin"));
    grid->addWidget(cbAdmin, 6, 1);
    auto *note = new QLabel(QStringLiteral("注：系统管理员具有系统所有权限,权限超越分组权限。"), box);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #800000"));
    grid->addWidget(note, 7, 0, 1, 2);

    btnAdd = button(this, QStringLiteral("新增"), "btnAdd");
    btnModify = button(this, QStringLiteral("修改"), "btnModify");
    btnDelete = button(this, QStringLiteral("删除"), "btnDelete");
    btnHelp = button(this, QStringLiteral("帮助"), "btnHelp");
    btnClose = button(this, QStringLiteral("退出"), "btnClose");
    auto *buttons = new QGridLayout;
    buttons->addWidget(btnAdd, 0, 0);
    buttons->addWidget(btnModify, 0, 1);
    buttons->addWidget(btnDelete, 0, 2);
    buttons->addWidget(btnHelp, 1, 0);
    buttons->addWidget(btnClose, 1, 2);

    auto *right = new QVBoxLayout;
    right->addWidget(box);
    right->addLayout(buttons);
    right->addStretch(1);
    auto *main = new QHBoxLayout(this);
    main->addWidget(DBGridUsers, 1);
    main->addLayout(right);

    // Wraps a handler so that an exception, such as one rethrown by store(), becomes an error
    // message instead of escaping into Qt's event loop. The inner lambda copies step because it
    // runs long after this call has returned.
    auto guarded = [this](void (TfrmCzySet::*step)()) {
        return [this, step] {
            try {
                (this->*step)();
            } catch (const std::exception &e) {
                showError(ExceptionMessage(e));
            }
        };
    };
    connect(btnAdd, &QPushButton::clicked, this, guarded(&TfrmCzySet::btnAddClick));
    connect(btnModify, &QPushButton::clicked, this, guarded(&TfrmCzySet::btnModifyClick));
    connect(btnDelete, &QPushButton::clicked, this, guarded(&TfrmCzySet::btnDeleteClick));
    connect(btnSelDept, &QPushButton::clicked, this, guarded(&TfrmCzySet::btnSelDeptClick));
    connect(btnHelp, &QPushButton::clicked, this, &TfrmCzySet::btnHelpClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmCzySet::btnCloseClick);
    EditDept->installEventFilter(this);

    // The handler goes in only now, when the controls that ShowCurrentOperator writes to exist.
    // FillGroups comes last and refreshes the form itself, since an operator's group can be
    // selected only once the list holds the groups.
    m_users->Close();
    m_savedAfterScroll = m_users->AfterScroll;
    m_users->AfterScroll = [this](TDataSet &) { ShowCurrentOperator(); };
    DBGridUsers->SetDataSource(UserDataSet()->dsuser());
    m_users->Open();
    FillGroups();
}

// The data set is not owned here, so a handler that captures this must not stay behind in it. The
// child controls still exist at this point, because QWidget's destructor deletes them later.
TfrmCzySet::~TfrmCzySet()
{
    m_users->Close();
    m_users->AfterScroll = m_savedAfterScroll;
}

// Clearing the list drops the selected group, so the form is reloaded from the current row.
// Entries not yet stored are lost.
void TfrmCzySet::FillGroups()
{
    QStringList groups;
    ListUserGroups(groups);
    cbGroup->clear();
    cbGroup->addItems(groups);
    ShowCurrentOperator();
}

// With a closed or empty data set, user stays as constructed and the form shows its defaults, not
// an earlier row.
void TfrmCzySet::ShowCurrentOperator()
{
    TLoginUser user;
    if (m_users->Active() && !m_users->IsEmpty())
        user.LoadFromDataSet(*m_users);
    EditName->setText(user.GetName().trimmed());
    EditDept->setText(user.GetDept().trimmed());
    EditOperatorId->setText(user.GetOperatorId().trimmed());
    cbAdmin->setChecked(user.IsAdmin());
    // Index -1 remains when the group is not in the list; it clears the choice, and store() then
    // asks for a group. With groups A and B and the stored text "b ", trimming and ignoring case
    // give index 1.
    int index = -1;
    for (int i = 0; i < cbGroup->count(); ++i) {
        if (cbGroup->itemText(i).compare(user.GetUserGroup().trimmed(), Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    cbGroup->setCurrentIndex(index);
    // The stored password is not shown. Blank boxes tell store() to keep it when modifying.
    EditPassword->clear();
    EditConfirm->clear();
}

bool TfrmCzySet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditDept) {
        // The department comes only from the picker: a key or a double click opens it.
        if (event->type() == QEvent::MouseButtonDblClick) {
            btnSelDeptClick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Tab and Backtab go on to the base class so that they can still move the focus; other
            // keys are consumed here.
            if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
                btnSelDeptClick();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The picker opens at the lower left corner of the box, in screen coordinates. A cancelled or
// blank choice keeps the old department, and a new one reaches the data set only through store().
void TfrmCzySet::btnSelDeptClick()
{
    QString dept = EditDept->text();
    const QPoint below = EditDept->mapToGlobal(QPoint(0, EditDept->height()));
    if (SelectDeptAt(this, dept, below) && !dept.trimmed().isEmpty())
        EditDept->setText(dept.trimmed());
}

void TfrmCzySet::hint(QWidget *control, const QString &text, bool focus)
{
    shellServices().ShowBalloonHint(control, QString(), text, false);
    if (focus)
        control->setFocus();
}

void TfrmCzySet::btnAddClick()
{
    store(true);
}

void TfrmCzySet::btnModifyClick()
{
    store(false);
}

// Checks the form alone first, then against the data set, and only then writes. A failed check
// returns before the write and leaves the entries as typed.
void TfrmCzySet::store(bool adding)
{
    const QString name = EditName->text().trimmed();
    const QString dept = EditDept->text().trimmed();
    const QString operatorId = EditOperatorId->text().trimmed();
    if (name.isEmpty())
        return hint(EditName, QStringLiteral("请输入操作员姓名"), true);
    if (dept.isEmpty())
        return hint(EditDept, QStringLiteral("请选择部门"), false);
    if (operatorId.isEmpty())
        return hint(EditOperatorId, QStringLiteral("请输入操作员工号."), true);
    if (EditPassword->text() != EditConfirm->text())
        return hint(EditConfirm, QStringLiteral("初始口令和确认口令不相符"), true);
    if (cbGroup->currentIndex() < 0)
        return hint(cbGroup, QStringLiteral("请选择用户权限分组"), true);

    // The entries are copied out before the data set is changed, because a scroll during the write
    // or the refresh makes the AfterScroll handler overwrite the form.
    TLoginUser user;
    user.SetName(name);
    user.SetDept(dept);
    user.SetOperatorId(operatorId);
    user.SetUserGroup(cbGroup->currentText().trimmed());
    user.SetAdmin(cbAdmin->isChecked());
    // When modifying, two blank boxes mean that the password stays; when adding, there is no
    // earlier one to keep.
    const bool keepPassword = !adding && EditPassword->text().isEmpty() && EditConfirm->text().isEmpty();
    if (!keepPassword)
        user.SetNewPassword(EditPassword->text().trimmed());

    if (!m_users->Active())
        return;
    TLoginUser current;
    if (!m_users->IsEmpty())
        current.LoadFromDataSet(*m_users);
    if (adding && OperatorNameExists(name))
        return showInfo(QStringLiteral("操作员 %1 已经存在.").arg(name));
    // An unchanged name would find the operator's own row, so only a real change is looked up.
    // Turning "desk1" into "DESK1" compares equal and skips the lookup; "desk2" does not. The
    // operator number follows the same rule below.
    if (!adding && name.compare(current.GetName(), Qt::CaseInsensitive) != 0 && OperatorNameExists(name))
        return showInfo(QStringLiteral("操作员 %1 已经存在.").arg(name));
    if (adding && OperatorIdExists(operatorId))
        return showInfo(QStringLiteral("工号 %1 已经存在.").arg(operatorId));
    if (!adding && operatorId.compare(current.GetOperatorId(), Qt::CaseInsensitive) != 0
        && OperatorIdExists(operatorId))
        return showInfo(QStringLiteral("工号 %1 已经存在.").arg(operatorId));
    if (!adding && m_users->IsEmpty())
        return;

    // On this path user has no password from the form, so the row's password is carried over
    // together with its encoded flag.
    if (keepPassword) {
        user.SetPassword(current.GetPassword());
        user.SetEncoded(current.IsEncoded());
    }
    // A failure part way can leave the data set inserting or editing; Cancel() ends that state.
    // The rethrow passes the error to the wrapper built in the constructor, which displays it.
    try {
        if (adding)
            m_users->Append();
        else
            m_users->Edit();
        user.SaveToDataSet(*m_users);
        m_users->Post();
    } catch (...) {
        if (m_users->State() != TDataSetState::dsBrowse)
            m_users->Cancel();
        throw;
    }
    if (!adding)
        showInfo(QStringLiteral("修改完毕."));
    // The refresh may leave another row current, so the stored operator is found again by the
    // local name, not by the form's text.
    RefreshDataSet(m_users);
    m_users->Locate(QStringLiteral("strName"), name, loCaseInsensitive);
}

void TfrmCzySet::btnDeleteClick()
{
    if (!m_users->Active() || m_users->IsEmpty())
        return;
    const QString name = m_users->FieldByName(QStringLiteral("strName"))->AsString().trimmed();
    // Without a message box service nobody can confirm, so nothing is deleted. Cancel is the
    // default, and any answer other than Ok keeps the operator.
    MessageBoxes *boxes = MessageBoxes::instance();
    if (!boxes)
        return;
    const int answer = boxes->show(MessageBoxes::Question, QStringLiteral("提示"),
                                   QStringLiteral("确认删除操作员：%1 吗？").arg(name),
                                   MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Cancel);
    if (answer != MessageBoxes::Ok)
        return;
    m_users->Delete();
    RefreshDataSet(m_users);
}

QString OperatorHelpTopic()
{
    // A null vlApp counts as option 2 not being set and gives the dorn topic.
    const bool guestRoom = vlApp && vlApp->HasRunOpt(2);
    return guestRoom ? QStringLiteral("tolm.chm::/tolm.htm#UserGroupRight")
                     : QStringLiteral("dorn.chm::/dorn.htm#UserGroupRight");
}

void TfrmCzySet::btnHelpClick()
{
    ShowHtmlHelp(OperatorHelpTopic());
}

void TfrmCzySet::btnCloseClick()
{
    // Inside a dialog, reject() runs its virtual done(), which TfrmCzyOpts overrides. Any other
    // kind of window is simply closed.
    if (auto *dialog = qobject_cast<QDialog *>(window()))
        dialog->reject();
    else
        window()->close();
}

} // namespace wdorn
