// The data-set layer on both dialects: states, refused posts, cancel, locate, ordering, bookmarks
// across a refresh, typed values, dressing and the data-set routines.
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/connectionprovider.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"

#include <QSignalSpy>
#include <QTest>

using namespace wdorn;

namespace {

// Leaves exactly five rows whose fees rise in insertion order: B2 0.5, a1 0.75, c3 1.0, A10 1.25,
// 0755 1.5, with JCMS 60 throughout. The tests below rely on these pairs for expected orders, sums
// and lookups, so a changed code or fee breaks them. It writes through SqlFunc, so the test
// database must be open and its tables created first.
void fillRateCodes()
{
    SqlFunc->ExecSql(QStringLiteral("delete from FeiLvDaiMa"));
    const QStringList codes{QStringLiteral("B2"), QStringLiteral("a1"), QStringLiteral("c3"), QStringLiteral("A10"),
                            QStringLiteral("0755")};
    // Quarter steps are exact in binary floating point, so sums such as 0.75 + 1.0 + 1.25 + 1.5 =
    // 4.5 can be compared without a tolerance.
    double fee = 0.5;
    for (const QString &c : codes) {
        TvlSqlParams p;
        p.add(QStringLiteral("c"), c).add(QStringLiteral("f"), fee);
        SqlFunc->ExecSql(QStringLiteral("insert into FeiLvDaiMa (strDaiMa, FeiLv, JCMS) values (:c, :f, 60)"), p);
        fee += 0.25;
    }
}

// Reads the rows by index through RowValue and leaves the current record where it is; locate()
// depends on that when it compares RecNo after calling this. The false asks TextOf for the plain
// text instead of the dressed display. An empty set gives an empty list.
QStringList column(TDataSet &ds, const QString &field)
{
    QStringList out;
    for (int r = 0; r < ds.RecordCount(); ++r)
        out << ds.FieldByName(field)->TextOf(ds.RowValue(r, ds.FieldByName(field)->Index()), false);
    return out;
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot once per row that its _data
// partner adds, so the database tests repeat for each dialect. Those tests open the test database
// themselves and create missing tables before touching a set. The dressing, closed-set and mask
// tests need no database.
class tst_DataSet : public QObject {
    Q_OBJECT
private slots:
    void statesAndPost_data() { test::addDialectRows(); }
    void statesAndPost();
    void refusedPostKeepsEdit_data() { test::addDialectRows(); }
    void refusedPostKeepsEdit();
    void cancelAndDelete_data() { test::addDialectRows(); }
    void cancelAndDelete();
    void locate_data() { test::addDialectRows(); }
    void locate();
    void orderingAndBookmarks_data() { test::addDialectRows(); }
    void orderingAndBookmarks();
    void typedValues_data() { test::addDialectRows(); }
    void typedValues();
    void queryWithParamsAndPaging_data() { test::addDialectRows(); }
    void queryWithParamsAndPaging();
    // This slot and figures() cross the dialect with a second column, so they build their own rows
    // instead of calling addDialectRows.
    void pagesAfterReconnectAndSchemaChange_data();
    void pagesAfterReconnectAndSchemaChange();
    void sumsAndBackgroundOpen_data() { test::addDialectRows(); }
    void sumsAndBackgroundOpen();
    void figures_data();
    void figures();
    void backgroundOpenShowsFirstPageEarly_data() { test::addDialectRows(); }
    void backgroundOpenShowsFirstPageEarly();
    void dressing();
    void routinesOnClosedSets();
    void formatMask_data();
    void formatMask();
};

// Walks one row through insert, edit, refresh and cancel while a data source records the state
// changes. The table is emptied first because the counts below start from zero.
void tst_DataSet::statesAndPost()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("delete from BuMenSheZhi"));
    TDataSet ds;
    ds.SetSql(QStringLiteral(" select * from BuMenSheZhi order by Id "));
    ds.SetUpdateTableName(QStringLiteral("BuMenSheZhi"));
    TDataSource source(nullptr, &ds);
    QList<TDataSetState> seen;
    // The handler is in place before Open, so the first dsBrowse is recorded too.
    source.OnStateChange = [&](TDataSource *s) { seen << s->State(); };
    ds.Open();
    QVERIFY(ds.IsEmpty());
    QCOMPARE(ds.State(), TDataSetState::dsBrowse);

    ds.Append();
    QCOMPARE(ds.State(), TDataSetState::dsInsert);
    // An appended row counts as soon as it is pending, before anything is stored.
    QCOMPARE(ds.RecordCount(), 1);
    ds.FieldByName(QStringLiteral("BuMenName"))->SetText(QStringLiteral("财务部"));
    QVERIFY(ds.Post());
    QCOMPARE(ds.State(), TDataSetState::dsBrowse);
    // The test never sets Id, so a positive value here means Post brought the key given by the
    // database back into the row without a refresh.
    QVERIFY(ds.FieldByName(QStringLiteral("Id"))->AsInteger() > 0);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BuMenSheZhi")), 1);

    ds.Edit();
    QCOMPARE(ds.State(), TDataSetState::dsEdit);
    ds.FieldByName(QStringLiteral("BuMenName"))->SetValue(QStringLiteral("销售部"));
    ds.Post();
    // A refresh reaches the source as dsInactive followed by dsBrowse, the last two entries of the
    // expected list. The value compared next is therefore one read again from the table.
    ds.Refresh();
    QCOMPARE(ds.FieldByName(QStringLiteral("BuMenName"))->AsString(), QStringLiteral("销售部"));

