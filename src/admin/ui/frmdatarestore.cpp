/*
 * Offers the restore of a data backup, chosen either from the recorded history or by browsing to a
 * folder. Both pages end in Restore, which hides the dialog, runs the restore manager and accepts
 * the dialog on success. ShowDataRestore owns the dialog and starts its modal loop again after a
 * refused or failed restore, with m_shownAgain as the signal between the two. History rows match
 * m_items by position, so a change of m_items must be followed by FillList before a row number is
 * used again.
 */
#include "admin/ui/frmdatarestore.h"

#include "admin/backuppolicy.h"
#include "admin/restoremgr.h"
#include "admin/ui/frmdatabackup.h"
#include "admin/ui/dialogparts.h"
#include "admin/ui/vlshellcombobox.h"
#include "admin/ui/vlshelllistview.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "platform/ui/waitcursor.h"
#include "platform/messagebox.h"
#include "ui/components/vlmenumgr.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

namespace wdorn {

namespace {

// Not an owner: the constructor sets it and the destructor clears it, so instance() returns null
// while no dialog exists.
TfrmDataRestore *g_dialog = nullptr;

// Each page has its own box with the same text, and each restore button reads only the box of its
// page. It starts unchecked, so the administrator's password is reset only on request.
QCheckBox *resetBox(QWidget *parent, const char *name)
{
    auto *c = new QCheckBox(QStringLiteral("恢复数据后，将系统管理员的口令恢复为初始口令（以防忘记了系统管理员口令）。"), parent);
    c->setObjectName(QLatin1String(name));
    c->setChecked(false);
    return c;
}

// Shared by the list and the delete question, so that both show an entry's time in the same form.
QString timeText(const VlDateTime &t)
{
    return AppDateTimeToText(t.toQDateTime());
}

} // namespace

TfrmDataRestore::TfrmDataRestore(QWidget *owner) : QDialog(owner)
{
    g_dialog = this;
    setObjectName(QStringLiteral("frmDataRestore"));
    setWindowTitle(QStringLiteral("数据恢复"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(530, 458);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    (new QVBoxLayout(this))->addWidget(PageControl);

    // The history page.
    TabRestoreFromHis = new QWidget;
    TabRestoreFromHis->setObjectName(QStringLiteral("TabRestoreFromHis"));
    BkListView = new QTreeWidget(TabRestoreFromHis);
    BkListView->setObjectName(QStringLiteral("BkListView"));
    BkListView->setRootIsDecorated(false);
    BkListView->setUniformRowHeights(true);
    BkListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    BkListView->setSelectionMode(QAbstractItemView::SingleSelection);
    BkListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // FillList supplies its texts in this column order and finds the selected entry again by
    // column 1, the path. Move a column here and both have to follow.
    BkListView->setHeaderLabels({QStringLiteral("备份时间"), QStringLiteral("备份路径"), QStringLiteral("帐套名称"),
                                 QStringLiteral("数据库名称"), QStringLiteral("备注")});
    const int widths[] = {150, 200, 160, 120, 100};
    for (int i = 0; i < 5; ++i)
        BkListView->setColumnWidth(i, widths[i]);
    BkListView->setTextElideMode(Qt::ElideMiddle);  // a path keeps its start and its last folder
    BkListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so the viewport maps it to the
    // screen; mapped through the list, the menu would open too high by the height of the header.
    // The menu can be a local because exec returns only after it has closed.
    connect(BkListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("PopupMenu1"));
        FillPopupMenu(&menu);
        menu.exec(BkListView->viewport()->mapToGlobal(pos));
    });
    CheckBoxInitSysAdminPwd = resetBox(TabRestoreFromHis, "CheckBoxInitSysAdminPwd");
    btnOkRestore = NamedButton(TabRestoreFromHis, "btnOkRestore", QStringLiteral("确认恢复"));
    btnDelInvalide = NamedButton(TabRestoreFromHis, "btnDelInvalide", QStringLiteral("删除无效备份路径"));
    btnDelete = NamedButton(TabRestoreFromHis, "btnDelete", QStringLiteral("删除备份"));
    btnRestoreHelp = NamedButton(TabRestoreFromHis, "btnRestoreHelp", QStringLiteral("帮助"));
    btnQuit = NamedButton(TabRestoreFromHis, "btnQuit", QStringLiteral("取消"));
    auto *hisButtons = new QHBoxLayout;
    hisButtons->addWidget(btnOkRestore);
    hisButtons->addWidget(btnDelInvalide);
    hisButtons->addWidget(btnDelete);
    hisButtons->addStretch(1);
    hisButtons->addWidget(btnRestoreHelp);
    hisButtons->addWidget(btnQuit);
    auto *his = new QVBoxLayout(TabRestoreFromHis);
    his->addWidget(BkListView, 1);
    his->addWidget(CheckBoxInitSysAdminPwd);
    his->addLayout(hisButtons);
    PageControl->addTab(TabRestoreFromHis, QStringLiteral("从备份记录恢复数据"));

    // The folder page.
    TabRestoreFromDir = new QWidget;
    TabRestoreFromDir->setObjectName(QStringLiteral("TabRestoreFromDir"));
    ShellComboBox = new TvlShellComboBox(TabRestoreFromDir);
    ShellComboBox->setObjectName(QStringLiteral("ShellComboBox"));
    tbnBackDir = new QToolButton(TabRestoreFromDir);
    tbnBackDir->setObjectName(QStringLiteral("tbnBackDir"));
    tbnBackDir->setText(QStringLiteral("上一级目录"));
    tbnBackDir->setToolTip(QStringLiteral("上一级目录"));
    tbnBackDir->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    ShellListView = new TvlShellListView(TabRestoreFromDir);
    ShellListView->setObjectName(QStringLiteral("ShellListView"));
    auto *label4 = new QLabel(QStringLiteral("数据源目录"), TabRestoreFromDir);
    label4->setObjectName(QStringLiteral("Label4"));
    lblRestoreDir = new QLabel(TabRestoreFromDir);
    lblRestoreDir->setObjectName(QStringLiteral("lblRestoreDir"));
    lblRestoreDir->setWordWrap(true);
    CheckBoxReInitSysAdminPwd = resetBox(TabRestoreFromDir, "CheckBoxReInitSysAdminPwd");
    btnRestore = NamedButton(TabRestoreFromDir, "btnRestore", QStringLiteral("确认恢复"));
    btnRestoreCancel = NamedButton(TabRestoreFromDir, "btnRestoreCancel", QStringLiteral("取消"));
    auto *path = new QHBoxLayout;
    path->addWidget(ShellComboBox, 1);
    path->addWidget(tbnBackDir);
    auto *source = new QHBoxLayout;
    source->addWidget(label4);
    source->addWidget(lblRestoreDir, 1);
    auto *dirButtons = new QHBoxLayout;
    dirButtons->addStretch(1);
    dirButtons->addWidget(btnRestore);
    dirButtons->addWidget(btnRestoreCancel);
    auto *dir = new QVBoxLayout(TabRestoreFromDir);
    dir->addLayout(path);
    dir->addWidget(ShellListView, 1);
    dir->addLayout(source);
    dir->addWidget(CheckBoxReInitSysAdminPwd);
    dir->addLayout(dirButtons);
    PageControl->addTab(TabRestoreFromDir, QStringLiteral("从备份目录恢复数据"));

    // The history of the backup directory; the folder page starts there too.
    TvlBackupOpt opts;
    opts.LoadFromRegistry();
    // The list object is bound to the saved backup directory first, then loaded, and only then
    // shown by FillList.
    m_items = TvlBackupItems(opts.m_BackDir);
    m_items.Load();
    FillList();
    SetCurrentFolder(opts.m_BackDir);
    PageControl->setCurrentWidget(TabRestoreFromHis);

    // Returning to the history page redraws the rows from m_items and asks IsItemValid again for
    // each one; the history itself is not loaded again.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (PageControl->currentWidget() == TabRestoreFromHis)
            FillList();
    });
    connect(btnOkRestore, &QPushButton::clicked, this, &TfrmDataRestore::btnOkRestoreClick);
    connect(btnDelInvalide, &QPushButton::clicked, this, &TfrmDataRestore::btnDelInvalideClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmDataRestore::btnDeleteClick);
    connect(btnRestoreHelp, &QPushButton::clicked, this, [] { ShowHtmlHelp(BackupHelpTopic()); });
    connect(btnQuit, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmDataRestore::btnRestoreClick);
    connect(btnRestoreCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(tbnBackDir, &QToolButton::clicked, this, &TfrmDataRestore::tbnBackDirClick);
    connect(ShellListView, &QTreeView::clicked, this, &TfrmDataRestore::ShellListViewClick);
    connect(ShellListView, &TvlShellListView::folderOpened, this, &TfrmDataRestore::SetCurrentFolder);
    connect(ShellComboBox, &TvlShellComboBox::folderChosen, this, &TfrmDataRestore::SetCurrentFolder);

    // Centres on the owner's top-level window, so an owner deep inside a window works too. With
    // the size 530 x 458 the dialog's own centre is (264, 228); an owner centred at (1000, 600)
    // puts the dialog at (736, 372).
    if (owner)
        move(owner->window()->frameGeometry().center() - rect().center());
    CreateTraceInfo(this);
}

