/*
 * Lays out, paints and shows a markup hint whose tail points at an anchor, and installs it as the
 * tooltip of the whole application. LayoutHint merges the pending tip with the window's defaults,
 * measures the text, lets ChooseHintTail pick side and place, and caches the outline and the body
 * texture; PaintHint then draws from that cache. CalcHintRect does the layout without showing
 * anything, and ActivateHint afterwards places and shows the window unless the activation pause
 * refuses it. ApplicationHints feeds this pair from an event filter and decides when the hint goes
 * away.
 */
#include "ui/vlhintwindow.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <optional>

namespace wdorn {

namespace {

// Shared by all hint windows; while set, it takes precedence over the real screens in
// screenArea().
std::optional<QRect> g_screenOverride;

// Opposite sides differ only in bit 16, so a tail is flipped with an exclusive or: 0 and 16 swap,
// and so do 32 and 48.
enum Side { SideTop = 0, SideBottom = 16, SideLeft = 32, SideRight = 48 };

int sideOf(int code) { return code & 0x30; }
int placeOf(int code) { return code & 0x0F; }
bool horizontalSide(int code) { return sideOf(code) == SideTop || sideOf(code) == SideBottom; }

// The corner rules along one axis: p the anchor coordinate, extent the window's length along the
// side, lo and hi the screen's edges (hi exclusive). Returns the new place bits for places 0-2.
int choosePlace(int place, int p, int extent, int o, int lo, int hi)
{
    switch (place) {
    case 0:
        // In place 0 the window runs from p - o to p - o + extent, in place 1 from p + o - extent
        // to p + o. With p 1900, extent 200, o 16 and a screen of 0 to 1920, place 0 would end at
        // 2084, while place 1 starts at 1716 and fits, so 1 is returned. When neither fits, the
        // tail is centred.
        if (p - o + extent > hi)
            return p + o - extent < lo ? 2 : 1;
        return 0;
    case 1:
        if (p + o - extent < lo)
            return p - o + extent > hi ? 2 : 0;
        return 1;
    case 2:
        // A centred tail needs more than o pixels between the anchor and each screen edge; closer
        // than that it becomes a corner tail. With lo 0 and o 16, an anchor at 10 gives place 0.
        if (o >= p - lo)
            return 0;
        if (o >= hi - p)
            return 1;
        return 2;
    default: return place;
    }
}

// The tip's distance from the side's start for a place, kept so that the window stays on screen.
int tipAlong(int place, int p, int extent, int o, int lo, int hi)
{
    int t = 0;
    if (place == 0) {
        t = o;
    } else if (place == 1) {
        t = extent - o;
    } else {
        t = extent / 2;
        // The window starts at p - t. A centred window that crosses one edge slides until it is
        // flush with it: p 50, extent 200 and lo 0 turn t from 100 into 50. When it crosses both
        // edges, the check below aligns it with lo.
        const bool crossesLo = p - t < lo;
        const bool crossesHi = p - t + extent > hi;
        if (crossesLo && !crossesHi)
            t = p - lo;
        else if (crossesHi && !crossesLo)
            t = extent + p - hi;
    }
    // Last correction for an anchor nearer to the edge than the tail offset. For place 1 with p
    // 1910, extent 200, o 16 and hi 1920, t grows from 184 to 190 and the window ends exactly at
    // 1920.
    if (place == 1) {
        if (p + extent - t > hi)
            t = extent + p - hi;
    } else if (p - t < lo) {
        t = p - lo;
    }
    return t;
}

} // namespace

HintTailChoice ChooseHintTail(int code, QPoint anchor, QSize body, int h, int o, const QRect &screen)
{
    const int x = anchor.x(), y = anchor.y();
    const int sl = screen.left(), st = screen.top();
    // QRect::right() and bottom() are one less than the exclusive edges needed here, so these are
    // computed from the size.
    const int sr = screen.left() + screen.width(), sb = screen.top() + screen.height();
    int c = code;
    // A place above 2 is not valid and falls back to 16, the bottom side near the first corner;
    // code 19, for example, becomes 16.
    if (sideOf(c) > SideRight || placeOf(c) > 2)
        c = 16;
    int W = body.width(), H = body.height();
    if (horizontalSide(c))
        H += h;
    else
        W += h;

    // Across: the side the window lies on; along: the tail's place.
    if (horizontalSide(c)) {
        c = sideOf(c) | choosePlace(placeOf(c), x, W, o, sl, sr);
        // A tail on top means the window hangs below the anchor. With y 1060, H 80 and a screen
        // bottom of 1080 it would end at 1140, so the tail goes to the bottom and the window
        // covers 980 to 1060. The opposite side is not checked in turn; when neither fits, the
        // flipped one is used.
        if (sideOf(c) == SideTop && y + H > sb)
            c ^= 16;
        else if (sideOf(c) == SideBottom && y - H < st)
            c ^= 16;
    } else {
        if (sideOf(c) == SideLeft && x + W > sr)
            c ^= 16;
        else if (sideOf(c) == SideRight && x - W < sl)
            c ^= 16;
        c = sideOf(c) | choosePlace(placeOf(c), y, H, o, st, sb);
    }

    HintTailChoice r;
    r.code = c;
    r.window = QSize(W, H);
    switch (sideOf(c)) {
    case SideTop: r.tip = QPoint(tipAlong(placeOf(c), x, W, o, sl, sr), 0); break;
    case SideBottom: r.tip = QPoint(tipAlong(placeOf(c), x, W, o, sl, sr), H); break;
    case SideLeft: r.tip = QPoint(0, tipAlong(placeOf(c), y, H, o, st, sb)); break;
    default: r.tip = QPoint(W, tipAlong(placeOf(c), y, H, o, st, sb)); break;
    }
    return r;
}

QPainterPath HintShapePath(int code, QPoint tip, QSize window, int cornerW, int cornerH, int base, int h, int o)
{
    int l = 0, t = 0, r = window.width(), b = window.height();
    QPoint p1, p2;
    const int place = placeOf(code);
    // Gives both ends of the tail's base along its side. Place 0 counts from the start and place 1
    // backwards from the end: end 200, o 16 and base 12 give 184 and 172. These stay fixed when
    // tipAlong shifts the tip, so the tail then slants, whereas a centred base follows the tip.
    auto along = [&](int start, int end, int tipPos) {
        if (place == 0)
            return std::pair(start + o, start + o + base);
        if (place == 1)
            return std::pair(end - o, end - o - base);
        return std::pair(tipPos - base / 2, tipPos - base / 2 + base);
    };
    switch (sideOf(code)) {
    case SideTop: {
        t += h;
        const auto [a, z] = along(l, r, tip.x());
        p1 = QPoint(a, t);
        p2 = QPoint(z, t);
        break;
    }
    case SideBottom: {
        b -= h;
        const auto [a, z] = along(l, r, tip.x());
        p1 = QPoint(a, b);
        p2 = QPoint(z, b);
        break;
    }
    case SideLeft: {
        l += h;
        const auto [a, z] = along(t, b, tip.y());
        p1 = QPoint(l, a);
        p2 = QPoint(l, z);
        break;
    }
    default: {
        r -= h;
        const auto [a, z] = along(t, b, tip.y());
        p1 = QPoint(r, a);
        p2 = QPoint(r, z);
        break;
    }
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // The rounded body covers right and bottom inclusive of the last pixel row and column.
    const QRectF body(l, t, r - l, b - t);
    // The metrics are full ellipse diameters but Qt takes radii, hence the halves: 16 becomes 8.
    if (cornerW > 0 && cornerH > 0)
        path.addRoundedRect(body, cornerW / 2.0, cornerH / 2.0);
    else
        path.addRect(body);
    if (h != 0 && base != 0) {
        QPainterPath tail;
        tail.moveTo(tip);
        tail.lineTo(p1);
        tail.lineTo(p2);
        tail.closeSubpath();
        // Uniting removes the edge shared by body and tail; otherwise a frame drawn along the path
        // would cross the base of the tail.
        path = path.united(tail);
    }
    return path;
}

QRegion HintWindowMask(const QPainterPath &shape, QSize window, QPoint shadowOffset)
{
    if (window.isEmpty())
        return {};
    QImage cover(window, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::transparent);
    {
        // Antialiasing stays off, so each pixel is either covered or empty and converts to the
        // one-bit mask without grey edges.
        QPainter p(&cover);
        p.fillPath(shape, Qt::black);
        if (!shadowOffset.isNull())
            p.fillPath(shape.translated(shadowOffset), Qt::black);
    }
    return QRegion(QBitmap::fromImage(cover.createAlphaMask()));
}

TvlHintWindow::TvlHintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (Translucent())
        setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    setPalette(pal);
    m_drawer.SetMaxWidth(0);
    SetHintShape(1);
    // The stopwatch must run before the clock is first read. Because the last activation starts at
    // the present time, ActivateHint also refuses during the first 250 ms of the window's life.
    m_stopwatch.start();
    m_clock = [this] { return m_stopwatch.elapsed(); };
    m_lastActivation = m_clock();
}

TvlHintWindow::~TvlHintWindow() = default;

bool TvlHintWindow::Translucent()
{
    // X11 composes windows only under a compositing manager, which cannot be assumed.
    return QGuiApplication::platformName() != QLatin1String("xcb");
}

void TvlHintWindow::SetScreenOverride(const QRect &screen)
{
    // A null rectangle removes the override.
    if (screen.isNull())
        g_screenOverride.reset();
    else
        g_screenOverride = screen;
}

void TvlHintWindow::SetClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    // Times of two different clocks cannot be compared, so the pause starts afresh on the new one.
    // The function is called right here and must not be empty.
    m_lastActivation = m_clock();
}

