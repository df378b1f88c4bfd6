#pragma once
// The statement building of the query and statistics windows: the condition of the call-record
// query, the selection of extensions, the duration and free-direction filters, the runs that fill
// the result tables, and the description texts printed on the reports. Values are always bound.
#include "reports/dhcxoption.h"

#include <QHash>
#include <QTime>
#include <array>
#include <atomic>
#include <functional>

namespace wdorn {

class TTmpTableMgr;

// One condition "field operator value" as the windows' three boxes give it.
struct TQueryCondition {
    QString field;            // column name (from the window's own field list)
    QString fieldCaption;
    bool hasSymbol = false;
    int symbolId = -1;        // the compare symbol's id: 1 like, 0 =, 2 <>, 3 <, 4 <=, 5 >, 6 >=
    QString symbolSql;
    QString symbolCaption;
    QString value;
    bool allEntry = false;    // the value box's first entry ("全部电话", ...) is selected
};

// The optional call-duration condition.
struct TDurationCondition {
    bool on = false;
    bool hasSymbol = false;
    QString symbolSql;
    QString symbolCaption;
    QTime time;
};

// A step of a long run: position reached (1-based), total and the text to show.
using TProgressStep = std::function<void(int position, int total, const QString &text)>;

// The period of a date span: the first day at 00:00:00 to the last at 23:59:59.
void DateSpanPeriod(const QDate &from, const QDate &to, VlDateTime &time1, VlDateTime &time2);

enum class TBuildWhereResult { Ok, NoDurationSymbol, MoneyNotNumber };

// The call-record query's condition into option's WhereText and WhereParams (and bZhangHao).
// Raises ReportsError for an "all" entry with <>, < or >.
TBuildWhereResult BuildCallRecordWhere(TDHCXOption &option, const TQueryCondition &condition,
                                       const TDurationCondition &duration, bool freeFilter);

// Sums of every kind that takes part, per calling number, in one grouped statement per kind: the
// same totals SumAllKinds gives key by key, for runs over many extensions. phoneFilter, when given,
// limits the phones (" and PhoneNum in (...)", its values in filterParams).
class KindSumsByPhone {
public:
    explicit KindSumsByPhone(const TDHCXOption &option, const QString &phoneFilter = QString(),
                             const TvlSqlParams &filterParams = TvlSqlParams());
    // The option's kind sums and total for its PhoneNum (zero for a number without calls).
    void fill(TDHCXOption &option) const;

private:
    QHash<QString, std::array<TKindSum, kCallKindCount>> m_sums;
};

// Creates a fresh result table (dropping the manager's previous ones) and copies the matching
// records of every kind that takes part; returns the marks text of the kinds. Runs on any thread
// (its own connection); steps count kProgressSteps per kind. A cancel set meanwhile ends the copy
// soon, leaving the rows copied so far. rowCount, when given, receives the number of rows copied.
constexpr int kProgressSteps = 100;
QString RunCallRecordQuery(TDHCXOption &option, TTmpTableMgr &tables, const TProgressStep &step = {},
                           const std::atomic<bool> *cancel = nullptr, int *rowCount = nullptr);

QString CallRecordQueryDescription(const TQueryCondition &condition, const TDurationCondition &duration,
                                   bool freeFilter, const QString &marks, const TDHCXOption &option);

// The duration condition (" and Duration <op> :CxDuration") and the free-direction condition
// appended to a cleared WhereText; false when the duration is on without an operator.
bool BuildStatisticsFilter(TDHCXOption &option, const TDurationCondition &duration, bool freeFilter);

// The condition "field operator :v" of the three boxes (a LIKE pattern for "包含"; for the "all"
// entry: the column not empty), its value bound in params. Raises ReportsError for an "all" entry
// with <>, < or > (the message ends in ending).
QString BuildFieldCondition(const TQueryCondition &condition, TvlSqlParams &params, const QString &ending);

// The statement selecting the extensions of JiXiangPeiZhi that meet the condition, its value bound
// in params. Raises ReportsError for an "all" entry with <>, < or > (the message ends in ending).
QString BuildExtensionSelection(const TQueryCondition &condition, TvlSqlParams &params, const QString &ending);

// One statistics row per selected extension (kinds 0..4, calls not made on an account code) into a
// fresh "HDTongJi" result table. The rows go in in one transaction: a failed run leaves none.
void DoHuaFeiTongJi(TDHCXOption &option, TTmpTableMgr &tables, const QString &selection,
                    const TvlSqlParams &selectionParams, const TProgressStep &step = {});
QString HuaFeiTongJiDescription(const TQueryCondition &condition, const TDurationCondition &duration,
                                bool freeFilter, const TDHCXOption &option);


// The condition that matches a group's rows by its trimmed name, without case: names saved with
// blanks around them still belong to their group. The name is bound as `:param`.
QString GroupNameIs(const QString &param);

// One statistics row per member of the group into a fresh "HDTongJi" result table.
void DoFenZuTongJi(TDHCXOption &option, TTmpTableMgr &tables, const QString &groupName,
                   const TProgressStep &step = {});
QString FenZuTongJiDescription(const QString &groupName, const TDurationCondition &duration, bool freeFilter,
                               const TDHCXOption &option);

} // namespace wdorn
