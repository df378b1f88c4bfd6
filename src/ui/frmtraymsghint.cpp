/*
 * Shows a short notice in the corner of the screen on behalf of code in any thread.
 * ShowTrayMsgHint puts the texts into a heap-allocated carrier, whose Start posts Execute to the
 * main thread; there the window is built and slid in. The hide timer starts after the slide has
 * ended, and closing the window, by timer or button, also deletes it, so nobody keeps a pointer to
 * it.
 */
#include "ui/frmtraymsghint.h"

#include "app/ui/vlcontrolsfunc.h"
#include "app/vlappbase.h"
#include "platform/mainthread.h"
#include "ui/components/vlframe3d.h"
#include "ui/components/vlspeedbutton.h"

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

namespace wdorn {

TfrmTrayMsgHint::TfrmTrayMsgHint(const QString &title, const QString &text, int hideAfterMs, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("TfrmTrayMsgHint"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, tcolorToQColor(clBtnFace));
    setPalette(pal);
    setAutoFillBackground(true);
    // The two extra pixels each way are the layout's one-pixel margins, where paintEvent draws the
    // frame.
    setFixedSize(kClientWidth + 2, kClientHeight + 2);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("TimerHide"));
    m_timer->setSingleShot(true);
    // The interval is only set here; SlideIn starts the timer once the window is at rest.
    m_timer->setInterval(hideAfterMs);
    connect(m_timer, &QTimer::timeout, this, &QWidget::close);

    m_title = new TGradientPanel(this);
    m_title->setObjectName(QStringLiteral("PanelTitle"));
    m_title->setFixedHeight(25);
    m_title->setParentBackground(false);
    m_title->setBevelOuter(bvNone);
    m_title->setAlignment(taLeftJustify);
    m_title->setVlGradientStartColor(clHotLight);
    m_title->setVlGradientEndColor(clInactiveCaption);
    m_title->setFontColor(0xD4D4D4);
    m_title->setFont(f);
    m_title->setCaption(title.isEmpty() ? QStringLiteral("消息窗口提示") : title);
    // Lets eventFilter see the mouse events of the title panel, which moves the window.
    m_title->installEventFilter(this);

    m_close = new TVlSpeedButton(m_title);
    m_close->setObjectName(QStringLiteral("SpeedBtnClose"));
    m_close->setFlat(true);
    m_close->setFixedSize(17, 17);
    m_close->move(255, 4);
    m_close->setText(QStringLiteral("×"));
    m_close->setFocusPolicy(Qt::NoFocus);
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Disabled and stopped first, so neither a second click nor the timer can ask for another
        // close.
        m_close->setEnabled(false);
        m_timer->stop();
        close();
    });

    m_edit = new QTextEdit(this);
    m_edit->setObjectName(QStringLiteral("RichEdit1"));
    m_edit->setReadOnly(true);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette ep = m_edit->palette();
    ep.setColor(QPalette::Base, tcolorToQColor(clMoneyGreen));
    m_edit->setPalette(ep);
    m_edit->setFont(f);
    m_edit->clear();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addWidget(m_edit, 1);

    const QColor navy = colorrefToQColor(0x800000);
    // The time at which the window is built on the main thread, which can be later than the call
    // that asked for it.
    const QString stamp = QStringLiteral("[%1]").arg(AppDateTimeToText(QDateTime::currentDateTime()));
    AddRichEditLine(m_edit, stamp, navy, 100);
    AddRichEditLine(m_edit, text, navy, 100);
}

TfrmTrayMsgHint::~TfrmTrayMsgHint() = default;

QPoint TfrmTrayMsgHint::RestingPosition(const QRect &workArea, const QSize &windowSize)
{
    // QRect::right() and bottom() are the last pixels inside, hence the + 1. A 279 x 179 window in
    // a 1920 x 1040 area at the origin rests at (1641, 861).
    return QPoint(workArea.right() + 1 - windowSize.width(), workArea.bottom() + 1 - windowSize.height());
}

void TfrmTrayMsgHint::SlideIn(int ms)
{
    // No closing by button or timer during the slide; the finished handler turns both on again, so
    // the display time counts from the resting place.
    m_close->setEnabled(false);
    m_timer->stop();
    QRect area(0, 0, 1024, 768);
    if (QScreen *s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    const QPoint rest = RestingPosition(area, size());
    const QPoint below(rest.x(), area.bottom() + 1);
    // Moved below the work area before show(), so the window does not flash up elsewhere first.
    move(below);
    show();
    auto *anim = new QPropertyAnimation(this, "pos", this);
    anim->setDuration(ms);
    anim->setStartValue(below);
    anim->setEndValue(rest);
    connect(anim, &QPropertyAnimation::finished, this, [this, rest] {
        move(rest);
        m_close->setEnabled(true);
        m_timer->start();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

QStringList TfrmTrayMsgHint::Lines() const
{
    QStringList out;
    // An empty document still has one block, so the list then holds one empty string.
    for (QTextBlock b = m_edit->document()->firstBlock(); b.isValid(); b = b.next())
        out.append(b.text());
    return out;
}

void TfrmTrayMsgHint::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    QRect r = rect();
    Frame3D(p, r, ColorToRGB(clBtnFace), ColorToRGB(clBtnShadow), 1);
}

bool TfrmTrayMsgHint::eventFilter(QObject *watched, QEvent *event)
{
    // Dragging by the title panel.
    if (watched == m_title) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton) {
                // Prefers a move run by the window system; when that is refused, the drag is done
                // by hand with the events below.
                if (QWindow *w = windowHandle(); w && w->startSystemMove())
                    return true;
                m_dragging = true;
                // Where the window was gripped. Pressed at (1700, 870) with the window at (1641,
                // 861) this is (59, 9), and a pointer at (1690, 850) then moves the window to
                // (1631, 841).
                m_dragOffset = me->globalPosition().toPoint() - frameGeometry().topLeft();
                return true;
            }
        } else if (event->type() == QEvent::MouseMove && m_dragging) {
            move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_dragOffset);
            return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_dragging = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TvlTrayMsgHint::TvlTrayMsgHint(const QString &title, const QString &text, int hideAfterMs)
    : m_title(title), m_text(text), m_hideAfterMs(hideAfterMs)
{
}

void TvlTrayMsgHint::Start()
{
    // The carrier deletes itself after Execute, so it must come from new and must not be touched
    // after Start.
    postToMain([this] {
        Execute();
        delete this;
    });
}

void TvlTrayMsgHint::Execute()
{
    // A failure ends in the log instead of leaving through the event loop, and the delete in Start
    // is still reached.
    try {
        auto *form = new TfrmTrayMsgHint(m_title, m_text, m_hideAfterMs);
        form->SlideIn(200);
    } catch (const std::exception &e) {
        qWarning("Pop-up message not shown: %s", e.what());
    }
}

void ShowTrayMsgHint(const QString &title, const QString &text, int hideAfterMs)
{
    (new TvlTrayMsgHint(title, text, hideAfterMs))->Start();
}

} // namespace wdorn
