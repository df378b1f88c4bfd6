// The backup, restore and account-set windows opened from the program's main menu and driven
// through their controls: a backup taken from the backup dialog comes back through the restore
// dialog on both dialects; the schedule settings; the history list; account sets created, chosen
// and deleted on PostgreSQL.
#include "admintestenv.h"
#include "admin/ui/frmdatarestore.h"
#include "admin/ui/vlshelllistview.h"
#include "modalscript.h"

#include "acquisition/hdextract.h"
#include "acquisition/jfthread.h"
#include "admin/backupmgr.h"
#include "admin/backuppolicy.h"
#include "admin/ui/frmdatabackup.h"
#include "admin/ui/frmdbaccountmgr.h"
#include "admin/ui/frmlogin.h"
#include "app/shellservices.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "platform/settingsstore.h"
#include "start/vlqorvappmgr.h"
#include "ui/components/frmprogress.h"
#include "ui/components/vlmenumgr.h"
#include "ui/frmcomminfo.h"
#include "ui/frmdornmain.h"
#include "ui/frmtraymsghint.h"
#include "ui/programcomposition.h"
#include "ui/vlballoonhint.h"
#include "ui/vltrayicon.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace wdorn;
using namespace wdorn::test;

namespace {

// Every row of the tables as sorted text.
QStringList rowsOf(const QStringList &tables)
{
    // Rows are sorted within each table, because the select gives no order and a restore may store
    // them differently. The tables keep the order of the argument. A null is written as "<null>",
    // so it never compares equal to an empty string.
    QStringList out;
    for (const QString &t : tables) {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select * from %1").arg(t));
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << t + u':' + values.join(u'|');
        }
        rows.sort();
        out << rows;
    }
    return out;
}

// Each number becomes one row of pthd, bound as a parameter; the other values are fixed and chosen
// to be hard to carry through a backup. The SQL literal '张''三\"' stores 张'三", with both kinds of
// quote, next to a leap-day time and an amount with four decimals.
void addCalls(const QStringList &numbers)
{
    for (const QString &n : numbers) {
        TvlSqlParams p;
        p.add(QStringLiteral("n"), n);
        SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, UserName, callNum, startDateTime, callMoney) "
                                        "values ('8001', '张''三\"', :n, '2024-02-29 23:59:58', 1234.5678)"),
                         p);
    }
}

// Joins the lines of the tray hint windows among the top-level widgets without a separator. With
// no such window the result is empty, so callers poll it until the expected text turns up.
QString trayText()
{
    QStringList lines;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *hint = qobject_cast<TfrmTrayMsgHint *>(w))
            lines << hint->Lines();
    return lines.join(QString());
}

// topLevelWidgets() returns a list of its own, so closing windows inside the loop does not disturb
// the walk.
void closeTrayHints()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmTrayMsgHint *>(w))
            w->close();
}

// Counts the progress windows shown.
class ProgressWatch : public QObject {
public:
    // A filter on the application object sees events before their receivers do, so progress
    // windows are noticed without the program having to hand them over. Create the watch before
    // the work that is to be counted.
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;
    int largestRange = 0;

protected:
    // Show events raise the counter, while the range is read at whatever event a progress window
    // receives. A maximum set after the window was shown is therefore still picked up with its
    // next event.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (auto *p = qobject_cast<TfrmProgress *>(o)) {
            if (e->type() == QEvent::Show)
                ++shown;
            largestRange = qMax(largestRange, p->Maximum());
        }
        // False passes the event on; the watch only observes.
        return false;
    }
};

// Goes through the controls of the login window, so it is meant for a ModalScript handler, where
// that window is open. start() logs in without a window instead.
void login(TfrmLogin *d, const QString &name, const QString &password)
{
    d->operatorBox()->setEditText(name);
    d->passwordBox()->setText(password);
    d->okButton()->click();
}

// Screenshots go to WDORN_SCREENSHOT_DIR (the docs folder when refreshing them), else beside the test.
void screenshot(QWidget *w, const QString &name)
{
    QString dir = qEnvironmentVariable("WDORN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // QImage::save() does not create folders, so the path is made first. The ending of the name
    // selects the image format.
    QDir().mkpath(dir);
    w->grab().toImage().save(dir + u'/' + name);
}

} // namespace

