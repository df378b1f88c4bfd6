#pragma once
// The front desk's operations on the check-in register: check-in, deposits, other charges, room
// changes, checkout and room states. Each runs in one transaction: a refused or failed step leaves
// the register and the rooms as they were and raises with the reason. The bill figures come from
// ComputeRoomBill; the dial rights of the rooms' phones are written after the transaction, through
// the billing boxes in the direct-dial edition, else on the extensions and to the exchange.
#include "hotel/dmtolm.h"
#include "hotel/hotelmoney.h"

#include <QList>
#include <QString>

namespace wdorn {

// Room states (g_RoomStateDesc).
enum TRoomState { rsEmpty = 0, rsSanKe = 1, rsTuanDui = 2, rsRepair = 3, rsZiYong = 4, rsWaitClean = 5 };

// The dial right of a vacant room's phones: everything open.
inline constexpr int kVacantRoomDialRight = 0;
// The dial right of a room whose deposit ran out, or whose guest has left under the checkout
// policy: everything barred.
inline constexpr int kBarredDialRight = 3;
// A deposit leaves a barred room's phones as they are.
inline constexpr int kKeepDialRight = -1;

// The room state after a checkout: the policy's FangTaiAfterJieZhang; a guest state or a value
// outside the states gives "空".
int RoomStateAfterCheckOut(const TvlJzPolicy &policy);
// The right of the phones of a room its guest has left: barred when the policy's
// BLockPhoneAfterLeave, else the vacant-room right.
int RightAfterLeave();
// Deposit control is offered where something acts on it: the direct-dial edition, whose box thread
// bills the room after each of its calls and bars it when the deposit is used up.
bool DepositControlOffered();

// One room of the board: its settings and, when let, its guest.
struct TRoomTile {
    QString RoomNum, kfDengJi;
    int RoomState = 0;
    double RoomPrice = 0;
    int HourLimit = 5, sdHour = 3;
    double sdPrice = 50, PricePerHour = 15;
    bool let = false;  // a check-in row exists
    QString guest;     // JDDX of the check-in row
    bool depositControl = false;
    int DialRight = 0;
};
QList<TRoomTile> ListRoomTiles();
// The room's settings; false when no such room.
bool LoadRoomTile(const QString &room, TRoomTile &tile);

// The next free registration serial number (above those of the register and of the guests who left).
int NextRegSerial();

// Registers a guest in rec.RoomNum at now: the register row (checked as before any post), the room
// state (team or individual guest) and, with an amount above 0, the first deposit. Fills djlsh,
// djTime, djYuan and the room's grade and standard price. Then sets the room's phones to
// rec.DialRight. Returns djlsh.
int CheckInGuest(TRoomOption &rec, double deposit, const QString &depositStyle, const VlDateTime &now);

// A deposit or an other charge of the guest in room. A team room takes no deposit (its bill counts
// none). A deposit that covers the bill of a room barred by deposit control (as its register row
// says at the deposit) opens its phones again with reopenRight (0..2); kKeepDialRight leaves them.
void AddDeposit(const QString &room, double amount, const QString &style, const VlDateTime &now,
                int reopenRight = kKeepDialRight);
void AddOtherCharge(const QString &room, const QString &name, double amount, const VlDateTime &now);

// Lodging of the room left by a change at changeTime, rec.djTime being the guest's arrival in that
// room: the calendar days of the stay there plus the early-arrival day when the registration had no
// change before (the settlement times and the one-day minimum belong to the checkout); an hour room
// bills its hours.
double RoomChangeStayDays(const TRoomOption &rec, const VlDateTime &changeTime);

// Moves the guest of room to newRoom (empty, not let) at now with the new price: the room-change row
// (days, lodging and calls of the room left, plus fee, all in HuanFangFei; calls of that room that
// arrive later join it at the next bill), the register row in the new room (its djTime stays the
// arrival), the old room waiting for cleaning, the new one let. Then the phones: the old room's
// as after a guest left (RightAfterLeave), the new room's the registration's. Returns the change.
TvlHfJiLu ChangeRoom(const QString &room, const QString &newRoom, double newPrice, double fee, const QString &memo,
                     const VlDateTime &now);

// The running bill of room as of now (nothing saved); false when the room is not let.
bool RunningBill(const QString &room, const VlDateTime &now, TRoomOption &bill);

// Checks the guest of room out at now: the bill saved with the payment style, the operator and the
// time; the row moved to the register of guests who left; the room in the state the checkout
// policy gives (RoomStateAfterCheckOut). Then the room's phones to RightAfterLeave. Returns the bill.
TRoomOption CheckOutGuest(const QString &room, const QString &jzStyle, const VlDateTime &now);

// Sets a room's state by hand: a let room keeps its guest state, an empty one may not take a guest
// state.
void SetRoomState(const QString &room, int state);

// The calls of the registration djlsh as the bill counts them: those of each room it left (between
// its times there) and those of its current room up to the bill's time.
QList<TGuestCall> ListStayCalls(const TRoomOption &bill);

// The dial rights 0..3 to choose from: the level, its name where it has one, its dial-state text.
QStringList DialRightChoices();
// The right a stay opens with (0..2): the one it has, or while barred the one it had before the bar;
// -1 when a barred stay's earlier right is not known.
int StayOpenRight(const TRoomOption &stay);

// The payment styles, "现金" first when the table lists none.
QStringList PaymentStyleNames();

// One line of the operation log for a front-desk action.
void LogFrontDeskAction(const QString &text);

} // namespace wdorn
