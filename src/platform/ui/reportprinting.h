#pragma once
// Printing the prepared pages of a report on a printer (or any QPrinter, a PDF file included).
#include "platform/report.h"

class QPrinter;

namespace wdorn {

// Raised for print failures.
class ReportPrintError : public ReportError {
public:
    using ReportError::ReportError;
};

// Prints pages first..last (1-based) of the report: last is cut to the page count and first to last,
// so pages 3-99 of a five-page report print 3-5 and 7-99 print page 5 only. The page is drawn on the
// paper at its real size, cut to the printer's page. The job's title is the report's title.
// Raises " Report's printer Obj is NULL. " without a printer and "Failed to get print page %i" for a
// page that is not there; returns the number of pages sent.
int PrintReportPages(QPrinter *printer, const Report *report, int first, int last);

} // namespace wdorn
