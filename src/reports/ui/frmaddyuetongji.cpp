/*
 * Lets the user pick a month and has the background settlement thread compute its statistics for
 * the extensions. BeginTongJi finds the running thread, reads the extensions in number order,
 * hands them over as one job and waits while messages are still processed. The job reports back
 * through callbacks that write to a shared Run record, from which the progress display and the
 * final messages are fed. The holder passed to the constructor only supplies the month shown at
 * first and receives today's month if it had none.
 */
#include "reports/ui/frmaddyuetongji.h"

#include "acquisition/jfthread.h"
#include "acquisition/yuetongji.h"
#include "app/vlappbase.h"
#include "app/vlprocessfunc.h"
#include "billing/vljfclasses.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/ui/fixedborder.h"
#include "platform/vlexception.h"
#include "reports/yuejiesuan.h"
#include "ui/components/frmprogress.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace wdorn {

namespace {

// Falls back to a plain warning box when there is no application object, and shows nothing when
// there is no message box service either.
void showException(const std::exception &e)
{
    if (vlApp)
        vlApp->ShowAppException(e);
    else if (MessageBoxes *boxes = MessageBoxes::instance())
        boxes->show(MessageBoxes::Warning, QStringLiteral("Prompt"), ExceptionMessage(e), MessageBoxes::Ok, MessageBoxes::Ok);
}

} // namespace

