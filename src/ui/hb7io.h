#pragma once
// TvlHtmlDrawer: the renderer of the program's hint markup, a small HTML-like language with its own
// style sheet (see htmlmarkup.h and htmlstyle.h). It is built on text runs and font metrics, not on
// Qt's rich-text engine, so a text gives the same lines, sizes and positions everywhere.
//
// Use (main thread only; one renderer per hint window):
//
//     TvlHtmlDrawer drawer;
//     const QSize size = drawer.Measure(text);      // lays the text out, records lines and tables
//     ...in paintEvent / on an image:
//     QPainter p(&target);
//     drawer.Draw(p, QRect(QPoint(x, y), size));     // paints the text of the last Measure
//     ...on mouse move or click:
//     const int i = drawer.LinkAt(pos);              // index into Links, or -1
//     ...from an animation timer (about every 100 ms):
//     if (drawer.AnimateStep()) update();            // an animated image strip moved a frame
//
// Measure returns the size the text needs, one pixel more in each direction; (0, 0) for an empty
// text and (1, 1) for a text that lays out to nothing (Draw then paints nothing). Measure again
// whenever the text, the device or SetMaxWidth changes: Draw reads the records of the last Measure
// by position (it never reads past them, whatever it is given). With MaxWidth 0 (the default) lines
// break only where the markup says so; otherwise words wrap at that width.
//
// Lengths in points, inches and centimetres use 96 pixels per inch on a QPainter, whatever the
// screen. Images come from HtmlResources (compiled-in resources, files below the program's folders,
// and the image registry for code that hands an image to markup by number).
#include "ui/components/vlgdidraw.h"
#include "ui/htmldevice.h"
#include "ui/htmlstyle.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QPainter;

namespace wdorn {

class HtmlResources;

// One laid-out line. After the line is finished Ascent holds the whole line height.
struct _Struct_HtmlLine {
    int Width = 0;     // content width without percentage rules
    int Ascent = 0;
    int Descent = 0;
    int Percent = 0;   // sum of the percentage widths of its horizontal rules
    int Align = 0;     // text alignment of the line's last item
    int Spaces = 0;    // justification break count
    int Justify = 0;   // 1 when the line ended because the next item did not fit
};

struct _Struct_Cell {
    int ColSpan = 0, RowSpan = 0;   // -1, -1: a slot covered by a spanning cell
    int ContentWidth = 0, ContentHeight = 0;
    int Width = 0, Height = 0;      // with padding and border
    int FixedWidth = 0;
};

struct _Struct_Table {
    std::vector<std::vector<_Struct_Cell>> Rows;
    std::vector<int> ColWidths, RowHeights, ColFixed;
};

struct _Struct_HyperLink {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Kind = 0;      // 1 href, 2 msg
    int Number = 0;    // the link's number in document order, from 0
    QString Target;
    bool contains(QPoint p) const { return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom; }
};

struct _Struct_Animation {
    int Frame = 0, FrameCount = 0, Ticks = 0, TicksPerFrame = 0;
};

// Options of one image tag.
struct _Struct_ImgOpt {
    int Index = 0, IdRes = 0, IdDll = 0, Handle = 0;
    int CellWidth = 0, CellHeight = 0;
    int Width = 100, Height = 100;
    int Speed = 0;
    quint32 Style = 0, HotStyle = 0;
    int UseMask = 0;
    int WidthPercent = 1, HeightPercent = 1;
    COLORREF MaskColor = 0xFF00FF;
    QString File, SrcDll;
};

class TvlHtmlDrawer {
public:
    static constexpr int MaxTableDepth = 32;

    TvlHtmlDrawer();
    virtual ~TvlHtmlDrawer();
    TvlHtmlDrawer(const TvlHtmlDrawer &) = delete;
    TvlHtmlDrawer &operator=(const TvlHtmlDrawer &) = delete;

    void SetMaxWidth(int width) { m_maxWidth = width; }
    int MaxWidth() const { return m_maxWidth; }

    // Measuring on a 96-dpi scratch image, and drawing on a painter.
    QSize Measure(const QString &text);
    void Draw(QPainter &painter, const QRect &rect);
    // The same passes on any device.
    QSize Measure(HtmlDevice &device, const QString &text);
    void Draw(HtmlDevice &device, const QRect &rect);

