#pragma once
// TvlHintWindow: the program's hint window. The hint text is markup drawn by TvlHtmlDrawer on a
// textured body; the window is a rectangle, a rounded rectangle or a callout whose triangular tail
// points at an anchor (the mouse cursor for ordinary hints), placed so that it stays on the screen,
// with a blurred drop shadow and an optional transparency.
//
// Where the desktop composes windows the window is translucent (shadow and transparency blend with
// what lies below); on X11, where that cannot be assumed, it is opaque and cut to its shape.
//
// InstallApplicationHints() makes it the hint of every widget: a widget's toolTip() shows through
// it, and a widget that answers QEvent::ToolTip itself may call ShowApplicationHint.
#include "ui/hb7io.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>

namespace wdorn {

// The parameters of one hint.
struct tagvlTip {
    enum : quint32 { GivenReserved = 0x01, GivenBackground = 0x02, GivenColors = 0x04, GivenTail = 0x08,
                     GivenBehaviour = 0x10, GivenTransparency = 0x20 };
    int Identifier = 0;
    QRect Rect;
    QString Text;
    quint32 Given = 0;          // which of the fields below the caller set
    int Reserved = 0;
    int TailPosition = 16;
    int BackgroundType = 13;
    quint32 Flags = 0;           // 0x01 empty the rectangle after the fade-out, 0x10 never hide
    quint8 Noise = 5;
    quint8 Transparency = 0;     // 0 opaque ... 100 invisible
    COLORREF Color1 = 0xFFFFFF, Color2 = 0xFFF7F0, Color3 = 0xD0C0C0;
};

// Where the tail goes. Codes: the high part is the side that carries the tail (0 top, 16 bottom,
// 32 left, 48 right), the low part its place along that side (0 near the first corner, 1 near the
// second, 2 centred on the anchor).
struct HintTailChoice {
    int code = 16;
    QSize window;     // the body plus the tail band
    QPoint tip;       // the tail's tip, relative to the window
};

// Chooses the tail for a body of the given size so that the window stays on the screen (screen is
// left, top, right, bottom with right and bottom exclusive) while the tip lands on the anchor.
HintTailChoice ChooseHintTail(int code, QPoint anchor, QSize body, int tailHeight, int tailOffset,
                              const QRect &screen);

// The window's outline for a chosen tail: the rounded body (corner ellipse cornerW x cornerH) and the
// triangular tail (base width tailBase) when the tail has a height and a base.
QPainterPath HintShapePath(int code, QPoint tip, QSize window, int cornerW, int cornerH, int tailBase,
                           int tailHeight, int tailOffset);

// The region a window of the given size is cut to where the desktop does not compose windows: the
// shape and its copy moved by the shadow offset, each filled as painted (the two overlap, so they
// are united, never filled together as one outline).
QRegion HintWindowMask(const QPainterPath &shape, QSize window, QPoint shadowOffset);

class TvlHintWindow : public QWidget {
public:
    static constexpr int kActivationPauseMs = 250;
    static constexpr int kHidePauseMs = 2500;

    TvlHintWindow();
    ~TvlHintWindow() override;

    // Metrics: 0/1 corner ellipse, 2/3 text margins, 4 tail base, 5 tail height, 6 tail offset.
    void SetShapeMetric(int index, int value);
    int ShapeMetric(int index) const { return index >= 0 && index < 9 ? m_metrics[index] : 0; }
    // 0 rectangle, 1 callout, 2 rounded rectangle; any other value is shape 0.
    void SetHintShape(int shape);
    void SetBackground(int type, quint8 noise);
    void SetColors(COLORREF c1, COLORREF c2, COLORREF c3);
    void SetTailPosition(int code) { m_tailPosition = code; }
    void SetHintFlags(quint32 flags) { m_hintFlags = flags; }
    void SetTransparency(quint8 percent) { m_transparencyDefault = percent; }
    // A frame of width x height pixels around the shape; a zero size removes it.
    void SetFrame(COLORREF color, int width, int height);
    void SetShadow(int offsetX, int offsetY, int strength, bool blur, int blurWidth, int blurHeight);

