/*
 * Turns the laid-out pages of a report into a text, RTF, HTML, PDF or xlsx file. exportReport()
 * picks the writer. Text and RTF gather a band's texts into lines with bandLines(); HTML places
 * texts and rules by their millimetres; PDF lets the report paint its pages; the spreadsheet maps
 * texts to cells with reportSheetLayout() and rewrites the numbers libxlsxwriter stored. The pages
 * come from Report::prepare(), which has to run first, and the report is not changed here. Writers
 * finish through commitExport(), so a failed export leaves an existing file as it was.
 */
#include "platform/reportexport.h"

#include "platform/folders.h"
#include "platform/money.h"
#include "platform/report.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QLocale>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#ifdef WDORN_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#include <zlib.h>
#endif

namespace wdorn {

// The pattern in the last pair of brackets is more than display text:
// reportExportFormatForFilter() finds the format by it, so it must stay "*." followed by what
// reportExportSuffix() returns for the same format.
QString reportExportFilterName(ReportExportFormat format)
{
    switch (format) {
    case ReportExportFormat::Text: return QStringLiteral("文本文件(*.txt)");
    case ReportExportFormat::Rtf: return QStringLiteral("Word 文件(*.doc)");
    case ReportExportFormat::Spreadsheet: return QStringLiteral("Excel 文件(*.xlsx)");
    case ReportExportFormat::Html: return QStringLiteral("Html  文件(*.html)");
    case ReportExportFormat::Pdf: return QStringLiteral("Pdf   文件(*.pdf)");
    }
    return {};
}

// Joins the filters with ";;", the separator Qt file dialogs expect. The casts rely on the five
// enum values running from 0 to 4. The spreadsheet filter is listed even in a build without
// libxlsxwriter, where exportReport() refuses that format with a message.
QString reportExportFilter()
{
    QStringList parts;
    for (int i = 0; i < 5; ++i)
        parts << reportExportFilterName(ReportExportFormat(i));
    return parts.join(QStringLiteral(";;"));
}

// Filter indexes count from 1, in the order reportExportFilter() lists them: index 3 gives the
// enum value 2. An index outside 1 to 5, such as 0 for no filter, falls back to text.
ReportExportFormat reportExportFormatForFilterIndex(int index)
{
    return index >= 1 && index <= 5 ? ReportExportFormat(index - 1) : ReportExportFormat::Text;
}

QString reportExportSuffix(ReportExportFormat format)
{
    switch (format) {
    case ReportExportFormat::Text: return QStringLiteral("txt");
    case ReportExportFormat::Rtf: return QStringLiteral("doc");
    case ReportExportFormat::Spreadsheet: return QStringLiteral("xlsx");
    case ReportExportFormat::Html: return QStringLiteral("html");
    case ReportExportFormat::Pdf: return QStringLiteral("pdf");
    }
    return {};
}

// Goes back from a filter's display text to its format by comparing the pattern, so the wording in
// front of the brackets may change freely. "Html  文件(*.html)" yields "*.html" and so Html; a
// filter with several patterns, or without brackets, yields nothing.
std::optional<ReportExportFormat> reportExportFormatForFilter(const QString &filterName)
{
    // The last brackets are taken because the description itself could contain some.
    const qsizetype open = filterName.lastIndexOf(u'(');
    const qsizetype close = filterName.lastIndexOf(u')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QString pattern = filterName.mid(open + 1, close - open - 1).trimmed();
    for (int i = 0; i < 5; ++i) {
        const auto format = ReportExportFormat(i);
        if (pattern.compare(QStringLiteral("*.") + reportExportSuffix(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

namespace {

// A printed line: the texts of one band that share a top edge, left to right.
struct TextLine {
    // Top edge in mm of the first text put on the line; later texts are measured against it.
    double top = 0;
    double height = 0;
    QVector<const ReportPageText *> texts;
};

// Groups a band's texts into printed lines. The result points into `band.texts`, so it may be used
// only while the band lives and its texts are unchanged.
QVector<TextLine> bandLines(const ReportPageBand &band)
{
    QVector<const ReportPageText *> sorted;
    for (const ReportPageText &t : band.texts)
        sorted << &t;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ReportPageText *a, const ReportPageText *b) {
        if (std::fabs(a->rect.top() - b->rect.top()) > 2.0)
            return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    QVector<TextLine> lines;
    for (const ReportPageText *t : sorted) {
        // A text joins the current line while its top lies within 2 mm of the line's first text.
        // With a first top of 10.0, a text at 11.5 joins and one at 12.5 starts a new line. The
        // comparison is with the first text, so small steps cannot add up and pull in a far lower
        // text.
        if (lines.isEmpty() || std::fabs(t->rect.top() - lines.last().top) > 2.0) {
            TextLine l;
            l.top = t->rect.top();
            lines << l;
        }
        lines.last().texts << t;
        lines.last().height = std::max(lines.last().height, t->rect.height());
    }
    // Tops within a line may still differ a little, so the texts are ordered once more by left
    // edge alone. textLine() and the RTF tab stops need this order because both only move to the
    // right.
    for (TextLine &l : lines)
        std::stable_sort(l.texts.begin(), l.texts.end(),
                         [](const ReportPageText *a, const ReportPageText *b) { return a->rect.left() < b->rect.left(); });
    return lines;
}

// ---- text ---------------------------------------------------------------------------------------

constexpr double kTextColumnMm = 2.0;

// Counts columns as a fixed-width font shows them: two for East Asian wide characters, one for the
// rest. "￥12" takes 4 columns. A character outside the basic plane is stored as two surrogates,
// each counted as 1, and so also takes 2.
int displayWidth(QStringView s)
{
    int w = 0;
    for (QChar c : s) {
        const ushort u = c.unicode();
        w += (u >= 0x1100 && (u <= 0x115F || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
                              || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F)
                              || (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6)))
                 ? 2
                 : 1;
    }
    return w;
}

// Places the texts of a line on a character grid of 2 mm per column, measured from `left`, the
// page's left margin. Positions are worked out from the box edge that the alignment names, then
// padded with spaces.
QString textLine(const TextLine &line, double left)
{
    QString out;
    int width = 0;
    for (const ReportPageText *t : line.texts) {
        // A line break inside a text would split the output line and shift all that follows it, so
        // breaks become spaces.
        const QString text = QString(t->text).replace(u'\n', u' ').replace(u'\r', u' ');
        if (text.isEmpty())
            continue;
        const int tw = displayWidth(text);
        int col;
        const int align = t->alignment & Qt::AlignHorizontal_Mask;
        // The text ends at its box's right edge. A box ending 60 mm from the margin ends at column
        // 30, so a text 8 columns wide starts at column 22.
        if (align & Qt::AlignRight)
            col = int(std::lround((t->rect.right() - left) / kTextColumnMm)) - tw;
        else if (align & Qt::AlignHCenter)
            col = int(std::lround((t->rect.center().x() - left) / kTextColumnMm)) - tw / 2;
        else
            col = int(std::lround((t->rect.left() - left) / kTextColumnMm));
        // A text whose column is already used up moves right, with one space between it and its
        // neighbour; nothing is overwritten or cut. The first text is exempt, since `width` is
        // still 0.
        if (width > 0 && col <= width)
            col = width + 1;
        // A column at or below `width` needs no padding. This also covers a negative column, which
        // a right-aligned first text gets when it is wider than the room before its edge.
        if (col > width) {
            out += QString(col - width, u' ');
            width = col;
        }
        out += text;
        width += tw;
    }
    while (out.endsWith(u' '))
        out.chop(1);
    return out;
}

// ---- html ---------------------------------------------------------------------------------------

QString mm(double v)
{
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

// Tests flag bits, so vertical flags in the same value do no harm. Alignments other than right and
// centre, justified included, come out as left.
QString htmlAlign(int alignment)
{
    if (alignment & Qt::AlignRight)
        return QStringLiteral("right");
    if (alignment & Qt::AlignHCenter)
        return QStringLiteral("center");
    return QStringLiteral("left");
}

// ---- rtf ----------------------------------------------------------------------------------------

int twips(double millimetres)
{
    // A twip is 1/1440 inch: a paper width of 210 mm gives 11906.
    return int(std::lround(millimetres * 1440.0 / 25.4));
}

// Makes text fit for an RTF body: the three characters with a meaning in RTF get a backslash, line
// feeds become line breaks within the paragraph, and carriage returns are dropped so that a CR LF
// pair breaks only once. The result is plain ASCII.
QByteArray rtfEscape(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\r') {
            continue;
        } else if (u == '\t') {
            out += ' ';
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

} // namespace

// Writes the full text of each item, not the shortened `shownText`, since a text line can grow as
// needed. Pages are parted by an empty line and the result is UTF-8.
QByteArray reportToText(const Report &report)
{
    QString out;
    const double left = report.page.leftMargin;
    for (int p = 0; p < report.pageCount(); ++p) {
        if (p > 0)
            out += u'\n';
        for (const ReportPageBand &b : report.pageAt(p).bands) {
            const QVector<TextLine> lines = bandLines(b);
            // A band with rules but no texts leaves no line. A band whose texts are all empty
            // still leaves a blank one, because bandLines() keeps empty texts.
            if (lines.isEmpty())
                continue;
            for (const TextLine &l : lines)
                out += textLine(l, left) + u'\n';
        }
    }
    return out.toUtf8();
}

// Builds one self-contained page of HTML in which each report page is a box of the paper's size,
// and texts and rules are positioned absolutely inside it in millimetres. The print style puts a
// page break after each box and takes away the grey surround.
QByteArray reportToHtml(const Report &report)
{
    QString out;
    out += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>")
           + report.title.toHtmlEscaped() + QStringLiteral("</title>\n<style>\n");
    out += QStringLiteral(
        "body{background:#808080;margin:0;padding:8px}\n"
        ".page{position:relative;background:#fff;margin:0 auto 8px auto;overflow:hidden;"
        "font-family:\"WenQuanYi Micro Hei\",\"宋体\",sans-serif;color:#000}\n"
        ".t{position:absolute;white-space:pre;overflow:hidden;line-height:1.2}\n"
        ".w{white-space:pre-wrap;word-break:break-all}\n"
        ".l{position:absolute;border:0 solid #000}\n"
        "@media print{body{background:none;padding:0}.page{margin:0;page-break-after:always}}\n"
        "</style>\n</head>\n<body>\n");
    for (int p = 0; p < report.pageCount(); ++p) {
        out += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n")
                   .arg(mm(report.page.width), mm(report.page.length));
        for (const ReportPageBand &b : report.pageAt(p).bands) {
            for (const QLineF &l : b.lines) {
                // Rules are drawn as a 0.2 mm border of an otherwise empty box. Shifting the box
                // by 0.1 mm centres the stroke on the line's coordinate. The smaller end is taken
                // as the start, since a line may be stored in either direction and a box needs a
                // positive size.
                if (std::fabs(l.dy()) < 1e-6)
                    out += QStringLiteral("<div class=\"l\" style=\"left:%1;top:%2;width:%3;border-top-width:0.2mm\"></div>\n")
                               .arg(mm(std::min(l.x1(), l.x2())), mm(l.y1() - 0.1), mm(std::fabs(l.dx())));
                else
                    out += QStringLiteral("<div class=\"l\" style=\"left:%1;top:%2;height:%3;border-left-width:0.2mm\"></div>\n")
                               .arg(mm(l.x1() - 0.1), mm(std::min(l.y1(), l.y2())), mm(std::fabs(l.dy())));
            }
            for (const ReportPageText &t : b.texts) {
                if (t.text.isEmpty())
                    continue;
                // The box, size and text as printed.
                const bool fitted = t.shownPixels > 0;
                // `shownPixels` stays 0 until a text has been fitted to its box; then the design
                // box, size and full text are used instead. Box, size and text must come from the
                // same set, or a shortened text would appear at the wrong size.
                const QRectF box = fitted ? t.shownRect : t.rect;
                QString style = QStringLiteral("left:%1;top:%2;width:%3;height:%4;font-size:%5px")
                                    .arg(mm(box.left()), mm(box.top()), mm(box.width()), mm(box.height()))
                                    .arg(fitted ? t.shownPixels : t.fontPixels);
                const QString align = htmlAlign(t.alignment);
                if (align != u"left")
                    style += QStringLiteral(";text-align:") + align;
                if (t.bold)
                    style += QStringLiteral(";font-weight:bold");
                if (t.color != QColor(Qt::black))
                    style += QStringLiteral(";color:") + t.color.name();
                // All three strings go into one arg() call, which replaces the places in a single
                // pass. With chained calls, a "%1" inside the operator's text would be taken for a
                // place to fill.
                out += QStringLiteral("<div class=\"%1\" style=\"%2\">%3</div>\n")
                           .arg(t.wrap ? QStringLiteral("t w") : QStringLiteral("t"), style,
                                (fitted ? t.shownText : t.text).toHtmlEscaped());
            }
        }
        out += QStringLiteral("</div>\n");
    }
    out += QStringLiteral("</body>\n</html>\n");
    return out.toUtf8();
}

// Rebuilds each page as a run of paragraphs, one per printed line, instead of placing boxes.
// Vertical positions come from exact line heights, horizontal ones from tab stops, and a band's
// top and bottom rules from paragraph borders. Vertical rules and inner lines are not carried
// over.
QByteArray reportToRtf(const Report &report)
{
    const ReportPageSetup &pg = report.page;
    const double left = pg.leftMargin;
    QByteArray out;
    out += "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\n";
    out += "{\\fonttbl{\\f0\\fnil\\fcharset134 WenQuanYi Micro Hei;}}\n";
    out += "{\\info{\\title " + rtfEscape(report.title) + "}}\n";
    out += "\\paperw" + QByteArray::number(twips(pg.width)) + "\\paperh" + QByteArray::number(twips(pg.length))
           + "\\margl" + QByteArray::number(twips(pg.leftMargin)) + "\\margr" + QByteArray::number(twips(pg.rightMargin))
           + "\\margt" + QByteArray::number(twips(pg.topMargin)) + "\\margb" + QByteArray::number(twips(pg.bottomMargin))
           + (pg.width > pg.length ? "\\landscape" : "") + "\n";
    for (int p = 0; p < report.pageCount(); ++p) {
        // The break is held back until the page's first paragraph is written and is then cleared,
        // so it is set once per page. The first page gets none, which avoids an empty leading
        // sheet.
        bool pageBreak = p > 0;
        for (const ReportPageBand &b : report.pageAt(p).bands) {
            const QVector<TextLine> lines = bandLines(b);
            bool hasBottom = false, hasTop = false;
            // Only horizontal rules lying on the band's own top or bottom edge, within 0.01 mm,
            // can be expressed as a paragraph border.
            for (const QLineF &l : b.lines) {
                if (std::fabs(l.dy()) < 1e-6 && std::fabs(l.y1() - b.rect.bottom()) < 0.01)
                    hasBottom = true;
                if (std::fabs(l.dy()) < 1e-6 && std::fabs(l.y1() - b.rect.top()) < 0.01)
                    hasTop = true;
            }
            const int n = int(lines.size());
            // A band without texts still gets one empty paragraph, which holds its height and
            // carries its borders; otherwise the bands below would move up.
            for (int i = 0; i < std::max(n, 1); ++i) {
                QByteArray para = "\\pard\\plain\\f0";
                if (pageBreak) {
                    para += "\\pagebb";
                    pageBreak = false;
                }
                int fontPixels = 12;
                double height = b.rect.height();
                if (n > 0) {
                    fontPixels = 0;
                    for (const ReportPageText *t : lines[i].texts)
                        fontPixels = std::max(fontPixels, t->fontPixels);
                    // Each paragraph reaches down to the next line's top, and the first also takes
                    // in the gap above it. A band from 50 to 62 mm with lines at 51 and 57 gives
                    // heights of 7 and 5 mm, which add up to the band's 12.
                    const double nextTop = i + 1 < n ? lines[i + 1].top : b.rect.bottom();
                    height = nextTop - (i == 0 ? b.rect.top() : lines[i].top);
                }
                // RTF sizes are in half points and a design pixel is 0.75 point: 12 pixels give 9
                // points, written as 18.
                para += "\\fs" + QByteArray::number(int(std::lround(fontPixels * 0.75 * 2)));
                bool wraps = false;
                if (n > 0)
                    for (const ReportPageText *t : lines[i].texts)
                        wraps = wraps || t->wrap;
                // A negative \sl value means exactly this height, whatever the font asks for.
                // Lines holding a wrapping text go without it, because the reader may wrap at
                // other places and an exact height would make the wrapped lines overlap.
                if (!wraps && height > 0)
                    para += "\\sl-" + QByteArray::number(twips(height)) + "\\slmult0";
                // The top border belongs to the band's first paragraph only and the bottom border
                // to its last; on a band with a single line both land on the same paragraph.
                if (i == 0 && hasTop)
                    para += "\\brdrt\\brdrs\\brdrw10";
                if (i == std::max(n, 1) - 1 && hasBottom)
                    para += "\\brdrb\\brdrs\\brdrw10";
                QByteArray body;
                int lastStop = 0;
                if (n > 0) {
                    bool firstText = true;
                    for (const ReportPageText *t : lines[i].texts) {
                        const int align = t->alignment & Qt::AlignHorizontal_Mask;
                        int stop;
                        QByteArray kind;
                        // The tab type follows the alignment, so the text hangs from the same edge
                        // of its box as on paper. A right edge 60 mm from the margin becomes a
                        // right tab at 3402 twips.
                        if (align & Qt::AlignRight) {
                            stop = twips(t->rect.right() - left);
                            kind = "\\tqr";
                        } else if (align & Qt::AlignHCenter) {
                            stop = twips(t->rect.center().x() - left);
                            kind = "\\tqc";
                        } else {
                            stop = twips(t->rect.left() - left);
                        }
                        // `kind` is empty only for left-aligned texts. One that starts less than 1
                        // mm from the margin begins the paragraph directly.
                        if (firstText && kind.isEmpty() && stop < twips(1.0)) {
                            // At the left edge: no tab needed.
                        } else if (stop > lastStop) {
                            // The tab type has to stand before the \tx it applies to. Stops are
                            // added only in rising order, because a tab character moves on to the
                            // next stop to the right.
                            para += kind + "\\tx" + QByteArray::number(stop);
                            body += "\\tab ";
                            lastStop = stop;
                        } else {
                            // A stop that does not lie beyond the last one could not be reached
                            // with a tab, so the text follows its neighbour after a space.
                            body += ' ';
                        }
                        firstText = false;
                        body += rtfEscape(t->text);
                    }
                }
                out += para + ' ' + body + "\\par\n";
            }
        }
    }
    out += "}\n";
    return out;
}

bool reportHasSpreadsheetExport()
{
#ifdef WDORN_HAVE_XLSXWRITER
    return true;
#else
    return false;
#endif
}

namespace {

// The permissions of a new export: read and write for all, less the umask the user started the
// program with (the program keeps its own files private).
QFileDevice::Permissions newFilePermissions()
{
    const int mask = folders::UserUmask();
    // With a umask of 022 this leaves 0644: the owner may read and write, group and others may
    // read. Execute bits are never given.
    const int mode = 0666 & ~mask;
    QFileDevice::Permissions p;
    if (mode & 0400) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0040) p |= QFileDevice::ReadGroup;
    if (mode & 0020) p |= QFileDevice::WriteGroup;
    if (mode & 0004) p |= QFileDevice::ReadOther;
    if (mode & 0002) p |= QFileDevice::WriteOther;
    return p;
}

// Commits a save file; a file that did not exist before gets the permissions of a new export, an
// existing one keeps its own.
bool commitExport(QSaveFile &f, const QString &fileName, bool existed, QString *error)
{
    // QSaveFile has written to a temporary file so far; commit() puts it in the target's place. On
    // failure the target keeps its former content.
    if (!f.commit()) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(fileName), f.errorString());
        return false;
    }
    // Done after the commit, since the file does not exist under its own name before.
    if (!existed)
        QFile::setPermissions(fileName, newFilePermissions());
    return true;
}

// Writes finished bytes in one go. `error` may be null when the caller wants no message.
bool writeBytes(const QString &fileName, const QByteArray &data, QString *error)
{
    // Has to be asked before the commit: afterwards the file exists in any case and a new one
    // could not be told from a replaced one.
    const bool existed = QFileInfo::exists(fileName);
    QSaveFile f(fileName);
    // A short write counts as a failure too. Returning without a commit drops the temporary file
    // and leaves the old one alone.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(fileName), f.errorString());
        return false;
    }
    return commitExport(f, fileName, existed, error);
}

// Has the report paint its pages straight into a PDF writer on top of a save file. The inner block
// makes sure painter and writer are gone before the file is committed.
bool writePdf(const Report &report, const QString &fileName, QString *error)
{
    const bool existed = QFileInfo::exists(fileName);
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(fileName), f.errorString());
        return false;
    }
    {
        QPdfWriter writer(&f);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("wdorn"));
        writer.setResolution(1200);
        // ExactMatch keeps the report's own measures, where a fuzzy match could replace them with
        // a similar standard size.
        writer.setPageSize(QPageSize(QSizeF(report.page.width, report.page.length), QPageSize::Millimeter,
                                     report.title, QPageSize::ExactMatch));
        // The size above already has the paper's true width and length. Portrait means it is used
        // as given; landscape would swap the two sides of a page that is already wide.
        writer.setPageOrientation(QPageLayout::Portrait);
        // The page model counts from the paper's corner and includes the margins in its
        // coordinates, so writer margins would shift everything a second time.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("无法创建 PDF 文件 %1").arg(QDir::toNativeSeparators(fileName));
            f.cancelWriting();
            return false;
        }
        // At 1200 dots per inch this is about 47.24 dots per mm, which makes an A4 page some 9921
        // dots wide.
        const double dotsPerMm = writer.resolution() / 25.4;
        const QRectF target(0, 0, report.page.width * dotsPerMm, report.page.length * dotsPerMm);
        for (int p = 0; p < report.pageCount(); ++p) {
            if (p > 0)
                writer.newPage();
            report.paintPage(painter, p, target);
        }
        // Ending the painter completes the PDF; it has to happen while the writer and the save
        // file below it are still alive.
        painter.end();
    }
    return commitExport(f, fileName, existed, error);
}

// A column of the sheet: the span of the row texts that share it, or the left edge of a text that
// fits no such span.
struct SheetColumn {
    double left = 0;
    double right = 0;
    int align = 0;        // Qt::AlignLeft, AlignRight or AlignHCenter: which edge lines its texts up
    double anchor = 0;    // that edge
};

// Reduces the alignment flags to one of three values that can be compared for equality in
// rowColumns(). Whatever is neither right nor centred counts as left.
int horizontalAlign(const ReportPageText &t)
{
    const int a = t.alignment & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignRight)
        return Qt::AlignRight;
    if (a & Qt::AlignHCenter)
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

// The coordinate that stays put when texts of different length are lined up: the right edge, the
// centre or the left edge.
double anchorOf(const QRectF &r, int align)
{
    return align == Qt::AlignRight ? r.right() : align == Qt::AlignHCenter ? r.center().x() : r.left();
}

// Boxes drawn a little apart (a few tenths of a millimetre) still line up.
constexpr double kEdgeToleranceMm = 1.0;

// The bands that print a report's rows: detail bands and the children printed with them. A child
// band follows the band it hangs from on the page.
QVector<const ReportPageBand *> rowBands(const Report &report)
{
    // The pointers lead into the report's pages and become invalid when the report is laid out
    // again.
    QVector<const ReportPageBand *> out;
    for (const ReportPage &pg : report.pages()) {
        // The chain starts anew on each page. A child band that opens a page, with no other band
        // before it, counts as part of the rows.
        BandKind chain = BandKind::Detail;
        for (const ReportPageBand &b : pg.bands) {
            if (b.kind != BandKind::Child)
                chain = b.kind;
            if (chain == BandKind::Detail)
                out << &b;
        }
    }
    return out;
}

QVector<SheetColumn> rowColumns(const Report &report)
{
    QVector<SheetColumn> columns;
    for (const ReportPageBand *b : rowBands(report)) {
        for (const ReportPageText &t : b->texts) {
            const int align = horizontalAlign(t);
            const double anchor = anchorOf(t.rect, align);
            auto same = std::find_if(columns.begin(), columns.end(), [&](const SheetColumn &c) {
                return c.align == align && std::fabs(c.anchor - anchor) <= kEdgeToleranceMm;
            });
            if (same == columns.end()) {
                columns.append({t.rect.left(), t.rect.right(), align, anchor});
            } else {
                // The span grows to cover its widest text, while `anchor` stays that of the first
                // text, so a column cannot drift across the page.
                same->left = std::min(same->left, t.rect.left());
                same->right = std::max(same->right, t.rect.right());
            }
        }
    }
    return columns;
}

// The row column that holds a text's aligned edge, nearest to the column's own edge; -1 for none.
int rowColumnOf(const QVector<SheetColumn> &columns, const ReportPageText &t)
{
    const int align = horizontalAlign(t);
    const double anchor = anchorOf(t.rect, align);
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < columns.size(); ++i) {
        const SheetColumn &c = columns.at(i);
        // Only the text's aligned edge has to lie in the span, with 1 mm to spare; the text itself
        // may be wider than the column.
        if (anchor < c.left - kEdgeToleranceMm || anchor > c.right + kEdgeToleranceMm)
            continue;
        // Neighbouring spans can both hold the edge, so the distance to the matching side of each
        // column decides. A right edge at 59.8 is 0.2 from the end of a column 40 to 60 and 20.2
        // from that of one 60 to 80, so the first wins.
        const double d = std::fabs(anchor - anchorOf(QRectF(c.left, 0, c.right - c.left, 1), align));
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// A text with "￥" counts as a number even without a value behind it, as totals worked out by the
// layout arrive as plain text.
bool holdsNumber(const ReportPageText &t)
{
    return (t.value.isValid() && !t.value.isNull()) || t.text.contains(u'￥');
}

} // namespace

// Gives each non-empty text a row and a column of one sheet. The first pass walks the pages,
// numbers the lines and notes which column each text wants; column numbers can only be given
// afterwards, once all columns are known and sorted by left edge. The cells point to the report's
// texts, so the report must outlive the layout and not be prepared again meanwhile.
ReportSheetLayout reportSheetLayout(const Report &report)
{
    const QVector<SheetColumn> rows = rowColumns(report);
    // Columns found so far: the row columns (by index) and texts' own columns (by left edge in
    // tenths of a millimetre), each with its left edge.
    struct Placed {
        int line;
        int rowColumn;      // -1: a column of its own
        int ownKey;
        const ReportPageText *text;
    };
    QVector<Placed> placed;
    QMap<int, bool> ownColumns;
    int line = 0;
    for (const ReportPage &pg : report.pages()) {
        for (const ReportPageBand &b : pg.bands) {
            for (const TextLine &l : bandLines(b)) {
                // Numbers choose first, so that a caption never takes the column of a sum beside it.
                QVector<const ReportPageText *> order;
                for (const ReportPageText *t : l.texts)
                    if (!t->text.isEmpty() && holdsNumber(*t))
                        order << t;
                for (const ReportPageText *t : l.texts)
                    if (!t->text.isEmpty() && !holdsNumber(*t))
                        order << t;
                // Row columns already used on this line. A second text that falls into the same
                // one would overwrite the first in the sheet, so it gets a column of its own.
                QSet<int> taken;
                for (const ReportPageText *t : order) {
                    int column = rowColumnOf(rows, *t);
                    if (column >= 0 && taken.contains(column))
                        column = -1;
                    // Tenths of a millimetre as a whole number make a usable map key: a left edge
                    // of 12.34 mm gives 123. Texts on different lines that start at the same place
                    // thereby share a column.
                    const int key = int(std::lround(t->rect.left() * 10));
                    if (column >= 0)
                        taken.insert(column);
                    else
                        ownColumns.insert(key, true);
                    placed.append({line, column, key, t});
                }
                // Counts on over bands and pages, so the pages stand below each other in the
                // sheet. A line with only empty texts still uses up a row.
                ++line;
            }
        }
    }
    // Every column in order of its left edge.
    struct Edge {
        double left;
        int rowColumn;
        int ownKey;
    };
    QVector<Edge> edges;
    for (int i = 0; i < rows.size(); ++i)
        edges.append({rows.at(i).left, i, 0});
    // Own columns are added after the row columns; with the stable sort, a row column comes first
    // where both start at the same place.
    for (auto it = ownColumns.cbegin(); it != ownColumns.cend(); ++it)
        edges.append({it.key() / 10.0, -1, it.key()});
    std::stable_sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.left < b.left; });
    // These two turn the notes of the first pass into final column numbers, one by row column and
    // one by left-edge key.
    QVector<int> indexOfRowColumn(rows.size(), -1);
    QMap<int, int> indexOfOwn;
    ReportSheetLayout layout;
    for (int i = 0; i < edges.size(); ++i) {
        if (edges.at(i).rowColumn >= 0)
            indexOfRowColumn[edges.at(i).rowColumn] = i;
        else
            indexOfOwn.insert(edges.at(i).ownKey, i);
        layout.columnLefts << edges.at(i).left;
    }
    for (const Placed &p : std::as_const(placed))
        layout.cells.append({p.line, p.rowColumn >= 0 ? indexOfRowColumn.at(p.rowColumn) : indexOfOwn.value(p.ownKey),
                             p.text});
    return layout;
}

