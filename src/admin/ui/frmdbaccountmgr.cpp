/*
 * Lists the registered account sets, each a name with its database, and lets the user choose,
 * create or delete one. A list page and a form page share one stacked widget. m_rows backs the
 * grid row by row and Reload renews both; the button handlers work on m_account, while
 * CurrentDbAccount is the set the program uses. Deleting a set whose database exists, or creating
 * one beside others, first passes the login dialog and a rights check. The dialog is accepted only
 * after a successful switch to the chosen set.
 */
#include "admin/ui/frmdbaccountmgr.h"

#include "admin/loginuser.h"
#include "admin/ui/frmlogin.h"
#include "app/shellservices.h"
#include "admin/ui/dialogparts.h"
#include "app/traceinfo.h"
#include "platform/ui/waitcursor.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/vlexception.h"

#include <QApplication>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Not an owner: set by the constructor, cleared by the destructor.
TfrmDBAccountMgr *g_dialog = nullptr;

// Only Yes counts as consent; any other answer is a refusal.
bool askYes(const QString &text)
{
    return AskTip(MessageBoxes::Question, text, MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) == MessageBoxes::Yes;
}

// Removes just the registration row and leaves the database alone. The handlers use it when
// DatabaseExists has already said that there is no such database.
void deleteRow(int accountId)
{
    TvlSqlParams p;
    p.add(QStringLiteral("AccountId"), accountId);
    MasterSqlFunc->ExecSql(QStringLiteral(" delete from VlDBAccount where AccountId = :AccountId "), p);
}

} // namespace

