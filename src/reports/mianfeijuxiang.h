#pragma once
// Self-defined free call directions: number prefixes (table MianFeiJuXiang) that queries, statistics
// and settlements may leave out. A prefix is the trimmed column value; blank rows are ignored and
// equal prefixes count once.
#include "db/vlsqlfunction.h"

#include <QString>
#include <QStringList>

namespace wdorn {

// The prefixes in ascending order.
QStringList ReadFreeJuXiangPrefixes(TvlSqlFunc &sql);

// The condition that leaves out every call whose called number begins with a prefix, one
// " and <first n characters of callNum> <> :FreeJuXiang<i>" per prefix, each prefix added to params.
// Empty, with no parameter, when there is no prefix.
QString BuildFreeJuXiangFilter(TvlSqlParams &params, TvlSqlFunc &sql);
QString BuildFreeJuXiangFilter(TvlSqlParams &params);

// The prefixes joined by "," for descriptions.
QString GetFreeJuXiangList(TvlSqlFunc &sql);
QString GetFreeJuXiangList();

} // namespace wdorn
