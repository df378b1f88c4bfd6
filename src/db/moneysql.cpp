#include "db/moneysql.h"

#include "db/vlsqlfunction.h"

#include <QSqlQuery>

namespace wdorn::db {

QString ExactMoneySumSql(const QString &expression)
{
    return QStringLiteral("CAST(SUM(CAST(ROUND((%1) * 1000000) AS BIGINT)) AS BIGINT)").arg(expression);
}

qint64 MoneyMicrosValue(const QVariant &value)
{
    if (value.isNull())
        return 0;
    bool ok = false;
    const qint64 micros = value.toLongLong(&ok);
    return ok ? micros : 0;
}

money::Sum GetMoneySum(TvlSqlFunc &sql, const QString &text, const TvlSqlParams *params)
{
    money::Sum sum;
    QSqlQuery q = sql.OpenQuery(text, params);
    if (q.next())
        sum.addMicros(MoneyMicrosValue(q.value(0)));
    return sum;
}

} // namespace wdorn::db
