/*
 * Paints a panel from the outside in: outer bevel, border, inner bevel, background and caption.
 * The background is the tiled picture if there is one, else the parent's background, else a
 * gradient or plain colour. The settings are held twice, in the panel and in its
 * TvlGradientPanelOpt, and each side passes changes to the other through setters and signals.
 * Setters such as setColor stop when the value is unchanged, which ends the exchange.
 */
#include "ui/components/gradientpanel.h"

#include <QEvent>
#include <QPainter>

namespace wdorn {

// ---- TvlGradientPanelOpt ------------------------------------------------------------------------

TvlGradientPanelOpt::TvlGradientPanelOpt(QObject *owner) : TvlGradientOpt(9, owner) {}

void TvlGradientPanelOpt::setBackgroundPicture(const QImage &picture)
{
    m_picture = picture;
    if (picture.isNull()) {
        SetBackgroundBmp(QImage());
        return;
    }
    // The opaque white base makes transparent parts of the picture come out white.
    QImage bmp(picture.size(), QImage::Format_RGB32);
    bmp.fill(Qt::white);
    {
        QPainter p(&bmp);
        p.drawImage(0, 0, picture);
    }
    // The cut uses the owner's height at this moment and is not redone on resize. A picture 300
    // high on a panel 100 high keeps its top 100 rows, and these repeat if the panel grows later.
    if (auto *owner = qobject_cast<QWidget *>(parent()); owner && bmp.height() > owner->height())
        bmp = bmp.copy(0, 0, bmp.width(), owner->height());
    SetBackgroundBmp(bmp);
}

void TvlGradientPanelOpt::SetBackgroundBmp(const QImage &bmp)
{
    m_bmp = bmp;
    emit backgroundBmpChanged(this);
}

void TvlGradientPanelOpt::setGradientColor(bool on)
{
    // The panel answers the signal by setting the same value back; this test then finds no change
    // and stops the loop.
    if (assignChanged(m_gradient, on))
        emit gradientChanged(this);
}

void TvlGradientPanelOpt::setColor(TColor c)
{
    if (assignChanged(m_color, c))
        emit gradientChanged(this);
}

// ---- TGradientPanel -----------------------------------------------------------------------------

TGradientPanel::TGradientPanel(QWidget *parent)
    : QWidget(parent), TvlGradientProps(0, 0), m_opt(new TvlGradientPanelOpt(this))
{
    connect(m_opt, &TvlGradientPanelOpt::fontChanged, this, [this] {
        // The panel itself is the source of this change, so applying the font again would be
        // redundant.
        if (m_syncingFont)
            return;
        // The colour must be taken over before setFont, whose font change event sends m_fontColor
        // back to the options; the old colour would overwrite the new one there.
        m_fontColor = m_opt->FontColor();
        setFont(m_opt->Font());
        update();
    });
    connect(m_opt, &TvlGradientPanelOpt::gradientChanged, this, [this] { onUserOptGradientChanged(); });
    connect(m_opt, &TvlGradientPanelOpt::backgroundBmpChanged, this, [this] { update(); });
    // The starting values are written straight to the fields, so gradientPropChanged does not run
    // for them.
    m_gradient = true;
    m_direction = m_opt->GradientDirection();
    m_start = m_opt->GradientStartColor();
    m_end = m_opt->GradientEndColor();
    m_lastParent = parent;
    setAutoFillBackground(false);
}

TGradientPanel::~TGradientPanel() = default;

// Passes the one changed property on to the options object, using the value already stored in the
// panel.
void TGradientPanel::gradientPropChanged(Prop prop)
{
    switch (prop) {
    case GradientOn: m_opt->setGradientColor(m_gradient); break;
    case GradientDirection: m_opt->setGradientDirection(m_direction); break;
    case GradientStart: m_opt->setGradientStartColor(m_start); break;
    case GradientEnd: m_opt->setGradientEndColor(m_end); break;
    }
    update();
}

// The signal does not tell which setting changed, so all five are copied from the options.
void TGradientPanel::onUserOptGradientChanged()
{
    setVlGradientColor(m_opt->GradientColor());
    setColor(m_opt->Color());
    setVlGradientDirection(m_opt->GradientDirection());
    setVlGradientStartColor(m_opt->GradientStartColor());
    setVlGradientEndColor(m_opt->GradientEndColor());
    update();
}

void TGradientPanel::setCaption(const QString &caption)
{
    if (assignChanged(m_caption, caption))
        update();
}

void TGradientPanel::setShowCaption(bool on)
{
    m_showCaption = on;
    update();
}

void TGradientPanel::setAlignment(TAlignment a)
{
    m_alignment = a;
    update();
}

void TGradientPanel::setVerticalAlignment(TVerticalAlignment a)
{
    m_valign = a;
    update();
}

void TGradientPanel::setBevelInner(TBevelCut b)
{
    m_bevelInner = b;
    update();
}

void TGradientPanel::setBevelOuter(TBevelCut b)
{
    m_bevelOuter = b;
    update();
}

void TGradientPanel::setBevelWidth(int w)
{
    // A width of 0 becomes 1; a bevel is switched off through its cut, bvNone, not through its
    // width.
    m_bevelWidth = qMax(1, w);
    update();
}

void TGradientPanel::setBorderWidth(int w)
{
    m_borderWidth = qMax(0, w);
    update();
}

void TGradientPanel::setColor(TColor c)
{
    if (!assignChanged(m_color, c))
        return;
    m_opt->setColor(c);
    update();
}

void TGradientPanel::setFontColor(TColor c)
{
    if (!assignChanged(m_fontColor, c))
        return;
    m_opt->setFont(font(), c);
    update();
}

void TGradientPanel::setParentBackground(bool on)
{
    m_parentBackground = on;
    update();
}

void TGradientPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && m_opt) {
        // Marks the options' fontChanged signal as an echo while the panel's own font is handed
        // over, so the slot in the constructor ignores it.
        m_syncingFont = true;
        m_opt->setFont(font(), m_fontColor);
        m_syncingFont = false;
    }
    QWidget::changeEvent(event);
}

