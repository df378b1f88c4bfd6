/*
 * Builds the live screen that lists rated calls as they arrive, with clock and counter texts, four
 * command buttons and the embedded message window. A call comes in through NewHuaDan or, by way of
 * the main thread's queue, through PostLiveRow; both end in AddRow, which keeps a bounded list
 * with the oldest row on top. Button clicks go the other way, as requests handed to a registered
 * sink. ShowHuaDanLiuShui creates the screen or brings the existing one back. File-level state
 * holds the current screen, the record count and the replaceable clock and height sources, so the
 * count outlives any one screen.
 */
#include "ui/frmhuadanliushui.h"

#include "platform/money.h"

#include "app/traceinfo.h"
#include "app/vlappbase.h"
#include "db/dmconnect.h"
#include "platform/mainthread.h"
#include "platform/vlexception.h"
#include "ui/components/syscolors.h"
#include "ui/components/vlspeedbutton.h"
#include "ui/frmcomminfo.h"
#include "ui/vlmdichildmgr.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMutex>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <iterator>

namespace wdorn {

namespace {

// Set by the first screen constructed and cleared in its destructor. As a QPointer it never
// dangles, so a null test is enough to know whether a screen exists.
QPointer<TfrmHuaDanLiuShui> g_liveScreen;
// Kept outside the widget so that a screen opened again goes on from the previous count; atomic so
// that RecordCount needs no lock.
std::atomic<qint64> g_recordCount{0};
// Guards g_screenHeight and g_clock. It is held while a source runs and is not recursive, so a
// source must not call SetClock or SetScreenHeightSource: that would deadlock.
QMutex g_sourceLock;
std::function<int()> g_screenHeight;
std::function<QDateTime()> g_clock;
std::function<void(LiveScreenRequest)> g_requestSink;

int screenHeight()
{
    QMutexLocker lock(&g_sourceLock);
    if (g_screenHeight)
        return g_screenHeight();
    QScreen *s = QGuiApplication::primaryScreen();
    // With no screen present, 768 is assumed, which RowLimit maps to 37 rows.
    return s ? s->geometry().height() : 768;
}

QDateTime now()
{
    QMutexLocker lock(&g_sourceLock);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

QLabel *makeStatic(QWidget *parent, const QString &name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without auto fill a child label leaves its background to the parent, and the teal Window
    // colour set below would not appear.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, tcolorToQColor(clTeal));
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    l->setMinimumWidth(130);
    return l;
}

QLabel *makeCaption(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, tcolorToQColor(clMaroon));
    l->setPalette(p);
    return l;
}

} // namespace

// The sink is looked up at each click, so it may be set before or after the screen is built. With
// an empty sink the buttons do nothing.
void SetLiveScreenRequestSink(std::function<void(LiveScreenRequest)> sink)
{
    g_requestSink = std::move(sink);
}

// An empty source switches back to the height of the primary screen. AddRow asks for the height on
// every row, so a change takes effect with the next call.
void TfrmHuaDanLiuShui::SetScreenHeightSource(std::function<int()> source)
{
    QMutexLocker lock(&g_sourceLock);
    g_screenHeight = std::move(source);
}

void TfrmHuaDanLiuShui::SetClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&g_sourceLock);
    g_clock = std::move(clock);
}

// The most rows the list holds: a height of 767 gives 24, 768 and above give 37.
int TfrmHuaDanLiuShui::RowLimit(int screenHeight)
{
    return screenHeight < 768 ? 24 : 37;
}

// Puts the minus sign before the currency sign: digits of "-1.50" become "-￥1.50". Amounts that
// toMicros cannot represent are rounded to two decimals as doubles instead.
QString TfrmHuaDanLiuShui::ChargeText(double charge)
{
    // Beyond the millionths' range a double holds no fens anyway.
    const std::optional<qint64> micros = money::toMicros(charge);
    if (!micros)
        return (charge < 0 ? QStringLiteral("-￥") : QStringLiteral("￥"))
            + QString::number(std::fabs(std::round(charge * 100.0) / 100.0), 'f', 2);
    const QString digits = money::decimalText(*micros, 2);
    return digits.startsWith(u'-') ? QStringLiteral("-￥") + digits.mid(1) : QStringLiteral("￥") + digits;
}

