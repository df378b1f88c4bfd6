#pragma once
// Money records of the guest-room edition: agreement customers and their room prices, room changes,
// payment styles, deposits, and the display and posting of rewards, rebates, payments, expenses and
// cash hand-overs.
#include "platform/vldatetime.h"

#include <QList>
#include <QString>
#include <exception>

class QSqlRecord;

namespace wdorn {

class TDataSet;
class TRoomOption;
class Tdmtolm;

// ---------------------------------------------------------------------------------------------
// Agreement customers

class TAgreeCustomer {
public:
    QString AgreementCode, JDDX, SalesMan, jddxPhone, jddxEmail, lxDanWei, lxRen, lxPhone, lxEmail, JieDaiRen,
        jzDanWei, jzFuZeRen, Address, strMemo;

    void LoadFromRecord(const QSqlRecord &record);  // a missing column raises
    // The current row of an open data set; a missing or closed one leaves the record unchanged.
    void LoadFromDataSet(const TDataSet *dataSet);
};

bool AgreeCustomerExists(const TAgreeCustomer &customer);
// Before a customer row is posted: the first failing check raises, the row stays in edit.
void ValidateAgreeCustomer(TDataSet &dataSet);
void DeleteAgreeRoomPrices(const QString &agreementCode);

void SetAgreeCustomerCaptions(TDataSet &dataSet);
void SetAgreeRoomPriceCaptions(TDataSet &dataSet);

// ---------------------------------------------------------------------------------------------
// Room changes, payment styles, deposits

class TvlHfJiLu {
public:
    int RegNumber = 0;
    int Tuandui_id = 0;
    QString OldRoom;
    int OldRentStyle = 0;
    VlDateTime OldRegTime;
    double OldFangJia = 0;
    double ZhuSuTS = 0;
    double ZhuSuFei = 0;
    double DianHuaFei = 0;
    double HuanFangFei = 0;
    QString NewRoom;
    VlDateTime NewRegTime;
    QString HuanFangMemo;
    QString CaoZuoYuan;

    void LoadFromRecord(const QSqlRecord &record);
    void LoadFromDataSet(const TDataSet &dataSet);
};

class TJzStyle {
public:
    QString JzStyle;
    bool BZeroYingBu = true;

    void LoadFromRecord(const QSqlRecord &record);
    void LoadFromDataSet(const TDataSet &dataSet);
};

// Creates JzStyle from its script when the database lacks it.
void EnsureJzStyleTable();
// Appends every payment style in Id order (their names are the keys of the list).
void ListJzStyles(QList<TJzStyle> &styles);

class TYaJinOption {
public:
    // The logged-in operator and the server's time.
    TYaJinOption();

    int djlsh = 0;
    QString RoomNum;
    int Tuandui_id = 0;
    QString JDDX;
    double YaJin = 0;
    QString StyleName = QStringLiteral("现金");
    int StyleId = 0;
    QString LvKeName;
    QString CaoZuoYuan;
    VlDateTime RegTime;

    void AssignFromRoom(const TRoomOption &room);
    // The deposits of the team (team number above 0), else of the registration; 0 without rows.
    double SumDeposits() const;
};

// ---------------------------------------------------------------------------------------------
// Rewards, rebates, payments, expenses, cash hand-over

// The highest stored expense number + 1 (1 for none).
int NextExpenseNumber();
// Before an expense row is posted: the operator and the server time; a new row also its number.
void StampExpenseRow(TDataSet &dataSet);
// OnPostError of the expenses: a new row whose number another station took meanwhile gets the next
// one and is posted again (a few times); any other error keeps the default handling (false).
bool RetryExpenseNumber(TDataSet &dataSet, const std::exception &error);

void SetSalesRewardCaptions(TDataSet &dataSet);
void SetAgreeRewardCaptions(TDataSet &dataSet);
void SetPaymentCaptions(TDataSet &dataSet);
void SetExpenseCaptions(TDataSet &dataSet);
void SetMoneyHandOverCaptions(TDataSet &dataSet);

// Statements, master link, checks and display set-ups of the money data sets of the module.
void InstallMoneyEvents(Tdmtolm &module);

} // namespace wdorn