TfrmDBAccountMgr::TfrmDBAccountMgr(QWidget *owner) : QDialog(owner)
{
    g_dialog = this;
    setObjectName(QStringLiteral("frmDBAccountMgr"));
    setWindowTitle(QStringLiteral("帐套管理"));
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(438, 321);

    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    (new QVBoxLayout(this))->addWidget(PageControl);

    TabAccountInfo = new QWidget;
    TabAccountInfo->setObjectName(QStringLiteral("TabAccountInfo"));
    DBGrid1 = new QTableWidget(TabAccountInfo);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setVisible(false);
    // The label list decides the number, visibility and width of the columns. Reload fills them by
    // position, so its values must stay in the same order; hidden columns are filled too.
    const QList<DbAccountFieldLabel> labels = DbAccountFieldLabels();
    DBGrid1->setColumnCount(int(labels.size()));
    for (int c = 0; c < labels.size(); ++c) {
        DBGrid1->setHorizontalHeaderItem(c, new QTableWidgetItem(labels.at(c).label));
        DBGrid1->setColumnHidden(c, !labels.at(c).visible);
        // Widths are given in characters: 20 characters at an average of 7 pixels make 140 pixels.
        // A width of 0 keeps the grid's default.
        if (labels.at(c).width > 0)
            DBGrid1->setColumnWidth(c, labels.at(c).width * DBGrid1->fontMetrics().averageCharWidth());
    }
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBMemo1 = new QPlainTextEdit(TabAccountInfo);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setReadOnly(true);
    auto *splitter = new QSplitter(Qt::Vertical, TabAccountInfo);
    splitter->addWidget(DBGrid1);
    splitter->addWidget(DBMemo1);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    ButtonOk = NamedButton(TabAccountInfo, "ButtonOk", QStringLiteral("选择帐套"));
    btnNewAccount = NamedButton(TabAccountInfo, "btnNewAccount", QStringLiteral("新建帐套"));
    btnDeleteAccount = NamedButton(TabAccountInfo, "btnDeleteAccount", QStringLiteral("删除帐套"));
    auto *infoButtons = new QHBoxLayout;
    infoButtons->addStretch(1);
    infoButtons->addWidget(ButtonOk);
    infoButtons->addWidget(btnNewAccount);
    infoButtons->addWidget(btnDeleteAccount);
    auto *info = new QVBoxLayout(TabAccountInfo);
    info->addWidget(splitter, 1);
    info->addLayout(infoButtons);
    PageControl->addWidget(TabAccountInfo);

    TabNewAccount = new QWidget;
    TabNewAccount->setObjectName(QStringLiteral("TabNewAccount"));
    auto *group = new QGroupBox(QStringLiteral("新建帐套"), TabNewAccount);
    EditAccountName = new QLineEdit(group);
    EditAccountName->setObjectName(QStringLiteral("EditAccountName"));
    EditDBName = new QLineEdit(group);
    EditDBName->setObjectName(QStringLiteral("EditDBName"));
    auto *label4 = new QLabel(QStringLiteral("数据库名称请以字母打头,不要使用汉字"), group);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->setStyleSheet(QStringLiteral("color: maroon"));
    Memo = new QPlainTextEdit(group);
    Memo->setObjectName(QStringLiteral("Memo"));
    btnCreateAccount = NamedButton(group, "btnCreateAccount", QStringLiteral("确认"));
    btnCancelNewAccount = NamedButton(group, "btnCancelNewAccount", QStringLiteral("取消"));
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("帐套名称"), group), 0, 0);
    grid->addWidget(EditAccountName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("数据库名称"), group), 1, 0);
    grid->addWidget(EditDBName, 1, 1);
    grid->addWidget(label4, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("备注"), group), 3, 0, Qt::AlignTop);
    grid->addWidget(Memo, 3, 1);
    auto *newButtons = new QHBoxLayout;
    newButtons->addStretch(1);
    newButtons->addWidget(btnCreateAccount);
    newButtons->addWidget(btnCancelNewAccount);
    grid->addLayout(newButtons, 4, 0, 1, 2);
    (new QVBoxLayout(TabNewAccount))->addWidget(group);
    PageControl->addWidget(TabNewAccount);

    connect(ButtonOk, &QPushButton::clicked, this, &TfrmDBAccountMgr::ButtonOkClick);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, &TfrmDBAccountMgr::ButtonOkClick);
    connect(btnNewAccount, &QPushButton::clicked, this, &TfrmDBAccountMgr::btnNewAccountClick);
    connect(btnDeleteAccount, &QPushButton::clicked, this, &TfrmDBAccountMgr::btnDeleteAccountClick);
    connect(btnCreateAccount, &QPushButton::clicked, this, &TfrmDBAccountMgr::btnCreateAccountClick);
    connect(btnCancelNewAccount, &QPushButton::clicked, this, &TfrmDBAccountMgr::btnCancelNewAccountClick);
    // Emptying the grid in Reload reports row -1, which clears the memo. The upper bound matters
    // because m_rows is replaced before the grid is, so for a moment the two can differ in length.
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int row) {
        DBMemo1->setPlainText(row >= 0 && row < m_rows.size() ? m_rows.at(row).strMemo : QString());
    });

    // The working account set starts as the saved one; the list drops sets whose database is gone.
    m_account.LoadFromIni();
    // The table has to exist before the list is read. A database error is shown and not passed on,
    // so the dialog still opens.
    try {
        CreateDbAccountTable();
        m_account.RefreshAccountList();
    } catch (const EvlDbError &e) {
        showError(e.message());
    }
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
    // May already ask about a default account set, before the dialog itself is visible.
    ShowInfoPage();
    CreateTraceInfo(this);
}

// Leaves the pointer alone if it already names another dialog.
TfrmDBAccountMgr::~TfrmDBAccountMgr()
{
    if (g_dialog == this)
        g_dialog = nullptr;
}

TfrmDBAccountMgr *TfrmDBAccountMgr::instance()
{
    return g_dialog;
}

