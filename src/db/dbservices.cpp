/*
 * Holds the process-wide DbServices slot as a function-local static, so it is constructed on first
 * use, even during static initialisation.
 */
#include "db/dbservices.h"

#include "platform/serviceslot.h"

namespace wdorn {

namespace {
ServiceSlot<DbServices> &slot()
{
    static ServiceSlot<DbServices> s;
    return s;
}
} // namespace

DbServices &dbServices()
{
    return slot().get();
}

void installDbServices(DbServices *services)
{
    slot().install(services);
}

bool dbServicesInstalled()
{
    return slot().installed();
}

} // namespace wdorn
