/*
 * Shows counted progress with a gauge and two clocks, one for the current segment and one for the
 * whole job. The carrier TvlVclProgressHint creates TfrmProgress in ShowProgress, and its
 * StepProgress has an effect only after that. SetRange opens a segment by clearing the count and
 * restarting the segment clock; the total clock restarts only on request. A timer refreshes both
 * times in the status row, independently of the steps.
 */
#include "ui/components/frmprogress.h"

#include "app/ui/vlcontrolsfunc.h"
#include "app/vldatetimefunc.h"
#include "platform/mainthread.h"
#include "ui/components/syscolors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <qdrawutil.h>

namespace wdorn {

TfrmProgress::TfrmProgress(QWidget *owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TfrmProgress"));
    setProperty(kProgressWindowProperty, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowModality(Qt::ApplicationModal);
    setWindowOpacity(200 / 255.0);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    m_label = new QLabel(QStringLiteral("Please wait ..."), this);
    m_label->setObjectName(QStringLiteral("lblProgressMsg"));
    m_label->setFixedHeight(23);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("CGaugeProgress"));
    m_gauge->setFixedHeight(17);
    m_gauge->setTextVisible(false);
    QPalette gp = m_gauge->palette();
    gp.setColor(QPalette::Highlight, tcolorToQColor(clNavy));
    gp.setColor(QPalette::Base, tcolorToQColor(clCream));
    gp.setColor(QPalette::Window, tcolorToQColor(clCream));
    m_gauge->setPalette(gp);

    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    auto *sl = new QHBoxLayout(status);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    const int widths[5] = {260, 60, 80, 65, 50};
    const QString texts[5] = {QString(), QStringLiteral("本段时长："), QString(), QStringLiteral("  总时长："), QString()};
    QFont sf(QStringLiteral("宋体"));
    sf.setPointSize(9);
    // The elapsed times are at most "hh:mm:ss.zzz" for a run below 100 hours.
    const QString elapsed = MSecsToHmsMs(true, 0);
    int total = 0;
    for (int i = 0; i < 5; ++i) {
        m_panels[i] = new QLabel(texts[i], status);
        m_panels[i]->setFont(sf);
        // Panels 2 and 4 start empty, so they are measured with a sample time instead of their own
        // text; the others are measured with their captions.
        m_panels[i]->setFixedWidth(FitPanelWidth(sf, widths[i], i == 2 || i == 4 ? elapsed : texts[i], 4));
        total += m_panels[i]->width();
        sl->addWidget(m_panels[i]);
    }
    sl->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(m_label);
    layout->addWidget(m_gauge);
    layout->addWidget(status, 1);
    // The 8 extra pixels are the 4-pixel margins on both sides. Panels that keep their listed
    // widths add up to 515, so 530 wins and the form is 538 wide; wider fitted panels widen the
    // form.
    resize(qMax(530, total) + 8, 66 + 8);

    CentreOverOwner(this, owner);

    // Both clocks must be started before the timer or SetRange uses them, as elapsed() and
    // restart() are undefined on a QElapsedTimer that was never started.
    m_total.start();
    m_segment.start();
    m_disabled.disable(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &TfrmProgress::UpdateTimes);
    m_timer->start();
    show();
}

TfrmProgress::~TfrmProgress()
{
    m_timer->stop();
    m_guard.drop();
    m_disabled.restore();
}

void TfrmProgress::SetRange(int minimum, int maximum, bool restart)
{
    m_min = minimum;
    m_max = maximum;
    m_done = 0;
    // A maximum below the minimum is raised for the gauge only; the label keeps showing the value
    // passed in. A range of 0 to 0 turns the gauge into Qt's busy indicator.
    m_gauge->setRange(minimum, qMax(minimum, maximum));
    m_gauge->setValue(minimum);
    m_segment.restart();
    if (restart)
        m_total.restart();
}

void TfrmProgress::StepProgress(const QString &text, int step)
{
    // The input guard is held from the first step on, not from construction.
    m_guard.hold();
    if (m_disabled.isEmpty())
        m_disabled.disable(this);
    m_done += step;
    setWindowTitle(QString());
    m_label->setText(text + QStringLiteral("(%1/%2)").arg(m_done).arg(m_max));
    // The gauge is clamped but the count is not: in a range of 0 to 10, a step of 3 from 9 stops
    // the gauge at 10 while the label reads (12/10).
    m_gauge->setValue(qBound(m_gauge->minimum(), m_gauge->value() + step, m_gauge->maximum()));
}

QString TfrmProgress::PanelText(int index) const
{
    return index >= 0 && index < 5 ? m_panels[index]->text() : QString();
}

void TfrmProgress::UpdateTimes()
{
    m_panels[2]->setText(SecondsToHmsMs(true, double(m_segment.elapsed()) * 0.001));
    m_panels[4]->setText(SecondsToHmsMs(true, double(m_total.elapsed()) * 0.001));
    update();
}

void TfrmProgress::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    // Draws a raised frame in the margin that the layout leaves free around the child widgets.
    qDrawWinPanel(&p, rect(), palette(), false);
}

TvlVclProgressHint::~TvlVclProgressHint()
{
    // The form may already be gone, in which case the pointer is null and there is nothing to
    // delete.
    QPointer<TfrmProgress> form = m_form;
    if (!form)
        return;
    // Nothing may be thrown out of a destructor, so errors from the main-thread call are dropped.
    try {
        runOnMain([form] { delete form.data(); });
    } catch (...) {
    }
}

void TvlVclProgressHint::ShowProgress(QWidget *owner, int minimum, int maximum, bool restart)
{
    m_min = minimum;
    m_max = maximum;
    m_restart = restart;
    runOnMain([this, owner] {
        // The owner is resolved on every call but only places a newly created form; an existing
        // form stays where it is.
        m_owner = ResolveOwnerForm(owner);
        if (!m_form)
            m_form = new TfrmProgress(m_owner);
        m_form->SetRange(m_min, m_max, m_restart);
        m_form->show();
    });
}

void TvlVclProgressHint::StepProgress(const QString &text, int step)
{
    {
        QMutexLocker lock(&m_lock);
        m_text = text;
        m_step = step;
    }
    // Asked before the switch, because inside the lambda the answer would be true for every
    // caller. Only a main-thread caller has to pump events itself to get the form repainted.
    const bool onMain = isMainThread();
    runOnMain([this, onMain] {
        QString t;
        int s = 0;
        {
            QMutexLocker lock(&m_lock);
            t = m_text;
            s = m_step;
        }
        if (m_form) {
            m_form->StepProgress(t, s);
            if (onMain)
                QCoreApplication::processEvents();
        }
    });
}

} // namespace wdorn
