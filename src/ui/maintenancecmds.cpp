/*
 * Runs three long database commands of one shape: ask, show the wait cursor, stop the workers,
 * change the tables, report. The cursor and the workers are held by scope guards, so an early
 * return or an exception undoes both, in the reverse order of their declaration.
 */
#include "ui/maintenancecmds.h"

#include "app/acquisitionservices.h"
#include "app/vlappbase.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "db/resultsfile.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/ui/waitcursor.h"
#include "ui/components/frmprogress.h"

#include <QApplication>
#include <QCursor>

namespace wdorn {

namespace {

// Without installed message boxes the default answer is returned unseen. A confirmed() question
// then passes, since its default is Ok, while the network question in FilterDuplicateRecords stops
// the command with No.
int ask(MessageBoxes::Icon icon, const QString &text, int buttons, int def)
{
    MessageBoxes *boxes = MessageBoxes::instance();
    return boxes ? boxes->show(icon, QStringLiteral("提示"), text, buttons, def) : def;
}

// Any answer but Cancel counts as consent.
bool confirmed(const QString &text)
{
    return ask(MessageBoxes::Question, text, MessageBoxes::Ok | MessageBoxes::Cancel, MessageBoxes::Ok)
           != MessageBoxes::Cancel;
}

bool hasOpt(int opt)
{
    return vlApp && vlApp->HasRunOpt(opt);
}

// Workers stopped for the guard's life and started again once when it ends, whatever happened.
class WorkersStopped {
public:
    explicit WorkersStopped(bool now = true) { if (now) start(); }
    ~WorkersStopped() { if (m_on) acquisitionServices().StartAllThreads(); }
    // The flag is set before the stop, so if StopAllThreads throws out of a later start(), the
    // destructor still starts the workers again.
    void start() { m_on = true; acquisitionServices().StopAllThreads(); }
private:
    bool m_on = false;
};

} // namespace

const QStringList &DuplicateFilterTables()
{
    static const QStringList tables{
        QStringLiteral("gjhd"), QStringLiteral("gnhd"),        QStringLiteral("teshuhuadan"),
        QStringLiteral("iphd"), QStringLiteral("pthd"),        QStringLiteral("YinYeTingHD"),
        QStringLiteral("nxhd"), QStringLiteral("cominghd"),    QStringLiteral("Wakehd")};
    return tables;
}

void FilterDuplicateRecords()
{
    if (!confirmed(QStringLiteral("系统将停止所有计费相关的数据接收和处理，完成后重新启动,")
                   + QStringLiteral("\r\n\r\n确认要过滤重复话单吗?")))
        return;
    // Asked only with run option 8, and the command goes on only with an explicit Yes.
    if (hasOpt(8)
        && ask(MessageBoxes::Question,
               QStringLiteral("请确认其他操作员已退出‘%1’的操作，确认继续吗？").arg(CurrentDbAccount.AccountName),
               MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No)
               != MessageBoxes::Yes)
        return;
    // Lets pending events, such as repaints after the questions, run before the long loop.
    QCoreApplication::processEvents();
    // Display names matched to DuplicateFilterTables() by index. The loop is bounded by that list,
    // so both need the same length and order.
    static const char *const names[] = {"GJHD", "GNHD", "TeShuHuaDan", "IPHD", "PTHD",
                                        "YinYeTingHD", "NXHD", "ComingHD", "Wakehd"};
    {
        // Ends in this order on every path: progress closed, cursor restored, workers started.
        WorkersStopped stopped(false);
        // Both guards are created idle to fix their place in the destruction order; they take
        // effect only after the progress window is shown.
        WaitCursor wait(false);
        TvlVclProgressHint progress;
        progress.ShowProgress(nullptr, 0, DuplicateFilterTables().size(), true);
        wait.start();
        stopped.start();
        for (int i = 0; i < DuplicateFilterTables().size(); ++i) {
            progress.StepProgress(QStringLiteral("正在过滤%1的重复记录，请稍后...").arg(QLatin1String(names[i])), 1);
            const QString &table = DuplicateFilterTables().at(i);
            // A missing table is skipped, though its progress step has already been counted.
            if (dmConnect->TableExists(table))
                dmConnect->RemoveDuplicateRows(table);
        }
    }
    ask(MessageBoxes::Information, QStringLiteral("过滤完毕."), MessageBoxes::Ok, MessageBoxes::Ok);
}

void ResetYinYeTingSerials()
{
    if (!confirmed(QStringLiteral("营业厅流水号重置将删除电话营业厅\n以前的全部流水号话单,并使流水号\n")
                   + QStringLiteral("重新从'1'开始，确认继续吗?")))
        return;
    if (!confirmed(QStringLiteral("重置营业厅流水号前 ，系统会停止计费相关的数据接收和处理，完成后重新启动，确认继续吗？")))
        return;
    WaitCursor wait;
    WorkersStopped stopped;
    dmConnect->RecreateTable(QStringLiteral("YinYeTingHD"));
    // Both guards are still alive here, so the workers start only after this call has returned.
    ask(MessageBoxes::Information, QStringLiteral("营业厅流水号重置完毕。"), MessageBoxes::Ok, MessageBoxes::Ok);
}

void CompactDatabase()
{
    // The network edition's server keeps its own files.
    if (hasOpt(8) || db::ConnectionProvider::isNetworkEdition())
        return;
    if (!confirmed(QStringLiteral("优化数据库前 ，系统会停止计费相关的数据接收和处理，完成后重新启动，确认继续吗？")))
        return;
    WaitCursor wait;
    WorkersStopped stopped;
    // The workers are already stopped at this second question; Cancel returns through the guards,
    // which start them again.
    if (!confirmed(QStringLiteral("确认要进行数据库优化吗?")))
        return;
    // In place and transactional: an interrupted run leaves the file as it was.
    SqlFunc->ExecSql(QStringLiteral("VACUUM"));
    db::CompactResultsFile(db::ConnectionProvider::threadConnection());
    ask(MessageBoxes::Information, QStringLiteral("优化数据库成功."), MessageBoxes::Ok, MessageBoxes::Ok);
}

} // namespace wdorn