// The comparison keeps an older dialog that is destroyed late from clearing the pointer to a newer
// one.
TfrmDataRestore::~TfrmDataRestore()
{
    if (g_dialog == this)
        g_dialog = nullptr;
}

TfrmDataRestore *TfrmDataRestore::instance()
{
    return g_dialog;
}

// Rebuilds the rows in the order of m_items, one row for each entry, which SelectedItem relies on.
// The selection is carried over by path; if that path is gone, no row is selected afterwards.
void TfrmDataRestore::FillList()
{
    // Copied as text because clear() deletes the row objects, so a kept row pointer would dangle.
    const QString selected = BkListView->currentItem() ? BkListView->currentItem()->text(1) : QString();
    BkListView->clear();
    const QBrush gray(QColor(128, 128, 128));
    for (int i = 0; i < m_items.Count(); ++i) {
        const TvlBackupItem &item = m_items.Item(i);
        auto *row = new QTreeWidgetItem(BkListView, {timeText(item.BackTime), QDir::toNativeSeparators(item.BackDir),
                                                     item.AccountName, item.DataBaseName, item.strMemo});
        for (int c = 1; c < 5; ++c)  // a long path or note is shown whole in its tool tip
            row->setToolTip(c, row->text(c));
        // Gray is only a mark: the row can still be selected.
        if (!m_items.IsItemValid(i)) {
            for (int c = 0; c < 5; ++c)
                row->setForeground(c, gray);
        }
        // Without the test for empty, an entry with no path would be selected although nothing was
        // selected before. If two entries share the path, the later row wins.
        if (!selected.isEmpty() && row->text(1) == selected)
            BkListView->setCurrentItem(row);
    }
}

