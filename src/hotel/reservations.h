#pragma once
// Reservations: the record of one YuDingInfo row, the summary of its reserved rooms, captions of the
// reservation data sets, the check before a reservation is posted, and the recovery of a post that
// failed (a number taken by another station meanwhile, a row another operator removed).
#include "platform/vldatetime.h"

#include <QString>
#include <QVariant>
#include <exception>

namespace wdorn {

class TDataSet;
class TField;
class Tdmtolm;

class TYuDingInfo {
public:
    int ydNumber = 0;
    VlDateTime ydTime;
    QString AgreementCode, SalesMan, JDDX, jddxPhone, jddxEmail;
    VlDateTime ArrivedDate, LeaveDate;
    bool BeLockRoom = false;
    QString lxDanWei, lxRen, lxPhone, lxEmail;
    int RenShu = 0, ManCount = 0, WomenCount = 0;
    QString zsStandard, RoomList, ydStyle, FromWhere, ToWhere, JieDaiRen, jzDanWei, JieZhangRen, DengJiYuan, jzStyle;
    double PrePay = 0;
    QString PrePayStyle, strMemo;

    // Nothing for a missing, closed or empty set; zsStandard becomes the reserved-room summary.
    void LoadFromDataSet(const TDataSet *ds);
    // Writes every field into the current row; false for a missing or closed set.
    bool SaveToDataSet(TDataSet *ds) const;
};

// "<grade>(<count>);" for each room grade of the reservation.
QString ReservedRoomSummary(int ydNumber);

void SetReservationCaptions(TDataSet &ds);
void SetReservedRoomCaptions(TDataSet &ds);
// "√" for a locked room (2), "×" for an unlocked one (1).
QString BookStyleGetText(const TField &field, const QVariant &value, bool displayText);

// Before a reservation is posted: a new row is numbered and stamped, then checked.
void ValidateReservation(TDataSet &ds);
// After a failed post: an insert whose number was taken meanwhile is posted again with the next
// number; an edit of a row that changed underneath is applied again to the row as read anew, and
// refused when the row is gone. True when handled.
bool RecoverReservationPost(TDataSet &ds, const std::exception &error);

void HookReservations(Tdmtolm &module);

} // namespace wdorn