// Each test builds its own database, message boxes and program with start(), and cleanup() takes
// them down again, also after a failure or a skip. Menu commands block in modal dialogs, so a test
// registers its ModalScript handlers and queues its message box answers before it triggers the
// command. The handlers copy what they see into locals, which are checked once the command has
// returned.
class tst_BackupWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    // Stands in for the user at message boxes: answers are queued ahead of the question and the
    // texts shown are kept for checking.
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<ProgramComposition> m_program;
    // Not owned: the window is destroyed through shellServices(), and cleanup() then clears this
    // pointer.
    TfrmDornMain *m_main = nullptr;

    // The program on a fresh database of the dialect with the whole schema and an administrator.
    bool start(const QString &dialect, bool scratchMaintenance = false)
    {
        // Run options stay for the whole process: the network edition's row runs last.
        if (scratchMaintenance && dialect == QLatin1String("postgresql"))
            vlAppMgr.AddRunOpt(8);  // the network edition shows the account-set command
        TestDatabase::Options o;
        o.scratchMaintenance = scratchMaintenance;
        m_db = std::make_unique<TestDatabase>(dialect, o);
        // Leaves m_program and m_main null, which cleanup() allows for.
        if (!m_db->isOpen())
            return false;
        // The tables have to exist before the two operators can be inserted. "boss" is the
        // administrator the tests work as; "li" is an ordinary operator, used where a right must
        // be missing.
        dmConnect->CreateMissingTables(m_db->databaseName());
        useFastHashes();
        insertAdministrator(QStringLiteral("boss"), QStringLiteral("pw"));
        insertOperator(QStringLiteral("li"), QStringLiteral("pw"));
        m_boxes = std::make_unique<RecordingMessageBoxes>();
        m_program = std::make_unique<ProgramComposition>();
        shellServices().CreateMainWindow();
        m_main = qobject_cast<TfrmDornMain *>(shellServices().MainWindow());
        LoginUser().Login(QStringLiteral("boss"), QStringLiteral("pw"));
        // Null when the shell made no main window or one of another type; the caller's QVERIFY
        // then stops the test before run() uses the pointer.
        return m_main != nullptr;
    }
    // trigger() calls its directly connected slots before it returns, so a command that opens a
    // modal dialog keeps run() waiting while the script's handlers work.
    void run(const char *item) { m_main->MenuAction(QLatin1String(item))->trigger(); }
    void waitForBackups() { QTRY_VERIFY_WITH_TIMEOUT(GetRunningBackupCount() == 0, 60000); }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        TvlTrayIcon::SetAvailabilityOverride(0);
    }
    void cleanup()
    {
        // Backup threads may outlive the dialog that started them. They must finish before the
        // database they read is taken away further down.
        QTRY_VERIFY_WITH_TIMEOUT(GetRunningBackupCount() == 0, 60000);
        // The chooser is static and would otherwise carry one test's folder into the next.
        TfrmDataBackup::SetFolderChooser({});
        closeTrayHints();
        DestroyBackUpPolicy();
        // Policy and worker threads go before the main window and the program, and the database
        // goes last, so nothing still running loses what it works on.
        StopAllThreads();
        // Null after a skipped row or when start() gave up early; then no main window was made.
        if (m_program)
            shellServices().DestroyMainWindow();
        m_main = nullptr;
        m_program.reset();
        m_boxes.reset();
        LoginUser().Reset();
        m_db.reset();
    }

    void backupThenRestoreThroughDialogs_data() { addDialectRows(); }
    void backupThenRestoreThroughDialogs();
    void backupSettings();
    void historyList();
    void accountSets_data() { addDialectRows(); }
    void accountSets();
    void restoreDialogEndsWithTheProgram();
};