TfrmAddYueTongJi::TfrmAddYueTongJi(QWidget *owner, TYueJieSuan *holder) : QDialog(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("frmAddYueTongJi"));
    setWindowTitle(QStringLiteral("新增或重新计算月统计"));
    auto *group = new QGroupBox(QStringLiteral("指定统计月份"), this);
    m_nian = new QSpinBox(group);
    m_nian->setObjectName(QStringLiteral("CSpinEditAddNian"));
    m_nian->setRange(1990, 2100);
    m_yue = new QComboBox(group);
    m_yue->setObjectName(QStringLiteral("ComboBoxAddYue"));
    for (int m = 1; m <= 12; ++m)
        m_yue->addItem(QString::number(m));
    auto *row = new QHBoxLayout;
    row->addWidget(m_nian);
    row->addWidget(new QLabel(QStringLiteral("年"), group));
    row->addWidget(m_yue);
    row->addWidget(new QLabel(QStringLiteral("月"), group));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(row);
    groupLayout->addWidget(new QLabel(QStringLiteral("范围：所有已登记分机"), group));
    m_begin = new QPushButton(QStringLiteral("开始统计"), this);
    m_begin->setObjectName(QStringLiteral("btnBeginTongJi"));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_begin);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(m_begin, &QPushButton::clicked, this, [this] {
        // Qt does not support exceptions leaving a slot, and BeginTongJi throws outside its own
        // try block when the thread is not running.
        try {
            BeginTongJi();
        } catch (const std::exception &e) {
            showException(e);
        }
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    // Without a holder the controls keep their first values, January 1990.
    if (holder) {
        // Month 0 means none chosen yet; the current month is written into the holder itself, so
        // the caller sees it too.
        if (holder->Yue == 0) {
            const QDate today = QDate::currentDate();
            holder->Nian = today.year();
            holder->Yue = today.month();
        }
        m_nian->setValue(holder->Nian);
        // Months 1..12 sit at list positions 0..11.
        m_yue->setCurrentIndex(holder->Yue - 1);
    }
    SetFixedBorder(this);
}

void TfrmAddYueTongJi::BeginTongJi()
{
    // The cast relies on the lookup by class name; a null result means no such thread is running.
    auto *thread = static_cast<TYueTongJiThread *>(FindThreadOfClass(QString::fromLatin1(TYueTongJiThread::Class.name)));
    if (!thread)
        throw Exception(QStringLiteral("后台月统计线程未运行。 "));
    const int year = m_nian->text().trimmed().toInt();
    const int month = m_yue->currentText().trimmed().toInt();
    // No is the default button, and any answer but Yes leaves before anything is read or queued.
    if (MessageBoxes::instance()->show(MessageBoxes::Question, QStringLiteral("提示"),
                                       QStringLiteral("确定生成'%1 年 %2 月'的统计记录吗？").arg(year).arg(month),
                                       MessageBoxes::Yes | MessageBoxes::No, MessageBoxes::No) != MessageBoxes::Yes)
        return;

    const QString stepText = QStringLiteral("正在处理月统计数据，请稍候...");
    // Shared with the job's calls: they may come after this run has ended (a time-out).
    struct Run {
        // Points to an object on the stack of BeginTongJi, so it is valid only until the guard
        // below clears it.
        TvlVclProgressHint *progress = nullptr;
        int settled = 0;
        bool finished = false;
        QString error;
    };
    // Both callbacks hold a copy of this pointer, which keeps the record alive for calls that come
    // late.
    auto run = std::make_shared<Run>();
    QString warning;
    QString missingRule;
    try {
        TvlVclProgressHint progress;
        run->progress = &progress;
        // Declared after progress and therefore destroyed before it: on every way out, exceptions
        // included, the pointer is null before the progress object goes.
        const auto detach = qScopeGuard([&run] { run->progress = nullptr; });
        // Every extension up to the first without a settlement day or start: those before it are
        // settled, by one job for all of them, before its error is shown.
        QList<TPhoneUser> users;
        {
            // The order decides who is settled when a rule is missing: with 801, 802 and 803 and
            // no rule for 802, only 801 enters the job and 803 is not read.
            QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select * from JiXiangPeiZhi Order By PhoneNum "));
            while (q.next()) {
                TPhoneUser u;
                u.ReadFromDataSet(q.record());
                if (u.Rule.Ri == 0 || u.Rule.InitDateTime.isEmpty()) {
                    missingRule = QStringLiteral("没有指定电话号码为:%1").arg(u.PhoneNum) +
                                  QStringLiteral(",用户名称为:%1 的月统计结算日,").arg(u.UserName) +
                                  QStringLiteral("请在'月统计管理'中指定月统计规则.");
                    break;
                }
                users.append(u);
            }
        }
        progress.ShowProgress(this, 0, int(users.size()), true);
        // With nobody to settle no job is made; the run then ends with the missing-rule error or,
        // for an empty table, with the completion message.
        if (!users.isEmpty()) {
            auto event = std::make_shared<TvlEvent>();
            auto *job = new TYTJData(users, year, month, event);
            // The job reports a running total, while StepProgress gets the increase: totals of 3
            // and then 5 step by 3 and by 2. A total that is not higher moves nothing, and without
            // a progress object only the total is kept.
            job->Progress = [run, stepText](int settled, int) {
                if (run->progress && settled > run->settled)
                    run->progress->StepProgress(stepText, settled - run->settled);
                run->settled = std::max(run->settled, settled);
            };
            job->Finished = [run](const QString &error) {
                // The error is stored before finished is set, because the second wait ends on that
                // flag and the error is read next.
                run->error = error;
                run->finished = true;
            };
            // The callbacks must be in place by now, as the thread can take the job from here on.
            thread->InsertJob(job);
            // This wait has a limit and ends when the event is set; the later one, for the
            // finished flag, has none. A set event alone does not mean success, hence the check
            // for a dropped job.
            if (WaitWithMessages([&event] { return event->IsSet(); }, 15000) != kWaitSignalled)
                throw Exception(QStringLiteral("等待超时，请稍后再进行月统计。 "));
            // The runner stopped before it took the job: the month is not settled.
            if (event->Dropped())
                throw Exception(QStringLiteral("后台月统计线程已停止，电话号码为:%1 的月统计没有执行，"
                                               "'%2 年 %3 月'的统计记录没有生成完毕，请稍后再进行月统计。")
                                    .arg(users.first().PhoneNum).arg(year).arg(month));
            // The settlement runs on this thread while the wait lets the runner's call in.
            if (WaitWithMessages([&run] { return run->finished; }, kWaitInfinite) != kWaitSignalled)
                return;
            // Extensions whose settlement failed are named; the others are settled.
            if (!run->error.isEmpty())
                warning = QStringLiteral("'%1 年 %2 月'的统计记录没有全部生成：\r\n%3").arg(year).arg(month).arg(run->error);
        }
    } catch (const std::exception &e) {
        // The progress object has already been destroyed here, so its window does not stand beside
        // the error. Returning also skips the completion message.
        showException(e);
        return;
    }
    // Once the progress has gone: what was not settled, then the extension without a rule (the
    // error that ended the run, in the standard exception display), or the completion.
    if (!warning.isEmpty())
        MessageBoxes::instance()->show(MessageBoxes::Warning, QStringLiteral("提示"), warning, MessageBoxes::Ok,
                                       MessageBoxes::Ok);
    // Both messages can appear in one run, since a missing rule does not stop the extensions
    // before it from being settled or from failing.
    if (!missingRule.isEmpty())
        showException(Exception(missingRule));
    if (!warning.isEmpty() || !missingRule.isEmpty())
        return;
    MessageBoxes::instance()->show(MessageBoxes::Information, QStringLiteral("提示"),
                                   QStringLiteral("'%1 年 %2 月'的统计记录生成完毕.").arg(year).arg(month), MessageBoxes::Ok,
                                   MessageBoxes::Ok);
}

void ShowAddYueTongJiDialog(QWidget *owner, TYueJieSuan *holder)
{
    TfrmAddYueTongJi dialog(owner, holder);
    dialog.exec();
    // Handles the events still queued after the dialog closes before the caller goes on.
    QCoreApplication::processEvents();
}

} // namespace wdorn
