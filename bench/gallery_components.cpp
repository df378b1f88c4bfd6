// Gallery of the drawing library and the own controls: draws every background type, line style,
// border, effect and control into one PNG for a person to look at.
// Usage: bench_gallery_components [output.png]   (default: gallery_components.png)
#include "ui/components/gradientpanel.h"
#include "ui/components/vlbutton.h"
#include "ui/components/vlcheckbox.h"
#include "ui/components/vldatetimepicker.h"
#include "ui/components/vllistview.h"
#include "ui/components/vlpanel.h"
#include "ui/components/vlgdidraw.h"
#include "ui/components/vlgroupbox.h"
#include "ui/components/vlspeedbutton.h"
#include "ui/components/vltitletoolbar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

using namespace wdorn;

namespace {

// Paints one 1000 x 1180 sheet from top to bottom, then times two drawing routines on images of
// their own. The sections share one QPainter and one TvlGdiDraw; a section sets y, draws its title
// bar and places its samples at offsets from y. Controls are configured, sized and grabbed into
// pixmaps that are painted onto the sheet. The text helpers leave their pen and font on the shared
// painter, so later drawing has to set what it needs. The sheet is saved only after its painter
// has ended.
QFont labelFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    return f;
}

// Changes the pen and font of the painter it is given and doesn't restore them, so a caller that
// wants another font must set it after the last caption.
void caption(QPainter &p, int x, int y, const QString &text)
{
    p.setPen(Qt::black);
    p.setFont(labelFont());
    p.drawText(QRect(x, y, 150, 14), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QImage sampleIcon()
{
    // A 32 x 32 picture with a transparent corner, a red disc and a soft (partly transparent) rim.
    QImage img(32, 32, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the area outside the disc has to be cleared to
    // transparent first.
    img.fill(Qt::transparent);
    QPainter p(&img);
    // With antialiasing off and only opaque colours, a pixel here ends up either fully opaque or
    // fully transparent.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(QColor(200, 30, 30));
    p.setPen(QPen(QColor(20, 20, 160), 3));
    p.drawEllipse(3, 3, 25, 25);
    p.fillRect(12, 12, 8, 8, QColor(250, 220, 40));
    return img;
}

QImage sampleBitmap()
{
    // Magenta (RGB 255, 0, 255) is the transparent colour.
    QImage img(32, 32, QImage::Format_RGB32);
    // RGB32 carries no alpha, so the 4-pixel margin that keeps this colour is the part the effects
    // section masks out by passing RGB(255, 0, 255).
    img.fill(qRgb(255, 0, 255));
    QPainter p(&img);
    p.fillRect(4, 4, 24, 24, QColor(30, 120, 200));
    p.fillRect(10, 10, 12, 12, QColor(240, 240, 80));
    p.setPen(QColor(0, 0, 0));
    // A 1-pixel outline of width 23 starting at 4 covers pixels 4 to 27, which is exactly the edge
    // of the 24-pixel square filled above.
    p.drawRect(4, 4, 23, 23);
    return img;
}

// Leaves a bold font and a white pen on the painter; caption() replaces both, but direct drawing
// after a title must set its own.
void drawSection(QPainter &p, int y, const QString &title)
{
    p.fillRect(QRect(0, y, 1000, 18), QColor(60, 60, 90));
    QFont f = labelFont();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(6, y, 900, 18), Qt::AlignVCenter, title);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application object is built, so the controls don't depend on the desktop's
    // default style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    // A substitution applies only when the named family isn't installed, so the sheet can look
    // different on a machine that has these fonts.
    QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery_components.png");

    QImage sheet(1000, 1180, QImage::Format_RGB32);
    sheet.fill(qRgb(236, 236, 236));
    QPainter p(&sheet);
    TvlGdiDraw d;
    QElapsedTimer timer;
    // Runs until the end of section 5 and so includes creating and grabbing the controls there.
    timer.start();

    // 1. The sixteen background types (hint-window colours), noise 5, tint 5.
    drawSection(p, 0, QStringLiteral("FillBackground types 0-15 (colours 0xFFFFFF / 0xFFF7F0 / 0xD0C0C0, noise 5, tint 5) and teal/cream/navy"));
    // Indexed by the type number passed to FillBackground, so the order must follow the type
    // codes.
    static const char *names[] = {"solid", "hgradient", "vgradient", "hcgradient", "vcgradient",
                                  "3hgradient", "3vgradient", "noise", "diagshade", "hshade",
                                  "vshade", "hbump", "vbump", "softbump", "hardbump", "metal"};
    // Eight samples to a row: type 10 falls in column 2 of the second row, at x = 8 + 2 * 122 =
    // 252 and y = 24 + 86 = 110.
    for (int t = 0; t < 16; ++t) {
        const int x = 8 + (t % 8) * 122, y = 24 + (t / 8) * 86;
        caption(p, x, y, QStringLiteral("%1 %2").arg(t).arg(QLatin1String(names[t])));
        // Two swatches per type, pale colours on the left and strong ones on the right. Each is 56
        // wide with a gap of 2, so the pair ends at x + 114, 8 pixels before the next cell.
        d.FillBackground(p, quint32(t), QRect(x, y + 14, 56, 64), 0xFFFFFF, 0xFFF7F0, 0xD0C0C0, 5, 5);
        d.FillBackground(p, quint32(t), QRect(x + 58, y + 14, 56, 64), clTeal, clCream, clNavy, 20, 0);
    }

    // 2. Band gradient against the smooth gradient fill.
    int y = 200;
    drawSection(p, y, QStringLiteral("DrawBandGradient (64 bands) vs GradientFillRect; widths 200 / 32 / 10"));
    d.DrawBandGradient(p, QRect(8, y + 24, 200, 24), 0, 0x808000, true);
    d.GradientFillRect(p, QRect(8, y + 52, 200, 24), clBlack, clTeal, 0);
    // The mask keeps the low 24 bits of the constant as they are, while the call two lines down
    // resolves the same constant with ColorToRGB, so the two can start from different colours.
    d.DrawBandGradient(p, QRect(220, y + 24, 32, 52), clHotLight & 0xFFFFFF, 0xFFFFFF, true);
    // At 10 pixels wide there is far less than one pixel for each of the 64 bands, which shows how
    // the bands merge in a narrow rectangle.
    d.DrawBandGradient(p, QRect(260, y + 24, 10, 52), 0, 0xFFFFFF, true);
    d.DrawBandGradient(p, QRect(280, y + 24, 60, 52), ColorToRGB(clHotLight), ColorToRGB(clInactiveCaption), false);
    d.GradientFillRect(p, QRect(350, y + 24, 60, 52), clBackground, clTeal, 1);

    // 3. Line styles and borders.
    static const char *styles[] = {"0 none", "1 solid", "2 dash", "3 dot", "4 dash-dot", "5 dash-dot-dot", "6 double", "9 other"};
    // Runs parallel to the captions above. The last entry jumps from 6 to 9 to show a style number
    // outside the run of 0 to 6.
    const int lineStyles[] = {0, 1, 2, 3, 4, 5, 6, 9};
    for (int i = 0; i < 8; ++i) {
        const int lx = 430 + (i % 4) * 140, ly = y + 24 + (i / 4) * 28;
        caption(p, lx, ly, QLatin1String(styles[i]));
        TvlLinePen pen;
        pen.Style = lineStyles[i];
        pen.Color = RGB(0, 0, 160);
        // The caption box is 14 high, so the line lies 3 pixels below it.
        QPoint a(lx, ly + 17), b(lx + 120, ly + 17);
        d.DrawLine(p, a, b, pen);
    }
    y = 290;
    drawSection(p, y, QStringLiteral("DrawBorder: solid, two colours, no top side, double w1/w2, dash w1, solid w3; TileBitmap; embossed text"));
    {
        TvlBorderPen bp;
        int bx = 8;
        // Draws a 60-pixel box and moves bx on by 74. bx is captured by reference, so the tiles
        // and the embossed text after the boxes continue from where the last one ended.
        auto border = [&](const TvlBorderPen &pen) {
            d.DrawBorder(p, QRect(bx, y + 26, 60, 44), pen);
            bx += 74;
        };
        border(bp);
        bp.TopLeftColor = 0xFFFFFF;
        bp.BottomRightColor = 0x808080;
        border(bp);
        // The pen carries over from sample to sample; the reset() after this box keeps the missing
        // top side and the red out of the double-line samples.
        bp.DrawTop = 0;
        bp.TopLeftColor = bp.BottomRightColor = RGB(200, 0, 0);
        border(bp);
        bp.reset();
        bp.Style = vlLineDouble;
        border(bp);
        // Only the width changes, so this box keeps the double style of the one before it.
        bp.Width = 2;
        border(bp);
        bp.reset();
        bp.Style = vlLineDash;
        bp.TopLeftColor = bp.BottomRightColor = RGB(0, 120, 0);
        border(bp);
        bp.reset();
        bp.Width = 3;
        bp.TopLeftColor = RGB(0, 0, 200);
        border(bp);
        const QImage tile = sampleBitmap();
        // Covering 75 x 50 with 32-pixel tiles takes 3 columns and 2 rows, with the last of each
        // only partly inside. The returned number is printed below the area.
        const int n = d.TileBitmap(p, bx, y + 24, 75, 50, tile, 0, 0, 32, 32);
        caption(p, bx, y + 74, QStringLiteral("%1 tiles").arg(n));
        bx += 90;
        QFont f(QStringLiteral("WenQuanYi Micro Hei"));
        f.setPixelSize(16);
        p.setFont(f);
        d.DrawEmbossedText(p, QRect(bx, y + 24, 150, 24), QStringLiteral("启用 Enabled"), clNavy, Qt::AlignLeft | Qt::AlignVCenter, true);
        // Set again so that the second text doesn't depend on the font the first call leaves on
        // the painter.
        p.setFont(f);
        d.DrawEmbossedText(p, QRect(bx, y + 50, 150, 24), QStringLiteral("禁用 Disabled"), clNavy, Qt::AlignLeft | Qt::AlignVCenter, false);
    }

    // 4. Effects.
    y = 390;
    drawSection(p, y, QStringLiteral("Effects on a masked bitmap and an alpha icon: none, grey, darken, lighten, fill, invert, shadow, blurred shadow, 50% blend, cells"));
    {
        const QImage bmp = sampleBitmap();
        const QImage icon = sampleIcon();
        struct Fx { quint32 flags; const char *name; };
        // The loop below runs to a fixed 9, so adding or removing an entry means changing that
        // bound too.
        const Fx fx[] = {{0, "none"}, {efGrey, "grey"}, {efDarken, "darken"}, {efLighten, "lighten"},
                         {efFill, "fill"}, {efInvert, "invert"}, {efShadow, "shadow"},
                         {efBlurShadow, "blur 5"}, {efGrey | efBlurShadow, "grey+blur"}};
        for (int i = 0; i < 9; ++i) {
            const int ex = 8 + i * 80;
            caption(p, ex, y + 22, QLatin1String(fx[i].name));
            p.fillRect(QRect(ex, y + 38, 72, 100), QColor(255, 255, 240));
            // True when either shadow bit is set, so the combined grey and blur entry also gets
            // its offset.
            const bool off = fx[i].flags & (efShadow | efBlurShadow);
            // The bitmap is masked by colour because it has no alpha; the icon in the next call
            // gets no mask colour, as its alpha channel marks what is transparent.
            d.DrawBitmapWithEffects(p, ex + 6, y + 42, 40, 40, bmp, true, RGB(255, 0, 255), fx[i].flags, off, 5, 5, 5, 5, RGB(0, 0, 128));
            d.DrawIconWithEffects(p, ex + 6, y + 92, 32, 32, icon, fx[i].flags, off, 4, 4, 5, 5, RGB(0, 128, 0));
        }
        // Starts at x = 728, just after the nine 80-pixel effect columns.
        const int bx = 8 + 9 * 80;
        caption(p, bx, y + 22, QStringLiteral("blend 50% / cells"));
        p.fillRect(QRect(bx, y + 38, 120, 100), QColor(255, 255, 240));
        QImage stripe(60, 30, QImage::Format_RGB32);
        stripe.fill(qRgb(200, 0, 0));
        d.AlphaBlendRect(p, bx + 4, y + 42, 60, 30, stripe, 0, 0, 50);
        QImage strip(64, 16, QImage::Format_RGB32);
        for (int c = 0; c < 4; ++c) {
            // Created anew for each cell, so one painter on the strip has ended before the next
            // begins; an image can have only one active painter.
            QPainter sp(&strip);
            sp.fillRect(c * 16, 0, 16, 16, QColor::fromHsv(c * 80, 200, 220));
            sp.setPen(Qt::black);
            sp.drawText(QRect(c * 16, 0, 16, 16), Qt::AlignCenter, QString::number(c));
        }
        // Five draws from a strip of four cells: index 4 would begin at x = 64, the strip's width,
        // so the last position shows what an index without a picture does.
        for (int c = 0; c < 5; ++c)
            d.DrawImageCell(p, bx + 4 + c * 22, y + 100, 16, 16, strip, c, 16, 16, false, 0, 0, false, 0, 0, 0, 0, 0);
    }

    // 5. Controls, grabbed offscreen.
    y = 550;
    drawSection(p, y, QStringLiteral("Controls: title tool bar, gradient panels, speed buttons, group boxes, date-time pickers"));
    {
        QPixmap icon = QPixmap::fromImage(sampleIcon().scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        TVlTitleToolBar bar;
        bar.addAction(QIcon(icon), QStringLiteral("软件提供商"));
        bar.addAction(QStringLiteral("软件信息"));
        bar.setFontColor(clWhite);
        // The three bars follow one order: actions and colours, then Init(), then the size and the
        // grab.
        bar.Init();
        bar.resize(420, 28);
        p.drawPixmap(8, y + 24, bar.grab());
        TVlTitleToolBar bar2;
        bar2.addAction(QIcon(icon), QStringLiteral("分机列表 (vertical)"));
        bar2.setVlGradientDirection(vlGradientVer);
        bar2.setVlGradientStartColor(clNavy);
        bar2.setVlGradientEndColor(clSkyBlue);
        bar2.setFontColor(clWhite);
        bar2.Init();
        bar2.resize(260, 28);
        p.drawPixmap(440, y + 24, bar2.grab());
        TVlTitleToolBar bar3;
        bar3.addAction(QStringLiteral("无渐变 (solid)"));
        bar3.setVlGradientColor(false);
        bar3.Init();
        bar3.resize(260, 28);
        p.drawPixmap(710, y + 24, bar3.grab());

        TGradientPanel title;
        title.setParentBackground(false);
        title.setVlGradientStartColor(clHotLight);
        title.setVlGradientEndColor(clInactiveCaption);
        title.setCaption(QStringLiteral("消息提示窗口"));
        title.setFontColor(clWhite);
        title.setAlignment(taLeftJustify);
        title.resize(300, 24);
        p.drawPixmap(8, y + 60, title.grab());
        TGradientPanel picker;
        picker.setParentBackground(false);
        picker.setVlGradientStartColor(clTeal);
        picker.setVlGradientEndColor(clSkyBlue);
        picker.resize(200, 24);
        p.drawPixmap(318, y + 60, picker.grab());
        TGradientPanel editor;
        editor.setParentBackground(false);
        editor.setVlGradientStartColor(clBackground);
        editor.setVlGradientEndColor(clTeal);
        editor.setBevelInner(bvLowered);
        editor.setBorderWidth(2);
        editor.setCaption(QStringLiteral("话单字段选项(根据收到的数据判断)"));
        editor.setFontColor(clWhite);
        editor.resize(300, 28);
        // Placed 2 pixels higher than its neighbours because it is 28 high instead of 24, which
        // puts its middle on the same line.
        p.drawPixmap(528, y + 58, editor.grab());
        TGradientPanel tiled;
        tiled.resize(140, 40);
        tiled.UserOpt()->setBackgroundPicture(sampleBitmap());
        tiled.setCaption(QStringLiteral("picture"));
        p.drawPixmap(838, y + 54, tiled.grab());

        int bx = 8;
        // Sizes and grabs one button, then advances bx by its width plus 10. Empty text selects
        // the small 17 x 17 form, so the icon button takes 27 pixels of the row and a text button
        // 100.
        auto button = [&](TVlSpeedButton &b, const QString &text, bool hover) {
            b.setText(text);
            b.resize(text.isEmpty() ? 17 : 90, text.isEmpty() ? 17 : 26);
            if (hover) {
                // No mouse moves over a button that isn't on screen, so the hover state comes from
                // a made-up enter event. sendEvent delivers it before returning, and the grab that
                // follows can show its effect.
                QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
                QApplication::sendEvent(&b, &e);
            }
            p.drawPixmap(bx, y + 104, b.grab());
            bx += b.width() + 10;
        };
        TVlSpeedButton b1, b2, b3, b4, b5, b6;
        button(b1, QStringLiteral("确定"), false);
        button(b2, QStringLiteral("确定 hover"), true);
        b3.setFlat(true);
        button(b3, QStringLiteral("flat"), false);
        b4.setFlat(true);
        button(b4, QStringLiteral("flat hover"), true);
        b5.setVlGradientColor(false);
        button(b5, QStringLiteral("取消 (no grad)"), false);
        b6.setFlat(true);
        b6.setIcon(QIcon(icon));
        b6.setToolButtonStyle(Qt::ToolButtonIconOnly);
        button(b6, QString(), false);
        TVlSpeedButton b7;
        b7.setVlGradientDirection(vlGradientVer);
        b7.setVlGradientStartColor(clSkyBlue);
        b7.setVlGradientEndColor(clNavy);
        button(b7, QStringLiteral("vertical"), false);

        // Parent of the boxes and pickers below: it deletes them when it goes out of scope, and a
        // single grab of it draws them all.
        QWidget boxes;
        boxes.setAutoFillBackground(true);
        boxes.resize(980, 130);
        auto *g1 = new TvlGroupBox(QStringLiteral("串口设置"), &boxes);
        g1->setGeometry(0, 0, 230, 120);
        auto *l1 = new QVBoxLayout(g1);
        l1->addWidget(new QLabel(QStringLiteral("Ctl3D (etched)")));
        auto *g2 = new TvlGroupBox(QStringLiteral("TCP 服务器"), &boxes);
        g2->setCtl3D(false);
        g2->setGeometry(240, 0, 230, 120);
        (new QVBoxLayout(g2))->addWidget(new QLabel(QStringLiteral("Ctl3D off")));
        auto *g3 = new TvlGroupBox(QString(), &boxes);
        g3->setGeometry(480, 0, 150, 120);
        auto *g4 = new TvlGroupBox(QStringLiteral("禁用"), &boxes);
        g4->setEnabled(false);
        g4->setParentBackground(false);
        g4->setColor(clCream);
        g4->setGeometry(640, 0, 150, 120);
        auto *pick = new TvlDateTimePicker(&boxes);
        pick->setKind(dtkTime);
        pick->SetDateTime(VlDateTime::fromDateTime(QDate(2026, 12, 14), QTime(8, 30, 15)));
        pick->setGeometry(800, 10, 120, 26);
        auto *pick2 = new TvlDateTimePicker(&boxes);
        pick2->SetDateTime(VlDateTime::fromDateTime(QDate(2026, 12, 14), QTime(0, 0)));
        pick2->setGeometry(800, 46, 160, 26);
        auto *pick3 = new TvlDateTimePicker(&boxes);
        pick3->setKind(dtkTime);
        pick3->setDateMode(dmUpDown);
        // A default-constructed value, to show the picker when no particular date or time was
        // given.
        pick3->SetDateTime(VlDateTime());
        pick3->setGeometry(800, 82, 120, 26);
        p.drawPixmap(8, y + 150, boxes.grab());
    }
    // Taken here, so the drawing time printed at the end leaves out sections 6 and 7.
    const qint64 ms = timer.elapsed();

    // 6. Timing of the texture builder (for the record).
    y = 850;
    drawSection(p, y, QStringLiteral("Hint-window body: softbump 300 x 120 (noise 5, tint 5)"));
    d.FillBackground(p, vlBkSoftBump, QRect(8, y + 24, 300, 120), 0xFFFFFF, 0xFFF7F0, 0xD0C0C0, 5, 5);
    d.FillBackground(p, vlBkMetal, QRect(320, y + 24, 300, 120), 0xE0E0E0, 0xA0A0A0, 0x606060, 10, 0);
    d.FillBackground(p, vlBkHardBump, QRect(632, y + 24, 300, 120), clSkyBlue, 0xFFFFFF, clNavy, 8, 0);

    // 7. The other controls: panel, rounded buttons, check boxes, list view with header marks.
    y = 1000;
    drawSection(p, y, QStringLiteral("Controls: panel (money green), rounded buttons, check boxes (red caption, disabled silver), list view"));
    {
        QWidget host;
        host.resize(980, 150);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, QColor(230, 236, 246));
        host.setPalette(pal);
        // Needed for the window colour set above to be painted behind the controls.
        host.setAutoFillBackground(true);
        auto *panel = new TvlPanel(&host);
        panel->setGeometry(8, 8, 150, 60);
        panel->setColor(clMoneyGreen);
        auto *b1 = new TvlButton(QStringLiteral("确定"), &host);
        b1->setGeometry(170, 8, 80, 26);
        auto *b2 = new TvlButton(QStringLiteral("取消"), &host);
        b2->setGeometry(170, 42, 80, 26);
        b2->setEnabled(false);
        auto *c1 = new TvlCheckBox(QStringLiteral("启用自动备份"), &host);
        c1->setGeometry(264, 8, 150, 20);
        c1->setChecked(true);
        c1->setFontColor(clRed);
        auto *c2 = new TvlCheckBox(QStringLiteral("禁用的选项"), &host);
        c2->setGeometry(264, 30, 150, 20);
        c2->setEnabled(false);
        auto *c3 = new TvlCheckBox(QStringLiteral("较长的说明文字会在这里自动换行显示"), &host);
        c3->setGeometry(264, 52, 150, 40);
        // The caption is too long for one line of 150 pixels, so the box is given a height of 40
        // and wraps.
        c3->setWordWrap(true);
        auto *list = new TvlListView(&host);
        list->setGeometry(430, 8, 540, 130);
        list->setHeaderLabels({QStringLiteral("分机"), QStringLiteral("时间"), QStringLiteral("金额")});
        list->headerItem()->setTextAlignment(2, Qt::AlignRight);
        for (int c = 0; c < 3; ++c)
            list->header()->resizeSection(c, 150);
        QPixmap mark(12, 12);
        mark.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixmap is copied into an icon.
            QPainter mp(&mark);
            mp.setBrush(QColor(30, 120, 200));
            mp.setPen(Qt::NoPen);
            mp.drawEllipse(1, 1, 10, 10);
        }
        // A list of one picture, so columns 0 and 2 both refer to index 0, while column 1 gets a
        // sort mark.
        list->SetHeaderImages({QIcon(mark)});
        list->SetColumnImageIdx(0, 0);
        list->SetColumnSortMark(1, vlsmUp);
        list->SetColumnImageIdx(2, 0);
        // Passing the list as parent adds the item and hands over ownership. The last row, i = 3,
        // reads 804, 09:03:00 and 10.20.
        for (int i = 0; i < 4; ++i)
            new QTreeWidgetItem(list, {QStringLiteral("80%1").arg(i + 1), QStringLiteral("09:0%1:00").arg(i),
                                       QStringLiteral("%1.20").arg(i * 3 + 1)});
        // Showing the host polishes the controls and delivers their pending resize events before
        // the grab.
        host.show();
        p.drawPixmap(8, y + 24, host.grab());
    }
    // The painter would otherwise stay active on the sheet until main returns, beyond the save
    // below.
    p.end();

    QElapsedTimer t2;
    t2.start();
    QImage scratch(400, 300, QImage::Format_RGB32);
    {
        QPainter sp(&scratch);
        for (int i = 0; i < 100; ++i)
            d.FillBackground(sp, vlBkSoftBump, QRect(0, 0, 400, 300), 0xFFFFFF, 0xFFF7F0, 0xD0C0C0, 5, 5);
    }
    // Nanoseconds over 100 fills, then to milliseconds: 250,000,000 ns in total gives 2.5 ms per
    // fill. Creating the scratch image falls inside the measured time.
    const double perTexture = double(t2.nsecsElapsed()) / 100.0 / 1e6;
    QElapsedTimer t3;
    t3.start();
    QImage mask(400, 300, QImage::Format_RGB32);
    mask.fill(Qt::white);
    // The same mask goes into all 20 passes without being refilled; creating it and filling it
    // white count towards the time.
    for (int i = 0; i < 20; ++i)
        TvlGdiDraw::BlurMask(400, 300, mask, 15, 15);
    const double perBlur = double(t3.nsecsElapsed()) / 20.0 / 1e6;

    // QImage picks the format from the file name's extension, so an unknown extension fails just
    // as an unwritable path does. The program then exits with 1 and prints no timings.
    if (!sheet.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("wrote %s (gallery drawn in %lld ms)\n", qPrintable(out), ms);
    std::printf("softbump texture 400x300: %.2f ms per fill\n", perTexture);
    std::printf("box blur 400x300, 15x15: %.2f ms per mask\n", perBlur);
    return 0;
}