    // The tip the next layout shows; fields whose given bit is clear take the window's defaults.
    tagvlTip &PendingTip() { return m_pendingTip; }
    const tagvlTip &PaintedTip() const { return m_paintedTip; }

    // Lays the text out with its tail on the anchor (an empty text shows the window's title).
    // Returns the screen rectangle; the window rectangle (with the shadow) is WindowRect().
    QRect LayoutHint(QPoint anchor, const QString &text);
    // Paints the last layout at a transparency (0 ... 100).
    void PaintHint(QPainter &painter, int transparency);

    // The ordinary hint path: lay out at the cursor (or at a given point), then show, unless the
    // previous accepted activation was less than 250 ms ago.
    QRect CalcHintRect(const QString &hint);
    QRect CalcHintRect(const QString &hint, QPoint anchor);
    bool ActivateHint();

    // Layout results.
    QRect TextRect() const { return m_textRect; }
    QRect BodyRect() const { return m_bodyRect; }
    QRect WindowRect() const { return m_windowRect; }
    QRect ScreenRect() const { return m_screenRect; }
    int ChosenTail() const { return m_chosenTail; }
    QPoint TailTip() const { return m_tip; }
    const QPainterPath &Shape() const { return m_shape; }
    QPoint AnchorPoint() const { return m_anchorPoint; }
    int CurrentTransparency() const { return m_currentTransparency; }
    // True when the window is drawn translucent (a composing desktop).
    static bool Translucent();

    // The screen the tail choice keeps the window on (default: the virtual desktop) and the clock
    // of the activation pause (milliseconds; default: a monotonic clock). For tests.
    static void SetScreenOverride(const QRect &screen);
    void SetClock(std::function<qint64()> clock);

    TvlHtmlDrawer &Drawer() { return m_drawer; }

protected:
    // Timer hook of the on-demand hints.
    virtual void HandleTimer(int) {}
    void paintEvent(QPaintEvent *event) override;
    // Places and shows the window at the last layout's screen rectangle.
    void placeWindow();
    QRect screenArea() const;

    TvlHtmlDrawer m_drawer;
    int m_metrics[9] = {};
    int m_tailPosition = 16;
    int m_backgroundType = 13;
    quint8 m_noise = 5;
    COLORREF m_colors[3] = {0xFFFFFF, 0xFFF7F0, 0xD0C0C0};
    quint32 m_hintFlags = 0;
    quint8 m_transparencyDefault = 0;
    tagvlTip m_pendingTip;
    tagvlTip m_paintedTip;
    bool m_frame = false;
    COLORREF m_frameColor = 0;
    int m_frameWidth = 0, m_frameHeight = 0;
    int m_shadowX = 1, m_shadowY = 1;
    bool m_shadowBlur = true;
    int m_shadowBlurWidth = 7, m_shadowBlurHeight = 7;
    int m_shadowStrength = 50;
    int m_fadeInStep = 0;
    bool m_fadeInEnabled = false;
    int m_showMode = 1, m_paintedShowMode = 1;
    QPoint m_anchorPoint;

    QRect m_textRect, m_bodyRect, m_windowRect, m_screenRect;
    int m_chosenTail = 16;
    QPoint m_tip;
    QPainterPath m_shape;
    QImage m_body;
    int m_currentTransparency = 0;

private:
    QElapsedTimer m_stopwatch;
    std::function<qint64()> m_clock;
    qint64 m_lastActivation = 0;
};

// The application's hint window (null before InstallApplicationHints).
TvlHintWindow *ApplicationHintWindow();
// Makes TvlHintWindow the hint of every widget (until RemoveApplicationHints).
void InstallApplicationHints();
void RemoveApplicationHints();
// Shows a hint for a widget at a global point; it hides when the mouse leaves zone (widget
// coordinates; the whole widget when empty), on a click or a key, or after the hide pause. An
// empty text hides the hint.
void ShowApplicationHint(QWidget *widget, QPoint globalPos, const QString &text, const QRect &zone = {});
void HideApplicationHint();

} // namespace wdorn