void tst_BackupWindows::backupThenRestoreThroughDialogs()
{
    QFETCH(QString, dialect);
    if (dialect == QLatin1String("postgresql") && !postgresAvailable())
        QSKIP("WDORN_TEST_PG is not set; PostgreSQL rows are skipped");
    QVERIFY(start(dialect));
    const bool pg = m_db->isPostgres();
    // GuanLiYuan is left out on purpose: the restore below also resets the built-in
    // administrator's password, so that table would not match its earlier state.
    const QStringList tables{QStringLiteral("pthd"), QStringLiteral("Users")};
    addCalls({QStringLiteral("01088886666"), QStringLiteral("02155557777"), QStringLiteral("075512345678")});
    // Gives the built-in administrator a password other than the initial one, so that a reset can
    // be told from no reset.
    insertAdministrator(kBuiltInAdministrator, QStringLiteral("forgotten"));
    const QString forgotten = storedPassword(QStringLiteral("GuanLiYuan"), kBuiltInAdministrator).first;
    const QStringList original = rowsOf(tables);
    const QString backDir = m_db->home()->root() + QStringLiteral("/备份");
    QDir().mkpath(backDir);
    // The lambda outlives this function until cleanup(), hence the copy of backDir. With the
    // expected title it assigns the path and returns true; with another title it returns false and
    // leaves the path alone.
    TfrmDataBackup::SetFolderChooser([backDir](QWidget *, const QString &title, QString &path) {
        return title == QStringLiteral("请选择备份目录") && !(path = backDir).isEmpty();
    });
    ProgressWatch progress;

    // The backup dialog: a directory chosen, then a manual backup that closes the dialog at once.
    ModalScript script;
    // Filled by the handler and checked after run(): a QVERIFY inside a lambda would return from
    // the lambda only, not from the test.
    QString shownDir;
    bool applyEnabled = false;
    script.on<TfrmDataBackup>([&](TfrmDataBackup *d) {
        d->btnSelectBackDir->click();
        shownDir = d->lblBackDestDir->text();
        applyEnabled = d->btnApplyOpts->isEnabled();
        // Must come before the click, since the click asks the question and needs its answer at
        // once.
        m_boxes->queueAnswer(MessageBoxes::Yes);
        d->BtnManualBackUp->click();
    });
    TfrmCommInfo *messages = EnsureCommInfoForm();  // the message window of the main window's live screen
    run("NBackupData");
    QVERIFY(script.done());
    QCOMPARE(shownDir, QDir::toNativeSeparators(backDir));
    QVERIFY(applyEnabled);
    QCOMPARE(m_boxes->last().text, QStringLiteral("备份目录为 '%1' ，").arg(QDir::toNativeSeparators(backDir))
                                       + QStringLiteral("\r\n系统会自动在该目录下创建表示当前日期时间的子目录，确认备份吗？"));
    QVERIFY(!TfrmDataBackup::instance());
    // The dialog is gone while the thread still writes; the folder can be read as a finished
    // backup only after this.
    waitForBackups();
    TvlBackupItems items(backDir);
    items.Load();
    // The folder was made for this test, so exactly one record is expected.
    QCOMPARE(items.Count(), 1);
    QVERIFY(QFileInfo::exists(items.Item(0).BackDir + QStringLiteral("/dbo.pthd")));
    QVERIFY(progress.shown >= 1);
    // The end of the backup is told in the message window, with its folder.
    const QString done = QStringLiteral("数据备份完毕，备份目录：") + QDir::toNativeSeparators(items.Item(0).BackDir);
    // Polled, because the message may reach the window later than the running count drops to zero.
    QTRY_VERIFY_WITH_TIMEOUT(messages->Lines().join(u'\n').contains(done), 20000);

    // Work after the backup that the restore undoes.
    SqlFunc->ExecSql(QStringLiteral("delete from pthd where callNum = '02155557777'"));
    // One row was deleted and one is added, so the restore has to bring back 02155557777 and also
    // remove 999. An import that merely added rows would not give the original state.
    addCalls({QStringLiteral("999")});
    const QStringList changed = rowsOf(tables);
    // Without a real difference here, the final comparison with the original would prove nothing.
    QVERIFY(changed != original);

    // The restore dialog: nothing selected, then the overwrite question answered No, then Yes.
    m_boxes->clear();
    // The backup has already raised the counter; only growth beyond this value belongs to the
    // restore.
    const int shownBefore = progress.shown;
    bool stayedOpen = false;
    QStringList afterNo;
    QString passwordAfterNo;
    // Queues one round of answers in the order the questions come. With No as the last answer,
    // PostgreSQL gets Ok, Yes, No and SQLite gets just No.
    const auto answers = [&](int last) {
        if (pg) {
            m_boxes->queueAnswer(MessageBoxes::Ok);   // the account sets of backup and current
            m_boxes->queueAnswer(MessageBoxes::Yes);  // other operators have left
        }
        m_boxes->queueAnswer(last);
    };
    script.on<TfrmDataRestore>([&](TfrmDataRestore *d) {
        QTreeWidget *list = d->BkListView;
        list->clearSelection();
        // With nothing selected this only brings the request to choose a record, which is checked
        // below as the second text.
        d->btnOkRestore->click();
        list->setCurrentItem(list->topLevelItem(0));
        d->CheckBoxInitSysAdminPwd->setChecked(true);  // a refused restore resets nothing
        answers(MessageBoxes::No);
        d->btnOkRestore->click();
    });
    // Back in the event loop after the refusal: the dialog is still the open modal window.
    script.on<TfrmDataRestore>([&](TfrmDataRestore *d) {
        stayedOpen = d->isVisible() && TfrmDataRestore::instance() == d;
        afterNo = rowsOf(tables);
        passwordAfterNo = storedPassword(QStringLiteral("GuanLiYuan"), kBuiltInAdministrator).first;
        answers(MessageBoxes::Yes);
        d->btnOkRestore->click();
        // If the restore failed and left the dialog open, closing it here lets run() return and
        // the checks report the failure instead of hanging.
        if (d->isVisible())
            d->reject();
    });
    // This question comes before the dialog opens. The queue was cleared above and the handlers
    // add their answers later, so this Ok is the first one taken.
    m_boxes->queueAnswer(MessageBoxes::Ok);  // the main window's question before the workers stop
    run("NRestoreData");
    QVERIFY(script.done());
    const QStringList texts = m_boxes->texts();
    QCOMPARE(texts.first(), QStringLiteral("恢复数据前 ，系统会停止数据接收线程的处理，完成后重新启动线程，确认继续吗？"));
    QCOMPARE(texts.at(1), QStringLiteral("请选择要恢复的记录."));
    QVERIFY(stayedOpen);
    QCOMPARE(afterNo, changed);
    QCOMPARE(passwordAfterNo, forgotten);
    // The box ticked in the first round is still ticked in the second. The hash thus stays at
    // "forgotten" after No and becomes the initial one after Yes.
    QCOMPARE(storedPassword(QStringLiteral("GuanLiYuan"), kBuiltInAdministrator).first, InitialAdminPasswordHash());
    QVERIFY2(texts.last().startsWith(QStringLiteral("数据恢复和升级完毕，共耗时：")), qPrintable(texts.join(u'\n')));
    QVERIFY(!TfrmDataRestore::instance());
    QCOMPARE(rowsOf(tables), original);
    QVERIFY(progress.shown > shownBefore);
    // The watch has been active since before the backup, so this maximum may come from a progress
    // window of either operation.
    QVERIFY(progress.largestRange >= 3);
    QVERIFY(FindThreadOfClass(QString::fromLatin1(THdExtractThread::Class.name)));  // reception runs again
}

