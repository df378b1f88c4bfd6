#pragma once
// What the framework and the billing code use of the guest-room and direct-dial edition. It installs
// its implementation at start-up; until then no guest-room upgrade runs, no data module is made,
// no direct-dial thread starts, and no line is programmed (false).
#include <QtGlobal>

namespace wdorn {

class TPhoneUser;

class HotelServices {
public:
    virtual ~HotelServices() = default;

    // The five guest-room column upgrades, run in every edition; each adds only a missing column.
    virtual void UpgradeHotelTables() {}
    // The guest-room data module (Tdmtolm), made by the start-up in every edition.
    virtual void CreateGuestRoomModule() {}
    virtual void DestroyGuestRoomModule() {}
    // Direct-dial edition: the monthly-statistics thread, then the direct-dial thread.
    virtual void StartQuonThreads() {}
    // Programs an extension's line in its billing box; false when not done.
    virtual bool SetLineDialRight(TPhoneUser &user) { Q_UNUSED(user); return false; }
    // Bars a business-hall line after a call (CallRight 3); false when not done.
    virtual bool BarYytLine(TPhoneUser &user) { Q_UNUSED(user); return false; }
};

HotelServices &hotelServices();
void installHotelServices(HotelServices *services);  // not owned; null restores the default

} // namespace wdorn