    // The source reports every change, and a handler given back stops receiving.
    const QList<TDataSetState> expected{TDataSetState::dsBrowse, TDataSetState::dsInsert, TDataSetState::dsBrowse,
                                        TDataSetState::dsEdit,   TDataSetState::dsBrowse, TDataSetState::dsInactive,
                                        TDataSetState::dsBrowse};
    // The seven entries are Open, Append, Post, Edit, Post, and two for the refresh. A state
    // reported twice or left out would shift the list and fail here.
    QCOMPARE(seen, expected);
    auto saved = source.OnStateChange;
    int mine = 0;
    source.OnStateChange = [&](TDataSource *) { ++mine; };
    ds.Edit();
    ds.Cancel();
    // Edit and Cancel make one change each, to dsEdit and back to dsBrowse, hence two.
    QCOMPARE(mine, 2);
    source.OnStateChange = saved;
    ds.Edit();
    // The saved handler gets the new edit, while the count of the replaced one stays at 2.
    QCOMPARE(seen.last(), TDataSetState::dsEdit);
    QCOMPARE(mine, 2);
    ds.Cancel();

    // Moving off a changed row posts it.
    ds.Append();
    ds.FieldByName(QStringLiteral("BuMenName"))->SetValue(QStringLiteral("工程部"));
    // No Post is called here: leaving the appended row stores it, which is why the table then
    // holds two rows.
    ds.First();
    QCOMPARE(ds.State(), TDataSetState::dsBrowse);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BuMenSheZhi")), 2);

    // Setting a value outside edit raises.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.FieldByName(QStringLiteral("BuMenName"))->SetValue(QStringLiteral("x")));
}

// Takes Post through its ways of failing: a BeforePost that throws, a BeforePost that cancels, and
// a database error without and with OnPostError. What matters to a caller is whether Post throws
// or answers false, and whether the row is still pending afterwards.
void tst_DataSet::refusedPostKeepsEdit()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("delete from BuMenSheZhi"));
    TDataSet ds;
    ds.SetTableName(QStringLiteral("BuMenSheZhi"));
    // Trimming makes a name of blanks count as empty. The exception thrown here travels out of
    // Post to the caller.
    ds.BeforePost = [](TDataSet &d) {
        if (d.FieldByName(QStringLiteral("BuMenName"))->AsString().trimmed().isEmpty())
            throw Exception(QStringLiteral("部门名称不能为空."));
    };
    ds.Open();
    ds.Append();
    try {
        ds.Post();
        QFAIL("the post was not refused");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("部门名称不能为空."));
    }
    // The row stays pending after the refusal, so the user's input is not lost, and the zero count
    // below shows that the check ran before the insert.
    QCOMPARE(ds.State(), TDataSetState::dsInsert);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BuMenSheZhi")), 0);
    // The same pending row is corrected and posted; no second Append is needed.
    ds.FieldByName(QStringLiteral("BuMenName"))->SetValue(QStringLiteral("总务"));
    QVERIFY(ds.Post());

    // A check that cancels the row: Post answers false and nothing is written.
    ds.BeforePost = [](TDataSet &d) { d.Cancel(); };
    ds.Edit();
    ds.FieldByName(QStringLiteral("BuMenName"))->SetValue(QStringLiteral("改名"));
    QVERIFY(!ds.Post());
    QCOMPARE(ds.State(), TDataSetState::dsBrowse);
    // The cancel inside the check also undoes the new name, so the field shows the stored one
    // again.
    QCOMPARE(ds.FieldByName(QStringLiteral("BuMenName"))->AsString(), QStringLiteral("总务"));

    // A database error (the unique name) keeps the row in edit unless the error handler takes it.
    ds.BeforePost = nullptr;
    // The name is already stored by the post above, so the insert breaks the table's unique rule.
    ds.Append();
    ds.FieldByName(QStringLiteral("BuMenName"))->SetValue(QStringLiteral("总务"));
    QVERIFY_THROWS_EXCEPTION(std::exception, ds.Post());
    // Still inserting after the error, which lets the second Post below retry the very same row
    // with a handler in place.
    QCOMPARE(ds.State(), TDataSetState::dsInsert);
    QString reported;
    // Returning true marks the error as dealt with, so Post answers false instead of throwing. The
    // handler cancels the row itself; that is what brings the state back to dsBrowse and the count
    // back to 1.
    ds.OnPostError = [&](TDataSet &d, const std::exception &e) {
        reported = QString::fromUtf8(e.what());
        d.Cancel();
        return true;
    };
    QVERIFY(!ds.Post());
    QVERIFY(!reported.isEmpty());
    QCOMPARE(ds.State(), TDataSetState::dsBrowse);
    QCOMPARE(ds.RecordCount(), 1);
}