void tst_BackupWindows::backupSettings()
{
    QVERIFY(start(QStringLiteral("sqlite")));
    // A stored directory that cannot be made shows the program's own backup folder.
    SettingsStore::hklm().writeString(TvlBackupOpt::RegistryKey(), QStringLiteral("m_BackDir"),
                                      QStringLiteral("/proc/wdorn-no-such/backups"));
    // With automatic backup stored as on, the dialog starts ticked, and the single click further
    // down switches it off.
    SettingsStore::hklm().writeInteger(TvlBackupOpt::RegistryKey(), QStringLiteral("BAutoBackUp"), 1);
    TvlBalloonHint &balloon = TvlBalloonHint::instance();
    // The balloon is shared by the whole process; hiding it clears the stage for the hint expected
    // below.
    balloon.Hide();
    ModalScript script;
    struct Seen {
        QString dir;
        // Each flag starts at the opposite of the value expected later, so a handler that never
        // ran cannot pass the checks.
        bool popupBefore = false, popupAfterUntick = true, popupEnabled = true, applyBefore = true,
             applyAfterTimeBack = false, secondOpenedNothing = false, manualWhileRunningIgnored = false;
        QString balloonText;
    } seen;
    script.on<TfrmDataBackup>([&](TfrmDataBackup *d) {
        seen.dir = d->lblBackDestDir->text();
        seen.popupBefore = d->CheckBoxPopupDialog->isEnabled();
        seen.applyBefore = d->btnApplyOpts->isEnabled();
        ShowDataBackup(m_main);  // a second call while open opens nothing
        seen.secondOpenedNothing = TfrmDataBackup::instance() == d;
        {
            // A backup counts as running from its thread's creation: the button then does nothing.
            std::unique_ptr<TvlBackupThread> running = std::make_unique<TvlBackupThread>(d->WorkingOpts().m_BackDir);
            // The thread object is never started; its existence is enough. An unchanged box count
            // shows that the button did not even ask. The object goes at the end of the block, so
            // the later steps and cleanup() see no running backup.
            const int boxes = m_boxes->count();
            d->BtnManualBackUp->click();
            seen.manualWhileRunningIgnored = m_boxes->count() == boxes && d->isVisible();
        }
        const QTime t = d->StartDateTimePicker->time();
        // QTime wraps at midnight, so 23:30 becomes 00:30 and the time differs from t whatever it
        // was. That change is what brings up the balloon.
        d->StartDateTimePicker->setTime(t.addSecs(3600));
        seen.balloonText = TvlBalloonHint::instance().Description();
        d->StartDateTimePicker->setTime(t);
        // Back at the old time the apply button is still enabled: an edit counts as a change even
        // when the value ends up the same.
        seen.applyAfterTimeBack = d->btnApplyOpts->isEnabled();
        d->CheckBoxAutoBack->click();
        seen.popupAfterUntick = d->CheckBoxPopupDialog->isChecked();
        seen.popupEnabled = d->CheckBoxPopupDialog->isEnabled();
        d->CSpinEditDays->setValue(7);
        screenshot(d, QStringLiteral("frmdatabackup.png"));
        // The settings are stored here; the cancel click that follows only closes the dialog and
        // does not take them back.
        d->btnApplyOpts->click();
        d->btnBackCancel->click();
    });
    run("NBackupData");
    QVERIFY(script.done());
    QCOMPARE(seen.dir, QDir::toNativeSeparators(TvlBackupOpt::FallbackBackDir()));
    const QStringList said = m_boxes->texts();
    // Searches all texts, so other messages before or after this one do no harm.
    QVERIFY2(std::any_of(said.begin(), said.end(),
                         [](const QString &t) { return t.startsWith(QStringLiteral("备份目录“/proc/wdorn-no-such/backups”不存在")); }),
             qPrintable(said.join(u'\n')));
    QVERIFY(seen.popupBefore);
    QVERIFY(!seen.applyBefore);
    QVERIFY(seen.secondOpenedNothing);
    QVERIFY(seen.manualWhileRunningIgnored);
    QCOMPARE(seen.balloonText, QStringLiteral("点击\"应用设置\"按钮，以启用新的备份策略。"));
    QVERIFY(seen.applyAfterTimeBack);
    QVERIFY(!seen.popupAfterUntick);
    QVERIFY(!seen.popupEnabled);
    QTRY_VERIFY(trayText().contains(QStringLiteral("备份策略设置完毕，定时备份服务已经被关闭。")));
    TvlBackupOpt stored;
    stored.LoadFromRegistry();
    QVERIFY(!stored.BAutoBackUp);
    QCOMPARE(stored.Days, 7);
    // The policy object exists even with the service switched off; only its running state differs.
    QVERIFY(BackUpPolicy() && !BackUpPolicy()->IsRunning());

    // Switched on again: the service starts and says so; settings not applied are dropped.
    closeTrayHints();
    script.on<TfrmDataBackup>([&](TfrmDataBackup *d) {
        d->CheckBoxAutoBack->click();
        d->btnApplyOpts->click();
        // Changed after the settings were applied and then cancelled, so the stored value must
        // remain 7.
        d->CSpinEditDays->setValue(9);
        d->btnBackCancel->click();
    });
    run("NBackupData");
    QVERIFY(script.done());
    QTRY_VERIFY(trayText().contains(QStringLiteral("定时备份服务启动.")));
    QVERIFY(BackUpPolicy()->IsRunning());
    stored.LoadFromRegistry();
    QVERIFY(stored.BAutoBackUp);
    QCOMPARE(stored.Days, 7);
}

