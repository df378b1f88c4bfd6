#pragma once
// The restore dialog "数据恢复": restores the current account set from an entry of the backup
// history or from any folder, and deletes history entries with their folders.
#include "admin/backupmgr.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QModelIndex;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;

namespace wdorn {

class TvlShellComboBox;
class TvlShellListView;

class TfrmDataRestore : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDataRestore(QWidget *owner = nullptr);
    ~TfrmDataRestore() override;

    static TfrmDataRestore *instance();
    const TvlBackupItems &Items() const { return m_items; }

    QTabWidget *PageControl = nullptr;
    QWidget *TabRestoreFromHis = nullptr;
    QTreeWidget *BkListView = nullptr;
    QCheckBox *CheckBoxInitSysAdminPwd = nullptr;
    QPushButton *btnOkRestore = nullptr;
    QPushButton *btnDelInvalide = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnRestoreHelp = nullptr;
    QPushButton *btnQuit = nullptr;

    QWidget *TabRestoreFromDir = nullptr;
    TvlShellComboBox *ShellComboBox = nullptr;
    QToolButton *tbnBackDir = nullptr;
    TvlShellListView *ShellListView = nullptr;
    QLabel *lblRestoreDir = nullptr;
    QCheckBox *CheckBoxReInitSysAdminPwd = nullptr;
    QPushButton *btnRestore = nullptr;
    QPushButton *btnRestoreCancel = nullptr;

    // The folder the lists show (the shell combo box's path).
    QString CurrentFolder() const { return m_folder; }
    void SetCurrentFolder(const QString &folder);
    // The context menu of the history list, built as it opens.
    void FillPopupMenu(class QMenu *menu);

public slots:
    void btnOkRestoreClick();
    void btnDelInvalideClick();
    void btnDeleteClick();
    void btnRestoreClick();
    void tbnBackDirClick();
    void ShellListViewClick(const QModelIndex &index);

private:
    void FillList();
    // The selected history entry; -1, after the warning noneText, when no row is selected.
    int SelectedItem(const QString &noneText);
    void Restore(const QString &folder, bool resetAdmin);

    TvlBackupItems m_items;
    QString m_folder;
    bool m_shownAgain = false;  // a refused or failed restore showed the dialog again
    friend int ShowDataRestore(QWidget *owner);
};

// Opens the dialog modally; its result (QDialog::Accepted after a completed restore).
int ShowDataRestore(QWidget *owner);

} // namespace wdorn