namespace {

#ifdef WDORN_HAVE_XLSXWRITER
// Derives the cell's number format from the printed text, so the sheet looks like the report:
// "￥1,234.50" gives the quoted sign followed by #,##0.00, and "3.5" gives 0.0.
QByteArray numberFormatFor(const ReportPageText &t)
{
    // The digits after the point, and a currency sign in front, as the text shows them.
    const int point = int(t.text.lastIndexOf(u'.'));
    int decimals = 0;
    if (point >= 0)
        while (point + 1 + decimals < t.text.size() && t.text.at(point + 1 + decimals).isDigit())
            ++decimals;
    // Money gets thousands separators even when the amount shown is too small to have one.
    QByteArray fmt = t.text.contains(u',') || t.text.contains(u'￥') ? "#,##0" : "0";
    if (decimals > 0)
        fmt += '.' + QByteArray(decimals, '0');
    // The quotes make the sign a literal in the format; the cell itself keeps a bare number that
    // can be summed.
    if (t.text.contains(u'￥'))
        fmt = QStringLiteral("\"￥\"").toUtf8() + fmt;
    return fmt;
}

// The number a spreadsheet cell holds for a text: the value behind it when the text shows that
// value (digits, with a currency sign, thousands separators or a minus sign around them).
// A text with a currency sign and no value behind it (a total worked out by the layout) is money
// as shown.
std::optional<double> shownNumber(const ReportPageText &t)
{
    const bool money = t.text.contains(u'￥');
    bool ok = false;
    double value = t.value.toDouble(&ok);
    // A missing value may still convert to 0, which must not pass for a number.
    if (!t.value.isValid() || t.value.isNull())
        ok = false;
    if (!ok && !money)
        return std::nullopt;
    QString shown = t.text.trimmed();
    shown.remove(u'￥');
    shown.remove(u'¥');
    shown.remove(u',');
    // Numbers such as telephone numbers keep their text: leading zeros, or more digits than a
    // spreadsheet holds exactly.
    const QString digits = shown.startsWith(u'-') ? shown.mid(1) : shown;
    if (digits.size() > 1 && digits.at(0) == u'0' && digits.at(1).isDigit())
        return std::nullopt;
    // Spreadsheets store doubles, which hold 15 decimal digits reliably; a longer number such as
    // an account number would change its last digits.
    if (std::count_if(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }) > 15)
        return std::nullopt;
    bool parsed = false;
    const double number = shown.toDouble(&parsed);
    if (!parsed || !std::isfinite(number))
        return std::nullopt;
    // Money without a value behind it: the printed figure is the only source there is.
    if (!ok)
        return number;
    if (!std::isfinite(value))
        return std::nullopt;
    const qsizetype point = shown.indexOf(u'.');
    const int decimals = point < 0 ? 0 : int(shown.size() - point - 1);
    // The value rounded once from its millionths to the digits the text shows, so that the cell
    // holds that decimal and no binary noise (0.07, not 0.07000000000000001); it must be the
    // figure shown.
    const std::optional<qint64> micros = money::toMicros(value);
    const std::optional<qint64> shownMicros = money::toMicros(number);
    // Beyond the places that millionths can hold, rounding them would lose digits the text shows,
    // so the parsed text is taken.
    if (decimals > money::kMicroPlaces)
        return number;
    if (!micros || !shownMicros)
        return std::nullopt;
    const double rounded = money::roundedValue(*micros, decimals);
    // The cell is a number only when value and text agree at the places shown. 3.456 printed as
    // "3.46" passes and stores 3.46; if a text handler printed it as "3.50", the cell stays text,
    // so sheet and paper do not disagree.
    if (money::roundMicros(*micros, decimals) != money::roundMicros(*shownMicros, decimals))
        return std::nullopt;
    // Turns a negative zero into a plain one, which would otherwise be written as "-0".
    return rounded == 0 ? 0.0 : rounded;
}

