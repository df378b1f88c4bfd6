/*
 * Reads the free-call prefixes and turns them into an SQL condition or a comma-separated text; the
 * overloads without a TvlSqlFunc use the global SqlFunc.
 */
#include "reports/mianfeijuxiang.h"

#include "db/connectionprovider.h"

namespace wdorn {

QStringList ReadFreeJuXiangPrefixes(TvlSqlFunc &sql)
{
    QStringList prefixes;
    sql.FillStrings(QStringLiteral(" select distinct JuXiang from MianFeiJuXiang ") +
                        QStringLiteral(" where RTrim( LTrim(JuXiang) ) <>'' ") + QStringLiteral(" Order by JuXiang "),
                    QStringLiteral("JuXiang"), prefixes);
    // Values that differ only in blanks around them are one prefix.
    prefixes.sort();
    prefixes.removeDuplicates();
    // An empty prefix would turn into a comparison of zero characters in the filter.
    prefixes.removeAll(QString());
    return prefixes;
}

QString BuildFreeJuXiangFilter(TvlSqlParams &params, TvlSqlFunc &sql)
{
    const QStringList prefixes = ReadFreeJuXiangPrefixes(sql);
    QString text;
    // Prefixes "12" and "345" compare the first 2 characters with :FreeJuXiang0 and the first 3
    // with :FreeJuXiang1. Numbering restarts at 0 on each call, so one parameter set should take
    // this filter once.
    for (int i = 0; i < prefixes.size(); ++i) {
        const QString name = QStringLiteral("FreeJuXiang%1").arg(i);
        text += QStringLiteral(" and ") +
                db::ConnectionProvider::dialect().leftChars(QStringLiteral("callNum"), int(prefixes[i].size())) +
                QStringLiteral(" <> :") + name;
        params.add(name, prefixes[i]);
    }
    return text;
}

QString BuildFreeJuXiangFilter(TvlSqlParams &params)
{
    return BuildFreeJuXiangFilter(params, *SqlFunc);
}

QString GetFreeJuXiangList(TvlSqlFunc &sql)
{
    return ReadFreeJuXiangPrefixes(sql).join(QLatin1Char(','));
}

QString GetFreeJuXiangList()
{
    return GetFreeJuXiangList(*SqlFunc);
}

} // namespace wdorn
