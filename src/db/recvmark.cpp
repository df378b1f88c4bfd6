/*
 * Keeps the journal's mark in the single HdRecvMark row whose Source is 'journal', each write
 * replacing the value before.
 */
#include "db/recvmark.h"

#include "db/vlsqlfunction.h"

#include <QSqlQuery>

namespace wdorn {

qint64 ReadStoredMark(TvlSqlFunc &sql)
{
    QSqlQuery q = sql.OpenQuery(QStringLiteral("select Seq from HdRecvMark where Source = 'journal'"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

void WriteStoredMark(TvlSqlFunc &sql, qint64 seq)
{
    TvlSqlParams p;
    p.add(QStringLiteral("Seq"), seq);
    // The conflict clause needs a unique key on Source.
    sql.ExecSql(QStringLiteral("insert into HdRecvMark (Source, Seq) values ('journal', :Seq) "
                               "on conflict (Source) do update set Seq = excluded.Seq"),
                p);
}

} // namespace wdorn
