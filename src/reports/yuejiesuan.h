#pragma once
// Monthly settlement: one row of YueJieSuan per extension and settlement month, with the calls and
// charges per kind, the rent, the subsidy with its carry-over and the amount due; the deposit record.
#include "platform/vldatetime.h"
#include "reports/dhcxoption.h"

#include <QList>
#include <functional>
#include <QPair>
#include <QSqlRecord>
#include <QString>

namespace wdorn {

class TDataSet;
class TPhoneUser;
class TTmpTableMgr;
struct TQueryCondition;

class TYueJieSuan {
public:
    TYueJieSuan();

    QString PhoneNum, UserName, Dept, AgreeNum, Account, AccountUser;
    int Nian = 0, Yue = 0, Ri = 0;
    VlDateTime QSSJ, ZZSJ;
    int gjCS = 0, gnCS = 0, bdCS = 0, ipCS = 0, ptCS = 0;
    double gjMoney = 0, gnMoney = 0, bdMoney = 0, ipMoney = 0, ptMoney = 0;
    double sumMoney = 0;
    double YueZuJin = 0, YueBuZhu = 0;
    double LeftBuZhu = 0, LastLeftBuZhu = 0;
    double YingJiaoHuaFei = 0;
    bool BLeftBuZhuToZero = false, BGuoLvJuXiang = false, BShiHua = false;
    QString Operator;
    TDHCXOption option;

    // BShiHua only when present; a missing required column raises.
    void ReadFromDataSet(const QSqlRecord &record);
    // Settles one phone for the month and stores the row; raises on failure, writing nothing.
    bool SettleMonth(int year, int month, const TPhoneUser &user);

    bool HasMonthRows();
    bool IsTableEmpty();
    int GetMaxNian();
    int GetMaxYue(int year);

    // Updates the (Nian, Yue, PhoneNum) row or inserts it, in one transaction.
    void SaveRow();
    void InsertRow();
    void UpdateRow();

    // The settlement period of day ri: day ri of the month before to day ri of the month, both at
    // 00:00:00. A day the month lacks raises "'<y-m-d 00:00:00>' is not a valid date and time".
    static void SettlementPeriod(int year, int month, int ri, VlDateTime &from, VlDateTime &to);
};

// Runs SettleMonth on the one shared settlement object under the settlement lock (main thread).
void SettlePhoneMonth(const TPhoneUser &user, int year, int month);
// Users settled so far of a run, and the run's total.
using TSettleProgress = std::function<void(int settled, int total)>;
// Settles the month of every user as SettlePhoneMonth does, in one transaction: a failure to write
// writes nothing and is raised. A user whose rule fails (a settlement day the month lacks) is left
// out; the others are written, then one error naming each such user is raised. progress, when
// given, learns the users figured after each group of users of one period, and the total once all
// are written; it is never called inside the transaction.
void SettleUsersMonth(const QList<TPhoneUser> &users, int year, int month, const TSettleProgress &progress = {});

// The unique key (Nian, Yue, PhoneNum) of YueJieSuan; duplicates an older database holds are
// folded into their newest row first. Idempotent.
void EnsureYueJieSuanKey();

// The display labels and text handlers of a data set of YueJieSuan rows.
void SetYueJieSuanFields(TDataSet &dataSet);

// The monthly statistics query: copies the rows of (year, month) that meet the condition into a
// fresh result table (its name into option.TmpTableName; earlier tables of `tables` are dropped),
// ordered by option.SortField ("PhoneNum" when empty). Raises ReportsError for the "all" entry with
// <>, < or >, before anything is written. False (nothing done) when the month has no rows.
bool RunYueJieSuanQuery(TDHCXOption &option, TTmpTableMgr &tables, int year, int month, const TQueryCondition &condition);
// The condition, the month, the settlement day and the period of the first result row.
QString YueJieSuanDescription(const TQueryCondition &condition, const QString &yearText, const QString &monthText,
                              const TYueJieSuan &firstRow);

class TPhoneYaJinJiLu {
public:
    TPhoneYaJinJiLu();
    QString PhoneNum, UserName;
    double YaJin = 0;
    QString PayStyle = QStringLiteral("现金");
    QString djYuan;
    VlDateTime djTime;

    static QList<QPair<QString, QString>> FieldCaptions();
};

} // namespace wdorn