// libxlsxwriter writes numbers with 16 significant digits, so 0.07 becomes "0.07000000000000001".
// The workbook's sheet is rewritten with the decimals each cell shows: a workbook is a zip file,
// read here from its central directory and written again without data descriptors.
quint16 le16(const QByteArray &b, qsizetype at)
{
    // Zip fields are little-endian. The cast to uchar matters where char is signed: a byte of 0x80
    // or more would otherwise spread its sign into the upper bits. The caller sees to it that both
    // bytes exist.
    return quint16(uchar(b[at])) | quint16(uchar(b[at + 1])) << 8;
}
quint32 le32(const QByteArray &b, qsizetype at)
{
    return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
}
void put16(QByteArray &b, quint16 v)
{
    b += char(v & 0xff);
    b += char(v >> 8);
}
void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}

// Unpacks a zip member in a single call. `size` is the unpacked length from the zip directory; the
// buffer has exactly that size, and a stream that ends early or does not fit is refused.
std::optional<QByteArray> inflateRaw(const QByteArray &in, quint32 size)
{
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    z_stream z = {};
    // Negative window bits select a raw deflate stream, the form zip members have, with no zlib
    // header or checksum around it. deflateRaw() has to use the same setting.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || z.total_out != size)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> deflateRaw(const QByteArray &in)
{
    z_stream z = {};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound() gives the largest size the packed data can reach, so one call with Z_FINISH
    // is enough. It is asked after deflateInit2() because the bound depends on those settings.
    QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.resize(qsizetype(z.total_out));
    return out;
}

// The zip with `edit` applied to the member named `member`; empty when the zip is not one this
// code reads (then the caller keeps what it has).
QByteArray editZipMember(const QByteArray &zip, const QByteArray &member, const std::function<QByteArray(QByteArray)> &edit)
{
    // The end record is at least 22 bytes long and may be followed by a comment, so the search for
    // its signature starts 22 bytes from the end and goes back. A shorter input starts below zero
    // and is refused.
    qsizetype eocd = zip.size() - 22;
    while (eocd >= 0 && le32(zip, eocd) != 0x06054b50)
        --eocd;
    if (eocd < 0)
        return {};
    const int entries = le16(zip, eocd + 10);
    qsizetype at = le32(zip, eocd + 16);
    QByteArray body, directory;
    for (int i = 0; i < entries; ++i) {
        if (at + 46 > zip.size() || le32(zip, at) != 0x02014b50)
            return {};
        const quint16 flags = le16(zip, at + 8), method = le16(zip, at + 10);
        quint32 crc = le32(zip, at + 16), packed = le32(zip, at + 20), size = le32(zip, at + 24);
        const int nameLength = le16(zip, at + 28), extraLength = le16(zip, at + 30), commentLength = le16(zip, at + 32);
        const qsizetype local = le32(zip, at + 42);
        const QByteArray name = zip.mid(at + 46, nameLength);
        if (local + 30 > zip.size() || le32(zip, local) != 0x04034b50)
            return {};
        // Uses the lengths in the local header, because its extra field may differ in size from
        // the one in the central directory.
        const qsizetype dataAt = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        if (dataAt + packed > zip.size())
            return {};
        QByteArray data = zip.mid(dataAt, packed);
        if (name == member) {
            // Method 8 is deflate, the one method this code unpacks. Other members are copied as
            // packed bytes, so their method does not matter.
            if (method != 8)
                return {};
            const std::optional<QByteArray> plain = inflateRaw(data, size);
            if (!plain)
                return {};
            const QByteArray edited = edit(*plain);
            const std::optional<QByteArray> packedEdit = deflateRaw(edited);
            if (!packedEdit)
                return {};
            data = *packedEdit;
            // The checksum covers the unpacked content, so it is taken from `edited` and not from
            // the packed data.
            crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(edited.constData()), uInt(edited.size())));
            packed = quint32(data.size());
            size = quint32(edited.size());
        }
        // The member's new place, noted before anything is appended; the directory entry below
        // must point to it, as an edited member shifts all that follow.
        const quint32 offset = quint32(body.size());
        body += zip.mid(local, 6);
        // Bit 3 says that checksum and sizes follow the data in a descriptor. They are written
        // into the header here and no descriptor is copied, so the bit has to go, here and in the
        // directory alike.
        put16(body, flags & ~0x0008);
        body += zip.mid(local + 8, 6);   // method, time, date
        put32(body, crc);
        put32(body, packed);
        put32(body, size);
        put16(body, quint16(nameLength));
        // The local extra field is left out, so its length is zero.
        put16(body, 0);
        body += name;
        body += data;
        directory += zip.mid(at, 8);
        put16(directory, flags & ~0x0008);
        directory += zip.mid(at + 10, 6);
        put32(directory, crc);
        put32(directory, packed);
        put32(directory, size);
        // The 14 bytes hold the lengths of name, extra field and comment, the disk number and the
        // attributes; they stay valid because all three fields are copied below.
        directory += zip.mid(at + 28, 14);
        put32(directory, offset);
        directory += zip.mid(at + 46, nameLength + extraLength + commentLength);
        at += 46 + nameLength + extraLength + commentLength;
    }
    QByteArray out = body + directory;
    // Signature, disk numbers and entry counts are kept. Size and offset of the directory are new,
    // the offset being the body's length, as the directory follows it directly.
    out += zip.mid(eocd, 12);
    put32(out, quint32(directory.size()));
    put32(out, quint32(body.size()));
    out += zip.mid(eocd + 20);
    return out;
}