void TvlHintWindow::SetShapeMetric(int index, int value)
{
    if (index >= 0 && index < 9)
        m_metrics[index] = value;
}

void TvlHintWindow::SetHintShape(int shape)
{
    // Each row fills metrics 0 to 6 in index order. Choosing a shape overwrites values set earlier
    // with SetShapeMetric, so single metrics have to be adjusted afterwards. Shapes 0 and 2 have
    // no tail height or base, which leaves them without a tail.
    static const int shapes[3][7] = {{0, 0, 10, 10, 0, 0, 0}, {16, 16, 10, 10, 12, 16, 16}, {16, 16, 10, 10, 0, 0, 0}};
    const int *m = shapes[(shape == 1 || shape == 2) ? shape : 0];
    for (int i = 0; i < 7; ++i)
        m_metrics[i] = m[i];
    m_metrics[7] = m_metrics[8] = 0;
}

void TvlHintWindow::SetBackground(int type, quint8 noise)
{
    m_backgroundType = type;
    m_noise = noise;
}

void TvlHintWindow::SetColors(COLORREF c1, COLORREF c2, COLORREF c3)
{
    m_colors[0] = c1;
    m_colors[1] = c2;
    m_colors[2] = c3;
}

void TvlHintWindow::SetFrame(COLORREF color, int width, int height)
{
    m_frame = width != 0 && height != 0;
    m_frameColor = color;
    m_frameWidth = width;
    m_frameHeight = height;
}