// Checks where the cursor lands as well as what is stored. Record numbers start at 0, so
// SetRecNo(2) is the third of the five rows.
void tst_DataSet::cancelAndDelete()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    TDataSet ds;
    ds.SetTableName(QStringLiteral("FeiLvDaiMa"));
    ds.SetIndexFieldNames(QStringLiteral("strDaiMa"));
    ds.Open();
    QCOMPARE(ds.RecordCount(), 5);
    ds.SetRecNo(2);
    // The code is read from the set instead of written out because the dialects sort differently:
    // the third row is B2 in binary order but A10 when case is folded.
    const QString before = ds.FieldByName(QStringLiteral("strDaiMa"))->AsString();
    ds.Edit();
    ds.FieldByName(QStringLiteral("strDaiMa"))->SetValue(QStringLiteral("zz"));
    QVERIFY(ds.Modified());
    ds.Cancel();
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), before);
    ds.Append();
    QCOMPARE(ds.RecordCount(), 6);
    ds.Cancel();
    QCOMPARE(ds.RecordCount(), 5);
    // Giving up an appended row leaves the cursor on the last row, 4 of 0 to 4, not on row 2 where
    // it stood before the Append.
    QCOMPARE(ds.RecNo(), 4);

    ds.SetRecNo(1);
    const QString gone = ds.FieldByName(QStringLiteral("strDaiMa"))->AsString();
    ds.Delete();
    QCOMPARE(ds.RecordCount(), 4);
    QVERIFY(!column(ds, QStringLiteral("strDaiMa")).contains(gone));
    // The cursor keeps its number after a delete, so it now stands on the row that followed the
    // deleted one.
    QCOMPARE(ds.RecNo(), 1);
    TvlSqlParams p;
    p.add(QStringLiteral("c"), gone);
    // Asks the table itself, since the set's own count could drop without the row being deleted
    // there.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from FeiLvDaiMa where strDaiMa = :c"), p), 0);
}

void tst_DataSet::locate()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    TDataSet ds;
    ds.SetTableName(QStringLiteral("FeiLvDaiMa"));
    ds.SetIndexFieldNames(QStringLiteral("strDaiMa"));
    // Pages of two rows with two pages held cover at most four of the five rows, so a search
    // limited to the held rows could miss a match.
    ds.SetPageSize(2, 2);  // rows outside the held pages are found too
    ds.Open();
    // Ordered: 0755, A10, B2, a1, c3 (binary) or case-folded on PostgreSQL's citext: 0755, a1, A10, B2, c3.
    QVERIFY(ds.Locate(QStringLiteral("strDaiMa"), QStringLiteral("c"), loCaseInsensitive | loPartialKey));
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("c3"));
    // The field name is matched without regard to case as well; loCaseInsensitive concerns the
    // value, which must match whole here because loPartialKey is not given.
    QVERIFY(ds.Locate(QStringLiteral("STRDAIMA"), QStringLiteral("b2"), loCaseInsensitive));
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("B2"));
    // With no options the comparison is exact, even on the dialect whose column ignores case. A
    // failed search answers false and leaves the cursor alone.
    QVERIFY(!ds.Locate(QStringLiteral("strDaiMa"), QStringLiteral("b2"), 0));
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("B2"));  // unmoved
    QVERIFY(ds.Locate(QStringLiteral("strDaiMa"), QStringLiteral("0"), loCaseInsensitive | loPartialKey));
    // 0755 sorts first in both orders, so its number can be written out.
    QCOMPARE(ds.RecNo(), 0);
    QVERIFY(!ds.Locate(QStringLiteral("strDaiMa"), QStringLiteral("x"), loCaseInsensitive | loPartialKey));
    QCOMPARE(ds.RecNo(), 0);
    // The first matching row in the set's order wins.
    QVERIFY(ds.Locate(QStringLiteral("strDaiMa"), QStringLiteral("a"), loCaseInsensitive | loPartialKey));
    const QStringList order = column(ds, QStringLiteral("strDaiMa"));
    // The expected row is worked out from the set's own order, as the match differs by dialect:
    // A10 in binary order, a1 when case is folded. Both happen to stand at index 1, behind 0755.
    int first = -1;
    for (int i = 0; i < order.size() && first < 0; ++i)
        if (order.at(i).startsWith(QLatin1Char('a'), Qt::CaseInsensitive))
            first = i;
    QCOMPARE(ds.RecNo(), first);
    // Several fields with a value list; numbers compare as numbers.
    QVERIFY(ds.Locate(QStringLiteral("strDaiMa;JCMS"), QVariantList{QStringLiteral("c3"), 60}, 0));
    // The values in the list pair up with the field names between the semicolons, in the same
    // order.
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("c3"));
    QVERIFY(ds.Locate(QStringLiteral("FeiLv"), 1.0, 0));
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("c3"));
}

