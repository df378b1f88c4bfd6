/*
 * Lets the user choose the backup folder, set up the scheduled backup and start one by hand. The
 * options live in m_opts, loaded from the registry; the controls edit them through Change(), which
 * normalises them and writes them back to the controls with signals blocked. They are saved only
 * by btnApplyOptsClick, which also stops the backup service and starts it again if automatic
 * backup is on. A manual backup closes the dialog before it starts.
 */
#include "admin/ui/frmdatabackup.h"

#include "admin/backupmgr.h"
#include "app/shellservices.h"
#include "admin/ui/dialogparts.h"
#include "app/traceinfo.h"
#include "app/ui/vlcommonfuncui.h"
#include "app/vlappbase.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Set by the constructor and cleared by the destructor; ShowDataBackup() does nothing while it is
// set.
TfrmDataBackup *g_dialog = nullptr;
// While set, it replaces BrowseForFolder(). It is shared by all instances and stays in force after
// a dialog is gone.
TfrmDataBackup::FolderChooser g_chooser;

} // namespace

QString BackupHelpTopic()
{
    return vlApp && vlApp->HasRunOpt(2) ? QStringLiteral("tolm.chm::/tolm.htm#BackUpShuJu")
                                        : QStringLiteral("dorn.chm::/dorn.htm#BackUpShuJu");
}

