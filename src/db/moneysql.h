#pragma once

#include "platform/money.h"

#include <QString>
#include <QVariant>

namespace wdorn {

class TvlSqlFunc;
class TvlSqlParams;

namespace db {

// The exact sum of a money expression in SQL, the same text in both dialects: each value's
// millionths added as a 64-bit integer. NULL when no row takes part.
QString ExactMoneySumSql(const QString &expression);

// The millionths such a sum gives back (NULL is 0).
qint64 MoneyMicrosValue(const QVariant &value);

// Runs a select whose first column is an ExactMoneySumSql and gives its first row's sum.
money::Sum GetMoneySum(TvlSqlFunc &sql, const QString &text, const TvlSqlParams *params = nullptr);

} // namespace db
} // namespace wdorn
