#include "hotel/hotelservicesimpl.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdprocess.h"
#include "billing/vljfclasses.h"
#include "db/connectionprovider.h"
#include "db/dbservices.h"
#include "db/dmconnect.h"
#include "hotel/dmtolm.h"
#include "hotel/quonthread.h"
#include "platform/boxaccess.h"

namespace wdorn {

void HotelServicesImpl::StartQuonThreads()
{
    wdorn::StartQuonThreads();
}

bool HotelServicesImpl::SetLineDialRight(TPhoneUser &user)
{
    return wdorn::SetLineDialRight(user, db::ConnectionProvider::threadSqlFunc()) == 1;
}

bool HotelServicesImpl::BarYytLine(TPhoneUser &user)
{
    TvlBoxAccess *box = BoxAccess();
    if (!box || !DialRightValuesValid(user))
        return false;
    int status = box->OpenBox(user.jxhao);
    if (status == 0)
        status = box->SelectCard(user.kahao - 1);
    if (status == 0)
        status = wdorn::BarYytLine(user, db::ConnectionProvider::threadSqlFunc());
    box->CloseBox();
    return status == 0;
}

void HotelServicesImpl::UpgradeHotelTables()
{
    wdorn::UpgradeHotelTables();
}

void HotelServicesImpl::CreateGuestRoomModule()
{
    wdorn::CreateGuestRoomModule();
}

void HotelServicesImpl::DestroyGuestRoomModule()
{
    wdorn::DestroyGuestRoomModule();
}

void InstallHotel()
{
    InstallSettingsSimBox();
    static HotelServicesImpl services;
    installHotelServices(&services);
    SetRoomBillAfterCall(
        [](const TRoomCall &call) {
            return RoomToBarAfterCall(TRoomCallInfo{call.user.UserName, call.start, call.charge, call.calledNum},
                                      dmConnect->GetServerDateTime());
        });
    // Calls from the exchange (guest-room edition without boxes): a late call of a stay already
    // checked out is named for the desk. Calls a room's bill never counts (an account's, internal,
    // incoming, wake-up) cost no database read, an extension of no room one.
    SetStoredCallHook([](const RatedCall &call) {
        constexpr int kFirstNotBilledKind = 5;  // CallTableName: nxhd, Cominghd, Wakehd
        if (call.BAccount || call.CallKind >= kFirstNotBilledKind || call.UserName.trimmed().isEmpty()
            || !dbServices().HasRunOpt(2) || dbServices().HasRunOpt(3))
            return;
        TellCallAfterCheckOut(TRoomCallInfo{call.UserName, call.StartDateTime, call.CallMoney, call.CalledNum});
    });
    RegisterJfWorkerStarter(JfWorkerSlot::QuonStart, [](const JfStartContext &) { StartQuonThreads(); });
    RegisterJfWorkerStarter(JfWorkerSlot::QuonStop, [](const JfStartContext &) { StopQuonThreads(); });
}

} // namespace wdorn
