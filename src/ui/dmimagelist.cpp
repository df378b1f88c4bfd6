/*
 * Draws the shared pictures in code and keeps them in three lists addressed by number. All of them
 * are painted when the module object is constructed; later lookups only return stored pixmaps. The
 * kind and index of a picture decide both its colour and its sign, so the same number gives the
 * same picture on each run. One module instance sits behind a guarded pointer, is created on
 * demand by dmImageList(), and can be created again after it has been destroyed.
 */
#include "ui/dmimagelist.h"

#include "app/traceinfo.h"
#include "app/vlappbase.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace wdorn {

namespace {

// The values also enter the hue formula in drawImage(), so renumbering a kind recolours its list.
enum Kind { ToolBar32 = 0, State16 = 1, Menu16 = 2 };
enum Glyph { GlyphPlain, GlyphQuery, GlyphChart, GlyphList, GlyphPanel, GlyphClose, GlyphPhone,
             GlyphCheck, GlyphCross, GlyphBox, GlyphGear, GlyphUser, GlyphDisk, GlyphHelp };

// A number without an entry gets the plain circle, or the cross among the state images. Any kind
// other than the first two uses the last table.
Glyph glyphFor(int kind, int index)
{
    if (kind == ToolBar32) {
        switch (index) {
        case 0: return GlyphQuery;
        case 1: return GlyphChart;
        case 2: return GlyphList;
        case 8: return GlyphPanel;
        case 9: return GlyphClose;
        default: return GlyphPlain;
        }
    }
    if (kind == State16) {
        switch (index) {
        case 0: return GlyphBox;
        case 1: return GlyphCheck;
        default: return GlyphCross;
        }
    }
    switch (index) {
    case 0: return GlyphPhone;
    case 1: return GlyphQuery;
    case 2: case 16: return GlyphChart;
    case 5: return GlyphList;
    case 6: return GlyphClose;
    case 11: case 98: return GlyphHelp;
    case 12: case 13: return GlyphUser;
    case 17: case 18: case 86: case 102: case 103: return GlyphDisk;
    case 10: case 27: case 30: return GlyphGear;
    case 19: case 46: case 47: case 48: case 49: return GlyphPanel;
    default: return GlyphPlain;
    }
}

QPixmap drawImage(QSize size, int kind, int index)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal w = size.width();
    const qreal h = size.height();
    // Signs are laid out on a 16 x 16 grid and scaled by width: u is 1 for a 16 px picture and 2
    // for a 32 px one. Both axes use it, so the signs suit square sizes.
    const qreal u = w / 16.0;  // one unit of the 16-pixel grid
    // Index 8 of the tool bar list gives 8 * 47 = 376, hue 16. As 47 and 360 share no factor, hues
    // within a list repeat only after 360 pictures.
    const QColor base = QColor::fromHsv((index * 47 + kind * 91) % 360, 150, 185);
    const Glyph g = glyphFor(kind, index);
    if (kind == State16) {
        p.setPen(QPen(QColor(64, 64, 64), 1));
        p.setBrush(Qt::white);
        // Plain pixels, not grid units; the half-pixel offset centres the 1 px pen on whole pixels
        // so the box edges stay sharp.
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
    } else {
        QPainterPath body;
        body.addRoundedRect(QRectF(0.5 * u, 0.5 * u, w - u, h - u), 3 * u, 3 * u);
        p.fillPath(body, base);
        p.setPen(QPen(base.darker(150), qMax<qreal>(1.0, u * 0.75)));
        p.drawPath(body);
    }
    // The sign's stroke is 1.6 px at size 16 and 3.2 px at size 32; the 1.5 minimum takes effect
    // only below 15 px.
    QPen fg(kind == State16 ? QColor(0, 96, 0) : QColor(Qt::white), qMax<qreal>(1.5, 1.6 * u),
            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(fg);
    p.setBrush(Qt::NoBrush);
    switch (g) {
    case GlyphQuery:
        p.drawEllipse(QRectF(3.5 * u, 3.5 * u, 6 * u, 6 * u));
        p.drawLine(QPointF(8.5 * u, 8.5 * u), QPointF(12.5 * u, 12.5 * u));
        break;
    case GlyphChart:
        p.drawLine(QPointF(4 * u, 12 * u), QPointF(4 * u, 8 * u));
        p.drawLine(QPointF(8 * u, 12 * u), QPointF(8 * u, 4 * u));
        p.drawLine(QPointF(12 * u, 12 * u), QPointF(12 * u, 6 * u));
        break;
    case GlyphList:
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(4 * u, (4 + 2.7 * i) * u), QPointF(12 * u, (4 + 2.7 * i) * u));
        break;
    case GlyphPanel:
        p.drawRect(QRectF(3.5 * u, 3.5 * u, 3.5 * u, 3.5 * u));
        p.drawRect(QRectF(9 * u, 3.5 * u, 3.5 * u, 3.5 * u));
        p.drawRect(QRectF(3.5 * u, 9 * u, 3.5 * u, 3.5 * u));
        p.drawRect(QRectF(9 * u, 9 * u, 3.5 * u, 3.5 * u));
        break;
    case GlyphClose:
    case GlyphCross:
        p.drawLine(QPointF(4.5 * u, 4.5 * u), QPointF(11.5 * u, 11.5 * u));
        p.drawLine(QPointF(11.5 * u, 4.5 * u), QPointF(4.5 * u, 11.5 * u));
        break;
    case GlyphPhone: {
        QPainterPath handset;
        handset.moveTo(4 * u, 6 * u);
        handset.quadTo(8 * u, 2.5 * u, 12 * u, 6 * u);
        p.drawPath(handset);
        p.drawRect(QRectF(5 * u, 8 * u, 6 * u, 4.5 * u));
        break;
    }
    case GlyphCheck:
        p.drawLine(QPointF(4.5 * u, 8 * u), QPointF(7 * u, 11 * u));
        p.drawLine(QPointF(7 * u, 11 * u), QPointF(11.5 * u, 5 * u));
        break;
    case GlyphBox:
        // The square drawn above is already the whole picture.
        break;
    case GlyphGear:
        p.drawEllipse(QRectF(5 * u, 5 * u, 6 * u, 6 * u));
        for (int i = 0; i < 4; ++i) {
            const qreal c = 8 * u;
            const QPointF d = (i % 2 == 0) ? QPointF(0, 4.5 * u) : QPointF(4.5 * u, 0);
            // Four teeth around the centre, in the order below, right, above, left. Each runs from
            // 4.5 units inward to 3.375; the thick round-capped pen closes the gap to the circle
            // of radius 3.
            p.drawLine(QPointF(c, c) + d * (i < 2 ? 1 : -1), QPointF(c, c) + d * (i < 2 ? 0.75 : -0.75));
        }
        break;
    case GlyphUser:
        p.drawEllipse(QRectF(6 * u, 3.5 * u, 4 * u, 4 * u));
        // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse.
        p.drawArc(QRectF(4 * u, 8.5 * u, 8 * u, 7 * u), 0, 180 * 16);
        break;
    case GlyphDisk:
        p.drawRect(QRectF(4 * u, 4 * u, 8 * u, 8 * u));
        p.drawLine(QPointF(6 * u, 4 * u), QPointF(6 * u, 7 * u));
        p.drawLine(QPointF(6 * u, 7 * u), QPointF(10 * u, 7 * u));
        break;
    case GlyphHelp:
        // Starts at the bottom and turns 270 degrees counter-clockwise, ending at the left; the
        // open lower left makes the hook of a question mark.
        p.drawArc(QRectF(5 * u, 3.5 * u, 6 * u, 5 * u), -90 * 16, 270 * 16);
        p.drawLine(QPointF(8 * u, 8.5 * u), QPointF(8 * u, 10 * u));
        p.drawPoint(QPointF(8 * u, 12.5 * u));
        break;
    case GlyphPlain:
        p.drawEllipse(QRectF(6 * u, 6 * u, 4 * u, 4 * u));
        break;
    }
    return pm;
}