void TvlHintWindow::SetShadow(int offsetX, int offsetY, int strength, bool blur, int blurWidth, int blurHeight)
{
    m_shadowX = offsetX;
    m_shadowY = offsetY;
    // The clamp keeps 100 - strength in PaintHint within 0 to 100. A shadow with both offsets at
    // zero is not drawn at all.
    m_shadowStrength = std::clamp(strength, 0, 100);
    m_shadowBlur = blur;
    m_shadowBlurWidth = blurWidth;
    m_shadowBlurHeight = blurHeight;
}

QRect TvlHintWindow::screenArea() const
{
    if (g_screenOverride)
        return *g_screenOverride;
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->virtualGeometry();
    return QRect(0, 0, 1024, 768);
}

QRect TvlHintWindow::LayoutHint(QPoint anchor, const QString &text)
{
    // Defaults are written into the pending tip without setting its given bits, so the next layout
    // picks up changed defaults again.
    tagvlTip &tip = m_pendingTip;
    if (!(tip.Given & tagvlTip::GivenBackground)) {
        tip.BackgroundType = m_backgroundType;
        tip.Noise = m_noise;
    }
    if (!(tip.Given & tagvlTip::GivenColors)) {
        tip.Color1 = m_colors[0];
        tip.Color2 = m_colors[1];
        tip.Color3 = m_colors[2];
    }
    if (!(tip.Given & tagvlTip::GivenTail))
        tip.TailPosition = m_tailPosition;
    if (!(tip.Given & tagvlTip::GivenBehaviour))
        tip.Flags = m_hintFlags;
    if (!(tip.Given & tagvlTip::GivenTransparency))
        tip.Transparency = m_transparencyDefault;
    tip.Text = text.isEmpty() ? windowTitle() : text;

    const QSize measured = m_drawer.Measure(tip.Text);
    const int mx = m_metrics[2], my = m_metrics[3], h = m_metrics[5];
    m_textRect = QRect(mx, my, measured.width(), measured.height());
    // A text of 100 x 20 with margins of 10 gives a body of 120 x 40; a bottom tail 16 high makes
    // the window 120 x 56.
    m_bodyRect = QRect(0, 0, measured.width() + 2 * mx, measured.height() + 2 * my);

    const HintTailChoice choice = ChooseHintTail(tip.TailPosition, anchor, m_bodyRect.size(), h, m_metrics[6], screenArea());
    m_chosenTail = choice.code;
    m_tip = choice.tip;
    // A tail on top or on the left takes up the start of the window, so body and text move past
    // it. On the other two sides the band lies behind the body and nothing moves.
    if (sideOf(choice.code) == SideTop) {
        m_bodyRect.translate(0, h);
        m_textRect.translate(0, h);
    } else if (sideOf(choice.code) == SideLeft) {
        m_bodyRect.translate(h, 0);
        m_textRect.translate(h, 0);
    }
    const int W = choice.window.width(), H = choice.window.height();
    m_shape = HintShapePath(choice.code, choice.tip, choice.window, m_metrics[0], m_metrics[1], m_metrics[4], h, m_metrics[6]);

    // The body texture once per layout; the tail band repeats the body's line next to it.
    m_body = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
    m_body.fill(Qt::transparent);
    {
        QPainter p(&m_body);
        TvlGdiDraw &gdi = m_drawer.GdiDraw();
        gdi.FillBackground(p, quint32(tip.BackgroundType), m_bodyRect, tip.Color1, tip.Color2, tip.Color3, tip.Noise, 5);
        // The band is painted into m_body itself, so the line to repeat is read from a separate
        // copy. The whole band is filled here; the clip in PaintHint later cuts it down to the
        // triangle.
        const QImage source = m_body.copy();
        const QRect &b = m_bodyRect;
        switch (sideOf(choice.code)) {
        case SideTop: gdi.TileBitmap(p, 0, 0, W, b.top(), source, 0, b.top() + 1, W, 1); break;
        case SideBottom: gdi.TileBitmap(p, 0, b.bottom() + 1, W, H - b.bottom() - 1, source, 0, b.bottom(), W, 1); break;
        case SideLeft: gdi.TileBitmap(p, 0, 0, b.left(), H, source, b.left() + 1, 0, 1, H); break;
        default: gdi.TileBitmap(p, b.right() + 1, 0, W - b.right() - 1, H, source, b.right(), 0, 1, H); break;
        }
    }

    // Subtracting the tip puts it exactly on the anchor: anchor (500, 300) and tip (16, 56) place
    // the window at (484, 244).
    m_screenRect = QRect(anchor - choice.tip, choice.window);
    // With a fade-in enabled and a step set, the hint starts out fully invisible.
    m_currentTransparency = m_fadeInEnabled && m_fadeInStep != 0 ? 100 : tip.Transparency;
    // This rectangle starts at (0, 0) and includes room for the shadow, while m_screenRect does
    // not: an offset of 1, 1 turns 120 x 56 into 121 x 57.
    m_windowRect = QRect(QPoint(0, 0), choice.window);
    if (m_shadowX != 0 || m_shadowY != 0)
        m_windowRect.adjust(0, 0, std::abs(m_shadowX), std::abs(m_shadowY));
    return m_screenRect;
}