// Follows rows by their bookmarks while the order changes and rows are deleted by direct SQL,
// behind the set's back.
void tst_DataSet::orderingAndBookmarks()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    TDataSet ds;
    ds.SetTableName(QStringLiteral("FeiLvDaiMa"));
    ds.Open();
    // Set while the set is open, so the rows are reordered at once. Falling fees give 0755 (1.5),
    // A10 (1.25), c3 (1.0), a1 (0.75) and B2 (0.5).
    ds.SetIndexFieldNames(QStringLiteral("FeiLv DESC"));
    QCOMPARE(column(ds, QStringLiteral("strDaiMa")),
             (QStringList{QStringLiteral("0755"), QStringLiteral("A10"), QStringLiteral("c3"), QStringLiteral("a1"),
                          QStringLiteral("B2")}));
    // An unknown field raises, and the order in force stays as it was, so a mistaken name does not
    // leave the set unordered.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.SetIndexFieldNames(QStringLiteral("nosuch")));
    QCOMPARE(ds.IndexFieldNames(), QStringLiteral("FeiLv DESC"));

    // Bookmarks of a multi-selection survive a refresh and a reordering; a deleted row's does not.
    ds.SetRecNo(1);
    const TBookmark a10 = ds.GetBookmark();
    ds.SetRecNo(3);
    const TBookmark a1 = ds.GetBookmark();
    ds.SetRecNo(4);
    const TBookmark b2 = ds.GetBookmark();
    TvlSqlParams p;
    p.add(QStringLiteral("c"), QStringLiteral("B2"));
    SqlFunc->ExecSql(QStringLiteral("delete from FeiLvDaiMa where strDaiMa = :c"), p);
    // Row 3 is a1 in the falling order. The refresh and the reordering that follow must both stay
    // on a1, although its number changes from 3 to 0.
    ds.SetRecNo(3);
    RefreshDataSet(&ds);
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("a1"));
    ds.SetIndexFieldNames(QStringLiteral("FeiLv"));
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("a1"));
    QVERIFY(ds.BookmarkValid(a10));
    QVERIFY(ds.BookmarkValid(a1));
    QVERIFY(!ds.BookmarkValid(b2));
    QVERIFY(ds.GotoBookmark(a10));
    QCOMPARE(ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("A10"));
    // With B2 gone the rising order is a1 (0.75), c3 (1.0), A10 (1.25), 0755 (1.5), which puts A10
    // at 2.
    QCOMPARE(ds.RecNo(), 2);

    // A refresh whose row is gone keeps the first row.
    SqlFunc->ExecSql(QStringLiteral("delete from FeiLvDaiMa where strDaiMa = 'A10'"));
    RefreshDataSet(&ds);
    QCOMPARE(ds.RecNo(), 0);
    TBookmark held;
    // SaveBookmark and RestoreBookmark work as a pair: the holder is filled at row 0, and
    // restoring from the last row returns there and empties the holder, so a bookmark is used
    // once.
    SaveBookmark(&ds, &held);
    ds.Last();
    RestoreBookmark(&ds, &held);
    QCOMPARE(ds.RecNo(), 0);
    QVERIFY(held.isNull());
    try {
        // On an open set a null holder is an error; routinesOnClosedSets() shows the same call
        // passing quietly on a closed one.
        SaveBookmark(&ds, nullptr);
        QFAIL("no error");
    } catch (const EDataSetError &e) {
        QCOMPARE(e.message(), QStringLiteral("pBookmark can not be null."));
    }
}

// Follows a date-time, a float and a flag from typed parameters through the fields, their displays
// and an edit back into the table.
void tst_DataSet::typedValues()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("delete from pthd"));
    TvlSqlParams p;
    // The date-time is bound as a typed value because the dialects store it differently; a literal
    // in the SQL would tie the test to one form.
    p.add(QStringLiteral("t"), VlDateTime::fromDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    p.add(QStringLiteral("m"), 1234.5);
    SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, startDateTime, callMoney, BAccount, Duration) "
                                    "values ('8001', :t, :m, 1, '00:01:02')"),
                     p);
    TDataSet ds;
    ds.SetTableName(QStringLiteral("pthd"));
    ds.Open();
    // These field pointers are used until the end of the test, after an edit, a post and a
    // refresh, so a refresh must keep the same TField objects and their dressing.
    TField *start = ds.FieldByName(QStringLiteral("startDateTime"));
    TField *money = ds.FieldByName(QStringLiteral("callMoney"));
    TField *flag = ds.FieldByName(QStringLiteral("BAccount"));
    QCOMPARE(start->DataType(), TFieldType::ftDateTime);
    QCOMPARE(money->DataType(), TFieldType::ftFloat);
    // The flag is an integer column. AsBoolean reads its 1 as true, and the check mark comes from
    // the display kind set below, not from the type.
    QCOMPARE(flag->DataType(), TFieldType::ftInteger);
    QCOMPARE(ds.FieldByName(QStringLiteral("PhoneNum"))->DataType(), TFieldType::ftString);
    QCOMPARE(start->AsDateTime().toStoredText(), QStringLiteral("2026-03-05 14:07:09"));
    QCOMPARE(money->AsFloat(), 1234.5);
    QVERIFY(flag->AsBoolean());

    // The common displays through the connection module's handlers.
    money->SetDisplayKind(TField::dkCurrency);
    flag->SetDisplayKind(TField::dkBoolean);
    QCOMPARE(money->DisplayText(), QStringLiteral("￥1,234.50"));
    // DisplayText carries the currency sign and the grouping, while Text is the form for editing:
    // same two decimals, but nothing that would have to be stripped before it is read back.
    QCOMPARE(money->Text(), QStringLiteral("1234.50"));
    QCOMPARE(flag->DisplayText(), QStringLiteral("√"));
    QCOMPARE(flag->Alignment(), Qt::AlignCenter);

    // Written back in the stored form: a flag as 0/1, a date-time as the dialect stores it.
    ds.Edit();
    flag->SetValue(false);
    start->SetText(QStringLiteral("2026-12-31 23:59:58"));
    money->SetText(QStringLiteral("7.25"));
    ds.Post();
    // Matches the flag and the date-time in the table in one statement, so the count is 1 only if
    // both were written in a form the database compares as equal.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd where BAccount = 0 and "
                                                  "startDateTime = :t"),
                                   TvlSqlParams().add(QStringLiteral("t"),
                                                      VlDateTime::fromDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)))),
             1);
    ds.Refresh();
    QCOMPARE(money->AsFloat(), 7.25);
    QCOMPARE(flag->DisplayText(), QStringLiteral("×"));  // dressing survives the refresh
}

