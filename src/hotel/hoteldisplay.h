#pragma once
// Display texts of the guest-room data sets: field text handlers of the money and check-in columns,
// a small builder for display set-ups, and the check-in register and other-charges displays.
#include "hotel/hotelrecords.h"

#include <QString>
#include <initializer_list>

namespace wdorn {

class TDataSet;
class TField;
class Tdmtolm;

// Enumeration names with their texts for values outside the tables.
QString SalesRewardStateName(int value);  // "未知状态" outside 0..3
QString RebateStateName(int value);       // "未知状态" outside 0..3
QString RebateStyleName(int value);       // "未知方式" outside 0..1

// The module's field text handlers.
void SetRentStyleText(TField &field);
void SetStayLengthText(TField &field);  // the unit follows the row's RentStyle
void SetSalesRewardStateText(TField &field);
void SetRebateStateText(TField &field);
void SetRebateStyleText(TField &field);

// A display set-up of one data set: runs with the set's controls disabled and enables them again
// when it ends, also by an exception. Fields named here must exist (the data set raises "Field 'x'
// not found"), except through the optional variants, which skip a missing column.
class TDisplaySetup {
public:
    using Names = std::initializer_list<const char *>;
    struct Caption {
        const char *field;
        QString label;
    };

    explicit TDisplaySetup(TDataSet &dataSet);
    ~TDisplaySetup();
    TDisplaySetup(const TDisplaySetup &) = delete;
    TDisplaySetup &operator=(const TDisplaySetup &) = delete;

    TDataSet &DataSet() const { return m_dataSet; }
    TField &Field(const char *name) const;
    TField *OptionalField(const char *name) const;

    TDisplaySetup &Captions(std::initializer_list<Caption> captions);
    TDisplaySetup &OptionalCaptions(std::initializer_list<Caption> captions);
    TDisplaySetup &Hidden(Names names);
    TDisplaySetup &OptionalHidden(Names names);
    TDisplaySetup &Aligned(Names names, int alignment);
    TDisplaySetup &Left(Names names);
    TDisplaySetup &Money(Names names);
    TDisplaySetup &Count(Names names);
    TDisplaySetup &DateTime(Names names);
    TDisplaySetup &Width(int chars, Names names);
    TDisplaySetup &AllWidths(int chars);

private:
    TDataSet &m_dataSet;
    DataSetControlsOff m_off;
};

// Check-in register (tbzhusudengji, tblvkejiezhangjilu) and other charges (tbqitashoufei).
void SetCheckInDisplay(TDataSet &dataSet);
void SetOtherChargesDisplay(TDataSet &dataSet);
// The room-state statistics' counts.
void SetRoomStateCountDisplay(TDataSet &dataSet);

// Wires the display set-ups above to the module's data sets.
void InstallDisplayEvents(Tdmtolm &module);

} // namespace wdorn
