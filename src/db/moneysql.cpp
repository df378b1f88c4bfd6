#include "db/moneysql.h"

#include "db/vlsqlfunction.h"

#include <QSqlQuery>

#include <cmath>

namespace wdorn::db {

QString ExactMoneySumSql(const QString &expression)
{
    // round() goes half away from zero on both databases once the value is a numeric (PostgreSQL
    // rounds a double to even).
    return QStringLiteral("CAST(SUM(CAST(ROUND(CAST(%1 AS NUMERIC) * %2) AS BIGINT)) AS TEXT)")
        .arg(expression)
        .arg(money::kMicrosPerUnit);
}

money::Sum MoneySumValue(const QVariant &value)
{
    money::Sum sum;
    if (value.isNull() || !value.isValid())
        return sum;
    bool ok = false;
    const qint64 micros = value.toString().trimmed().toLongLong(&ok);
    if (ok)
        sum.addMicros(micros);
    else
        sum.add(std::nan(""));
    return sum;
}

money::Sum GetMoneySum(TvlSqlFunc &sql, const QString &text, const TvlSqlParams *params)
{
    QSqlQuery q = sql.OpenQuery(text, params);
    return q.next() ? MoneySumValue(q.value(0)) : money::Sum();
}

} // namespace wdorn::db
