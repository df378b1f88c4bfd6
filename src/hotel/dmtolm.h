#pragma once
// Guest-room data layer: enumeration texts, the checkout policy, the check-in record and its
// checkout bill, the checks before a check-in row is posted, and the guest-room table upgrades.
// Money is a double in memory, rounded exactly by RoundMoney; times are integer milliseconds.
#include "hotel/guestinfo.h"
#include "platform/vldatetime.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSqlRecord;

namespace wdorn {

class TDataSet;
class TDataSource;
class TFangTaiColor;
class TvlSqlFunc;
class TvlSqlParams;

extern const QStringList g_RentStyleDesc;
extern const QStringList g_RoomRentMeasure;
extern const QStringList g_GuestKindDesc;
extern const QStringList g_SalesRewardStatDesc;
extern const QStringList g_RebateStateDesc;
extern const QStringList g_RebateStyleDesc;
extern const QStringList g_RoomStateDesc;
extern const QStringList g_MoneyAccuracyDesc;
extern const QString g_RiBaoBiaoTable;

// The text of value in an enumeration; empty outside it.
QString EnumText(const QStringList &texts, int value);
// The room-state text, "未知的房态值" outside 0..5.
QString RoomStateText(int state);

// Exact decimal rounding, half away from zero, after snapping to 6 decimals: type 0 to fen,
// 1 to jiao, 2 to yuan, any other type to fen.
double RoundMoneyByType(double amount, int type);

// The checkout policy, one row of djjzshezhi; the defaults stand without a row or optional column.
class TvlJzPolicy {
public:
    TvlJzPolicy();
    void LoadFromDB();
    void LoadFromRecord(const QSqlRecord &record);
    double RoundMoney(double amount) const { return RoundMoneyByType(amount, MoneyAccuracyType); }

    VlDateTime Morning_reg_time;
    double Morning_day = 1.0;
    VlDateTime Jiesuan_time1;
    double Add_day1 = 0.5;
    VlDateTime Jiesuan_time2;
    double Add_day2 = 1.0;
    bool BDanRiJieZhangAdd = true;
    int FangTaiAfterJieZhang = 0;
    bool BLockPhoneAfterLeave = true;
    int MoneyAccuracyType = 0;
    bool BGuoLvJuXiang = false;
};

class TvlJzPolicyMgr {
public:
    // The shared policy, loaded on first use.
    static TvlJzPolicy &GetPolicy();
};

// One row of RuZhuDengJi with the hour tariff and the computed hour count and fee.
class TRoomOption {
public:
    int djlsh = 0;
    int Tuandui_id = 0;
    QString JDDX, AgreementCode, SalesMan;
    int ydNumber = 0;
    QString RoomNum, kfDengJi;
    VlDateTime djTime, LeaveDate, jzTime;
    int RentStyle = 0;
    bool bYaJinControl = false;
    int DialRight = 0;
    // The right the room had when it was last barred (DialRight 3); -1 when not known.
    int DialRightBeforeBar = -1;
    QString jzDanWei, jzStyle, djYuan, jzYuan;
    double stdFangJia = 0, FangJia = 0;
    int zsRenShu = 1;
    double zsDays = 0, zsFei = 0, dhFei = 0;
    int hfCiShu = 0;
    double hfFei = 0, qtFei = 0, jzMoney = 0, YaJin = 0, LeftYaJin = 0, YingBu = 0;
    double drXiaoFei = 0, drzsFei = 0, drdhFei = 0, drhfFei = 0, drqtFei = 0;

    int HourLimit = 5;
    int sdHour = 3;
    double sdPrice = 50.0;
    double PricePerHour = 15.0;
    int HourCount = 0;
    double HourFee = 0;

    TGuestInfo Guest;

