#pragma once
// The guest's registration fields of a check-in row, and their captions in the check-in data sets.
#include <QString>
#include <QVariant>

class QSqlRecord;

namespace wdorn {

class TDataSet;
class TField;
class TvlSqlParams;

class TGuestInfo {
public:
    int djlsh = 0;
    int GuestKind = 0;
    int GuestState = 0;
    QString LevelOfGuest, LvKeName, Sex, Nation, BirthDay, gnAddress, zjMingCheng, zjNumber, zjDept, zjPeriod;
    int Age = 0;
    QString NativePlace, Education, Occupation, FromWhere, ToWhere, ObjectOfStay, rjShiJian, rjDiDian,
        Nationality, VisaTypeAndPeriod, ResidencePermit, Address, strMemo;

    void Clear();
    void Assign(const TGuestInfo &other);
    // The current row of ds: the optional columns (GuestKind, GuestState, Nation, gnAddress, zjDept,
    // zjPeriod) only when ds has them, GuestKind 0 otherwise; a missing other column raises.
    void LoadFromDataSet(const TDataSet &ds);
    // The columns record has; the others stay unchanged.
    void LoadFromRecord(const QSqlRecord &record);
    // One parameter per guest column (djlsh belongs to the check-in row and is not among them).
    void FillParams(TvlSqlParams &params) const;
};

// Captions of the guest columns of a check-in data set, the optional ones only when present;
// GuestKind gets the guest-kind text handlers.
void SetGuestCaptions(TDataSet &ds);

// The guest-kind text of value (empty outside the kinds), and the kind a typed text stands for
// (compared without case; 0 for any other text).
QString GuestKindGetText(const TField &field, const QVariant &value, bool displayText);
QVariant GuestKindSetText(const TField &field, const QString &text);

} // namespace wdorn
