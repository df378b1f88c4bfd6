#pragma once
// The criteria of a call-record query or a charge statistic, carried between a form, the statement
// builders and the reports: the call kinds that take part, the account flag, the key, the period,
// the condition text with its bound values, the description printed on reports, the result table,
// the sort field and the master-detail grouping. Counts and sums per call kind are computed in the
// database, one aggregate per kind; copies into a result table are one insert-select per kind.
#include "app/vlcmpsymbol.h"
#include "app/vltemplate.h"
#include "db/vlsqlfunction.h"
#include "platform/money.h"
#include "platform/vldatetime.h"

#include <QSqlRecord>
#include <QString>
#include <array>
#include <memory>

namespace wdorn {

class TDataSet;

// One call kind: its flag column, call table, check-list caption, query progress text and mark.
struct TCallKind {
    int index;
    QString flag;
    QString table;
    QString caption;
    QString progressText;
    QString mark;
};
constexpr int kCallKindCount = 8;
// The eight kinds in their fixed order (international first, wake-up records last).
const std::array<TCallKind, kCallKindCount> &CallKinds();

// A count of calls and their exact charge (millionths); Money is that charge as a value.
struct TKindSum {
    qint32 Count = 0;
    qint64 Micros = 0;
    double Money = 0;
    void Clear() { *this = TKindSum(); }
    void SetMicros(qint64 micros) { Micros = micros; Money = double(micros) / double(money::kMicrosPerUnit); }
    void Add(const TKindSum &other) { Count += other.Count; SetMicros(Micros + other.Micros); }
};

// Key of SumByKey and SumAllKinds.
enum SumHuaFeiStyle { shfPhoneNum = 0, shfAccount = 1, shfAccountUser = 2, shfUserName = 3, shfDept = 4, shfAgreeNum = 5 };

class TDHCXOption {
public:
    TDHCXOption();

    bool bZhangHao = false;
    bool bguoji = true, bguonei = true, bbendi = true, bip = true, bshihua = true;
    bool bNeiXian = false, bComing = false, bWake = false;
    bool bJuXiangFilter = false;
    double ShiHuaFreeLimit = 0;
    QString PhoneNum, UserName, Dept, Account, AccountUser, AgreeNum;
    VlDateTime time1, time2;
    QString Description;
    QString WhereText;
    TvlSqlParams WhereParams;
    QString SortField;
    QString TmpTableName;
    QString MasterCaption, MasterField;
    QString GroupName;
    std::array<TKindSum, kCallKindCount> KindSums{};
    TKindSum TotalSum;

    // The flag of kind index (0..7).
    bool &KindFlag(int index);
    bool KindFlag(int index) const;

    void SetDefaults();
    // Flags and limit from a DHCXOption row; a null reads as false or 0.
    void ReadFromDataSet(const QSqlRecord &record);
    // Reads the first row of DHCXOption (an empty table turns every flag off and the limit to 0).
    void LoadFromDB();

    // Count and charge sum of one call table for the key of the style over the period, with WhereText.
    TKindSum SumByKey(const QString &table, int style);
    // SumByKey over every kind that takes part; fills KindSums and TotalSum.
    TKindSum SumAllKinds(int style);
    // Copies the matching rows of one call table into the result table (distinct rows).
    void InsertKindRecords(const QString &callTable, const QString &tmpTable);
    // The same for the rows from "from" on (in place of time1), and before "before" when bounded
    // (WhereText must hold the period's condition); returns the number of rows copied.
    int InsertKindRecords(const QString &callTable, const QString &tmpTable, const VlDateTime &from,
                          const VlDateTime &before, bool bounded);

    // The statement of SumByKey (without running it); raises for a style outside 0..5.
    QString SumByKeySql(const QString &table, int style) const;
};

// The shared option of the guest-room charge sums, loaded from DHCXOption once per run.
class TvlDhcxOptMgr {
public:
    TvlDhcxOptMgr() = default;
    ~TvlDhcxOptMgr() { Release(); }
    TDHCXOption *GetOption();
    void Release();

private:
    std::unique_ptr<TDHCXOption> m_option;
};
extern TvlDhcxOptMgr DhcxOptMgr;

// The statistics row of one key.
struct THdTongJi {
    QString PhoneNum, UserName, Dept, Account, AccountUser, AgreeNum;
    VlDateTime QSSJ, ZZSJ;
    qint32 gjCS = 0, gnCS = 0, bdCS = 0, ipCS = 0, ptCS = 0;
    double gjMoney = 0, gnMoney = 0, bdMoney = 0, ipMoney = 0, ptMoney = 0;
    double sumMoney = 0;
};

void FillHdTongJi(THdTongJi &row, const TDHCXOption &option);
// Appends the row to a statistics result table (key texts trimmed but PhoneNum, money rounded to
// the currency's four decimals).
void SaveHdTongJi(const THdTongJi &row, const QString &table, TvlSqlFunc &sql);
// Appends every row as SaveHdTongJi does, by one statement.
void SaveHdTongJiRows(const QList<THdTongJi> &rows, const QString &table, TvlSqlFunc &sql);
// Labels and displays of an open statistics data set.
void SetHdTongJiFields(TDataSet &dataSet);

// The duration operators ">=", ">", "<=", "<" under their captions.
void FillRangeCmpSymbols(TvlStrItems<TvlCmpSymbol> &list);

// Date-time text of descriptions: "yyyy-MM-dd HH:mm:ss", the time left out at exactly midnight.
QString DescriptionDateTimeText(const VlDateTime &value);

// The trimmed value is checked against the columns of table (without case); the column's name as
// given is returned. Raises for anything that is not one of them, so that a sort or master field
// written into a statement can only be a column.
QString CheckedColumnName(const QString &table, const QString &field, TvlSqlFunc &sql);

// The refusal of an "all" entry with an operator that selects nothing: a double quote, the field
// caption, the operator caption and the value, then ending.
QString AllEntryRefusalText(const QString &fieldCaption, const QString &symbolCaption, const QString &value,
                            const QString &ending);

// The reports' error: a message for the operator.
class ReportsError : public Exception {
public:
    using Exception::Exception;
};

} // namespace wdorn
