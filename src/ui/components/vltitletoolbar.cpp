/*
 * Paints a tool bar as a title strip: an etched edge, the background, and, once Init() has run,
 * the icon and caption of each button. From then on the event filter swallows the buttons' own
 * paint events, while mouse events still reach them, so they stay live widgets with a borrowed
 * look. Font, colours and gradient are held both in the bar and in its option object; a change on
 * one side is copied to the other, and m_syncingFont breaks the loop for fonts. Buttons added
 * after Init() are hooked through actionEvent().
 */
#include "ui/components/vltitletoolbar.h"

#include <QActionEvent>
#include <QPainter>
#include <QToolButton>

namespace wdorn {

// ---- TVlTitleToolBar ----------------------------------------------------------------------------

TVlTitleToolBar::TVlTitleToolBar(QWidget *parent)
    : QToolBar(parent), TvlGradientProps(0, 0), m_opt(new TvlToolBarOpt(this))
{
    connect(m_opt, &TvlToolBarOpt::fontChanged, this, [this] { onUserOptFontChanged(); });
    connect(m_opt, &TvlToolBarOpt::gradientChanged, this, [this] { onUserOptGradientChanged(); });
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);  // captions shown, in a list
    setIconSize(QSize(16, 16));
    setContentsMargins(2, 2, 2, 2);                     // room for the edge borders
    QFont f(QStringLiteral("宋体"));
    f.setPointSize(10);
    setFont(f);
    // The fields are filled directly from the holder, without gradientPropChanged(), so both sides
    // start out equal and nothing is written back.
    m_gradient = true;
    m_direction = m_opt->GradientDirection();
    m_start = m_opt->GradientStartColor();
    m_end = m_opt->GradientEndColor();
}

TVlTitleToolBar::~TVlTitleToolBar() = default;

void TVlTitleToolBar::gradientPropChanged(Prop prop)
{
    switch (prop) {
    case GradientOn: break;  // the switch is the bar's own
    case GradientDirection: m_opt->setGradientDirection(m_direction); break;
    case GradientStart: m_opt->setGradientStartColor(m_start); break;
    case GradientEnd: m_opt->setGradientEndColor(m_end); break;
    }
    update();
}

void TVlTitleToolBar::setColor(TColor c)
{
    if (assignChanged(m_color, c))
        update();
}

void TVlTitleToolBar::setFontColor(TColor c)
{
    if (!assignChanged(m_fontColor, c))
        return;
    // The holder takes font and colour in one call, so the unchanged font goes along with the new
    // colour.
    m_opt->setFont(font(), c);
    update();
}

void TVlTitleToolBar::onUserOptFontChanged()
{
    // Set while changeEvent() is handing the bar's font to the holder; the holder's signal would
    // otherwise call setFont() in the middle of a font change.
    if (m_syncingFont)
        return;
    // The colour must be taken over before setFont(): that call can raise FontChange, and
    // changeEvent() then sends m_fontColor to the holder, where a stale value would replace the
    // new one.
    m_fontColor = m_opt->FontColor();
    setFont(m_opt->Font());
    update();
}

// The handler is not told which setting changed, so it copies all three.
void TVlTitleToolBar::onUserOptGradientChanged()
{
    setVlGradientDirection(m_opt->GradientDirection());
    setVlGradientStartColor(m_opt->GradientStartColor());
    setVlGradientEndColor(m_opt->GradientEndColor());
}

void TVlTitleToolBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && m_opt) {
        m_syncingFont = true;
        m_opt->setFont(font(), m_fontColor);
        m_syncingFont = false;
        for (QToolButton *b : buttons())
            b->setFont(font());
    }
    QToolBar::changeEvent(event);
}

void TVlTitleToolBar::Init()
{
    // Must be set before hookButtons(), which returns at once while the flag is off.
    m_customDraw = true;
    hookButtons();
    setVisible(true);
    update();
}

// Going through the actions gives the buttons in bar order and leaves out separators, other
// widgets and Qt's own overflow button.
QList<QToolButton *> TVlTitleToolBar::buttons() const
{
    QList<QToolButton *> out;
    for (QAction *a : actions())
        if (auto *b = qobject_cast<QToolButton *>(widgetForAction(a)))
            out << b;
    return out;
}

