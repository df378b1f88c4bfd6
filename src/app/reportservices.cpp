/*
 * Routes report calls through a single lazily built slot; installReportServices fills it and
 * reportServices() reads from it.
 */
#include "app/reportservices.h"

#include "platform/serviceslot.h"

namespace wdorn {

namespace {
ServiceSlot<ReportServices> &slot()
{
    static ServiceSlot<ReportServices> s;
    return s;
}
} // namespace

ReportServices &reportServices()
{
    return slot().get();
}

void installReportServices(ReportServices *services)
{
    slot().install(services);
}

} // namespace wdorn