bool TGradientPanel::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        QWidget *now = parentWidget();
        // The last parent is remembered so that an event that leaves the parent the same emits
        // nothing.
        if (now != m_lastParent) {
            m_lastParent = now;
            emit parentChanged(this);
        }
    }
    return QWidget::event(event);
}

void TGradientPanel::AdjustBorderColor(TBevelCut cut, COLORREF &top, COLORREF &bottom)
{
    top = ColorToRGB(clBtnHighlight);
    bottom = ColorToRGB(clBtnShadow);
    if (cut == bvLowered)
        std::swap(top, bottom);
}

// Takes the same insets in the same order as paintEvent, so the two must be changed together. With
// both bevels on, a bevel width of 2 and a border of 3, each side loses 2 + 3 + 2 = 7, and a 100 x
// 50 panel leaves 86 x 36.
QRect TGradientPanel::innerRect() const
{
    QRect r = rect();
    if (m_bevelOuter != bvNone)
        r.adjust(m_bevelWidth, m_bevelWidth, -m_bevelWidth, -m_bevelWidth);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    if (m_bevelInner != bvNone)
        r.adjust(m_bevelWidth, m_bevelWidth, -m_bevelWidth, -m_bevelWidth);
    return r;
}

void TGradientPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    COLORREF top, bottom;
    if (m_bevelOuter != bvNone) {
        AdjustBorderColor(m_bevelOuter, top, bottom);
        Frame3D(p, r, top, bottom, m_bevelWidth);
    }
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    if (m_bevelInner != bvNone) {
        AdjustBorderColor(m_bevelInner, top, bottom);
        Frame3D(p, r, top, bottom, m_bevelWidth);
    }
    // The plain colour goes down first, and the picture or gradient is painted over it.
    if (!m_parentBackground)
        p.fillRect(r, tcolorToQColor(m_color));
    PaintBackground(p, r);
    PaintText(p, r);
}

void TGradientPanel::PaintBackground(QPainter &p, const QRect &r)
{
    const QImage bmp = m_opt->backgroundBmp();
    if (!bmp.isNull()) {
        vlFillRect(p, r, bmp);
        return;
    }
    // If the parent's background is not drawn and the call returns false, painting goes on with
    // the gradient or plain colour.
    if (m_parentBackground && m_draw.DrawThemedParentBackground(this, p, r))
        return;
    m_draw.DrawGradientOrSolid(p, r, m_gradient, m_direction, m_start, m_end, m_color);
}

void TGradientPanel::vlFillRect(QPainter &p, const QRect &r, const QImage &bmp)
{
    // Tiles start at the panel's origin, not at the rectangle's corner, and are not clipped to it.
    const int w = bmp.width(), h = bmp.height();
    // A zero step would keep the loops below from ever advancing.
    if (w <= 0 || h <= 0)
        return;
    // The last column and row may run past the rectangle: 64 x 64 tiles over 150 x 100 start at x
    // = 0, 64, 128 and y = 0, 64, making 6 draws.
    for (int x = 0; x < r.width(); x += w)
        for (int y = 0; y < r.height(); y += h)
            p.drawImage(x, y, bmp);
}

void TGradientPanel::PaintText(QPainter &p, const QRect &r)
{
    if (!m_showCaption || m_caption.isEmpty())
        return;
    int flags = Qt::TextSingleLine | Qt::TextExpandTabs;
    // Any value other than left or right is centred, and the vertical choice below falls back in
    // the same way.
    flags |= m_alignment == taLeftJustify ? Qt::AlignLeft
        : m_alignment == taRightJustify   ? Qt::AlignRight
                                          : Qt::AlignHCenter;
    flags |= m_valign == taAlignTop ? Qt::AlignTop : m_valign == taAlignBottom ? Qt::AlignBottom : Qt::AlignVCenter;
    p.setFont(font());
    p.setPen(tcolorToQColor(m_fontColor));
    p.drawText(r, flags, m_caption);
}

} // namespace wdorn