void TfrmDataRestore::FillPopupMenu(QMenu *menu)
{
    // Copies of the page's buttons in their current state, through the menu manager.
    TvlMenuMgr *mgr = findChild<TvlMenuMgr *>(QString(), Qt::FindDirectChildrenOnly);
    // The manager is a direct child of the dialog and is found again at the next opening, so
    // repeated right clicks do not pile up managers.
    if (!mgr)
        mgr = new TvlMenuMgr(this);
    mgr->SetMenu(menu);
    menu->clear();
    for (QPushButton *b : {btnOkRestore, btnDelInvalide, btnDelete})
        mgr->AddButtonToMenu(menu, b);
}

// The one place that moves the folder page: m_folder, the combo box, the list and the source label
// change together here. A source picked by a single click in the list is replaced by the folder
// itself.
void TfrmDataRestore::SetCurrentFolder(const QString &folder)
{
    // Gives one absolute form with forward slashes: "D:/bak/../data" becomes "D:/data". QDir takes
    // an empty string as the working directory of the process.
    const QString f = QDir::cleanPath(QDir(folder).absolutePath());
    m_folder = f;
    ShellComboBox->SetPath(f);
    ShellListView->SetRoot(f);
    lblRestoreDir->setText(QDir::toNativeSeparators(f));
}

// Goes up from the folder shown, not from the source in the label: with D:/bak listed and D:/bak/a
// clicked, the result is D:/. At a root cdUp fails and nothing changes.
void TfrmDataRestore::tbnBackDirClick()
{
    QDir d(m_folder);
    if (d.cdUp())
        SetCurrentFolder(d.absolutePath());
}

// Moves only the label. m_folder and the list stay, so the source can be a subfolder of the folder
// shown.
void TfrmDataRestore::ShellListViewClick(const QModelIndex &index)
{
    // A folder becomes the source; a file changes nothing.
    if (ShellListView->IsFolder(index))
        lblRestoreDir->setText(QDir::toNativeSeparators(ShellListView->PathOf(index)));
}

// Runs inside a click handler of the modal loop. hide() only tells that loop to end; exec returns
// after this method does, and by then the dialog's visibility, its result and m_shownAgain are
// settled for ShowDataRestore. A result of 1 counts as success, anything else as refused or
// failed.
void TfrmDataRestore::Restore(const QString &folder, bool resetAdmin)
{
    hide();
    int result = 0;
    {
        // The manager gets a bare pointer to the sink, so the sink has to live until
        // RestoreFromFolder returns. The block ends both before the dialog is shown again.
        TvlRestoreMgr mgr;
        mgr.ResetAdmin = resetAdmin;
        const std::unique_ptr<TvlProgressSink> sink = CreateProgressSink();
        mgr.Progress = sink.get();
        result = mgr.RestoreFromFolder(folder);
    }
    show();
    m_shownAgain = result != 1;
    if (result == 1) {
        // Sets the Accepted result that exec hands back and hides the dialog for good;
        // m_shownAgain is false here, so no new loop starts.
        accept();
        QCoreApplication::processEvents();
    }
}

