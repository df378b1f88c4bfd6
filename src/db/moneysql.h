#pragma once

#include "platform/money.h"

#include <QString>
#include <QVariant>

namespace wdorn {

class TvlSqlFunc;
class TvlSqlParams;

namespace db {

// The exact sum of a money expression in SQL, the same text in both dialects: each value's
// millionths added as a 64-bit integer, given back as text so that no driver turns it into a
// double. NULL when no row takes part. (SQLite raises "integer overflow" beyond the integer's
// range; PostgreSQL gives the digits, which MoneySumValue reads as a sum beyond range.)
QString ExactMoneySumSql(const QString &expression);

// Such a sum read back: NULL is 0; a text that is no integer within range is an invalid sum.
money::Sum MoneySumValue(const QVariant &value);

// Runs a select whose first column is an ExactMoneySumSql and gives its first row's sum.
money::Sum GetMoneySum(TvlSqlFunc &sql, const QString &text, const TvlSqlParams *params = nullptr);

} // namespace db
} // namespace wdorn
