#pragma once
// "客房帐单": the bill of one registration as ComputeRoomBill left it, with the calls of the stay and
// the organisation line, page number, print time and operator of the program's other reports.
#include "hotel/dmtolm.h"
#include "reports/hdreports.h"

namespace wdorn {

class TpRoomBill : public TvlOptionReport {
public:
    // checkedOut: the bill of a checkout (its payment style and checkout operator are printed).
    TpRoomBill(const TRoomOption &bill, const QList<TGuestCall> &calls, bool checkedOut);
};

// The money text of the bill: two decimals, a leading "-" when negative.
QString RoomBillMoneyText(double amount);

} // namespace wdorn
