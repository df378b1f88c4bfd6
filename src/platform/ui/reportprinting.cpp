/*
 * Prints a range of report pages as one job, with a single painter open from the first page to the
 * last. The range is cut before the printer is touched, so an empty report starts no job. A
 * failure while painting aborts the job and passes the exception on.
 */
#include "platform/ui/reportprinting.h"

#include "platform/report.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>

namespace wdorn {

int PrintReportPages(QPrinter *printer, const Report *report, int first, int last)
{
    if (!printer || !report)
        throw ReportPrintError(QStringLiteral(" Report's printer Obj is NULL. "));
    last = std::min(last, report->pageCount());
    first = std::min(first, last);
    if (last < 1)
        return 0;
    first = std::max(first, 1);
    printer->setDocName(report->title);
    // Puts the origin at the paper's corner, where target starts. Set before begin, which starts
    // the job.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        throw ReportPrintError(QStringLiteral("Failed to update the specified printer "));
    int sent = 0;
    try {
        const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
        const double dx = printer->logicalDpiX() / 25.4;
        const double dy = printer->logicalDpiY() / 25.4;
        for (int p = first; p <= last; ++p) {
            if (printer->printerState() == QPrinter::Aborted)
                break;
            QCoreApplication::processEvents();
            // Tested for each page, since the events just processed may have changed the report.
            if (p < 1 || p > report->pageCount())
                throw ReportPrintError(QStringLiteral("Failed to get print page %1").arg(p));
            const QRectF target(0, 0, report->page.width * dx, report->page.length * dy);
            painter.save();
            painter.setClipRect(target.intersected(QRectF(0, 0, paper.width(), paper.height())));
            report->paintPage(painter, p - 1, target);
            painter.restore();
            ++sent;
            // Only between pages; after the last one it would add a blank sheet.
            if (p < last)
                printer->newPage();
        }
    } catch (...) {
        // Comes before end, which would otherwise complete the job normally.
        printer->abort();
        painter.end();
        throw;
    }
    painter.end();
    return sent;
}

} // namespace wdorn
