#pragma once
// The backup dialog "数据备份": the backup directory and the schedule of the scheduled-backup
// service, kept in a working copy until "应用设置", and a manual backup into the directory shown.
#include "admin/backuppolicy.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace wdorn {

class TfrmDataBackup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDataBackup(QWidget *owner = nullptr);
    ~TfrmDataBackup() override;

    // The dialog while it is open (null otherwise).
    static TfrmDataBackup *instance();
    // Chooses the backup directory; the folder picker by default (false: cancelled).
    using FolderChooser = std::function<bool(QWidget *owner, const QString &title, QString &path)>;
    static void SetFolderChooser(FolderChooser chooser);

    const TvlBackupOpt &WorkingOpts() const { return m_opts; }

    QPushButton *btnSelectBackDir = nullptr;
    QPushButton *btnApplyOpts = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *lblBackDestDir = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QCheckBox *CheckBoxAutoBack = nullptr;
    QTimeEdit *StartDateTimePicker = nullptr;
    QSpinBox *CSpinEditDays = nullptr;
    QCheckBox *CheckBoxPopupDialog = nullptr;
    QPushButton *BtnManualBackUp = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnBackCancel = nullptr;

public slots:
    void btnSelectBackDirClick();
    void btnApplyOptsClick();
    void BtnManualBackUpClick();
    void btnHelpClick();

private:
    void ShowOpts();
    // The common steps of every change: copy, apply, normal form, show, compare.
    void Change(const std::function<void(TvlBackupOpt &)> &apply);

    TvlBackupOpt m_opts;
    bool m_showing = false;
};

// The help topic of the backup and restore dialogs.
QString BackupHelpTopic();

// Opens the dialog modally unless it is open already.
void ShowDataBackup(QWidget *owner);

} // namespace wdorn