int TfrmDataRestore::SelectedItem(const QString &noneText)
{
    QTreeWidgetItem *row = BkListView->currentItem();
    // A view can make a row current without selecting it, for instance when it receives the focus,
    // so a current row alone does not prove a choice by the user.
    if (!row || !row->isSelected()) {
        AskTip(MessageBoxes::Warning, noneText, MessageBoxes::Ok, MessageBoxes::Ok);
        return -1;
    }
    const int i = BkListView->indexOfTopLevelItem(row);
    // The row number serves as the index into m_items. A row beyond the entries gives -1 without a
    // warning.
    return i < m_items.Count() ? i : -1;
}

void TfrmDataRestore::btnOkRestoreClick()
{
    const int i = SelectedItem(QStringLiteral("请选择要恢复的记录."));
    if (i < 0)
        return;
    Restore(m_items.Item(i).BackDir, CheckBoxInitSysAdminPwd->isChecked());
}

void TfrmDataRestore::btnRestoreClick()
{
    // The label holds the source, since a click in the list changes it without touching m_folder.
    // It shows native separators, so the text is turned back first: on Windows "D:\bak" becomes
    // "D:/bak".
    Restore(QDir::fromNativeSeparators(lblRestoreDir->text()), CheckBoxReInitSysAdminPwd->isChecked());
}

void TfrmDataRestore::btnDelInvalideClick()
{
    // No question is asked here, unlike in btnDeleteClick. The remaining entries may move up,
    // hence the refill.
    m_items.DeleteInvalid();
    FillList();
}

void TfrmDataRestore::btnDeleteClick()
{
    const int i = SelectedItem(QStringLiteral("请选择要删除的记录."));
    if (i < 0)
        return;
    const TvlBackupItem &item = m_items.Item(i);
    // The text is complete before DeleteItem runs, because the entry must not be read once it has
    // been removed.
    const QString text = QStringLiteral("确认删除该备份吗？\r\n\r\n")
        + QStringLiteral("备份时间：  %1\r\n").arg(timeText(item.BackTime))
        + QStringLiteral("备份路径：  %1\r\n").arg(QDir::toNativeSeparators(item.BackDir))
        + QStringLiteral("备份帐套：  %1\r\n").arg(item.AccountName)
        + QStringLiteral("数据库名称：%1\r\n").arg(item.DataBaseName) + QStringLiteral("备注：      %1\r\n").arg(item.strMemo);
    if (AskTip(MessageBoxes::Question, text, MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) != MessageBoxes::Yes)
        return;
    QString error;
    const bool deleted = m_items.DeleteItem(i, &error);
    // Both pages are refreshed whether or not the deletion worked, and before an error is shown.
    // SetCurrentFolder also drops a source label that may still name the deleted folder. A failure
    // without an error text stays silent.
    FillList();
    SetCurrentFolder(m_folder);
    if (!deleted && !error.isEmpty())
        showError(error);
}

int ShowDataRestore(QWidget *owner)
{
    QPointer<TfrmDataRestore> dialog;
    // Deletes the dialog on each way out, exceptions included. If the owner has already destroyed
    // it, the QPointer is null and the delete does nothing. Declared after dialog, the guard is
    // destroyed while the pointer it refers to still exists.
    struct Free {
        QPointer<TfrmDataRestore> &d;
        ~Free()
        {
            delete d.data();
            QCoreApplication::processEvents();
        }
    } free{dialog};
    {
        // Covers only the construction, which loads the history; the normal cursor is back before
        // the dialog runs.
        WaitCursor wait;
        dialog = new TfrmDataRestore(owner);
    }
    // Hiding the dialog for a restore ends its modal loop; a restore that was refused or failed
    // shows it again, and it stays open in a new loop until it is closed. A loop ended otherwise
    // (the program ends: no new loop would run) ends the dialog.
    int result = dialog->exec();
    // The exchange clears the flag, so each further loop needs a new failed restore. Failure: exec
    // returns 0, the dialog is visible and the flag is set, so exec runs again; closing it then
    // leaves it hidden and 0 is returned. Success: the flag is false and Accepted is returned.
    while (dialog && dialog->isVisible() && std::exchange(dialog->m_shownAgain, false))
        result = dialog->exec();
    return result;
}

} // namespace wdorn