    // Moves every animated image strip on by one tick; true when a frame changed (redraw then).
    bool AnimateStep();
    // The link under a point of the last drawing: an index into Links, or -1.
    int LinkAt(QPoint point) const;
    TvlGdiDraw &GdiDraw() { return m_gdi; }

    // Image and string source; null restores the standard one. Not owned.
    void setResources(const HtmlResources *resources);
    // The preprocessed text of the last Measure (empty when it laid out to nothing).
    const QString &text() const { return m_text; }

    // Records of the last passes, for reading: lines, tables and animations of the last Measure,
    // links of the last Draw.
    std::vector<_Struct_HtmlLine> Lines;
    std::vector<_Struct_Table> Tables;
    std::vector<_Struct_HyperLink> Links;
    std::vector<_Struct_Animation> Animations;

    int TabWidth = 32;
    int ShadowBlurred = 1, ShadowOffsetX = 4, ShadowOffsetY = 4, ShadowBlurWidth = 7, ShadowBlurHeight = 7;
    int ShadowDarkness = 50;
    COLORREF ShadowColor = 0x808080;

    // Attribute readers, public for their tests.
    QPair<int, int> ParseCellAttributes(const QString &attributes, _Struct_DrawStyle &style, bool table) const;
    void ParseImageAttributes(const QString &attributes, _Struct_ImgOpt &options) const;
    quint32 imageStyleLetters(QStringView letters) const;
    // The rule table (the built-in sheet; ParseStyleSheet may replace it).
    HtmlStyleSheet &styleSheet() { return m_sheet; }

private:
    struct Area {
        int left = 0, top = 0, right = 0, bottom = 0;
        int width() const { return right - left; }
        int height() const { return bottom - top; }
        QRect rect() const { return QRect(left, top, right - left, bottom - top); }
    };

    HtmlLengthContext lengthContext() const;
    QSize layoutDocument(const QRect &rect);
    QSize layoutFlow(const QString &block, const Area &area);
    void layoutRun(QString run);
    void drawHead(QString head, int headWidth, int yRun, int available);
    void wrapRun(QString &run, int available, QString &head, int &headWidth);
    void handleTag(const QString &tagText);
    void applyEffect(int kind, const QString &name, const QString &attributes);
    void performElement(int kind, const QString &name, const QString &attributes, bool equalsAfterName);
    int elementCount(const QString &attributes, bool equalsAfterName) const;
    void tab(int count);
    void horizontalRule(const QString &attributes);
    int StartLine(int startX);
    void EndLine(int count);
    int runY(int height);
    int imageY(int height);
    void SelectFont();
    void PushStyle(const QString &name);
    bool PopStyle(const QString &name);
    void AddLink(int left, int top, int right, int bottom);

    // Images and strings.
    HtmlImageEffects imageEffects(const _Struct_ImgOpt &o) const;
    QImage loadBitmap(const _Struct_ImgOpt &o) const;
    void placeImage(const _Struct_ImgOpt &o, int w, int h, bool stripHeight, const std::function<void(int, int)> &draw);
    void bitmapTag(const QString &attributes);
    void iconTag(const QString &attributes);
    void imageStripTag(const QString &attributes);
    void stringTag(const QString &attributes);
    void tileTableBackground(const QRect &r);

    // Tables.
    QPair<int, int> MeasureGrid(const QString &table) const;
    QSize LayoutTable(const QString &table, const Area &rect);
    void LayoutRow(const QString &row, const Area &content, _Struct_Table &work, int r);
    void LayoutCell(const QString &cell, const Area &rect, _Struct_Cell &c, int maxColSpan, int maxRowSpan);

    HtmlStyleSheet m_sheet;
    TvlGdiDraw m_gdi;
    const HtmlResources *m_resources = nullptr;
    HtmlDevice *m_dc = nullptr;
    QString m_text;
    int m_maxWidth = 0;
    int Mode = 0;

    // Pass state.
    _Struct_DrawStyle Style;
    std::vector<_Struct_DrawStyle> StyleStack;
    _Struct_HtmlLine Line;
    TvlLinePen LinePen;
    TvlBorderPen BorderPen;
    HtmlFontMetrics m_tm;
    Area m_area;
    int m_tableIndex = -1;
    int m_tableDepth = 0;
    int m_lineIndex = 0;
    int m_linkCounter = -1;
    int m_animationIndex = -1;
    int m_x = 0, m_y = 0, m_lineStartX = 0;
    int m_blockWidth = 0;
    int m_remainWidth = 0, m_remainSpaces = 0;
};

} // namespace wdorn