void tst_BackupWindows::historyList()
{
    QVERIFY(start(QStringLiteral("sqlite")));
    addCalls({QStringLiteral("1")});
    TvlBackupOpt opts;
    opts.LoadFromRegistry();
    // Three backups are made without the dialog, one for each fate: kept, renamed behind the
    // program's back, and deleted through the list.
    const QString kept = RunBackup(opts.m_BackDir);
    QTest::qWait(1100);  // the next backup gets its own second
    const QString moved = RunBackup(opts.m_BackDir);
    QTest::qWait(1100);
    const QString deleted = RunBackup(opts.m_BackDir);
    // The history record now points to a folder that no longer exists, which makes it an invalid
    // entry.
    QVERIFY(QDir().rename(moved, moved + QStringLiteral("-away")));
    const QString file = m_db->home()->writeFile(QStringLiteral("loose/readme.txt"), "x");

    ModalScript script;
    struct Seen {
        QList<bool> gray;
        QStringList menu;
        bool ownerDrawn = false;
        QString folderAfterFileClick, folderAfterUp, folderAfterDirClick;
        // -1 is no possible row count, so a step that was not reached shows up in the checks.
        int rowsAfterInvalid = -1, rowsAfterDelete = -1;
    } seen;
    script.on<TfrmDataRestore>([&](TfrmDataRestore *d) {
        QTreeWidget *list = d->BkListView;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            seen.gray << (list->topLevelItem(i)->foreground(0).color() == QColor(128, 128, 128));
        list->setCurrentItem(list->topLevelItem(0));
        screenshot(d, QStringLiteral("frmdatarestore.png"));
        // The menu is filled and read but never popped up, as an open popup would block the
        // handler.
        QMenu menu;
        d->FillPopupMenu(&menu);
        seen.ownerDrawn = menu.style() == TvlMenuMgr::MenuStyle();
        for (QAction *a : menu.actions())
            seen.menu << a->text();
        d->btnDelInvalide->click();
        seen.rowsAfterInvalid = list->topLevelItemCount();
        // Removing the invalid record may have shifted the rows, so the backup to delete is found
        // by its folder in column 1 and not by position.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == QDir::toNativeSeparators(deleted))
                list->setCurrentItem(list->topLevelItem(i));
        m_boxes->queueAnswer(MessageBoxes::Yes);
        d->btnDelete->click();
        seen.rowsAfterDelete = list->topLevelItemCount();

        // The folder page: a file keeps the folder, the parent button and a folder click move it.
        d->PageControl->setCurrentWidget(d->TabRestoreFromDir);
        d->SetCurrentFolder(QFileInfo(file).absolutePath());
        QTreeView *view = d->ShellListView;
        auto *model = qobject_cast<QFileSystemModel *>(view->model());
        // QFileSystemModel reads folders in the background, so the file may not be known to it
        // right after the folder is set.
        QTRY_VERIFY(model->index(file).isValid());
        // Calls the click handler with the index directly, which needs no mouse position or
        // laid-out row.
        d->ShellListViewClick(model->index(file));
        seen.folderAfterFileClick = d->lblRestoreDir->text();
        d->tbnBackDir->click();
        seen.folderAfterUp = d->lblRestoreDir->text();
        d->ShellListViewClick(model->index(QFileInfo(kept).absolutePath()));
        seen.folderAfterDirClick = d->lblRestoreDir->text();
        screenshot(d, QStringLiteral("frmdatarestore-folder.png"));
        d->btnRestoreCancel->click();
    });
    m_boxes->queueAnswer(MessageBoxes::Ok);
    run("NRestoreData");
    QVERIFY(script.done());
    // The renamed backup is the middle one by time, so the expected pattern holds whether the list
    // runs oldest or newest first.
    QCOMPARE(seen.gray, (QList<bool>{false, true, false}));
    QCOMPARE(seen.menu, (QStringList{QStringLiteral("确认恢复"), QStringLiteral("删除无效备份路径"), QStringLiteral("删除备份")}));
    QVERIFY(seen.ownerDrawn);
    // Three records less the renamed one; deleting a backup then brings the list to one.
    QCOMPARE(seen.rowsAfterInvalid, 2);
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("-away")));  // no folder touched
    QVERIFY(m_boxes->texts().join(u'\n').contains(QStringLiteral("确认删除该备份吗？\r\n\r\n备份时间：  ")));
    QCOMPARE(seen.rowsAfterDelete, 1);
    QVERIFY(!QFileInfo::exists(deleted));
    QVERIFY(QFileInfo::exists(kept));
    QCOMPARE(seen.folderAfterFileClick, QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
    // Applied twice, absolutePath() goes from loose/readme.txt to loose and from there to its
    // parent.
    QCOMPARE(seen.folderAfterUp, QDir::toNativeSeparators(QFileInfo(QFileInfo(file).absolutePath()).absolutePath()));
    QCOMPARE(seen.folderAfterDirClick, QDir::toNativeSeparators(QFileInfo(kept).absolutePath()));
}

