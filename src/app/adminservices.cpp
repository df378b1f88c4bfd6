/*
 * Both functions reach the same function-local static slot, so installing an implementation
 * changes what later adminServices() calls return.
 */
#include "app/adminservices.h"

#include "platform/serviceslot.h"

namespace wdorn {

namespace {
ServiceSlot<AdminServices> &slot()
{
    static ServiceSlot<AdminServices> s;
    return s;
}
} // namespace

AdminServices &adminServices()
{
    return slot().get();
}

void installAdminServices(AdminServices *services)
{
    slot().install(services);
}

} // namespace wdorn
