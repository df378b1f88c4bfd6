/*
 * Shows a progress window and lets other threads drive it. TvlProgressHint passes each call to the
 * main thread with runOnMain, where the window is created, stepped and deleted; a StepIt before
 * the first SetRange only stores its text. The window takes m_guard and m_disabled while it is
 * being built and releases both in its destructor.
 */
#include "ui/vlprogresshint.h"

#include "app/vldatetimefunc.h"
#include "platform/mainthread.h"
#include "ui/components/syscolors.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace wdorn {

int TvlProgressBar::BarHeight()
{
    // 17 + 20 + 4 gives 41. Without the caption 21 remain, so the branch below is not taken with
    // these metrics.
    int h = kCyVScroll + kCySmCaption + 2 * kCyEdge;
    if (h - kCySmCaption < 10)
        h = kCySmCaption + 2 * kCyEdge + 12;
    return h;
}

QRect TvlProgressBar::BarGeometry(const QSize &screen)
{
    const int h = BarHeight();
    // On a 1024 by 768 screen an eighth is 128, so the window is 768 wide at left 128, and its top
    // is 384 - 20 = 364.
    const int eighth = screen.width() / 8;
    return QRect(eighth, screen.height() / 2 - h / 2, 6 * eighth, h);
}

TvlProgressBar::TvlProgressBar(QWidget *parent, int minimum, int maximum)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("TvlProgressBar"));
    setProperty(kProgressWindowProperty, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowModality(Qt::ApplicationModal);
    m_stopwatch.Restart();
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    QPalette pal = m_bar->palette();
    pal.setColor(QPalette::Base, colorrefToQColor(0xF0F0F0));
    m_bar->setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);
    QSize screen(1024, 768);
    if (QScreen *s = QGuiApplication::primaryScreen())
        screen = s->geometry().size();
    const QRect g = BarGeometry(screen);
    move(g.topLeft());
    resize(g.width(), g.height() - kCySmCaption);  // the caption is the window frame's
    setWindowTitle(QString());
    SetRange(minimum, maximum, true);
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TvlProgressBar::Refresh);
    m_timer->start();
    show();
    m_disabled.disable(this);
}

TvlProgressBar::~TvlProgressBar()
{
    m_timer->stop();
    m_guard.drop();
    m_disabled.restore();
}

void TvlProgressBar::SetRange(int minimum, int maximum, bool restart)
{
    m_min = minimum;
    m_max = maximum;
    // A maximum below the minimum is raised to it for the bar only; m_max keeps the value given
    // and is what StepIt counts against.
    m_bar->setRange(minimum, qMax(minimum, maximum));
    m_bar->setValue(minimum);
    if (restart)
        m_stopwatch.Restart();
    m_pos = 0;
    m_guard.hold();
}

void TvlProgressBar::StepIt(const QString &text)
{
    // With a maximum of 3 the count goes 1, 2, 3 and then stays at 3.
    if (quint32(m_pos + 1) <= quint32(m_max))
        ++m_pos;
    m_stepText = QStringLiteral("%1(%2/%3)").arg(text).arg(m_pos).arg(m_max);
    m_bar->setValue(qBound(m_bar->minimum(), m_pos, m_bar->maximum()));
    update();
}

QString TvlProgressBar::CaptionText() const
{
    // Part seconds are cut off, not rounded: 2999 ms counts as 2.
    const qint64 seconds = qint64(double(m_stopwatch.ElapsedMs()) * 0.001);
    return QStringLiteral("%1 [ %2 ]").arg(m_stepText, SecondsToHms(seconds));
}

void TvlProgressBar::Refresh()
{
    setWindowTitle(CaptionText());
}

TvlProgressHint::~TvlProgressHint()
{
    QPointer<TvlProgressBar> bar = m_bar;
    if (!bar)
        return;
    // An exception leaving a destructor would end the program, so a failed hand-over is swallowed.
    try {
        runOnMain([bar] { delete bar.data(); });
    } catch (...) {
    }
}

void TvlProgressHint::SetRange(int minimum, int maximum, bool restart)
{
    m_min = minimum;
    m_max = maximum;
    m_restart = restart;
    runOnMain([this] {
        if (m_bar)
            m_bar->SetRange(m_min, m_max, m_restart);
        else
            m_bar = new TvlProgressBar(nullptr, m_min, m_max);
    });
}

void TvlProgressHint::StepIt(const QString &text)
{
    // Has to be read before the hand-over, since inside the lambda the answer would be true for
    // every caller.
    const bool onMain = isMainThread();
    runOnMain([this, text, onMain] {
        // Only a null string keeps the stored text; an empty but non-null one replaces it.
        if (!text.isNull())
            m_stepText = text;
        if (m_bar) {
            m_bar->StepIt(m_stepText);
            m_bar->Refresh();
            // A caller on the main thread keeps the event loop from running, so pending events,
            // repaints among them, are handled here.
            if (onMain)
                QCoreApplication::processEvents();
        }
    });
}

} // namespace wdorn
