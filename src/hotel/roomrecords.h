#pragma once
// Guest-room records of the front desk: the common option lists, sales members, rooms and group
// registrations, with their captions and the checks before their rows are posted.
#include <QString>
#include <QStringList>
#include <QVariant>

namespace wdorn {

class TDataSet;
class TField;
class Tdmtolm;

// The pick lists of the one CommonOption row, each a text with one entry per line.
class TCommonOption {
public:
    TCommonOption();  // reads the first row; no row leaves every list empty

    QString Kefangdengji, Lvkejibie, Zhengjianmingcheng, Rujingdidian, Wenhuachengdu, jzDanWei, Qianzhengzhonglei,
        LvkeNotice, Nation, Occupation, ObjectStay;

    // The non-empty lines of a list.
    static QStringList Lines(const QString &list);
};

// Sales members (tbSalesMember).
void SetSalesMemberCaptions(TDataSet &ds);
void ValidateSalesMember(TDataSet &ds);
// Posts a pending edit; a refusal is shown in a warning box and the edit is cancelled (false).
// False for a missing or closed data set, true when nothing is pending.
bool PostOrCancel(TDataSet *ds);

// Rooms (tbfangjianshezhi).
void SetRoomCaptions(TDataSet &ds);
void SetNewRoomDefaults(TDataSet &ds);
bool RoomExists(const QString &room);
void ValidateRoom(TDataSet &ds);
// The room-state text for display when the set has rows; typed text leaves the state unchanged.
QString RoomStateGetText(const TField &field, const QVariant &value, bool displayText);
QVariant RoomStateSetText(const TField &field, const QString &text);

// Group registrations (tbtuanduihuiyidengji, tbtuanduijiezhangjilu).
void SetGroupCaptions(TDataSet &ds);
bool TeamIdUsed(int teamId);        // registered or settled
bool TeamIdRegistered(int teamId);  // registered
bool GroupNameExists(const QString &name);
void ValidateGroup(TDataSet &ds);

// Hooks the record classes above, the reservations and the guest captions into the module's
// data sets.
void HookGuestRoomRecords(Tdmtolm &module);

} // namespace wdorn