// Reads the sets anew and keeps the current one by its AccountId, since row numbers shift. With
// ids 3, 5, 8 and 5 current, losing 3 puts the selection on row 0, still id 5; losing 5 falls back
// to the first row, id 3.
void TfrmDBAccountMgr::Reload()
{
    TvlDbAccount keep;
    // Must come before m_rows is replaced, because CurrentRow looks the grid's row number up in
    // m_rows. If there was no row, keep holds nothing useful and had stops the search below.
    const bool had = CurrentRow(keep);
    m_rows = ListDbAccounts();
    // Going through 0 discards the old cells and the current cell before the new rows are made.
    DBGrid1->setRowCount(0);
    DBGrid1->setRowCount(int(m_rows.size()));
    const QList<DbAccountFieldLabel> labels = DbAccountFieldLabels();
    for (int r = 0; r < m_rows.size(); ++r) {
        const TvlDbAccount &a = m_rows.at(r);
        // The first column stays blank. The loop below stops at the shorter of the two lists, so a
        // surplus label or value is ignored.
        const QStringList values = {QString(), QString::number(a.AccountId), a.AccountName, a.DataBaseName,
                                    a.CreateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), a.strMemo};
        for (int c = 0; c < labels.size() && c < values.size(); ++c)
            DBGrid1->setItem(r, c, new QTableWidgetItem(values.at(c)));
    }
    // -1 stands for an empty list: nothing is selected and the memo is cleared.
    int row = m_rows.isEmpty() ? -1 : 0;
    for (int r = 0; had && r < m_rows.size(); ++r) {
        if (m_rows.at(r).AccountId == keep.AccountId)
            row = r;
    }
    if (row >= 0)
        DBGrid1->selectRow(row);
    DBMemo1->setPlainText(row >= 0 ? m_rows.at(row).strMemo : QString());
}

// Ignores case when comparing names. Without a match it returns false and leaves the selection as
// it was.
bool TfrmDBAccountMgr::SelectDatabase(const QString &database)
{
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows.at(r).DataBaseName.compare(database, Qt::CaseInsensitive) == 0) {
            DBGrid1->selectRow(r);
            return true;
        }
    }
    return false;
}

// Copies the set behind the current grid row. On false the argument is untouched, so a caller
// passing m_account keeps its former contents.
bool TfrmDBAccountMgr::CurrentRow(TvlDbAccount &row) const
{
    const int r = DBGrid1->currentRow();
    if (r < 0 || r >= m_rows.size())
        return false;
    row.Assign(m_rows.at(r));
    return true;
}

// Removes the registration only, then reloads even if there was no row to delete.
void TfrmDBAccountMgr::DeleteCurrentRow()
{
    TvlDbAccount row;
    if (CurrentRow(row))
        deleteRow(row.AccountId);
    Reload();
}

// Returns whether the user agreed, not whether the set was created: a database error is shown and
// the result is still true.
bool TfrmDBAccountMgr::OfferDefault(const QString &question)
{
    if (!askYes(question))
        return false;
    try {
        m_account.CreateDefault();
    } catch (const EvlDbError &e) {
        showError(e.message());
    }
    Reload();
    return true;
}

void TfrmDBAccountMgr::ShowInfoPage()
{
    PageControl->setCurrentWidget(TabAccountInfo);
    try {
        // Refreshing comes first, so that sets dropped for a lost database no longer count when
        // HasDbAccounts decides about the offer.
        m_account.RefreshAccountList();
        if (!HasDbAccounts())
            OfferDefault(QStringLiteral("系统没有帐套可供选择,是否创建默认帐套？"));
    } catch (const EvlDbError &e) {
        showError(e.message());
    }
    // Outside the try block, so the grid is filled after a reported error as well.
    Reload();
}

// Makes the grid's row the set the program uses and saves that choice; btnDeleteAccountClick ends
// here once it has changed CurrentDbAccount. With an empty list CurrentDbAccount keeps its value.
void TfrmDBAccountMgr::AdoptGridRow()
{
    Reload();
    TvlDbAccount row;
    if (CurrentRow(row)) {
        CurrentDbAccount.Assign(row);
        CurrentDbAccount.SaveToIni();
    }
    // The main window may not exist or not be shown yet, and then there is nothing to notify.
    if (QWidget *main = shellServices().MainWindow(); main && main->isVisible())
        shellServices().MdiChildChanged();
    QCoreApplication::processEvents();
}

