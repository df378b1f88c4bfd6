/*
 * Answers questions about the organisation line, operator, time and run options from one static
 * set of callbacks; each empty callback falls back separately, to an empty string, the local clock
 * or false.
 */
#include "reports/reportservices.h"

namespace wdorn {

namespace {
ReportServices &services()
{
    static ReportServices s;
    return s;
}
} // namespace

void installReportServices(ReportServices s)
{
    services() = std::move(s);
}

QString reportFooterText()
{
    return services().footerText ? services().footerText() : QString();
}

QString reportOperator()
{
    return services().reportOperator ? services().reportOperator() : QString();
}

QDateTime reportServerDateTime()
{
    return services().serverDateTime ? services().serverDateTime() : QDateTime::currentDateTime();
}

bool reportHasRunOpt(int option)
{
    return services().hasRunOpt ? services().hasRunOpt(option) : false;
}

} // namespace wdorn