// Runs in three rounds on PostgreSQL: create a set and return to the first, delete the new set,
// then open the window for choosing only. Each round relies on the state the one before it left,
// so they cannot be reordered.
void tst_BackupWindows::accountSets()
{
    QFETCH(QString, dialect);
    if (dialect == QLatin1String("postgresql") && !postgresAvailable())
        QSKIP("WDORN_TEST_PG is not set; PostgreSQL rows are skipped");
    QVERIFY(start(dialect, true));
    if (!m_db->isPostgres()) {
        // The embedded edition is one file: no account sets to manage.
        QVERIFY(!m_main->MenuAction(QStringLiteral("NAccountManage"))->isVisible());
        return;
    }
    const QString original = m_db->databaseName();
    CurrentDbAccount.LoadFromIni();
    // Enters the current database in the account table, so the list holds one set at the start,
    // two after the creation and one again after the deletion.
    CurrentDbAccount.AddToAccountTable();
    // The process id keeps the name apart from that of another test process on the same server.
    const QString added = QStringLiteral("wdorn_set_%1").arg(QCoreApplication::applicationPid());
    // Registered before the set is created, so it does not depend on the test reaching its own
    // deletion.
    m_db->dropAtEnd(added);
    ModalScript script;

    // Created: refusals at the edits first, then the new set with its tables.
    struct Seen {
        QStringList hints;
        int rows = 0;
        bool deleteEnabled = false;
    } seen;
    auto hint = [&seen] { seen.hints << TvlBalloonHint::instance().Description(); };
    script.on<TfrmDBAccountMgr>([&](TfrmDBAccountMgr *d) {
        seen.deleteEnabled = d->btnDeleteAccount->isEnabled();
        d->btnNewAccount->click();
        // The name is still empty, which gives the first hint.
        d->btnCreateAccount->click();
        hint();
        // The blanks around the name are deliberate: the hint quotes it without them and reports
        // it as taken, so trimming comes before the duplicate check.
        d->EditAccountName->setText(QStringLiteral(" 测试帐套 "));
        d->EditDBName->setText(added);
        d->btnCreateAccount->click();
        hint();
        d->EditAccountName->setText(QStringLiteral("分公司"));
        d->Memo->setPlainText(QStringLiteral("第二个帐套"));
        screenshot(d, QStringLiteral("frmdbaccountmgr-new.png"));
        m_boxes->queueAnswer(MessageBoxes::Ok);
        d->btnCreateAccount->click();  // asks for the operator again
        seen.rows = int(d->Rows().size());
        // Chosen: the first set again.
        d->SelectDatabase(original);
        // Queued for the question that ButtonOk raises when it switches to the chosen set.
        m_boxes->queueAnswer(MessageBoxes::Yes);
        d->ButtonOk->click();
    });
    // Login windows take these handlers in the order of registration, so there must be exactly as
    // many as windows appear.
    script.on<TfrmLogin>([](TfrmLogin *d) { login(d, QStringLiteral("boss"), QStringLiteral("pw")); });
    script.on<TfrmLogin>([](TfrmLogin *d) { login(d, QStringLiteral("boss"), QStringLiteral("pw")); });
    run("NAccountManage");
    // Polled rather than checked once, so a login window that opens after the command has returned
    // is still served.
    QTRY_VERIFY(script.done());
    QCOMPARE(seen.hints, (QStringList{QStringLiteral("请输入要创建的帐套名称."),
                                      QStringLiteral("帐套名称:\"测试帐套\" 已经存在。")}));
    QVERIFY(seen.deleteEnabled);
    QCOMPARE(seen.rows, 2);
    QVERIFY(m_boxes->texts().contains(QStringLiteral("帐套 '分公司' 创建完毕.")));
    QVERIFY(DatabaseExists(added));
    QCOMPARE(CurrentDbAccount.DataBaseName, original);
    // Asks the server itself, since CurrentDbAccount could name the right set while the connection
    // still pointed to the other one.
    QSqlQuery current = SqlFunc->OpenQuery(QStringLiteral("select current_database()"));
    QVERIFY(current.next());
    QCOMPARE(current.value(0).toString(), original);
    // Loaded afresh, to show that the choice was also stored and not just held in memory.
    TvlDbAccount saved;
    saved.LoadFromIni();
    QCOMPARE(saved.DataBaseName, original);

    // Deleted: an operator without the right is refused, the administrator deletes it.
    m_boxes->clear();
    script.on<TfrmDBAccountMgr>([&](TfrmDBAccountMgr *d) {
        d->SelectDatabase(added);
        screenshot(d, QStringLiteral("frmdbaccountmgr.png"));
        // The login for this first attempt is "li", who lacks the right. No confirmation is
        // answered here; the refusal comes instead.
        d->btnDeleteAccount->click();
        // The set is selected anew, so the second attempt does not depend on what the refusal left
        // selected.
        d->SelectDatabase(added);
        m_boxes->queueAnswer(MessageBoxes::Ok);
        d->btnDeleteAccount->click();
        seen.rows = int(d->Rows().size());
        d->reject();
    });
    // The order matters: "li" has to meet the first deletion and "boss" the second. Swapped, the
    // set would be gone before the refusal could be seen.
    script.on<TfrmLogin>([](TfrmLogin *d) { login(d, QStringLiteral("li"), QStringLiteral("pw")); });
    script.on<TfrmLogin>([](TfrmLogin *d) { login(d, QStringLiteral("boss"), QStringLiteral("pw")); });
    script.on<TfrmLogin>([](TfrmLogin *d) { login(d, QStringLiteral("boss"), QStringLiteral("pw")); });
    run("NAccountManage");
    QTRY_VERIFY(script.done());
    const QStringList texts = m_boxes->texts();
    QVERIFY2(texts.contains(QStringLiteral("对不起，li 没有 \"帐套管理\" 的操作权限。")), qPrintable(texts.join(u'\n')));
    QVERIFY(texts.contains(QStringLiteral("确认删除帐套 分公司 吗？")));
    QCOMPARE(seen.rows, 1);
    QVERIFY(!DatabaseExists(added));
    QCOMPARE(CurrentDbAccount.DataBaseName, original);
    QCOMPARE(ListDbAccounts().size(), 1);

    // Opened for choosing only: creating and deleting are off.
    bool createOn = true, deleteOn = true;
    script.on<TfrmDBAccountMgr>([&](TfrmDBAccountMgr *d) {
        createOn = d->btnNewAccount->isEnabled();
        deleteOn = d->btnDeleteAccount->isEnabled();
        d->reject();
    });
    // The handler rejects the dialog, so the call reports that no set was chosen.
    QVERIFY(!ShowDBAccountMgr(m_main, false));
    QVERIFY(script.done());
    QVERIFY(!createOn);
    QVERIFY(!deleteOn);
}