// Reads a parameterised query through a small page cache, row by row, and checks that a set
// without an update table refuses edits.
void tst_DataSet::queryWithParamsAndPaging()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("delete from pthd"));
    // One transaction around the fifty inserts saves a commit for each of them.
    SqlFunc->BeginTrans();
    for (int i = 0; i < 50; ++i) {
        TvlSqlParams p;
        // Padding to three digits gives 8000 to 8049, so the text order used by the query is also
        // the numeric order.
        p.add(QStringLiteral("n"), QStringLiteral("8%1").arg(i, 3, 10, QLatin1Char('0')));
        p.add(QStringLiteral("m"), double(i));
        SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, callMoney) values (:n, :m)"), p);
    }
    SqlFunc->CommitTrans();
    TDataSet ds;
    ds.SetSql(QStringLiteral("select * from pthd where callMoney >= :low order by PhoneNum desc"));
    ds.Params().add(QStringLiteral("low"), 10.0);
    ds.SetPageSize(7, 3);
    ds.Open();
    // callMoney equals the loop number, so the lower bound of 10 keeps 10 to 49, which is 40 rows.
    QCOMPARE(ds.RecordCount(), 40);
    QVERIFY(!ds.CanModify());  // a query without an update table is read-only
    QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.Edit());
    const int phone = ds.FieldByName(QStringLiteral("PhoneNum"))->Index();
    // The order is descending, so row 0 is 8049 and row 39 is 8010. Forty rows in pages of seven
    // make six pages, so the walk has to drop some to stay within the three that may be held.
    for (int r = 0; r < 40; ++r)
        QCOMPARE(ds.RowValue(r, phone).toString(), QStringLiteral("8%1").arg(49 - r, 3, 10, QLatin1Char('0')));
    QVERIFY(ds.CachedPageCount() <= 3);
    ds.Last();
    QCOMPARE(ds.FieldByName(QStringLiteral("callMoney"))->AsFloat(), 10.0);
    QVERIFY(ds.Eof());
}

// The between column names what happens to the open set before its later pages are read; the test
// branches on that text.
void tst_DataSet::pagesAfterReconnectAndSchemaChange_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("between");
    for (const QString &dialect : test::testDialects()) {
        QTest::newRow(qPrintable(dialect + QStringLiteral(", connection reopened"))) << dialect << QStringLiteral("reconnect");
        QTest::newRow(qPrintable(dialect + QStringLiteral(", column added"))) << dialect << QStringLiteral("alter");
        QTest::newRow(qPrintable(dialect + QStringLiteral(", table emptied"))) << dialect << QStringLiteral("delete");
    }
}

// Pages read after the connection was reopened or the table changed under an open set.
void tst_DataSet::pagesAfterReconnectAndSchemaChange()
{
    QFETCH(QString, dialect);
    QFETCH(QString, between);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("delete from pthd"));
    for (int i = 0; i < 20; ++i)
        SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, callMoney) values (:n, :m)"),
                         TvlSqlParams().add(QStringLiteral("n"), QStringLiteral("8%1").arg(i, 3, 10, QLatin1Char('0')))
                             .add(QStringLiteral("m"), double(i)));
    TDataSet ds;
    ds.SetTableName(QStringLiteral("pthd"));
    ds.SetIndexFieldNames(QStringLiteral("PhoneNum"));
    // Pages of six over 20 rows, at most two held, so the rows checked after the change cannot all
    // come from memory.
    ds.SetPageSize(6, 2);
    ds.Open();
    const int phone = ds.FieldByName(QStringLiteral("PhoneNum"))->Index();
    // Reads a row of the second page first, so the set has pages in use when the change comes.
    QCOMPARE(ds.RowValue(7, phone).toString(), QStringLiteral("8007"));
    if (between == QLatin1String("reconnect"))
        db::ConnectionProvider::closeThreadConnections();
    else if (between == QLatin1String("alter"))
        SqlFunc->ExecSql(QStringLiteral("alter table pthd add column extra integer"));
    else
        SqlFunc->ExecSql(QStringLiteral("delete from pthd"));
    // Rows gone since the open read as empty values; the others as stored.
    const bool gone = between == QLatin1String("delete");
    // Goes backwards through rows of the fourth, third and first page. By the time row 0 is asked
    // for, two other pages have been read, and the delete case expects it empty too, so it must
    // come from the table again and not from the page read at the open.
    for (int r : {19, 13, 0})
        QCOMPARE(ds.RowValue(r, phone).toString(), gone ? QString() : QStringLiteral("8%1").arg(r, 3, 10, QLatin1Char('0')));
}