// The cell reference of a zero-based row and column ("B3").
QByteArray cellReference(int row, int column)
{
    QByteArray letters;
    // Letters count without a zero digit, hence the c - 1 in each step. Column 27 starts with c =
    // 28: it gives "B", then c = 1 gives "A", together "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(char('A' + (c - 1) % 26));
    return letters + QByteArray::number(row + 1);
}

// The sheet with each numeric cell of `exact` holding that text as its value.
QByteArray exactNumbers(QByteArray sheet, const QHash<QByteArray, QByteArray> &exact)
{
    // Group 1 is the cell reference, group 2 the value. String cells can match as well, but their
    // references are not in `exact`, so they are passed over and copied unchanged.
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"[^>]*><v>([^<]*)</v>"));
    const QString text = QString::fromUtf8(sheet);
    QByteArray out;
    qsizetype last = 0;
    for (auto it = cell.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto found = exact.constFind(m.captured(1).toLatin1());
        if (found == exact.constEnd())
            continue;
        // Match positions count UTF-16 units of `text`, not bytes of `sheet`, so the pieces are
        // cut from `text` and only then turned into UTF-8.
        out += text.mid(last, m.capturedStart(2) - last).toUtf8();
        out += found.value();
        last = m.capturedEnd(2);
    }
    out += text.mid(last).toUtf8();
    return out;
}