// Leaves out the half that carries nothing. With 86400000 ms to a day, a value of 3600000 shows
// the time only, 86400000 the date only, and 90000000 (one day and one hour) both. The order of
// the tests matters: zero is also a multiple of a day, but shows as a time.
QString TfrmHuaDanLiuShui::DateTimeText(const VlDateTime &dt)
{
    constexpr qint64 day = 86400000;
    const AppFormats f = GetAppFormats();
    if (dt.msecs() < day)
        return dt.toString(f.longTimeFormat);
    if (dt.msecs() % day == 0)
        return dt.toString(f.shortDateFormat);
    return dt.toString(f.shortDateFormat) + QLatin1Char(' ') + dt.toString(f.longTimeFormat);
}

QString TfrmHuaDanLiuShui::DateText(const QDateTime &t)
{
    const QDate d = t.date();
    return QStringLiteral(" %1-%2-%3").arg(d.year(), 4).arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString TfrmHuaDanLiuShui::TimeText(const QDateTime &t)
{
    const QTime c = t.time();
    return QStringLiteral(" %1:%2:%3").arg(c.hour(), 2, 10, QLatin1Char('0'))
        .arg(c.minute(), 2, 10, QLatin1Char('0')).arg(c.second(), 2, 10, QLatin1Char('0'));
}

// Qt numbers Monday 1 to Sunday 7; the remainder by 7 turns Sunday into 0, the first entry, and
// leaves the other days as they are.
QString TfrmHuaDanLiuShui::WeekDayText(const QDateTime &t)
{
    static const QString days[7] = {
        QStringLiteral(" 星 期 天"), QStringLiteral(" 星 期 一"), QStringLiteral(" 星 期 二"),
        QStringLiteral(" 星 期 三"), QStringLiteral(" 星 期 四"), QStringLiteral(" 星 期 五"),
        QStringLiteral(" 星 期 六")};
    return days[t.date().dayOfWeek() % 7];
}

// Hours are not wrapped at 24 and may grow past two digits: 90061000 ms is 90061 s and gives
// "25:01:01". Parts of a second are cut off.
QString TfrmHuaDanLiuShui::RunningTimeText(qint64 elapsedMs)
{
    const qint64 s = elapsedMs / 1000;
    return QStringLiteral("%1:%2:%3").arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

qint64 TfrmHuaDanLiuShui::RecordCount()
{
    return g_recordCount.load();
}

TfrmHuaDanLiuShui::TfrmHuaDanLiuShui(bool asMdiChild, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TfrmHuaDanLiuShui"));
    setWindowTitle(QStringLiteral("话单流水屏"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);
    // The running time counts from here, so each new screen starts again at zero unless m_elapsed
    // supplies the value.
    m_stopwatch.Restart();

    // Top panel: indicators and message window on the left, the buttons on the right.
    auto *panelTop = new QWidget(this);
    panelTop->setObjectName(QStringLiteral("PanelTop"));
    panelTop->setFixedHeight(161);
    auto *indicator = new QFrame(panelTop);
    indicator->setObjectName(QStringLiteral("PanelIndicator"));
    auto *grid = new QGridLayout(indicator);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setVerticalSpacing(4);
    // The names are the keys of m_texts. UpdateClock, AddRow and the constructor dereference the
    // result of Text() without a check, so a renamed entry must be changed there too.
    const struct { const char *name; const char16_t *caption; } texts[] = {
        {"TextdqRiQI", u"当前日期"}, {"TextdqShiJian", u"当前时间"}, {"TextWeekDay", u"当前星期"},
        {"TextStartTime", u"系统启动时间"}, {"TextRunedTime", u"系统已运行"}, {"TextHuaDanShu", u"处理话单数"},
    };
    int row = 0;
    for (const auto &t : texts) {
        grid->addWidget(makeCaption(indicator, QString::fromUtf16(t.caption)), row, 0);
        QLabel *value = makeStatic(indicator, QString::fromLatin1(t.name));
        grid->addWidget(value, row, 1);
        m_texts.insert(QString::fromLatin1(t.name), value);
        ++row;
    }
    m_panelCommInfo = new QWidget(indicator);
    m_panelCommInfo->setObjectName(QStringLiteral("PanelCommInfo"));
    auto *commLayout = new QVBoxLayout(m_panelCommInfo);
    commLayout->setContentsMargins(0, 0, 0, 0);
    // After the loop row equals the number of text lines, six, so the message panel spans the full
    // height beside them.
    grid->addWidget(m_panelCommInfo, 0, 2, row, 1);
    grid->setColumnStretch(2, 1);

    m_pages = new QStackedWidget(panelTop);
    m_pages->setObjectName(QStringLiteral("PageControlOpt"));
    m_pages->setFixedWidth(150);
    auto *tabButtons = new QWidget(m_pages);
    tabButtons->setObjectName(QStringLiteral("TabSpeedButtons"));
    auto *bl = new QVBoxLayout(tabButtons);
    bl->setContentsMargins(8, 6, 8, 6);
    const struct { const char *name; const char16_t *caption; LiveScreenRequest request; } buttons[] = {
        {"SpeedButton1", u"查询话单", LiveScreenRequest::ChaXunHuaDan},
        {"SpeedButton4", u"话费统计", LiveScreenRequest::HuaFeiTongJi},
        {"SpeedButton2", u"用户查询", LiveScreenRequest::YongHuSheZhi},
        {"SpeedButton3", u"控制面板", LiveScreenRequest::CtrlPanel},
    };
    for (const auto &b : buttons) {
        auto *btn = new TVlSpeedButton(tabButtons);
        btn->setObjectName(QString::fromLatin1(b.name));
        btn->setText(QString::fromUtf16(b.caption));
        btn->setMinimumHeight(32);
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        bl->addWidget(btn);
        // The last digit of the object name picks the slot, not the position on screen:
        // SpeedButton4 is second in the layout but goes to m_buttons[3]. Names must therefore end
        // in 1 to 4, without duplicates.
        const int number = QString::fromLatin1(b.name).right(1).toInt();
        m_buttons[number - 1] = btn;
        const LiveScreenRequest request = b.request;
        // The sink is copied into the posted call, so replacing it afterwards does not affect a
        // request already under way. Posting lets the click handler return before the command
        // opens or closes windows.
        connect(btn, &QToolButton::clicked, this, [request] {
            if (auto sink = g_requestSink)
                wdorn::postToMain([sink, request] { sink(request); });
        });
    }
    m_pages->addWidget(tabButtons);
    auto *tabGraphic = new QLabel(m_pages);
    tabGraphic->setObjectName(QStringLiteral("TabGraphic"));
    tabGraphic->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(tabGraphic);
    // Run option 1 shows the graphic page in place of the buttons; without an application object
    // the buttons are shown.
    m_pages->setCurrentIndex(vlApp && vlApp->HasRunOpt(1) ? 1 : 0);

    auto *top = new QHBoxLayout(panelTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(indicator, 1);
    top->addWidget(m_pages);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setRootIsDecorated(false);
    // ShiftShownRowsUp relies on equal heights: it takes the height of the first row for all of
    // them.
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows must stay in order of arrival, because AddRow treats item 0 as the oldest; the header
    // therefore offers no sorting.
    m_list->header()->setSectionsClickable(false);
    m_list->header()->setSortIndicatorShown(false);
    // The order must match the texts array in AddRow. These alignments apply to the header only;
    // AddRow sets those of the cells in columns 2, 7 and 8.
    const struct { const char16_t *caption; int width; Qt::Alignment align; } columns[kColumnCount] = {
        {u"主叫号码", 90, Qt::AlignLeft}, {u"主叫帐号", 90, Qt::AlignLeft}, {u"中继号", 53, Qt::AlignHCenter},
        {u"被叫号码", 150, Qt::AlignLeft}, {u"被叫地点", 120, Qt::AlignLeft},
        {u"起始日期时间", 150, Qt::AlignLeft}, {u"通话时长", 80, Qt::AlignLeft},
        {u"收费系数", 64, Qt::AlignHCenter}, {u"话费（元）", 80, Qt::AlignRight},
    };
    QStringList headers;
    for (const auto &c : columns)
        headers << QString::fromUtf16(c.caption);
    m_list->setHeaderLabels(headers);
    for (int i = 0; i < kColumnCount; ++i) {
        m_list->setColumnWidth(i, columns[i].width);
        m_list->headerItem()->setTextAlignment(i, columns[i].align | Qt::AlignVCenter);
    }
    QPalette lp = m_list->palette();
    lp.setColor(QPalette::Base, tcolorToQColor(clTeal));
    lp.setColor(QPalette::AlternateBase, tcolorToQColor(clTeal));
    lp.setColor(QPalette::Text, Qt::white);
    m_list->setPalette(lp);
    QFont lf = m_list->font();
    lf.setPointSize(9);
    m_list->setFont(lf);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panelTop);
    layout->addWidget(m_list, 1);

    // Start time of the screen: the database's date-time where there is one, else the local clock.
    const VlDateTime started = dmConnect ? dmConnect->GetServerDateTime() : VlDateTime::fromQDateTime(now());
    Text(QStringLiteral("TextStartTime"))->setText(QLatin1Char(' ') + DateTimeText(started));
    Text(QStringLiteral("TextHuaDanShu"))->setText(QString::number(g_recordCount.load()));

    // Must come after m_panelCommInfo is created: a Show event arriving from here on runs
    // EmbedCommInfo, which puts the message window into that panel.
    if (asMdiChild)
        SetAsMDIChildForm(this);
    else
        setWindowState(Qt::WindowMaximized);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TfrmHuaDanLiuShui::UpdateClock);
    m_timer->start();
    // Fills the clock texts at once; the timer's first tick comes only after a second.
    UpdateClock();
    // A further screen does not take over while the first one exists; posted rows keep going to
    // the first.
    if (!g_liveScreen)
        g_liveScreen = this;
    SetLiveScreenWindow(this);
    EnsureCommInfoForm();
    EmbedCommInfo();
    CreateTraceInfo(this);
}

TfrmHuaDanLiuShui::~TfrmHuaDanLiuShui()
{
    m_timer->stop();
    if (g_liveScreen == this) {
        // Cleared by hand because the QPointer would reset itself only in the base class
        // destructors, when this class's members are already gone.
        g_liveScreen = nullptr;
        SetLiveScreenWindow(nullptr);
    }
    // The message window outlives the screen: take it out before the panel goes.
    if (TfrmCommInfo *info = frmCommInfo(); info && info->parentWidget() == m_panelCommInfo) {
        // The parent test above leaves the message window alone if another panel has taken it in
        // the meantime.
        info->hide();
        info->setParent(nullptr);
    }
}

// Gives null for a name that is not in the table of the constructor.
QLabel *TfrmHuaDanLiuShui::Text(const QString &name) const
{
    return m_texts.value(name);
}

TVlSpeedButton *TfrmHuaDanLiuShui::SpeedButton(int number) const
{
    return number >= 1 && number <= 4 ? m_buttons[number - 1] : nullptr;
}

// Appends until the list is full, then reuses the existing items. Touches widgets directly, so it
// must run on the main thread; other threads go through PostLiveRow.
void TfrmHuaDanLiuShui::AddRow(const LiveRow &row)
{
    // The view coalesces the changes into one deferred repaint of what they touch; toggling
    // updates off and on here would force a repaint of the whole list for every row.
    const QString texts[] = {row.callerNum,  row.account,         row.trunkNum,
                             row.calledNum,  row.calledPlace,     DateTimeText(row.startDateTime),
                             row.durationText, row.coefficientText, ChargeText(row.charge)};
    constexpr int columns = int(std::size(texts));
    const int limit = RowLimit(screenHeight());
    // Only needed when the limit has dropped: going from 37 to 24 deletes the 13 oldest rows, and
    // the new call then takes the full-list path. takeTopLevelItem hands over ownership, hence the
    // delete.
    while (m_list->topLevelItemCount() > limit)
        delete m_list->takeTopLevelItem(0);
    if (m_list->topLevelItemCount() == limit) {
        // A full list keeps its rows: each takes the texts of the next one and the last the new
        // texts. The row count stays, so the scroll bar and the row layout are not done again.
        // The view is not told of each moved text (it would lay out and paint every cell again):
        // what it shows moves up as pixels and only the uncovered row is painted.
        {
            const QSignalBlocker quiet(m_list->model());
            // Runs from the top down so that each row is read before it is overwritten. With a
            // limit of 24, row 0 takes the texts of row 1, and row 23 takes the new call.
            for (int r = 0; r < limit; ++r) {
                QTreeWidgetItem *to = m_list->topLevelItem(r);
                const QTreeWidgetItem *from = r + 1 < limit ? m_list->topLevelItem(r + 1) : nullptr;
                for (int c = 0; c < columns; ++c) {
                    const QString text = from ? from->text(c) : texts[c];
                    if (to->text(c) != text)
                        to->setText(c, text);
                }
            }
        }
        // Has to follow the silent text changes above; without it the view would go on showing the
        // old drawing.
        ShiftShownRowsUp(limit);
    } else {
        auto *item = new QTreeWidgetItem(QStringList(std::begin(texts), std::end(texts)));
        // Set only on creation, since reused items keep their alignment and exchange texts only.
        item->setTextAlignment(2, Qt::AlignHCenter | Qt::AlignVCenter);
        item->setTextAlignment(7, Qt::AlignHCenter | Qt::AlignVCenter);
        item->setTextAlignment(8, Qt::AlignRight | Qt::AlignVCenter);
        m_list->addTopLevelItem(item);
    }
    // Counts every row ever added, including those that have since left the list.
    const qint64 count = ++g_recordCount;
    Text(QStringLiteral("TextHuaDanShu"))->setText(QString::number(count));
}

// Expects the texts to have moved up one row already, with the number of rows unchanged.
void TfrmHuaDanLiuShui::ShiftShownRowsUp(int rows)
{
    QWidget *view = m_list->viewport();
    if (rows < 2 || !view->isVisible())
        return;  // painted from the items when shown
    const QRect first = m_list->visualItemRect(m_list->topLevelItem(0));
    const QRect last = m_list->visualItemRect(m_list->topLevelItem(rows - 1));
    const int height = first.height();
    // From the top of the first row to the bottom of the last, cut to what is visible. With 37
    // rows of 18 px scrolled down by two, the span -36 to 629 in a 300 px viewport becomes 0 to
    // 299; the scroll then uncovers 282 to 299.
    const QRect area = QRect(0, first.top(), view->width(), last.bottom() - first.top() + 1).intersected(view->rect());
    // With no more than one row's height visible there is nothing to move, so the whole view is
    // repainted.
    if (height <= 0 || area.height() <= height) {
        view->update();
        return;
    }
    view->scroll(0, -height, area);  // paints the uncovered bottom row itself
    // Selection, focus and hover belong to a row, not to its texts: those rows and the ones their
    // drawing was moved to are painted again.
    QList<QModelIndex> marked = m_list->selectionModel()->selectedIndexes();
    // Either index may be invalid, for instance when the mouse is outside the rows; the loop skips
    // those.
    marked << m_list->currentIndex() << m_list->indexAt(view->mapFromGlobal(QCursor::pos()));
    for (const QModelIndex &index : std::as_const(marked)) {
        if (!index.isValid())
            continue;
        // visualRect covers a single cell, so the rectangle is widened to the full view to take in
        // the whole row.
        const QRect row(0, m_list->visualRect(index).top(), view->width(), height);
        view->update(row);
        view->update(row.translated(0, -height));
    }
}

LiveRow TfrmHuaDanLiuShui::RowOf(const RatedCall &call)
{
    LiveRow row;
    row.callerNum = call.CallerNum;
    row.account = call.Account;
    row.trunkNum = call.TrunkNum;
    row.calledNum = call.CalledNum;
    row.calledPlace = call.AreaName;
    row.startDateTime = call.StartDateTime;
    row.durationText = call.DurationText;
    row.coefficientText = call.CoefficientText;
    row.charge = call.CallMoney;
    return row;
}

// Adds the row at once, in the caller's thread, unlike PostLiveRow.
void TfrmHuaDanLiuShui::NewHuaDan(const RatedCall &call)
{
    AddRow(RowOf(call));
}

void TfrmHuaDanLiuShui::UpdateClock()
{
    const QDateTime t = now();
    Text(QStringLiteral("TextdqRiQI"))->setText(DateText(t));
    Text(QStringLiteral("TextdqShiJian"))->setText(TimeText(t));
    Text(QStringLiteral("TextWeekDay"))->setText(WeekDayText(t));
    Text(QStringLiteral("TextRunedTime"))->setText(RunningTimeText(m_elapsed ? m_elapsed() : m_stopwatch.ElapsedMs()));
}

void TfrmHuaDanLiuShui::ShowBoxTime(const QString &text, int box)
{
    Q_UNUSED(text);
    Q_UNUSED(box);
}

// May be called repeatedly: the window is moved only if it sits elsewhere. setParent hides a
// widget, so the show() calls at the end are needed after a move.
void TfrmHuaDanLiuShui::EmbedCommInfo()
{
    TfrmCommInfo *info = EnsureCommInfoForm();
    if (info->parentWidget() != m_panelCommInfo) {
        info->setParent(m_panelCommInfo, Qt::Widget);
        m_panelCommInfo->layout()->addWidget(info);
    }
    QWidget *title = info->PanelTitle();
    QPalette tp = title->palette();
    tp.setColor(QPalette::Window, m_panelCommInfo->palette().color(QPalette::Window));
    tp.setColor(QPalette::WindowText, tcolorToQColor(clMaroon));
    title->setPalette(tp);
    title->show();
    info->show();
    info->ScrollToBottom();
}

// Fetches the message window back whenever the screen is shown or activated, in case it was placed
// elsewhere meanwhile.
bool TfrmHuaDanLiuShui::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        EmbedCommInfo();
    return QWidget::event(event);
}

// Closes the other MDI windows, newest first, sparing the control panel and the live screen, then
// shows the screen. mainForm is only checked for null, and asMdiChild matters only when a new
// screen has to be created.
TfrmHuaDanLiuShui *ShowHuaDanLiuShui(QWidget *mainForm, bool asMdiChild)
{
    if (!mainForm)
        throw Exception(QStringLiteral("Please create main form first!"));
    if (QMdiArea *area = MdiHost()) {
        // The list is a copy, so closing windows inside the loop does not disturb the iteration.
        const QList<QMdiSubWindow *> subs = area->subWindowList(QMdiArea::CreationOrder);
        for (auto it = subs.crbegin(); it != subs.crend(); ++it) {
            const QString cls = FormClassName((*it)->widget());
            if (cls != QLatin1String("TfrmControlPanel") && cls != QLatin1String("TfrmHuaDanLiuShui"))
                (*it)->close();
        }
    }
    // The result of new is not lost: the constructor stores the object in g_liveScreen, which is
    // read right after.
    if (!g_liveScreen)
        new TfrmHuaDanLiuShui(asMdiChild, nullptr);
    TfrmHuaDanLiuShui *screen = g_liveScreen;
    if (QMdiSubWindow *sub = MdiSubWindowOf(screen)) {
        sub->showMaximized();
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    } else {
        screen->show();
    }
    return screen;
}

TfrmHuaDanLiuShui *LiveScreen()
{
    return g_liveScreen;
}

// The row is copied into the call, and the screen is looked up only when the call runs. A row that
// finds no screen by then is dropped and not counted.
void PostLiveRow(const LiveRow &row)
{
    wdorn::postToMain([row] {
        if (TfrmHuaDanLiuShui *screen = g_liveScreen)
            screen->AddRow(row);
    });
}

} // namespace wdorn