// Becomes null by itself when the module is deleted, whether by DestroyImageListModule() or by the
// application object that owns it.
QPointer<TdmImageList> g_module;

} // namespace

ImageList::ImageList(QSize size, int count, int kind) : m_size(size)
{
    m_pixmaps.reserve(count);
    // Appending in order makes the list position equal to the picture number.
    for (int i = 0; i < count; ++i)
        m_pixmaps.append(drawImage(size, kind, i));
}

QPixmap ImageList::pixmap(int index) const
{
    return index >= 0 && index < m_pixmaps.size() ? m_pixmaps.at(index) : QPixmap();
}

QIcon ImageList::icon(int index) const
{
    const QPixmap pm = pixmap(index);
    return pm.isNull() ? QIcon() : QIcon(pm);
}

// The counts must cover the numbers in glyphFor(): the highest menu entry there is 103, within
// 108. Construction paints all 26 + 3 + 108 = 137 pictures.
TdmImageList::TdmImageList(QObject *owner)
    : QObject(owner)
    , m_toolBar32(QSize(32, 32), 26, ToolBar32)
    , m_state16(QSize(16, 16), 3, State16)
    , m_menu16(QSize(16, 16), 108, Menu16)
{
    setObjectName(QStringLiteral("dmImageList"));
}

TdmImageList::~TdmImageList() = default;

TdmImageList &dmImageList()
{
    CreateImageListModule();
    return *g_module;
}

void CreateImageListModule()
{
    if (g_module)
        return;
    // Pixmaps need a running GUI application, so the first call must come after the application
    // object exists.
    g_module = new TdmImageList(QCoreApplication::instance());
    CreateDataModuleTraceInfo(g_module);
}

void DestroyImageListModule()
{
    // Deleting a null pointer does nothing, so a repeated call is allowed.
    delete g_module.data();
}

QString GetAppProductTitle()
{
    return vlApp ? vlApp->GetTitle() : QString();
}

} // namespace wdorn
