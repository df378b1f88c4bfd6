/*
 * Gives access to the shell's implementation through one slot, created by whichever of the two
 * functions runs first.
 */
#include "app/shellservices.h"

#include "platform/serviceslot.h"

namespace wdorn {

namespace {
ServiceSlot<ShellServices> &slot()
{
    static ServiceSlot<ShellServices> s;
    return s;
}
} // namespace

ShellServices &shellServices()
{
    return slot().get();
}

void installShellServices(ShellServices *services)
{
    slot().install(services);
}

} // namespace wdorn