void TvlHintWindow::PaintHint(QPainter &p, int transparency)
{
    const int t = std::clamp(transparency, 0, 100);
    // Nothing has been laid out yet, so there is nothing to paint.
    if (m_body.isNull())
        return;
    // Text and frame go onto a copy, which keeps the cached body clean for further paints at other
    // transparencies.
    QImage work = m_body.copy();
    {
        QPainter a(&work);
        m_drawer.Draw(a, m_textRect);
        if (m_frame) {
            a.setRenderHint(QPainter::Antialiasing);
            // The stroke is centred on the outline, and the clip set further down keeps its inner
            // half.
            a.setPen(QPen(colorrefToQColor(m_frameColor), std::max(m_frameWidth, m_frameHeight)));
            a.setBrush(Qt::NoBrush);
            a.drawPath(m_shape);
        }
    }
    const bool translucent = Translucent();
    p.save();
    // In Source mode the transparent fill replaces old pixels; blended normally it would leave
    // them unchanged.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), translucent ? QColor(Qt::transparent) : QColor(0xF0, 0xF0, 0xF0));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_shadowX != 0 || m_shadowY != 0) {
        // A more transparent hint casts a lighter shadow.
        const int m = mulDiv(255, 100 - m_shadowStrength, 100);
        // The grey runs from m up to white as transparency rises. Strength 100 gives m 0, so t 50
        // yields 127 and t 100 yields 255, which on the white mask leaves no shadow.
        const int g = m + t * (255 - m) / 100;
        QImage mask(work.size(), QImage::Format_RGB32);
        mask.fill(Qt::white);
        {
            QPainter mp(&mask);
            mp.fillPath(m_shape, QColor(g, g, g));
        }
        TvlGdiDraw &gdi = m_drawer.GdiDraw();
        const QImage shadow = gdi.ApplyEffects(mask, mask.width(), mask.height(), efLighten, true, 0xFF00FF, 0xFFFFFF);
        gdi.DrawShadow(p, m_shadowX, m_shadowY, mask.width(), mask.height(), shadow, m_shadowBlur, m_shadowBlurWidth,
                       m_shadowBlurHeight);
    }
    p.setRenderHint(QPainter::Antialiasing);
    // The clip comes after the shadow, which has to reach beyond the shape.
    p.setClipPath(m_shape);
    p.setOpacity((100 - t) / 100.0);
    p.drawImage(0, 0, work);
    p.restore();
    if (!translucent)
        setWindowOpacity((100 - t) / 100.0);
}