// Also runs on a double click in the grid. After an offer of the default set it returns without
// choosing, so the user still has to pick the new row.
void TfrmDBAccountMgr::ButtonOkClick()
{
    if (!HasDbAccounts()) {
        OfferDefault(QStringLiteral("系统没有帐套可供选择,是否创建默认帐套？"));
        return;
    }
    // Fetches current data before the choice is acted on; the same set stays selected as long as
    // it is registered.
    Reload();
    if (!CurrentRow(m_account))
        return;
    if (!DatabaseExists(m_account.DataBaseName)) {
        AskTip(MessageBoxes::Warning, QStringLiteral("数据库 ") + m_account.DataBaseName + QStringLiteral(" 已经不存在。"),
            MessageBoxes::Ok, MessageBoxes::Ok);
        // The stale registration goes and the dialog stays open for another choice.
        DeleteCurrentRow();
        return;
    }
    const QString text = QStringLiteral("帐套名称：\"%1\"\r\n\r\n").arg(m_account.AccountName)
        + QStringLiteral("数据库名：\"%1\"\r\n\r\n").arg(m_account.DataBaseName)
        + QStringLiteral("要选择该帐套作为当前使用的帐套吗？");
    if (!askYes(text))
        return;
    try {
        // If the switch fails, the error is shown and accept() is not reached, so the caller never
        // takes a failed switch for a choice.
        m_account.SwitchTo();
    } catch (const EvlDbError &e) {
        showError(e.message());
        return;
    }
    accept();
}

void TfrmDBAccountMgr::btnNewAccountClick()
{
    PageControl->setCurrentWidget(TabNewAccount);
    EditAccountName->setFocus();
}

void TfrmDBAccountMgr::btnCancelNewAccountClick()
{
    ShowInfoPage();
}

// Takes the form into m_account, checks it, asks, and creates the database. A refused entry stays
// in m_account, which does no harm: the choose and delete handlers fill it from the grid before
// they use it.
void TfrmDBAccountMgr::btnCreateAccountClick()
{
    m_account.AccountName = EditAccountName->text().trimmed();
    m_account.DataBaseName = EditDBName->text().trimmed();
    m_account.strMemo = Memo->toPlainText().trimmed();
    // Returns nothing, so "return refuse(...)" both shows the hint and leaves this void slot.
    auto refuse = [](QLineEdit *edit, const QString &text) {
        edit->setFocus();
        shellServices().ShowBalloonHint(edit, QString(), text, false);
    };
    if (m_account.AccountName.isEmpty())
        return refuse(EditAccountName, QStringLiteral("请输入要创建的帐套名称."));
    if (m_account.DataBaseName.isEmpty())
        return refuse(EditDBName, QStringLiteral("请输入要创建的数据库名称。"));
    // The lookups run only after both names are known to be filled in.
    if (m_account.NameExists())
        return refuse(EditAccountName, QStringLiteral("帐套名称:\"%1\" 已经存在。").arg(m_account.AccountName));
    if (m_account.DatabaseRegistered())
        return refuse(EditDBName, QStringLiteral("数据库名称:\"%1\"已经存在.").arg(m_account.DataBaseName));
    const QString question = QStringLiteral("确认创建这个帐套吗？\r\n\r\n\r\n")
        + QStringLiteral("帐套名称：%1\r\n").arg(m_account.AccountName)
        + QStringLiteral("数据库：%1").arg(m_account.DataBaseName);
    if (AskTip(MessageBoxes::Question, question, MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Ok)
        == MessageBoxes::Cancel)
        return;
    // The very first set is created without a login, as no registered set exists yet.
    if (HasDbAccounts()) {
        // The current set's database may have disappeared. The grid's row then becomes the current
        // set before the login dialog opens.
        if (!DatabaseExists(CurrentDbAccount.DataBaseName)) {
            Reload();
            TvlDbAccount row;
            if (CurrentRow(row)) {
                CurrentDbAccount.Assign(row);
                CurrentDbAccount.SaveToIni();
            }
            shellServices().MdiChildChanged();
        }
        ShowLoginDialog();
        if (!LoginUser().IsLoggedIn())
            return;
        if (!LoginUser().CheckRight(QStringLiteral("NAccountManage"), QStringLiteral("帐套管理")))
            return;
    }
    try {
        // Declared inside the try block, so the wait cursor is gone before an error message
        // appears.
        WaitCursor wait;
        m_account.CreateAccountDatabase();
    } catch (const std::exception &e) {
        showError(ExceptionMessage(e));
    }
    // Reloads m_rows, so it has to precede SelectDatabase, which searches them for the new set.
    // After a failed creation there is usually no match and the selection stays.
    ShowInfoPage();
    SelectDatabase(m_account.DataBaseName);
}