TfrmDataBackup::TfrmDataBackup(QWidget *owner) : QDialog(owner)
{
    g_dialog = this;
    setObjectName(QStringLiteral("frmDataBackup"));
    setWindowTitle(QStringLiteral("数据备份"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(467, 330);

    btnSelectBackDir = NamedButton(this, "btnSelectBackDir", QStringLiteral("选择备份目录..."));
    btnApplyOpts = NamedButton(this, "btnApplyOpts", QStringLiteral("应用设置"));
    GroupBox2 = new QGroupBox(QStringLiteral("备份目录"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    lblBackDestDir = new QLabel(GroupBox2);
    lblBackDestDir->setObjectName(QStringLiteral("lblBackDestDir"));
    lblBackDestDir->setWordWrap(true);
    lblBackDestDir->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (new QVBoxLayout(GroupBox2))->addWidget(lblBackDestDir);

    GroupBox1 = new QGroupBox(QStringLiteral("自动备份设置"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    CheckBoxAutoBack = new QCheckBox(QStringLiteral("启用定时备份,备份时间"), GroupBox1);
    CheckBoxAutoBack->setObjectName(QStringLiteral("CheckBoxAutoBack"));
    StartDateTimePicker = new QTimeEdit(GroupBox1);
    StartDateTimePicker->setObjectName(QStringLiteral("StartDateTimePicker"));
    StartDateTimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    StartDateTimePicker->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    auto *label5 = new QLabel(QStringLiteral("每"), GroupBox1);
    label5->setObjectName(QStringLiteral("Label5"));
    CSpinEditDays = new QSpinBox(GroupBox1);
    CSpinEditDays->setObjectName(QStringLiteral("CSpinEditDays"));
    CSpinEditDays->setRange(1, 100);
    CSpinEditDays->setValue(1);
    auto *label6 = new QLabel(QStringLiteral("天备份一次。"), GroupBox1);
    label6->setObjectName(QStringLiteral("Label6"));
    CheckBoxPopupDialog = new QCheckBox(QStringLiteral("启动备份时弹出对话框，由用户决定是否备份。"), GroupBox1);
    CheckBoxPopupDialog->setObjectName(QStringLiteral("CheckBoxPopupDialog"));
    auto *schedule = new QVBoxLayout(GroupBox1);
    auto *row1 = new QHBoxLayout;
    row1->addWidget(CheckBoxAutoBack);
    row1->addWidget(StartDateTimePicker);
    row1->addStretch(1);
    auto *row2 = new QHBoxLayout;
    row2->addSpacing(20);
    row2->addWidget(label5);
    row2->addWidget(CSpinEditDays);
    row2->addWidget(label6);
    row2->addStretch(1);
    schedule->addLayout(row1);
    schedule->addLayout(row2);
    schedule->addWidget(CheckBoxPopupDialog);

    BtnManualBackUp = NamedButton(this, "BtnManualBackUp", QStringLiteral("手动备份"));
    btnHelp = NamedButton(this, "btnHelp", QStringLiteral("帮助"));
    btnBackCancel = NamedButton(this, "btnBackCancel", QStringLiteral("退出"));

    auto *top = new QHBoxLayout;
    top->addWidget(btnSelectBackDir);
    top->addStretch(1);
    top->addWidget(btnApplyOpts);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(BtnManualBackUp);
    bottom->addStretch(1);
    bottom->addWidget(btnHelp);
    bottom->addWidget(btnBackCancel);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(GroupBox2, 1);
    main->addWidget(GroupBox1);
    main->addLayout(bottom);

    // The service of the connection module, when it is not running yet.
    if (!BackUpPolicy())
        CreateBackUpPolicy();
    m_opts.LoadFromRegistry();  // a directory that does not exist falls back to the program's folder
    ShowOpts();
    if (!m_opts.FallbackNotice().isEmpty())
        AskTip(MessageBoxes::Warning, m_opts.FallbackNotice(), MessageBoxes::Ok, MessageBoxes::Ok);
    // The controls match the loaded options, so there is nothing to apply until Change() sees a
    // difference.
    btnApplyOpts->setEnabled(false);

    connect(btnSelectBackDir, &QPushButton::clicked, this, &TfrmDataBackup::btnSelectBackDirClick);
    connect(btnApplyOpts, &QPushButton::clicked, this, &TfrmDataBackup::btnApplyOptsClick);
    connect(BtnManualBackUp, &QPushButton::clicked, this, &TfrmDataBackup::BtnManualBackUpClick);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmDataBackup::btnHelpClick);
    connect(btnBackCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckBoxAutoBack, &QCheckBox::toggled, this,
            [this](bool on) { Change([on](TvlBackupOpt &o) { o.BAutoBackUp = on; }); });
    connect(CheckBoxPopupDialog, &QCheckBox::toggled, this,
            [this](bool on) { Change([on](TvlBackupOpt &o) { o.BPopupDialog = on; }); });
    // Only the time of day is passed on here; btnApplyOptsClick joins it to a date.
    connect(StartDateTimePicker, &QTimeEdit::timeChanged, this, [this](const QTime &t) {
        Change([t](TvlBackupOpt &o) { o.StartDateTime = VlDateTime::fromTime(t.hour(), t.minute(), t.second(), t.msec()); });
    });
    connect(CSpinEditDays, &QSpinBox::valueChanged, this,
            [this](int days) { Change([days](TvlBackupOpt &o) { o.Days = days; }); });

    // Centres the dialog on the owner's window: a 467 by 330 rect has its centre at (233, 164), so
    // for a window centred at (800, 500) the dialog moves to (567, 336).
    if (owner)
        move(owner->window()->frameGeometry().center() - rect().center());
    CreateTraceInfo(this);
}

TfrmDataBackup::~TfrmDataBackup()
{
    // The test keeps a newer dialog's pointer in place if this one is destroyed after that one was
    // created.
    if (g_dialog == this)
        g_dialog = nullptr;
}

TfrmDataBackup *TfrmDataBackup::instance()
{
    return g_dialog;
}

void TfrmDataBackup::SetFolderChooser(FolderChooser chooser)
{
    g_chooser = std::move(chooser);
}

void TfrmDataBackup::ShowOpts()
{
    // Without the blockers a setter could emit its signal and re-enter Change() while the
    // remaining controls still showed old values.
    const QSignalBlocker b1(CheckBoxAutoBack), b2(CheckBoxPopupDialog), b3(StartDateTimePicker), b4(CSpinEditDays);
    lblBackDestDir->setText(QDir::toNativeSeparators(m_opts.m_BackDir));
    CheckBoxAutoBack->setChecked(m_opts.BAutoBackUp);
    CheckBoxPopupDialog->setChecked(m_opts.BPopupDialog);
    StartDateTimePicker->setTime(m_opts.StartDateTime.time());
    CSpinEditDays->setValue(m_opts.Days);
    // The pop-up option is grayed while automatic backup is off, but its tick is kept.
    CheckBoxPopupDialog->setEnabled(CheckBoxAutoBack->isChecked());
}

// The comparison comes after Normalize(), so a change that it undoes leaves the button alone.
// Going from 1 day to 3 enables the button; going back to 1 differs from the state just before, so
// it stays enabled.
void TfrmDataBackup::Change(const std::function<void(TvlBackupOpt &)> &apply)
{
    const TvlBackupOpt before = m_opts;
    apply(m_opts);
    m_opts.Normalize();
    ShowOpts();
    if (!m_opts.SameAs(before)) {
        btnApplyOpts->setEnabled(true);
        shellServices().ShowBalloonHint(btnApplyOpts, QString(),
                                        QStringLiteral("点击\"应用设置\"按钮，以启用新的备份策略。"), false);
    }
}

void TfrmDataBackup::btnSelectBackDirClick()
{
    // dir goes in as the current folder and comes back as the choice. A manual backup uses the new
    // folder at once, because it reads m_opts, but the registry gets it only through
    // btnApplyOptsClick.
    QString dir = m_opts.m_BackDir;
    const bool chosen = g_chooser ? g_chooser(this, QStringLiteral("请选择备份目录"), dir)
                                  : BrowseForFolder(this, QStringLiteral("请选择备份目录"), dir);
    if (!chosen)
        return;
    Change([dir](TvlBackupOpt &o) { o.m_BackDir = dir; });
}

void TfrmDataBackup::btnApplyOptsClick()
{
    // The time is joined to today's date: 02:30:00 becomes today at 02:30:00, even when that
    // moment has passed.
    const QTime t = StartDateTimePicker->time();
    m_opts.StartDateTime = VlDateTime::fromDateTime(QDate::currentDate(), t);
    m_opts.BAutoBackUp = CheckBoxAutoBack->isChecked();
    m_opts.BPopupDialog = CheckBoxPopupDialog->isChecked();
    bool number = false;
    // The text of the box is parsed: "7" gives 7, and text that is no number, such as an empty
    // box, gives 1.
    const int days = CSpinEditDays->cleanText().toInt(&number);
    m_opts.Days = number ? days : 1;
    m_opts.SaveToRegistry();
    // Stop() comes first in both cases, so a service already running does not carry on under the
    // previous options. Start() follows only with automatic backup on, after the options have been
    // saved.
    TvlBackUpPolicy *policy = BackUpPolicy() ? BackUpPolicy() : CreateBackUpPolicy();
    policy->Stop();
    if (m_opts.BAutoBackUp)
        policy->Start();
    else
        shellServices().ShowTrayMsgHint(QStringLiteral("消息窗口提示"),
                                        QStringLiteral("备份策略设置完毕，") + QStringLiteral("定时备份服务已经被关闭。"),
                                        20000);
    btnApplyOpts->setEnabled(false);
}

void TfrmDataBackup::BtnManualBackUpClick()
{
    // While a backup is running the button does nothing and shows no message.
    if (GetRunningBackupCount() > 0)
        return;
    const QString text = QStringLiteral("备份目录为 '%1' ，").arg(QDir::toNativeSeparators(m_opts.m_BackDir))
        + QStringLiteral("\r\n系统会自动在该目录下创建表示当前日期时间的子目录，确认备份吗？");
    if (AskTip(MessageBoxes::Question, text, MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) != MessageBoxes::Yes)
        return;
    // The folder is copied, the dialog closed and pending events handled, so that the window can
    // disappear before the backup starts. The object itself still exists here, since exec() in
    // ShowDataBackup() returns only after this method.
    const QString dir = m_opts.m_BackDir;
    hide();
    accept();
    QCoreApplication::processEvents();
    TvlBackupThread::StartBackup(dir);
}

void TfrmDataBackup::btnHelpClick()
{
    ShowHtmlHelp(BackupHelpTopic());
}

void ShowDataBackup(QWidget *owner)
{
    if (TfrmDataBackup::instance())
        return;
    QPointer<TfrmDataBackup> dialog = new TfrmDataBackup(owner);
    // Deletes the dialog on a normal return and also when exec() throws. If the owner has already
    // destroyed it, the QPointer is null and the delete does nothing.
    struct Free {
        QPointer<TfrmDataBackup> &d;
        ~Free() { delete d.data(); }
    } free{dialog};
    dialog->exec();
}

} // namespace wdorn
