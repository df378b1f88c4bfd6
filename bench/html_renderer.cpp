// Hint markup renderer: times measuring and drawing typical hint texts, and draws a gallery of them
// into a PNG for a person to look at.
// Usage: bench_html_renderer [gallery.png]   (default: hint_renderer.png)
#include "ui/hb7io.h"
#include "ui/htmlresources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <cstdio>

using namespace wdorn;

namespace {

QImage sampleIcon()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the background must be cleared before painting.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(30, 110, 200));
    p.setPen(QPen(QColor(10, 40, 90), 2));
    p.drawEllipse(2, 2, 27, 27);
    p.setPen(QPen(Qt::white, 4));
    p.drawLine(16, 13, 16, 24);
    p.drawPoint(16, 8);
    return img;
}

// The title serves both as the row label of the timing table and as the caption in the gallery.
struct Sample {
    const char *title;
    QString text;
};

// Returns the mean time of one call in microseconds. The loop overhead is included, and rounds
// must be above zero because it is the divisor.
double microseconds(const std::function<void()> &work, int rounds)
{
    work();   // warm the font cache
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        work();
    return double(t.nsecsElapsed()) / 1000.0 / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application object exists, so that the style does not depend on the desktop
    // the bench runs on.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("hint_renderer.png");

    // The image has to be registered first, because the icon sample below embeds the returned
    // handle in its markup as hexadecimal: handle 26 would become 0x1a.
    const int icon = HtmlImageRegistry::add(sampleIcon());
    const QList<Sample> samples{
        {"Status bar: operator panel",
         QStringLiteral("<center><h4>当前操作员</h4></center><br><hr color=red><br>双击该状态区可以“更换操作员”")},
        {"Status bar: account set",
         QStringLiteral("<center><h4>帐套信息</h4><br><hr color=red></center><br>帐套名称：<a>默认帐套</a><br><br>"
                        "帐套说明：<a>本地 SQLite 数据库</a><br><center><hr color=red></center>")},
        {"Timed hint with an icon",
         QStringLiteral("<table><tr><td><icon handle=0x%1></td><td>计费数据更新完毕.</td></tr></table>")
             .arg(icon, 0, 16)},
        {"Styles, entities and a link",
         QStringLiteral("<b>bold</b> <i>italic</i> <u>under</u> <s>strike</s> <font style=o>over</font> "
                        "<code>code</code> <sup>sup</sup><sub>sub</sub><br>&copy; &reg; &trade; &euro; &lt;tag&gt; "
                        "<a href=help>a link</a> <font bkgnd=yellow color=navy>marked</font>")},
        {"Table with borders, spans and fills",
         QStringLiteral("<table border=1 cellpadding=3 bgcolor=#e0f0ff bgeffect=vgradient bgendcolor=white>"
                        "<tr><td colspan=2 bgcolor=navy><font color=white>分机话费</font></td></tr>"
                        "<tr><td align=left>8001</td><td align=right>12.50</td></tr>"
                        "<tr><td align=left>8002</td><td align=right bgcolor=#ffe0e0>3.20</td></tr></table>")},
        {"Headings, rule and tabs",
         QStringLiteral("<h2>Heading 2</h2><br><h5>Heading 5</h5><br><hr width=80% size=2 color=teal><br>"
                        "a<t>tab<t>stops<br><right>right aligned</right>")},
    };

    // Timing.
    TvlHtmlDrawer drawer;
    // One image is reused for all draws. Whatever reaches beyond 400 by 200 pixels is clipped by
    // the painter.
    QImage target(400, 200, QImage::Format_ARGB32_Premultiplied);
    std::printf("%-40s %12s %12s\n", "text", "measure us", "draw us");
    for (const Sample &s : samples) {
        const double measure = microseconds([&] { drawer.Measure(s.text); }, 2000);
        // Draw takes no text, only a painter and a rectangle, so it depends on the drawer having
        // measured this sample last.
        const QSize size = drawer.Measure(s.text);
        const double draw = microseconds(
            [&] {
                // The painter is opened inside the timed work, so its setup and end are part of
                // each draw figure.
                QPainter p(&target);
                drawer.Draw(p, QRect(QPoint(0, 0), size));
            },
            2000);
        std::printf("%-40s %12.1f %12.1f\n", s.title, measure, draw);
    }

    // Gallery.
    const int margin = 10, gap = 26, width = 560;
    // The image needs its height before anything can be painted, so a first pass measures all
    // samples and keeps their sizes for the second.
    QList<QSize> sizes;
    int height = margin;
    for (const Sample &s : samples) {
        sizes << drawer.Measure(s.text);
        // Caption line, text, 4 pixels of padding above and below, and the gap: a text 40 pixels
        // high adds 16 + 40 + 8 + 26 = 90. This sum must match what the drawing loop adds to y, or
        // the last samples fall off the image.
        height += 16 + sizes.last().height() + 8 + gap;
    }
    QImage gallery(width, height, QImage::Format_RGB32);
    gallery.fill(QColor(236, 236, 236));
    QPainter p(&gallery);
    int y = margin;
    QFont caption(QStringLiteral("DejaVu Sans"));
    caption.setPixelSize(11);
    caption.setBold(true);
    for (int i = 0; i < samples.size(); ++i) {
        p.setFont(caption);
        p.setPen(QColor(60, 60, 90));
        p.drawText(QRect(margin, y, width - 2 * margin, 14), Qt::AlignVCenter, QString::fromUtf8(samples[i].title));
        y += 16;
        const QRect box(margin, y, sizes[i].width() + 8, sizes[i].height() + 8);
        p.fillRect(box, QColor(255, 255, 225));
        p.setPen(QColor(120, 120, 120));
        // With a one-pixel pen, drawRect paints one pixel beyond the given width and height;
        // shrinking the rectangle keeps the frame on the filled box.
        p.drawRect(box.adjusted(0, 0, -1, -1));
        // After the first pass the drawer holds the last sample, so each text is measured again
        // just before it is drawn.
        drawer.Measure(samples[i].text);
        drawer.Draw(p, QRect(box.topLeft() + QPoint(4, 4), sizes[i]));
        y += box.height() + gap;
    }
    // Painting must be finished before the image is written; the painter would otherwise stay
    // active on it until main returns.
    p.end();
    // Qt picks the image format from the file suffix, so an unknown suffix fails here just as an
    // unwritable path does.
    if (!gallery.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("gallery written to %s\n", qPrintable(out));
    return 0;
}
