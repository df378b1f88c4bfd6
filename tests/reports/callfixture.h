/*
 * Writes a fixed set of calls into the connected database so that tests can compare counts and
 * sums with known numbers. loadCallFixture() creates the tables and fills them from the array
 * below; the other two functions change what is stored afterwards, one scaling the charges and one
 * replacing the free prefixes. They all work through the global SqlFunc, so the test database must
 * be open before the first call.
 */
#pragma once
// A day of calls of every kind for the query, statistics and record-manager tests, on the current
// test database: three registered extensions with calls (8001 to 8003), 22 more without calls and
// without a department, an account call, a duplicate record, calls at both ends of the day and
// just outside it, and one free-direction prefix candidate ("800").
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"

#include <QString>
#include <QStringList>

namespace reporttest {

// One call, with the table it goes into. The pointers refer to string literals, so nothing is
// owned or freed. Table name, start and duration are plain ASCII; the texts that may be Chinese
// are UTF-16 and pass through s16().
struct FixtureCall {
    const char *table;
    const char16_t *phone, *user, *dept, *agree, *trk, *callNum, *place;
    // 1 marks an account call and goes into BAccount; the account code and user are filled only
    // then.
    int account;
    const char16_t *accountCode, *accountUser;
    const char *start, *duration;
    double money;
};

// Thirteen of the fifteen rows fall on 2024-03-15. The last two miss it by a second on the early
// side and by reaching midnight on the late side. The row before them repeats the 12:00 call in
// every field. Among the pthd rows 80012345 begins with 800 and 12345800 only ends with it, which
// tells a prefix match from a contains match. Changing a row changes the totals that tests expect.
inline const FixtureCall kFixtureCalls[] = {
    {"gjhd", u"8001", u"张三", u"财务部", u"HT1", u"01", u"0016505551234", u"美国", 0, u"", u"", "2024-03-15 09:00:00", "00:05:00", 30.0},
    {"gnhd", u"8001", u"张三", u"财务部", u"HT1", u"01", u"01088886666", u"北京", 0, u"", u"", "2024-03-15 10:00:00", "00:02:00", 1.2},
    {"gnhd", u"8002", u"李四", u"销售部", u"HT2", u"02", u"02155556666", u"上海", 0, u"", u"", "2024-03-15 23:59:59", "00:10:00", 4.0},
    {"teshuhuadan", u"8002", u"李四", u"销售部", u"HT2", u"02", u"96000", u"信息台", 0, u"", u"", "2024-03-15 00:00:00", "00:01:00", 0.5},
    {"IPhd", u"8003", u"王五", u"财务部", u"", u"01", u"179090106666", u"北京", 0, u"", u"", "2024-03-15 11:00:00", "00:03:00", 2.0},
    {"pthd", u"8001", u"张三", u"财务部", u"HT1", u"01", u"88886666", u"市话", 0, u"", u"", "2024-03-15 12:00:00", "00:00:30", 0.2},
    {"pthd", u"8001", u"张三", u"财务部", u"HT1", u"01", u"80012345", u"市话", 0, u"", u"", "2024-03-15 13:00:00", "00:01:00", 0.2},
    {"pthd", u"8002", u"李四", u"销售部", u"HT2", u"02", u"12345800", u"市话", 0, u"", u"", "2024-03-15 14:00:00", "00:04:00", 0.4},
    {"pthd", u"8003", u"王五", u"财务部", u"", u"01", u"88880000", u"市话", 1, u"A100", u"赵总", "2024-03-15 15:00:00", "00:02:00", 0.3},
    {"nxhd", u"8001", u"张三", u"财务部", u"HT1", u"01", u"8002", u"内线", 0, u"", u"", "2024-03-15 16:00:00", "00:01:00", 0.0},
    {"Cominghd", u"8002", u"李四", u"销售部", u"HT2", u"02", u"13900001111", u"来电", 0, u"", u"", "2024-03-15 17:00:00", "00:02:00", 0.0},
    {"Wakehd", u"8003", u"王五", u"财务部", u"", u"01", u"", u"叫醒", 0, u"", u"", "2024-03-15 07:00:00", "00:00:00", 0.5},
    {"pthd", u"8001", u"张三", u"财务部", u"HT1", u"01", u"88886666", u"市话", 0, u"", u"", "2024-03-15 12:00:00", "00:00:30", 0.2},
    {"pthd", u"8001", u"张三", u"财务部", u"HT1", u"01", u"88886666", u"市话", 0, u"", u"", "2024-03-16 00:00:00", "00:00:30", 0.2},
    {"pthd", u"8001", u"张三", u"财务部", u"HT1", u"01", u"88886666", u"市话", 0, u"", u"", "2024-03-14 23:59:59", "00:00:30", 0.2},
};

inline QString s16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

inline void loadCallFixture(const QString &databaseName)
{
    using namespace wdorn;
    dmConnect->CreateMissingTables(databaseName);
    // The tables are created before the transaction starts; the rows are then written together and
    // kept by the commit at the end.
    SqlTransaction trans(*SqlFunc);
    // Each call row carries its own copy of user, department and agreement, so these values must
    // stay equal to those in kFixtureCalls. 8003 has no agreement number in either place.
    const struct {
        const char16_t *phone, *user, *dept, *agree;
    } extensions[] = {{u"8001", u"张三", u"财务部", u"HT1"}, {u"8002", u"李四", u"销售部", u"HT2"}, {u"8003", u"王五", u"财务部", u""}};
    const QString insertExt = QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, AgreeNum) values (:p, :u, :d, :a)");
    for (const auto &e : extensions)
        SqlFunc->ExecSql(insertExt, TvlSqlParams().add(QStringLiteral("p"), s16(e.phone)).add(QStringLiteral("u"), s16(e.user))
                                        .add(QStringLiteral("d"), s16(e.dept)).add(QStringLiteral("a"), s16(e.agree)));
    // Gives 8004 to 8025.
    for (int i = 4; i <= 25; ++i)
        SqlFunc->ExecSql(insertExt, TvlSqlParams().add(QStringLiteral("p"), QString::number(8000 + i))
                                        .add(QStringLiteral("u"), QStringLiteral("用户%1").arg(i))
                                        .add(QStringLiteral("d"), QString()).add(QStringLiteral("a"), QString()));
    for (const FixtureCall &c : kFixtureCalls) {
        TvlSqlParams p;
        p.add(QStringLiteral("p"), s16(c.phone)).add(QStringLiteral("u"), s16(c.user)).add(QStringLiteral("d"), s16(c.dept))
            .add(QStringLiteral("a"), s16(c.agree)).add(QStringLiteral("t"), s16(c.trk)).add(QStringLiteral("n"), s16(c.callNum))
            .add(QStringLiteral("pl"), s16(c.place)).add(QStringLiteral("b"), c.account).add(QStringLiteral("ac"), s16(c.accountCode))
            .add(QStringLiteral("au"), s16(c.accountUser))
            .add(QStringLiteral("s"), VlDateTime::fromStoredText(QString::fromLatin1(c.start)))
            .add(QStringLiteral("du"), QString::fromLatin1(c.duration)).add(QStringLiteral("co"), QStringLiteral("1"))
            .add(QStringLiteral("m"), c.money);
        // A table name cannot be a bound parameter, so it is put into the statement text; the
        // values are all bound. The placeholder names must match those added to p above.
        SqlFunc->ExecSql(QStringLiteral("insert into %1 (PhoneNum, UserName, Dept, AgreeNum, Trk, callNum, callPlace, BAccount, "
                                        "Account, AccountUser, startDateTime, Duration, coefficient, callMoney) values "
                                        "(:p, :u, :d, :a, :t, :n, :pl, :b, :ac, :au, :s, :du, :co, :m)")
                             .arg(QLatin1String(c.table)),
                         p);
    }
    // A100 is the account that the 15:00 call of 8003 is charged to.
    SqlFunc->ExecSql(QStringLiteral("insert into tel_zhanghao (Account, AccountUser) values ('A100', '赵总')"));
    trans.commit();
}

