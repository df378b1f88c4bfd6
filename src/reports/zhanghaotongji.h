#pragma once
// Account statistics: one statistics row per phone account of tel_zhanghao chosen by one condition,
// totalling the account records of the five charged call kinds in the period.
#include "reports/callrecordquery.h"

namespace wdorn {

// The statement selecting the accounts that meet the condition (column Account or AccountUser), its
// value bound under the column's name; "包含" matches the value literally anywhere in the column.
// Raises ReportsError for the "all" entry with <>, < or >.
QString BuildAccountSelection(const TQueryCondition &condition, TvlSqlParams &params);

// Creates a fresh "HDTongJi" result table (dropping the manager's previous ones) and writes one row
// per selected account, in one transaction. option carries the period and the filter (WhereText).
void RunAccountStatistics(TDHCXOption &option, TTmpTableMgr &tables, const QString &selection,
                          const TvlSqlParams &selectionParams, const TProgressStep &step = {});

// The description printed on the account reports.
QString AccountStatisticsDescription(const TQueryCondition &condition, const TDurationCondition &duration,
                                     bool freeFilter, const QString &freeList, const TDHCXOption &option);

} // namespace wdorn