// Dresses fields built directly on a closed set, so no database is needed. The second argument of
// TextOf chooses between the displayed text and the one for editing.
void tst_DataSet::dressing()
{
    TDataSet ds;
    TField f(&ds, 0, QStringLiteral("XiShu"), TFieldType::ftFloat);
    QCOMPARE(f.DisplayLabel(), QStringLiteral("XiShu"));
    // A bar in the label splits it into a group heading and the title beneath it; a label without
    // a bar, as set further down, has an empty group.
    f.SetDisplayLabel(QStringLiteral("分机服务|叫醒时间"));
    QCOMPARE(f.TitleGroup(), QStringLiteral("分机服务"));
    QCOMPARE(f.TitleText(), QStringLiteral("叫醒时间"));
    f.SetDisplayLabel(QStringLiteral("收费系数"));
    QCOMPARE(f.TitleGroup(), QString());
    f.SetDisplayFormat(QStringLiteral("0.000"));
    // The mask shapes the display alone: 0.85 is shown as 0.850 but edited as 0.85.
    QCOMPARE(f.TextOf(0.85, true), QStringLiteral("0.850"));
    QCOMPARE(f.TextOf(0.85, false), QStringLiteral("0.85"));
    // The handler takes over from the display format: 0.5 now shows as 50% and no longer through
    // the 0.000 mask.
    f.SetOnGetText([](const TField &, const QVariant &v, bool display) {
        return display ? QStringLiteral("%1%").arg(v.toDouble() * 100) : v.toString();
    });
    QCOMPARE(f.TextOf(0.5, true), QStringLiteral("50%"));
    f.SetOnSetText([](const TField &, const QString &t) { return QVariant(t.chopped(1).toDouble() / 100); });
    TField i(&ds, 1, QStringLiteral("Cnt"), TFieldType::ftInteger);
    i.SetDisplayKind(TField::dkInteger);
    // An integer of this display kind shows zero as blank, while the editing text still gives 0.
    QCOMPARE(i.TextOf(0, true), QString());
    QCOMPARE(i.TextOf(0, false), QStringLiteral("0"));
    TField d(&ds, 2, QStringLiteral("T"), TFieldType::ftDateTime);
    d.SetDisplayKind(TField::dkDate);
    // Midnight of 1900-01-01 stands for no date and is shown blank. One second later is already a
    // real value, so the test is on the whole date-time, not on the date.
    QCOMPARE(d.TextOf(QDateTime(QDate(1900, 1, 1), QTime(0, 0)), true), QString());
    QVERIFY(!d.TextOf(QDateTime(QDate(1900, 1, 1), QTime(0, 0, 1)), true).isEmpty());
    // Text that is a number only in part is refused instead of being read as 1.
    QVERIFY_THROWS_EXCEPTION(EDataSetError, i.ValueFromText(QStringLiteral("1x")));
}

// The helper routines accept null pointers and closed sets, so callers can use them without
// checking first. A null or closed set counts as empty.
void tst_DataSet::routinesOnClosedSets()
{
    QVERIFY(IsDataSetEmpty(nullptr));
    TDataSet ds;
    QVERIFY(IsDataSetEmpty(&ds));
    SaveBookmark(&ds, nullptr);  // closed: nothing, even with a null holder
    RestoreBookmark(nullptr, nullptr);
    QCOMPARE(GetDataSourceDataSet(nullptr), nullptr);
    CloseDataSourceDataSet(nullptr);
    TDataSource src(nullptr, &ds);
    QCOMPARE(GetDataSourceDataSet(&src), &ds);
    QCOMPARE(src.State(), TDataSetState::dsInactive);
}

// Masks follow the usual signs: 0 is a digit always shown, # one shown when needed, a comma asks
// for grouping, and other characters are copied.
void tst_DataSet::formatMask_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("currency") << QStringLiteral("￥###,###,###,##0.00") << 1234.5 << QStringLiteral("￥1,234.50");
    // The mask has room for six whole digits and the value has seven; the mask never cuts whole
    // digits, and the grouping carries on to the left.
    QTest::newRow("million") << QStringLiteral("###,##0.00") << 1234567.891 << QStringLiteral("1,234,567.89");
    QTest::newRow("edit") << QStringLiteral("###########0.00") << 1234.5 << QStringLiteral("1234.50");
    QTest::newRow("small") << QStringLiteral("#,##0.00") << 0.5 << QStringLiteral("0.50");
    QTest::newRow("negative") << QStringLiteral("#,##0.00") << -1234.5 << QStringLiteral("-1,234.50");
    // The second # stays blank because 2.5 has no second decimal; with 0.00 it would read 2.50.
    QTest::newRow("optional decimals") << QStringLiteral("0.##") << 2.5 << QStringLiteral("2.5");
    // The percent sign is plain text here: 85 gives 85%, not 8500%.
    QTest::newRow("suffix") << QStringLiteral("0%") << 85.0 << QStringLiteral("85%");
    // A value goes by its millionths, halves away from zero (the doubles lie just below them).
    QTest::newRow("half fen") << QStringLiteral("#,##0.00") << 2.675 << QStringLiteral("2.68");
    QTest::newRow("negative half fen") << QStringLiteral("#,##0.00") << -1.005 << QStringLiteral("-1.01");
    // This is 4,999 millionths, just under the 5,000 that would round up to 0.01.
    QTest::newRow("below half a fen") << QStringLiteral("#,##0.00") << 0.004999 << QStringLiteral("0.00");
    // In millionths this would be 1e26, far past the 9.2e18 or so that a 64-bit integer holds, yet
    // the digits must still come out in full.
    QTest::newRow("beyond the millionths") << QStringLiteral("#,##0.00") << 1e20
                                           << QStringLiteral("100,000,000,000,000,000,000.00");
}

void tst_DataSet::formatMask()
{
    QFETCH(QString, mask);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatFloatMask(mask, value), text);
}