void TvlHintWindow::paintEvent(QPaintEvent *)
{
    // Keeps what is really on the window, since callers may already be changing the pending tip
    // for the next hint.
    m_paintedTip = m_pendingTip;
    m_paintedShowMode = m_showMode;
    QPainter p(this);
    PaintHint(p, m_currentTransparency);
}

QRect TvlHintWindow::CalcHintRect(const QString &hint)
{
    return CalcHintRect(hint, QCursor::pos());
}

QRect TvlHintWindow::CalcHintRect(const QString &hint, QPoint anchor)
{
    // The title is set before the layout, because LayoutHint falls back to it when the text is
    // empty.
    setWindowTitle(hint);
    LayoutHint(anchor, hint);
    m_anchorPoint = anchor;
    return m_windowRect;
}

bool TvlHintWindow::ActivateHint()
{
    const qint64 now = m_clock();
    // A refused call leaves m_lastActivation alone, so repeated attempts do not prolong the pause.
    // Exactly 250 ms is accepted.
    if (now - m_lastActivation < kActivationPauseMs)
        return false;
    m_lastActivation = now;
    placeWindow();
    return true;
}

void TvlHintWindow::placeWindow()
{
    // The position comes from the rectangle without the shadow and the size from the one with it,
    // so the tip stays on the anchor.
    setGeometry(QRect(m_screenRect.topLeft(), m_windowRect.size()));
    if (!Translucent())
        setMask(HintWindowMask(m_shape, m_windowRect.size(), QPoint(m_shadowX, m_shadowY)));
    // A stays-on-top window: shown, it is above the others already.
    show();
    // A window that is already visible gets no repaint from show(), so a new layout needs this
    // request.
    update();
}

