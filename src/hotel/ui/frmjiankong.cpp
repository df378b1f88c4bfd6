/*
 * Shows the live state of a list of phones, fed by a TQUONThread. ShowDialMonitor stops a running
 * polling thread, creates the monitor thread and a window from that thread's phone list, joins the
 * two through a sink and starts the thread. Each delivered row goes to UpdateRow, and closeEvent
 * stops the thread and restarts polling if it was running before. g_monitorThread and frmjiankong
 * tell these steps whether a monitor is open.
 */
#include "hotel/ui/frmjiankong.h"

#include "app/shellservices.h"
#include "db/dmconnect.h"
#include "platform/vlexception.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace wdorn {

Tfrmjiankong *frmjiankong = nullptr;

namespace {

QIcon stateIcon(int state)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(state ? QColor(220, 40, 40) : QColor(40, 170, 60));
    p.setPen(Qt::white);
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pm);
}

// A QPointer becomes null when the thread object is deleted, so the checks below treat a thread
// that is gone as no monitor.
QPointer<TQUONThread> g_monitorThread;

} // namespace

Tfrmjiankong::Tfrmjiankong(const std::vector<TPhoneUser> &phones, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmjiankong"));
    setWindowTitle(QStringLiteral("营业厅拨号监视"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(24);
    sbtnClose = new QToolButton(panel);
    sbtnClose->setObjectName(QStringLiteral("sbtnClose"));
    sbtnClose->setText(QStringLiteral("退出监视"));
    sbtnClose->setAutoRaise(true);
    StaticText1 = new QLabel(QStringLiteral("营业厅电话"), panel);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    auto *bar = new QHBoxLayout(panel);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->addWidget(sbtnClose);
    bar->addWidget(StaticText1);
    bar->addStretch(1);

    ListViewJianKong = new QTreeWidget(this);
    ListViewJianKong->setObjectName(QStringLiteral("ListViewJianKong"));
    ListViewJianKong->setRootIsDecorated(false);
    ListViewJianKong->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewJianKong->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewJianKong->header()->setSectionsClickable(false);
    ListViewJianKong->setHeaderLabels({QStringLiteral("电话号码 "), QStringLiteral("用户名称"), QStringLiteral("被叫电话"),
                                       QStringLiteral("起始日期时间"), QStringLiteral("通话时长")});
    QPalette pal = ListViewJianKong->palette();
    pal.setColor(QPalette::Base, QColor(128, 128, 0));
    pal.setColor(QPalette::Text, Qt::white);
    ListViewJianKong->setPalette(pal);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    ListViewJianKong->setFont(f);
    // Row order is the link to the thread: UpdateRow finds a phone by its position here, so the
    // list must not be sorted or filtered afterwards. Each row starts idle with its last three
    // texts empty.
    for (const TPhoneUser &u : phones) {
        auto *item = new QTreeWidgetItem(ListViewJianKong, {u.PhoneNum, u.UserName, QString(), QString(), QString()});
        item->setIcon(0, stateIcon(0));
    }
    for (int c = 0; c < 5; ++c)
        ListViewJianKong->resizeColumnToContents(c);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel);
    layout->addWidget(ListViewJianKong, 1);
    connect(sbtnClose, &QToolButton::clicked, this, &Tfrmjiankong::sbtnCloseClick);
    frmjiankong = this;
}

Tfrmjiankong::~Tfrmjiankong()
{
    if (frmjiankong == this)
        frmjiankong = nullptr;
}

void Tfrmjiankong::UpdateRow(int index, int state, const QString &calledNum, const QString &start,
                             const QString &duration)
{
    // topLevelItem gives null for an index outside the list, for example 5 when there are 5
    // phones, and such an update is dropped.
    QTreeWidgetItem *item = ListViewJianKong->topLevelItem(index);
    if (!item)
        return;
    item->setIcon(0, stateIcon(state));
    item->setText(2, calledNum);
    item->setText(3, start);
    item->setText(4, duration);
    QString now;
    // The time is asked of the server on each update. If that throws, the workstation's clock is
    // shown instead, so a database failure does not escape into the sink that called this method.
    try {
        if (dmConnect)
            now = dmConnect->GetServerDateTime().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    } catch (const std::exception &) {
        now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    StaticText1->setText(now);
}

void Tfrmjiankong::sbtnCloseClick()
{
    close();
}

void Tfrmjiankong::closeEvent(QCloseEvent *event)
{
    // Leaving the window ends the monitor; the polling thread it stood in for runs again.
    if (g_monitorThread) {
        StopThreadsOfClass(QString::fromLatin1(TQUONThread::Class.name));
        g_monitorThread = nullptr;
        // The monitor and the polling thread are of the same class, so this check keeps a second
        // one from being started beside one still running.
        if (m_restartPolling && !IsThreadClassRunning(QString::fromLatin1(TQUONThread::Class.name)))
            StartWorker(QUONThread, 0);
        m_restartPolling = false;
    }
    emit monitorClosed();
    QWidget::closeEvent(event);
}

Tfrmjiankong *ShowDialMonitor(QWidget *parent)
{
    if (frmjiankong && g_monitorThread) {
        frmjiankong->raise();
        frmjiankong->activateWindow();
        return frmjiankong;
    }
    // The monitor's thread also collects the cards' records of idle lines: it takes the polling
    // thread's place while its window is open.
    const QString boxThread = QString::fromLatin1(TQUONThread::Class.name);
    // The state is noted before the stop, because closeEvent must restart polling just when it was
    // running before the monitor opened.
    const bool polling = IsThreadClassRunning(boxThread);
    if (polling) {
        StopThreadsOfClass(boxThread);
        QUONThread = nullptr;
    }
    auto *thread = new TQUONThread(1);
    auto *window = new Tfrmjiankong(thread->YytPhones(), parent);
    window->m_restartPolling = polling;
    // The window deletes itself on closing while the thread may still hold the sink, so the sink
    // checks a guarded pointer rather than capturing the window itself.
    QPointer<Tfrmjiankong> target(window);
    thread->SetMonitorSink([target](const TQUONThread::MonitorRow &row) {
        if (target)
            target->UpdateRow(row.index, row.state, row.calledNum, row.start, row.duration);
    });
    g_monitorThread = thread;
    // Started only after the sink and g_monitorThread are set, so the first row already has a
    // receiver.
    thread->start();
    // When the shell does not take the window as a child, it opens as a top-level window of its
    // own.
    if (!shellServices().SetAsMdiChild(window)) {
        window->setWindowFlag(Qt::Window);
        window->show();
    }
    return window;
}

} // namespace wdorn
