/*
 * Keeps one process-wide set of callbacks and forwards each question to its callback, or gives a
 * fallback while that one is empty; installing a set replaces the previous one as a whole.
 */
#include "reports/reportcontext.h"

namespace wdorn {

namespace {
ReportContext &context()
{
    static ReportContext s;
    return s;
}
} // namespace

void installReportContext(ReportContext s)
{
    context() = std::move(s);
}

QString reportFooterText()
{
    return context().footerText ? context().footerText() : QString();
}

QString reportOperator()
{
    return context().reportOperator ? context().reportOperator() : QString();
}

QDateTime reportServerDateTime()
{
    return context().serverDateTime ? context().serverDateTime() : QDateTime::currentDateTime();
}

bool reportHasRunOpt(int option)
{
    return context().hasRunOpt ? context().hasRunOpt(option) : false;
}

} // namespace wdorn