    // Columns the record lacks leave their fields unchanged; texts trimmed, money to 4 decimals.
    void LoadFromRecord(const QSqlRecord &record);
    // One parameter per column of RuZhuDengJi, named and typed as the column.
    void FillParams(TvlSqlParams &params) const;
};

// The first row of table whose RoomNum is room; false (record unchanged) without one. table is
// one of the fixed names "RuZhuDengJi" and "LvKeJieZhangJiLu".
bool LoadRoomOptionByRoom(TRoomOption &rec, const QString &room, const QString &table);
// " Update RuZhuDengJi set <every column> where djlsh = <n> ".
QString BuildRoomUpdateSql(int djlsh);

bool RegSerialExists(int djlsh);
bool RoomHasCheckIn(const QString &room);

// The bill pieces; ComputeStayDays raises when jzTime is before djTime.
double ComputeStayDays(TRoomOption &rec);
double ComputeHourRoomFee(TRoomOption &rec);
double SumGuestCallCharges(const QString &userName, const VlDateTime &from, const VlDateTime &to);
// One call the guest pays for.
struct TGuestCall {
    QString PhoneNum, UserName, callNum, callPlace;
    VlDateTime startDateTime;
    QString Duration;
    double callMoney = 0;
};
// The calls SumGuestCallCharges adds up, in order of their start.
QList<TGuestCall> ListGuestCalls(const QString &userName, const VlDateTime &from, const VlDateTime &to);
double TodayRoomChangeCharges(int djlsh, const VlDateTime &now);
// The deposits of the registration; 0 for a team room.
double GetRoomDeposit(const TRoomOption &rec);
// The room changes of the registration, kept in hfCiShu.
int CountRoomChanges(TRoomOption &rec);
// The room-change charges of the registration, kept in hfFei (hfCiShu set as well).
double SumRoomChangeFees(TRoomOption &rec);
// The calls of a room left arrive when they end, possibly after the move: each room change of the
// registration gets the call charges of its old room over its period there as they now stand.
void RepriceRoomChangeCalls(int djlsh);
// The calls of userName on the billing day of now, from djTime when the stay began that day.
double TodayCallCharges(const TRoomOption &rec, const QString &userName, const VlDateTime &now);
// The other charges of the registration, all or those registered between from and to.
double SumOtherCharges(int djlsh);
double SumOtherChargesBetween(int djlsh, const VlDateTime &from, const VlDateTime &to);

// When the guest of the registration came into the current room: the last room change, else djTime.
VlDateTime CurrentRoomSince(const TRoomOption &rec);
// The checkout bill as of now; with save the row is written back, in one transaction. The lodging
// and the calls of the current room count from CurrentRoomSince.
void ComputeRoomBill(TRoomOption &rec, bool save, const VlDateTime &now);
// The days billed for the rooms the registration left (full-day rent).
double DaysBilledInRoomsLeft(int djlsh);
// A stored call of a room's extension.
struct TRoomCallInfo {
    QString room;
    VlDateTime start;
    double charge = 0;
    QString calledNum;
};
// After a call: the guest whose stay covers the call's start (in the room, or moved on from it)
// with deposit control on has the bill loaded, computed and saved in one transaction; answers the
// room number to bar when the deposit is used up, else empty. A call of a stay already checked out
// is named in the message window (room, guest, time, charge) and billed to no closed bill.
QString RoomToBarAfterCall(const TRoomCallInfo &call, const VlDateTime &now);
// Without a billing box (calls from the exchange, no deposit control): a stored call of a room
// whose start lies in a stay already checked out is named in the message window as above; true
// then. Reads only; false for a number that is no room and for a call of a guest still in the house.
bool TellCallAfterCheckOut(const TRoomCallInfo &call);
// The same for a call of room that started at now.
QString RoomToBarAfterCall(const QString &room, const VlDateTime &now);

// The values ValidateCheckIn looks at, and the fields of the row.
struct TCheckInCheck {
    int djlsh = 0;
    QString RoomNum;
    VlDateTime djTime;
    VlDateTime LeaveDate;
};
// The refusal text before a RuZhuDengJi row is posted, or empty; on success an empty LeaveDate
// becomes djTime + 1 day.
QString ValidateCheckIn(TCheckInCheck &row, bool inserting, bool serialIsAutoIncrement);

// The highest reservation number + 1 (1 for none): in the network edition from the database
// function vlGetMaxYuDingNumber when it exists, else from the table.
int NextReservationNumber(TvlSqlFunc &sql);
// Whether a YuDingInfo row holds number.
bool ReservationNumberTaken(TvlSqlFunc &sql, int number);
// Inserts a YuDingInfo row with the next free reservation number and the columns of values
// (names from the program); a number another station took meanwhile is refused by the unique
// constraint and the next one tried. Returns the number.
int InsertReservation(TvlSqlFunc &sql, const TvlSqlParams &values);

// The column upgrades of the guest-room tables; each step adds only what is missing.
void UpgradeHotelTables();

// The guest-room data module: its data sets (closed until a user opens them) and their data
// sources ("ds" + the stem). Main thread only.
class Tdmtolm : public QObject {
    Q_OBJECT
public:
    explicit Tdmtolm(QObject *owner = nullptr);
    ~Tdmtolm() override;
    TDataSet *FindDataSet(const QString &name) const;       // without case; null when unknown
    TDataSource *FindDataSource(const QString &name) const;
    TFangTaiColor *FangTaiColor() const { return m_roomColors.get(); }  // the room-state display

private:
    QHash<QString, TDataSet *> m_sets;
    QHash<QString, TDataSource *> m_sources;
    std::unique_ptr<TFangTaiColor> m_roomColors;
};
extern Tdmtolm *dmtolm;
void CreateGuestRoomModule();
void DestroyGuestRoomModule();

} // namespace wdorn