// ---- The application's hints ------------------------------------------------------------------

namespace {

// Owns the application's single hint window and remembers which widget, text and zone it was last
// shown for. As a filter on the application object it sees the events of every widget in the main
// thread.
class ApplicationHints : public QObject {
public:
    ApplicationHints()
    {
        m_hide.setSingleShot(true);
        connect(&m_hide, &QTimer::timeout, this, [this] { hide(); });
    }

    TvlHintWindow &window()
    {
        // The QPointer turns null if the window is deleted elsewhere, and a new one is then made.
        if (!m_window)
            m_window = new TvlHintWindow;
        return *m_window;
    }
    TvlHintWindow *existing() const { return m_window; }

    void show(QWidget *widget, QPoint globalPos, const QString &text, const QRect &zone)
    {
        if (text.isEmpty()) {
            hide();
            return;
        }
        TvlHintWindow &w = window();
        // Repeating the hint on show neither moves it nor restarts its hide timer, so it still
        // disappears on time.
        if (w.isVisible() && m_widget == widget && m_text == text && m_zone == zone)
            return;
        w.CalcHintRect(text, globalPos);
        // Widget, text and zone are stored only after acceptance, so a refused request is not
        // mistaken for the one on show when it is repeated.
        if (!w.ActivateHint())
            return;
        m_widget = widget;
        m_text = text;
        m_zone = zone;
        m_hide.start(TvlHintWindow::kHidePauseMs);
    }

    void hide()
    {
        m_hide.stop();
        m_widget = nullptr;
        m_text.clear();
        if (m_window)
            m_window->hide();
    }

    // The window has no parent that would delete it.
    ~ApplicationHints() override { delete m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip: {
            auto *w = qobject_cast<QWidget *>(watched);
            if (!w || w->toolTip().isEmpty())
                return false;  // the widget may answer itself
            show(w, static_cast<QHelpEvent *>(event)->globalPos(), w->toolTip(), QRect());
            // Returning true keeps Qt from showing its own tooltip as well. The input events below
            // return false, so the click or key that hides the hint still reaches its widget.
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            if (m_window && m_window->isVisible())
                hide();
            return false;
        case QEvent::Leave:
            if (watched == m_widget)
                hide();
            return false;
        case QEvent::MouseMove:
            // The event position and the zone are both in the widget's coordinates. Qt sends moves
            // without a pressed button only to widgets with mouse tracking on; an empty zone
            // leaves hiding to the Leave event.
            if (watched == m_widget && !m_zone.isEmpty()
                && !m_zone.contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                hide();
            return false;
        default: return false;
        }
    }

private:
    QPointer<TvlHintWindow> m_window;
    QPointer<QWidget> m_widget;
    QString m_text;
    QRect m_zone;
    QTimer m_hide;
};

ApplicationHints *g_hints = nullptr;

} // namespace

TvlHintWindow *ApplicationHintWindow()
{
    return g_hints ? &g_hints->window() : nullptr;
}

void InstallApplicationHints()
{
    // A second call changes nothing, and without an application object there is nothing to filter.
    if (g_hints || !qApp)
        return;
    g_hints = new ApplicationHints;
    // Creating the window now also starts its activation pause now, not at the first hint.
    g_hints->window();
    qApp->installEventFilter(g_hints);
}

void RemoveApplicationHints()
{
    // Deleting the object also takes it off the application's filter list. It deletes a widget, so
    // this must happen while QApplication still exists. With the pointer null, show and hide calls
    // do nothing and the hints can be installed again.
    delete g_hints;
    g_hints = nullptr;
}

void ShowApplicationHint(QWidget *widget, QPoint globalPos, const QString &text, const QRect &zone)
{
    if (g_hints)
        g_hints->show(widget, globalPos, text, zone);
}

void HideApplicationHint()
{
    if (g_hints)
        g_hints->hide();
}

} // namespace wdorn
