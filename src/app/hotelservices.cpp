/*
 * Holds the guest-room implementation in a slot constructed on first call, which makes it
 * independent of static initialisation order.
 */
#include "app/hotelservices.h"

#include "platform/serviceslot.h"

namespace wdorn {

namespace {
ServiceSlot<HotelServices> &slot()
{
    static ServiceSlot<HotelServices> s;
    return s;
}
} // namespace

HotelServices &hotelServices()
{
    return slot().get();
}

void installHotelServices(HotelServices *services)
{
    slot().install(services);
}

} // namespace wdorn