// The program ends (a stop signal ends every event loop) while the restore dialog is open: the
// dialog goes and the command returns, so that the program can end.
void tst_BackupWindows::restoreDialogEndsWithTheProgram()
{
    QVERIFY(start(QStringLiteral("sqlite")));
    // Written by the main thread and read by the watchdog, hence atomic.
    std::atomic<bool> returned{false};
    std::thread watchdog([&returned] {
        // 300 waits of 100 ms give the command about 30 seconds. Once returned is set, the loop
        // ends at its next check.
        for (int i = 0; i < 300 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!returned) {
            std::fputs("FAIL: the restore command did not return after the event loops ended\n", stderr);
            // The main thread would be stuck in the dialog at this point, so the process is ended
            // without an orderly shutdown.
            std::_Exit(1);
        }
    });
    ModalScript script;
    script.on<TfrmDataRestore>([](TfrmDataRestore *) { QCoreApplication::exit(0); });
    m_boxes->queueAnswer(MessageBoxes::Ok);  // the question before the workers stop
    run("NRestoreData");
    // Has to be set before the join, or the join would wait until the watchdog ended the process.
    // Checks come only after the join too: a failed QVERIFY would leave the function and destroy a
    // thread that is still joinable, which terminates the program.
    returned = true;
    watchdog.join();
    // Event loops run again for what follows.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // The queued timer quits this loop as soon as it starts, so the call returns at once. Running
    // it clears the exit state left by the handler, which cleanup() needs for its own waiting.
    QCoreApplication::exec();
    QVERIFY(script.done());
    QVERIFY(!TfrmDataRestore::instance());
}

// Provides main() with a QApplication. The moc file is included after it because the test class,
// with its Q_OBJECT, is declared in this source file and not in a header.
QTEST_MAIN(tst_BackupWindows)
#include "tst_backupwindows.moc"
