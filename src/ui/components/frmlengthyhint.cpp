/*
 * Shows a please-wait strip on behalf of any thread. TvlLengthyHint stores the text under its
 * lock, then switches to the main thread, where it creates TfrmLengthyHint on first use and hands
 * the text over. The window disables the others when constructed, holds the input guard from its
 * first text on, and gives both back in its destructor. A timer rebuilds the line each second so
 * that the elapsed time advances. Destroying the carrier deletes the window.
 */
#include "ui/components/frmlengthyhint.h"

#include "app/shellservices.h"
#include "app/vldatetimefunc.h"
#include "platform/mainthread.h"
#include "ui/components/syscolors.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace wdorn {

QWidget *ResolveOwnerForm(QWidget *given)
{
    QWidget *w = given ? given : shellServices().MainWindow();
    while (w && !w->isVisible() && w->parentWidget())
        w = w->parentWidget();
    return w ? w->window() : nullptr;
}

void CentreOverOwner(QWidget *window, QWidget *owner)
{
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen *s = QGuiApplication::primaryScreen())
        area = s->geometry();
    // With neither a visible owner nor a screen the area stays invalid and the window is not
    // moved.
    if (area.isValid())
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

TfrmLengthyHint::TfrmLengthyHint(QWidget *owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_guard()
{
    setObjectName(QStringLiteral("TfrmLengthyHint"));
    setProperty(kProgressWindowProperty, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowModality(Qt::ApplicationModal);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, tcolorToQColor(clBtnFace));
    setPalette(pal);
    setAutoFillBackground(true);

    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lblHint"));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setAutoFillBackground(true);
    QPalette lp = m_label->palette();
    lp.setColor(QPalette::Window, tcolorToQColor(clHighlight));
    lp.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(lp);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setRange(0, 0);  // marquee
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(kBarHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_bar);
    // The 2 extra pixels make up for the layout's 1-pixel margins, leaving 431 x 40 inside: 17 for
    // the bar and 23 for the label.
    resize(kClientWidth + 2, kClientHeight + 2);

    CentreOverOwner(this, owner);
    m_stopwatch.Restart();
    m_disabled.disable(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TfrmLengthyHint::refresh);
    m_timer->start();
}

TfrmLengthyHint::~TfrmLengthyHint()
{
    m_guard.drop();
    m_disabled.restore();
}

QString TfrmLengthyHint::DisplayText() const
{
    const qint64 ms = m_elapsed ? m_elapsed() : m_stopwatch.ElapsedMs();
    return m_text + QLatin1Char('(') + SecondsToHmsMs(true, double(ms) * 0.001) + QLatin1Char(')');
}

void TfrmLengthyHint::SetHintText(const QString &text)
{
    m_guard.hold();
    // An empty list means nothing is disabled yet, so each new text tries again and can catch
    // windows opened since construction.
    if (m_disabled.isEmpty())
        m_disabled.disable(this);
    m_text = text.startsWith(u' ') ? text : QLatin1Char(' ') + text;
    fitAndShow(DisplayText());
}

void TfrmLengthyHint::refresh()
{
    fitAndShow(DisplayText());
}

void TfrmLengthyHint::fitAndShow(const QString &text)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    const QRect measured = QFontMetrics(f).boundingRect(QRect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    QSize s = size();
    // The window grows but never shrinks here. At a height of 42 the label has 42 - 17 = 25
    // pixels, so a text 30 high makes the window 30 + 17 + 10 = 57; a shorter text later keeps
    // that size.
    if (s.height() - kBarHeight < measured.height())
        s.setHeight(measured.height() + kBarHeight + 10);
    if (s.width() < measured.width())
        s.setWidth(measured.width() + 20);
    m_label->setText(text);
    if (s != size())
        resize(s);
}

TvlLengthyHint::TvlLengthyHint(QWidget *owner)
{
    if (isMainThread())
        m_owner = ResolveOwnerForm(owner);
    else
        runOnMain([&] { m_owner = ResolveOwnerForm(owner); });
}

TvlLengthyHint::~TvlLengthyHint()
{
    QPointer<TfrmLengthyHint> window = m_window;
    if (!window)
        return;
    // An exception leaving a destructor would end the program, so a failed switch to the main
    // thread is swallowed.
    try {
        runOnMain([window] { delete window.data(); });
    } catch (...) {
    }
}

void TvlLengthyHint::SetHintText(const QString &text)
{
    {
        // The lock is released before runOnMain: the main thread takes it again below while this
        // caller waits, and holding it would deadlock.
        QMutexLocker lock(&m_lock);
        m_text = text;
    }
    const bool onMain = isMainThread();
    runOnMain([this, onMain] {
        if (!m_window)
            m_window = new TfrmLengthyHint(m_owner);
        QString t;
        {
            QMutexLocker lock(&m_lock);
            t = m_text;
        }
        m_window->SetHintText(t);
        m_window->show();
        // A caller on the main thread keeps the event loop from running, so the window is painted
        // from here. This can also deliver other pending events before SetHintText returns.
        if (onMain)
            QCoreApplication::processEvents();
    });
}

} // namespace wdorn