// Runs the tests under a QCoreApplication, so no display is needed while an event loop is still
// available for the background opens. The slots defined below it belong to the class declared
// above.
QTEST_GUILESS_MAIN(tst_DataSet)
// The footer sums of a set opened away from the main thread: the rows and types are those of an
// open in place; the sums follow posts, deletes and a pending edit or insert.
void tst_DataSet::sumsAndBackgroundOpen()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();  // fees 0.5, 0.75, 1.0, 1.25, 1.5
    TDataSet inPlace, background;
    // Both sets get the same setup, so the one opened in place serves as the reference for the
    // other.
    for (TDataSet *ds : {&inPlace, &background}) {
        ds->SetSql(QStringLiteral("select * from FeiLvDaiMa where FeiLv >= :low"));
        // The bound of 0.6 leaves out B2 at 0.5, and the other four fees add up to 4.5.
        ds->Params().add(QStringLiteral("low"), 0.6);
        // A set opened from SQL is read-only until it is told which table to update, and this test
        // edits and deletes.
        ds->SetUpdateTableName(QStringLiteral("FeiLvDaiMa"));
        ds->SetIndexFieldNames(QStringLiteral("strDaiMa"));
    }
    inPlace.Open();
    QVERIFY(background.OpenInBackground());
    QCOMPARE(column(background, QStringLiteral("strDaiMa")), column(inPlace, QStringLiteral("strDaiMa")));
    const int fee = background.FieldByName(QStringLiteral("FeiLv"))->Index();
    QCOMPARE(background.FieldByName(QStringLiteral("FeiLv"))->DataType(), inPlace.FieldByName(QStringLiteral("FeiLv"))->DataType());
    QCOMPARE(background.SumOf(fee), 4.5);
    QCOMPARE(inPlace.SumOf(fee), 4.5);

    background.First();
    background.Edit();
    background.FieldByName(QStringLiteral("FeiLv"))->SetValue(2.0);
    // A pending edit counts before it is posted. The first row is 0755, so the sum is 4.5 - 1.5 +
    // 2.0 = 5.0.
    QCOMPARE(background.SumOf(fee), 4.5 - background.OldValue(fee).toDouble() + 2.0);
    QVERIFY(background.Post());
    const double posted = background.SumOf(fee);
    QCOMPARE(posted, SqlFunc->GetScalarFloat(QStringLiteral("select sum(FeiLv) from FeiLvDaiMa where FeiLv >= 0.6")));
    background.Append();
    background.FieldByName(QStringLiteral("strDaiMa"))->SetValue(QStringLiteral("x9"));
    background.FieldByName(QStringLiteral("FeiLv"))->SetValue(3.0);
    QCOMPARE(background.SumOf(fee), posted + 3.0);
    QVERIFY(background.Post());
    // The sum is the same before and after the post, 5.0 + 3.0 = 8.0, so the inserted row is not
    // counted twice.
    QCOMPARE(background.SumOf(fee), posted + 3.0);
    // x9 sorts after the other codes in both dialects, so the last row is the one just inserted
    // and deleting it brings the sum back to 5.0.
    background.Last();
    background.Delete();
    QCOMPARE(background.SumOf(fee), posted);

    // A cancel before the read ends leaves the set closed.
    TDataSet cancelled;
    cancelled.SetTableName(QStringLiteral("FeiLvDaiMa"));
    // The flag is raised before the open starts, so the outcome does not depend on how fast the
    // rows are read.
    const std::atomic<bool> cancel{true};
    QVERIFY(!cancelled.OpenInBackground(&cancel));
    QVERIFY(!cancelled.Active());
}

void tst_DataSet::figures_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<bool>("keyed");
    for (const QString &dialect : test::testDialects())
        for (const bool keyed : {true, false})
            QTest::addRow("%s, %s", qPrintable(dialect), keyed ? "keyed" : "no key") << dialect << keyed;
}

// A numeric field's figures over every row, by the set's statement or from its rows alike: the
// exact sum (a count's in whole units), the least and the greatest value, a pending edit included.
void tst_DataSet::figures()
{
    QFETCH(QString, dialect);
    QFETCH(bool, keyed);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();  // fees 0.5, 0.75, 1.0, 1.25, 1.5; 60 s each
    TDataSet ds;
    // Naming the columns leaves the key out of the result, so that set is read-only even though an
    // update table is given.
    ds.SetSql(keyed ? QStringLiteral("select * from FeiLvDaiMa") : QStringLiteral("select strDaiMa, FeiLv, JCMS from FeiLvDaiMa"));
    ds.SetUpdateTableName(QStringLiteral("FeiLvDaiMa"));
    ds.SetIndexFieldNames(QStringLiteral("strDaiMa"));
    ds.Open();
    const int fee = ds.FieldByName(QStringLiteral("FeiLv"))->Index(), units = ds.FieldByName(QStringLiteral("JCMS"))->Index();
    TFieldFigures f = ds.FiguresOf(fee);
    QVERIFY(f.sumValid);
    // Sums are kept in millionths, so 5.0 is 5,000,000. The whole-number column uses the same
    // scale: five times 60 gives 300,000,000.
    QCOMPARE(f.sumMicros, 5000000);
    QCOMPARE(f.count, 5);
    QCOMPARE(f.least.toDouble(), 0.5);
    QCOMPARE(f.greatest.toDouble(), 1.5);
    QCOMPARE(ds.FiguresOf(units).sumMicros, qint64(300000000));
    QCOMPARE(ds.FiguresOf(units).greatest.toLongLong(), 60);
    if (!keyed)
        return;  // read-only
    ds.First();  // "0755", 1.5
    ds.Edit();
    ds.FieldByName(QStringLiteral("FeiLv"))->SetValue(-2.135);
    f = ds.FiguresOf(fee);
    // Replacing 1.5 by -2.135 gives 5.0 - 1.5 - 2.135 = 1.365. As a whole number of millionths it
    // can be compared exactly, although -2.135 has no exact binary form.
    QCOMPARE(f.sumMicros, 1365000);
    QCOMPARE(f.count, 5);
    QCOMPARE(f.least.toDouble(), -2.135);
    QVERIFY(ds.Post());
    f = ds.FiguresOf(fee);
    QCOMPARE(f.sumMicros, 1365000);
    QCOMPARE(f.least.toDouble(), -2.135);
    // The former greatest, 1.5, was overwritten, so the greatest value has to be found anew among
    // the remaining rows: A10's 1.25.
    QCOMPARE(f.greatest.toDouble(), 1.25);
}

