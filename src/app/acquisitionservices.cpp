/*
 * Keeps the acquisition implementation in one slot, built on first use and shared by the accessor
 * and the installer.
 */
#include "app/acquisitionservices.h"

#include "platform/serviceslot.h"

namespace wdorn {

namespace {
ServiceSlot<AcquisitionServices> &slot()
{
    static ServiceSlot<AcquisitionServices> s;
    return s;
}
} // namespace

// The job is left untouched, so its caller must still dispose of it.
bool AcquisitionServices::AddYueTongJiJob(TYTJData *job)
{
    Q_UNUSED(job);
    return false;
}

AcquisitionServices &acquisitionServices()
{
    return slot().get();
}

void installAcquisitionServices(AcquisitionServices *services)
{
    slot().install(services);
}

} // namespace wdorn