// Charges of six and seven figures, to the fen, on the fixture's calls: 30.00 becomes 1,962,965.10,
// 4.00 4,938,268.00, 0.20 246,913.40.
inline void enlargeFixtureCharges()
{
    using namespace wdorn;
    // Each table must be updated only once. pthd occurs in seven rows, and seven updates would
    // apply the factor seven times.
    QStringList tables;
    for (const FixtureCall &c : kFixtureCalls)
        if (!tables.contains(QLatin1String(c.table)))
            tables << QLatin1String(c.table);
    // The update covers every row of a table and multiplies what is there, so a second call would
    // enlarge the charges again. Charges of 0 stay 0.
    for (const QString &t : std::as_const(tables))
        SqlFunc->ExecSql(QStringLiteral("update %1 set callMoney = callMoney * %2")
                             .arg(t, t == u"gjhd" ? QStringLiteral("65432.17") : QStringLiteral("1234567")));
}

inline void setFreePrefixes(const QStringList &prefixes)
{
    using namespace wdorn;
    // The old list goes first, so an empty argument leaves no free prefixes at all.
    SqlFunc->ExecSql(QStringLiteral("delete from MianFeiJuXiang"));
    for (const QString &p : prefixes)
        SqlFunc->ExecSql(QStringLiteral("insert into MianFeiJuXiang (Juxiang) values (:j)"),
                         TvlSqlParams().add(QStringLiteral("j"), p));
}

} // namespace reporttest