// A background open of many rows: the set may open on its count and first page while the rest is
// read; the rows, their order (ties by key), the sums, a bookmark and Locate are those of an open in
// place, and a set closed while it reads ends its reading.
void tst_DataSet::backgroundOpenShowsFirstPageEarly()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    // Row i gets the phone P followed by i, the minute (i * 7) mod 500 and the amount i mod 10.
    // That makes 500 start times shared by 40 rows each, so a sort by time alone would leave the
    // order open. The count checked below also needs pthd to be empty beforehand.
    constexpr int rows = 20000;
    // Many rows share a start time, so the order of ties counts.
    SqlFunc->ExecSql(db.isPostgres()
                         ? QStringLiteral("insert into pthd (PhoneNum, startDateTime, callMoney) select 'P' || i, "
                                          "timestamp '2026-01-01' + ((i * 7) %% 500) * interval '1 minute', i %% 10 "
                                          "from generate_series(0, %1) i").arg(rows - 1).replace(QStringLiteral("%%"), QStringLiteral("%"))
                         : QStringLiteral("with recursive s(i) as (select 0 union all select i + 1 from s where i < %1) "
                                          "insert into pthd (PhoneNum, startDateTime, callMoney) select 'P' || i, "
                                          "strftime('%Y-%m-%d %H:%M:%S', '2026-01-01', '+' || ((i * 7) % 500) || ' minutes'), "
                                          "i % 10 from s").arg(rows - 1));
    TDataSet inPlace, background;
    for (TDataSet *ds : {&inPlace, &background}) {
        ds->SetTableName(QStringLiteral("pthd"));
        ds->SetIndexFieldNames(QStringLiteral("startDateTime"));
        ds->SetPageSize(8, 4);
    }
    inPlace.Open();
    // Connected before the open, so a completion reported early is not missed.
    QSignalSpy completed(&background, &TDataSet::rowsCompleted);
    QVERIFY(background.OpenInBackground());
    QCOMPARE(background.RecordCount(), rows);
    // The read may already be over on a fast machine, so the partial state is checked only if it
    // is still there. Row 7 ends the first page of eight, and the last row cannot be ready yet.
    if (background.Reading()) {
        QVERIFY(background.RowReady(7));
        QVERIFY(!background.RowReady(rows - 1));
    }
    // The footer's sums are there without waiting for the ordered pass.
    const int money = background.FieldByName(QStringLiteral("callMoney"))->Index();
    // Keeps the event loop running while it waits, for up to two minutes.
    QTRY_VERIFY_WITH_TIMEOUT(background.SumReady(money), 120000);
    QCOMPARE(background.SumOf(money), inPlace.SumOf(money));
    const int phone = background.FieldByName(QStringLiteral("PhoneNum"))->Index();
    const int start = background.FieldByName(QStringLiteral("startDateTime"))->Index();
    QCOMPARE(background.FieldByName(QStringLiteral("startDateTime"))->DataType(), TFieldType::ftDateTime);
    // The rows lie at both sides of the first page's end, in the middle and at the last place.
    // Asking for a row not read yet waits for it instead of giving an empty value, so after this
    // loop the set is no longer reading.
    for (int r : {0, 7, 8, rows / 2, rows - 1}) {
        QCOMPARE(background.RowValue(r, phone), inPlace.RowValue(r, phone));
        QCOMPARE(background.RowValue(r, start), inPlace.RowValue(r, start));
    }
    QVERIFY(!background.Reading());
    QVERIFY(background.RowReady(rows - 1));
    // No signal at all is accepted as well as one; a second would make a listener handle the same
    // completion twice.
    QVERIFY(completed.count() <= 1);
    QCOMPARE(background.SumOf(money), inPlace.SumOf(money));
    QCOMPARE(background.BookmarkOfRow(rows - 3), inPlace.BookmarkOfRow(rows - 3));
    QVERIFY(background.Locate(QStringLiteral("PhoneNum"), QStringLiteral("P19999")));
    QVERIFY(inPlace.Locate(QStringLiteral("PhoneNum"), QStringLiteral("P19999")));
    // The phone is unique, so equal record numbers show that both sets put the row at the same
    // place among its ties.
    QCOMPARE(background.RecNo(), inPlace.RecNo());

    TDataSet closing;
    closing.SetTableName(QStringLiteral("pthd"));
    closing.SetIndexFieldNames(QStringLiteral("startDateTime"));
    closing.SetPageSize(8, 4);
    QVERIFY(closing.OpenInBackground());
    // Closed straight after the open, most likely in the middle of the read. The set must then be
    // neither active nor reading, as it is destroyed when the test returns.
    closing.Close();
    QVERIFY(!closing.Active());
    QVERIFY(!closing.Reading());
}

#include "tst_dataset.moc"