void TVlTitleToolBar::hookButtons()
{
    if (!m_customDraw)
        return;
    for (QToolButton *b : buttons()) {
        // Each added action brings the older buttons through here again; taking the filter off
        // first keeps it to one installation per button.
        b->removeEventFilter(this);
        b->installEventFilter(this);
        b->update();
    }
}

void TVlTitleToolBar::actionEvent(QActionEvent *event)
{
    // The base class creates the button for the new action, so it has to run before hookButtons()
    // can find that button.
    QToolBar::actionEvent(event);
    if (event->type() == QEvent::ActionAdded)
        hookButtons();
}

bool TVlTitleToolBar::eventFilter(QObject *watched, QEvent *event)
{
    // The bar draws its buttons itself (in paintEvent); the buttons paint nothing of their own.
    if (m_customDraw && event->type() == QEvent::Paint && qobject_cast<QToolButton *>(watched))
        return true;
    if (m_customDraw && (event->type() == QEvent::Enter || event->type() == QEvent::Leave
                         || event->type() == QEvent::MouseButtonPress
                         || event->type() == QEvent::MouseButtonRelease))
        update();
    return QToolBar::eventFilter(watched, event);
}

void TVlTitleToolBar::DrawBackGround(QPainter &p, const QRect &r)
{
    m_draw.DrawGradientOrSolid(p, r, m_gradient, m_direction, m_start, m_end, m_color);
}

// Example with a 16 px icon and a button at (10, 2) sized 80 x 24: right is 90 and bottom 26. The
// image box is x 11, y 5, 18 x 16, and the caption box starts at 11 + 18 + 4 = 33 and is 90 + 24 -
// 33 = 81 wide. Without an icon the caption starts at 14.
TVlTitleToolBar::ButtonLayout TVlTitleToolBar::buttonLayout(const QToolButton *button) const
{
    ButtonLayout l;
    const QRect b = button->geometry();
    const int left = b.x(), right = b.x() + b.width(), bottom = b.y() + b.height();
    const bool hasImage = !button->icon().isNull();
    const int iw = iconSize().width();
    l.captionBox = QRect(QPoint(left + 4, b.y()), QPoint(right - 1, bottom - 1));
    if (hasImage) {
        const int top = bottom / 2 - iw / 2, bot = bottom / 2 + iw / 2;
        l.imageBox = QRect(left + 1, top, iw + 2, bot - top);
        const int capLeft = l.imageBox.x() + l.imageBox.width() + 4;
        l.captionBox = QRect(capLeft, b.y(), right + 24 - capLeft, b.height());
    }
    return l;
}

QToolButton *TVlTitleToolBar::FindToolButton(const QPoint &screenPoint) const
{
    for (QToolButton *b : buttons()) {
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (r.normalized().contains(screenPoint))
            return b;
    }
    return nullptr;
}

void TVlTitleToolBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    // Edge borders on all four sides: an etched (lowered outer, raised inner) edge.
    {
        // QRect::right() and bottom() name the last pixel inside, so these one-pixel strips stay
        // within the bar. Each ring then shrinks r by one pixel per side, which leaves the
        // background the area inside the 2 px contents margins.
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), tcolorToQColor(clBtnShadow));
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), tcolorToQColor(clBtnShadow));
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), tcolorToQColor(clBtnHighlight));
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), tcolorToQColor(clBtnHighlight));
        r.adjust(1, 1, -1, -1);
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), tcolorToQColor(clBtnHighlight));
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), tcolorToQColor(clBtnHighlight));
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), tcolorToQColor(clBtnShadow));
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), tcolorToQColor(clBtnShadow));
        r.adjust(1, 1, -1, -1);
    }
    DrawBackGround(p, r);
    if (!m_customDraw)
        return;
    p.setFont(font());
    p.setPen(tcolorToQColor(m_fontColor));
    // With an icon the caption box reaches 24 px past its button, so the clip keeps text off the
    // edge borders.
    p.setClipRect(r);
    for (QToolButton *b : buttons()) {
        if (!b->isVisible())
            continue;
        const ButtonLayout l = buttonLayout(b);
        if (!l.imageBox.isEmpty())
            p.drawPixmap(l.imageBox.topLeft(), b->icon().pixmap(iconSize()));
        int align = Qt::AlignVCenter | Qt::TextSingleLine;
        align |= layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        p.drawText(l.captionBox, align, b->text());
    }
}

} // namespace wdorn