// Works in three steps: libxlsxwriter writes the workbook to a temporary file, the sheet inside is
// patched with exact decimals, and writeBytes() puts the result in place. The temporary file is
// removed when `tmp` goes out of scope.
bool writeXlsx(const Report &report, const QString &fileName, QString *error)
{
    // The workbook is written to a private temporary file, then copied into place like the other
    // exports (with the usual permissions of a new file).
    QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/wdorn-xlsx-XXXXXX"));
    if (!tmp.open()) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(fileName), tmp.errorString());
        return false;
    }
    // Opening was needed only to create the file and fix its name; the library opens it again by
    // path.
    tmp.close();
    const QByteArray tmpPath = QFile::encodeName(tmp.fileName());

    const ReportSheetLayout layout = reportSheetLayout(report);

    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    lxw_workbook *wb = workbook_new_opt(tmpPath.constData(), &options);
    if (!wb) {
        if (error)
            *error = QStringLiteral("无法创建电子表格 %1").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    // Excel refuses these characters in a sheet name and names longer than 31 characters. If
    // nothing is left, a null name lets the library choose its default.
    QString sheetName = report.title;
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    for (QChar ch : forbidden)
        sheetName.remove(ch);
    sheetName = sheetName.left(31);
    const QByteArray sheetUtf8 = sheetName.toUtf8();
    lxw_worksheet *ws = workbook_add_worksheet(wb, sheetName.isEmpty() ? nullptr : sheetUtf8.constData());
    QMap<QByteArray, lxw_format *> formats;
    // Creates each combination of number format and alignment once and reuses it, instead of
    // adding a format per cell. The formats belong to the workbook and are freed by
    // workbook_close(), so the map must not be used after that.
    auto formatFor = [&](const QByteArray &numFmt, bool right) {
        const QByteArray key = numFmt + (right ? "|r" : "|l");
        auto it = formats.find(key);
        if (it != formats.end())
            return it.value();
        lxw_format *f = workbook_add_format(wb);
        if (!numFmt.isEmpty())
            format_set_num_format(f, numFmt.constData());
        if (right)
            format_set_align(f, LXW_ALIGN_RIGHT);
        formats.insert(key, f);
        return f;
    };
    // Column widths from the gaps between the left edges (about 2 mm per character).
    const QVector<double> &lefts = layout.columnLefts;
    // A gap of 30 mm gives 15 characters. The last column has no right neighbour and is taken as
    // 25 mm; the lower limit keeps columns that start at nearly the same place visible.
    for (int i = 0; i < lefts.size(); ++i) {
        const double widthMm = i + 1 < lefts.size() ? lefts.at(i + 1) - lefts.at(i) : 25.0;
        worksheet_set_column(ws, lxw_col_t(i), lxw_col_t(i), std::max(2.0, widthMm / 2.0), nullptr);
    }
    QHash<QByteArray, QByteArray> exact;   // cell reference -> the decimal it holds
    for (const ReportSheetCell &cell : layout.cells) {
        const ReportPageText &t = *cell.text;
        const auto row = lxw_row_t(cell.row);
        const auto col = lxw_col_t(cell.column);
        const bool right = t.alignment & Qt::AlignRight;
        if (const std::optional<double> d = shownNumber(t)) {
            worksheet_write_number(ws, row, col, *d, formatFor(numberFormatFor(t), right));
            // The shortest decimal that reads back as the same double, so 0.07 is kept as "0.07".
            // The key must match the reference the library writes for this cell.
            exact.insert(cellReference(cell.row, cell.column), QByteArray::number(*d, 'g', QLocale::FloatingPointShortest));
        }
        else
            worksheet_write_string(ws, row, col, t.text.toUtf8().constData(), right ? formatFor(QByteArray(), true) : nullptr);
    }
    // The file is actually written here, and the workbook is freed; `wb`, `ws` and the formats are
    // not valid afterwards.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2")
                         .arg(QDir::toNativeSeparators(fileName), QString::fromUtf8(lxw_strerror(rc)));
        return false;
    }
    QFile written(tmp.fileName());
    if (!written.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(fileName), written.errorString());
        return false;
    }
    const QByteArray workbook = written.readAll();
    // The workbook has one sheet, stored under this name. If the zip cannot be edited, the result
    // is empty and the library's own workbook is exported, complete but with its longer digits.
    const QByteArray exactBook = editZipMember(workbook, "xl/worksheets/sheet1.xml",
                                               [&](QByteArray sheet) { return exactNumbers(std::move(sheet), exact); });
    return writeBytes(fileName, exactBook.isEmpty() ? workbook : exactBook, error);
}
#endif

} // namespace

// Runs one export and returns false with a message for the operator in `error`, if that is not
// null. It does not lay out the report: without a prior prepare() there are no pages and the
// export has no printed content.
bool exportReport(const Report &report, ReportExportFormat format, const QString &fileName, QString *error)
{
    switch (format) {
    case ReportExportFormat::Text:
        return writeBytes(fileName, reportToText(report), error);
    case ReportExportFormat::Rtf:
        return writeBytes(fileName, reportToRtf(report), error);
    case ReportExportFormat::Html:
        return writeBytes(fileName, reportToHtml(report), error);
    case ReportExportFormat::Pdf:
        return writePdf(report, fileName, error);
    case ReportExportFormat::Spreadsheet:
#ifdef WDORN_HAVE_XLSXWRITER
        return writeXlsx(report, fileName, error);
#else
        if (error)
            *error = QStringLiteral("本程序编译时没有电子表格输出功能。");
        return false;
#endif
    }
    return false;
}

} // namespace wdorn
