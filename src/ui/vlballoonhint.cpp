/*
 * Keeps one reusable tooltip-style window and drives it with two single-shot timers. A request
 * fills the labels at once and starts the show timer; when that fires, showNow sizes and places
 * the window and starts the hide timer. ShowAtControl works out a point and hands over to
 * ShowAtPoint. The window is built on the first request and is deleted by a post routine, because
 * the static instance outlives QApplication and a widget must not.
 */
#include "ui/vlballoonhint.h"

#include "app/vlappbase.h"
#include "ui/components/syscolors.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace wdorn {

namespace {

constexpr int kAlwaysBeepCodes = 0x002 | 0x004 | 0x008 | 0x010 | 0x100 | 0x200 | 0x400;

void deleteWindow()
{
    delete TvlBalloonHint::instance().Window();
}

} // namespace

TvlBalloonHint &TvlBalloonHint::instance()
{
    static TvlBalloonHint hint;
    return hint;
}

void TvlBalloonHint::ensureWindow()
{
    if (m_window)
        return;
    auto *w = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setObjectName(QStringLiteral("TvlBalloonHint"));
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, tcolorToQColor(clInfoBk));
    p.setColor(QPalette::WindowText, QColor(Qt::black));
    w->setPalette(p);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    w->setFont(f);
    m_icon = new QLabel(w);
    m_title = new QLabel(w);
    QFont bold = f;
    bold.setBold(true);
    m_title->setFont(bold);
    m_text = new QLabel(w);
    m_text->setObjectName(QStringLiteral("Description"));
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->addWidget(m_icon, 0, 0, Qt::AlignTop);
    grid->addWidget(m_title, 0, 1);
    grid->addWidget(m_text, 1, 1);
    m_window = w;

    m_showTimer = new QTimer(w);
    m_showTimer->setSingleShot(true);
    // Both timers are children of the window and use it as connection context, so neither can fire
    // once it is deleted.
    QObject::connect(m_showTimer, &QTimer::timeout, w, [this] { showNow(); });
    m_hideTimer = new QTimer(w);
    m_hideTimer->setSingleShot(true);
    QObject::connect(m_hideTimer, &QTimer::timeout, w, &QWidget::hide);
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine(deleteWindow);
    }
}

void TvlBalloonHint::SetIcon(const QPixmap &icon)
{
    m_pixmap = icon;
    if (m_icon)
        m_icon->setPixmap(icon);
}

void TvlBalloonHint::ShowAtPoint(const QString &title, const QString &description, const QPoint &point, bool beep)
{
    // The beep sounds with the request, not when the balloon appears after the delay.
    if (beep)
        QApplication::beep();
    ensureWindow();
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    m_text->setText(description);
    m_icon->setPixmap(m_pixmap);
    m_icon->setVisible(!m_pixmap.isNull());
    m_point = point;
    // Without this stop, the hide timer of an earlier balloon could cut the new one short.
    // Starting the show timer again restarts its delay, so only the last of several quick requests
    // counts.
    m_hideTimer->stop();
    m_showTimer->start(kShowDelayMs);
}

void TvlBalloonHint::ShowAtControl(QWidget *control, const QString &title, const QString &description, bool beep)
{
    QPoint point;
    if (control) {
        point = control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2));
    } else {
        const QScreen *s = QGuiApplication::primaryScreen();
        const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
        point = QPoint(area.width() / 2, area.height() / 2);
    }
    // One common bit is enough. The edition can turn the beep on but never off, and without vlApp
    // the caller's choice stands.
    if (vlApp && (vlApp->EditionCode() & kAlwaysBeepCodes))
        beep = true;
    ShowAtPoint(title, description, point, beep);
}

void TvlBalloonHint::Hide()
{
    // The timers exist only once the window does. Stopping the show timer also cancels a request
    // not yet shown.
    if (!m_window)
        return;
    m_showTimer->stop();
    m_hideTimer->stop();
    m_window->hide();
}

QString TvlBalloonHint::Title() const
{
    return m_title ? m_title->text() : QString();
}

QString TvlBalloonHint::Description() const
{
    return m_text ? m_text->text() : QString();
}

void TvlBalloonHint::showNow()
{
    m_window->adjustSize();
    // The balloon's corner sits on the point, kept on the point's screen.
    QRect r(m_point, m_window->size());
    if (const QScreen *s = QGuiApplication::screenAt(m_point)) {
        const QRect area = s->availableGeometry();
        // With the last column at 1919, a point at x 1800 and a width of 200, the right edge would
        // be 1999, so the balloon moves left to start at 1720. At the bottom it flips above the
        // point instead, so that it does not cover it.
        if (r.right() > area.right())
            r.moveRight(area.right());
        if (r.bottom() > area.bottom())
            r.moveBottom(m_point.y() - 1);
    }
    m_window->move(r.topLeft());
    m_window->show();
    m_window->raise();
    m_hideTimer->start(kHideAfterMs);
}

} // namespace wdorn