void TfrmDBAccountMgr::btnDeleteAccountClick()
{
    if (!HasDbAccounts()) {
        OfferDefault(QStringLiteral("系统已经没有帐套可供选择,是否创建默认帐套？"));
        return;
    }
    if (!CurrentRow(m_account))
        return;
    // The set to be deleted becomes the current one for the login and rights check that follow.
    // From here on each normal path must end in AdoptGridRow, which sets and saves
    // CurrentDbAccount from the grid again.
    CurrentDbAccount.Assign(m_account);
    if (!DatabaseExists(m_account.DataBaseName)) {
        // With no database left, only the registration is removed, and no login is asked for.
        deleteRow(m_account.AccountId);
        AskTip(MessageBoxes::Warning, QStringLiteral("数据库 ") + m_account.DataBaseName + QStringLiteral(" 已经不存在。"),
            MessageBoxes::Ok, MessageBoxes::Ok);
        AdoptGridRow();
        return;
    }
    ShowLoginDialog();
    // The right is checked only after a login. On refusal nothing is deleted and the grid's row
    // stays the current set.
    if (!LoginUser().IsLoggedIn()
        || !LoginUser().CheckRight(QStringLiteral("NAccountManage"), QStringLiteral("帐套管理"))) {
        AdoptGridRow();
        return;
    }
    try {
        if (m_account.DeleteAccount()) {
            // Brings the grid up to date before the question, so that the deleted set is no longer
            // listed behind it.
            Reload();
            if (!HasDbAccounts() && askYes(QStringLiteral("系统已经没有帐套可供选择,是否创建默认帐套？")))
                m_account.CreateDefault();
        }
    } catch (const std::exception &e) {
        showError(ExceptionMessage(e));
    }
    AdoptGridRow();
}

bool ShowDBAccountMgr(QWidget *owner, bool allowChanges)
{
    QPointer<TfrmDBAccountMgr> dialog;
    // Deletes the dialog on each way out; the QPointer is null if the owner destroyed it first,
    // and deleting null does nothing.
    struct Free {
        QPointer<TfrmDBAccountMgr> &d;
        ~Free()
        {
            delete d.data();
            QCoreApplication::processEvents();
        }
    } free{dialog};
    dialog = new TfrmDBAccountMgr(owner);
    // Without allowChanges the user can choose but not use these two buttons. The offer of a
    // default set does not depend on this.
    dialog->btnNewAccount->setEnabled(allowChanges);
    dialog->btnDeleteAccount->setEnabled(allowChanges);
    // Read into a local because the guard deletes the dialog as the function returns.
    const bool chosen = dialog->exec() == QDialog::Accepted;
    if (QWidget *main = shellServices().MainWindow())
        main->update();
    return chosen;
}

} // namespace wdorn
