#pragma once
// The guest-room and direct-dial edition's services to the rest of the program, installed by the
// composition root (InstallHotel).
#include "app/hotelservices.h"

namespace wdorn {

class HotelServicesImpl : public HotelServices {
public:
    // Direct-dial edition: the monthly-statistics thread, then the box thread.
    void StartQuonThreads() override;
    // Programs the extension's line in its billing box.
    bool SetLineDialRight(TPhoneUser &user) override;
    // Bars a business-hall line in its own box turn.
    bool BarYytLine(TPhoneUser &user) override;
    // The guest-room column upgrades, in every edition.
    void UpgradeHotelTables() override;
    void CreateGuestRoomModule() override;
    void DestroyGuestRoomModule() override;
};

// Installs the services, the direct-dial worker starters, the room bill after a box call, the
// check of a stored exchange call against stays already checked out and, when no box-access object
// is set, the simulated box configured from the settings store.
void InstallHotel();

} // namespace wdorn
