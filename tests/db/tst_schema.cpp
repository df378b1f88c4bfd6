// Builds an empty database of each dialect from the compiled-in table scripts through the start-up's
// schema utilities, and checks every table and column that the program names, that a second start
// creates nothing twice, the initial data, the temporary-table bases, the stored forms of values,
// keys that compare without case, unique serial numbers, and the network edition's triggers and
// procedures on PostgreSQL (WDORN_TEST_PG).
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/sqlscripts.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace wdorn;

namespace {

// Tables and columns as the program names them (the scripts may add a key column of their own).
struct NamedTable {
    // Plain ASCII spelling. It is a C string because QVERIFY2 takes one directly as its failure
    // message; the tests turn it into a QString before looking the table up.
    const char *table;
    // A minimum, not the full set: a column in the table but absent here is accepted. Letter case
    // does not matter, since QSqlRecord::indexOf ignores it, and neither does the order.
    QStringList columns;
};

// Demanded of nine tables in namedTables(): the eight call tables and hdChaXun. A name added here
// must therefore appear in all nine scripts of each dialect. The order of this list is not
// checked; callTableColumnOrder() has its own list for that.
const QStringList kCallColumns = {"id",        "PhoneNum", "Account",  "AccountUser",   "BAccount",
                                  "UserName",  "Dept",     "AgreeNum", "Trk",           "callNum",
                                  "callPlace", "startDateTime", "Duration", "coefficient", "callMoney"};
// Used for both RuZhuDengJi and LvKeJieZhangJiLu, so a column added to one script but not to the
// other fails as soon as it is named here.
const QStringList kGuestColumns = {
    "djlsh", "Tuandui_id", "JDDX", "AgreementCode", "SalesMan", "ydNumber", "RoomNum", "kfDengJi", "djTime",
    "LeaveDate", "jzTime", "RentStyle", "bYaJinControl", "DialRight", "jzDanWei", "jzStyle", "djYuan", "jzYuan",
    "stdFangJia", "FangJia", "zsRenShu", "zsDays", "zsFei", "dhFei", "hfCiShu", "hfFei", "qtFei", "jzMoney",
    "YaJin", "LeftYaJin", "YingBu", "drXiaoFei", "drzsFei", "drdhFei", "drhfFei", "drqtFei", "HourLimit",
    "sdHour", "sdPrice", "PricePerHour", "GuestKind", "GuestState", "LevelOfGuest", "LvKeName", "Sex", "Nation",
    "BirthDay", "gnAddress", "zjMingCheng", "zjNumber", "zjDept", "zjPeriod", "Age", "NativePlace", "Education",
    "Occupation", "FromWhere", "ToWhere", "ObjectOfStay", "rjShiJian", "rjDiDian", "Nationality",
    "VisaTypeAndPeriod", "ResidencePermit", "Address", "strMemo"};
// Used for both TuanDuiHuiYiDengJi and TuanDuiHuiYiJieZhangJiLu, which must stay alike in the same
// way as the two guest tables.
const QStringList kGroupColumns = {
    "Tuandui_id", "AgreementCode", "SalesMan", "JDDX", "djTime", "ydNumber", "jddxPhone", "jddxEmail",
    "lxDanWei", "lxRen", "lxPhone", "lxEmail", "LeaveDate", "RenShu", "zsStandard", "strMemo", "FromWhere",
    "ToWhere", "zsFei", "dhFei", "qtFei", "hfFei", "YaJin", "AgreeReward", "jzMoney", "YingBu", "JieDaiRen",
    "jzDanWei", "jzStyle", "jzFuZeRen"};
// The shape shared by the four area tariff tables and mrFeiLv, the table of default areas whose
// rows initialData() checks.
const QStringList kAreaColumns = {"id", "AreaCode", "AreaName", "strDaiMa", "strDaiMa2", "Delay"};
// Appended to the name column of SoftVender and of SoftClient.
const QStringList kContact = {"Area", "Address", "PostCode", "PhoneNum", "FaxNum", "WebSite", "Email",
                              "ContactPerson"};
// Joined into the lists of HDTongJi and YueJieSuan. In YueJieSuan more columns follow them, which
// is harmless because columns are looked up by name and not by position.
const QStringList kCounts = {"gjCS", "gnCS", "bdCS", "ipCS", "ptCS", "gjMoney", "gnMoney", "bdMoney",
                             "ipMoney", "ptMoney", "sumMoney"};

// The list is a function-local static, built at the first call. By then the column lists above are
// constructed, and the tests that call it again get the same object.
const QList<NamedTable> &namedTables()
{
    // The check runs one way: each entry must exist in the database. A table that a script makes
    // without an entry here is not reported by this list; emptyDatabaseBuilds() covers that side
    // only by comparing the number of tables with the number of scripts.
    static const QList<NamedTable> tables = {
        // vendor, customer organisation, operators, rights, departments
        {"SoftVender", QStringList{"CompanyName"} + kContact},
        {"SoftClient", QStringList{"ClientName"} + kContact},
        {"Users", {"strName", "Dept", "OperatorId", "strPassword", "UserGroup", "isAdmin", "bEncoded"}},
        {"GuanLiYuan", {"strName", "strPassword", "bEncoded"}},
        {"UserGroup", {"UserGroup", "StrMemo"}},
        {"CaoZuoQuanXian", {"UserGroup", "MenuItemName", "MenuItemCaption", "MenuIndex", "BCanUse", "UserName"}},
        {"BuMenSheZhi", {"Id", "BuMenName"}},
        // tariffs
        {"FeiLvDaiMa", {"Id", "strDaiMa", "sdSeconds", "sdJCMS", "sdFeiLv", "JCMS", "FeiLv", "hdFJ", "fwFJ", "qtFJ"}},
        {"GjFeiLv", kAreaColumns},
        {"GnFeiLv", kAreaColumns},
        {"TeShuFeiLv", kAreaColumns},
        {"IpFeiLv", kAreaColumns},
        {"mrFeiLv", kAreaColumns},
        {"SjdYouHui", {"AreaCode", "QSSJ", "ZZSJ", "XiShu"}},
        {"RiQiYouHui", {"AreaCode", "Yue", "Ri", "QSSJ", "ZZSJ", "XiShu"}},
        {"XinQiYouHui", {"AreaCode", "Week", "QSSJ", "ZZSJ", "XiShu"}},
        {"GjIdList", {"strId"}},
        {"GnIdList", {"strId"}},
        // extensions, accounts, free directions, groups, query options
        {"JiXiangPeiZhi",
         {"jxhao", "kahao", "lnum", "PhoneNum", "UserName", "Dept", "AgreeNum", "BeAddFee", "PortNum", "jfStyle",
          "CallRight", "strKTState", "WakeTime", "BLockPhone", "BFreeDisturb", "bYingYeTing", "bContinueDial",
          "yytPrintStyle", "LineType", "PickPhoneDelay", "RingDetect", "Delay", "strXianXu", "TaxKind",
          "YueZuJin", "YueBuZhu", "YaJin", "BYaJinControl", "BLeftBuZhuToZero", "BGuoLvJuXiang", "BShiHua",
          "BAutoYueTongJi", "Ri", "InitDateTime"}},
        {"tel_zhanghao", {"Account", "AccountUser"}},
        {"MianFeiJuXiang", {"Juxiang"}},
        {"groupname", {"groupname"}},
        {"groupuser", {"groupname", "PhoneNum", "UserName"}},
        {"DHCXOption",
         {"bguoji", "bguonei", "bbendi", "bip", "bshihua", "bNeiXian", "bComing", "bWake", "bJuXiangFilter",
          "bZhangHao", "ShiHuaFreeLimit"}},
        // call tables, query base, business hall
        {"gjhd", kCallColumns},
        {"gnhd", kCallColumns},
        {"teshuhuadan", kCallColumns},
        {"IPhd", kCallColumns},
        {"pthd", kCallColumns},
        {"nxhd", kCallColumns},
        {"Cominghd", kCallColumns},
        {"Wakehd", kCallColumns},
        {"hdChaXun", kCallColumns},
        // the call-record manager's list: the listed columns, the call table's kind and a key of its own
        {"HDGuanLi",
         {"id", "PhoneNum", "Account", "UserName", "Dept", "AgreeNum", "Trk", "callNum", "callPlace", "startDateTime",
          "Duration", "coefficient", "callMoney", "hdType", "ListKey"}},
        {"YinYeTingHD",
         {"id", "LSH", "CZY", "PhoneNum", "UserName", "callNum", "callPlace", "startDateTime", "Duration",
          "coefficient", "callMoney"}},
        // statistics and monthly settlement
        {"HDTongJi",
         QStringList{"PhoneNum", "UserName", "Dept", "Account", "AccountUser", "AgreeNum", "QSSJ", "ZZSJ"} + kCounts},
        {"YueJieSuan",
         QStringList{"id", "PhoneNum", "UserName", "Dept", "AgreeNum", "Account", "AccountUser", "Nian", "Yue", "Ri",
                     "QSSJ", "ZZSJ"}
             + kCounts
             + QStringList{"YueZuJin", "YueBuZhu", "LeftBuZhu", "LastLeftBuZhu", "YingJiaoHuaFei",
                           "BLeftBuZhuToZero", "BGuoLvJuXiang", "BShiHua", "Operator"}},
        {"PhoneYaJinJiLu", {"PhoneNum", "UserName", "YaJin", "PayStyle", "djYuan", "djTime"}},
        // guest rooms
        {"RuZhuDengJi", kGuestColumns},
        {"LvKeJieZhangJiLu", kGuestColumns},
        {"FangJianSheZhi",
         {"RoomNum", "RoomState", "kfDengJi", "RoomPrice", "BedCnt", "HourLimit", "sdHour", "sdPrice",
          "PricePerHour", "CurLeaveDate", "ydArriveDate"}},
        {"djjzshezhi",
         {"Morning_reg_time", "Morning_day", "Jiesuan_time1", "Add_day1", "Jiesuan_time2", "Add_day2",
          "BDanRiJieZhangAdd", "FangTaiAfterJieZhang", "BLockPhoneAfterLeave", "MoneyAccuracyType",
          "BGuoLvJuXiang"}},
        {"CommonOption",
         {"Id", "Kefangdengji", "Lvkejibie", "Zhengjianmingcheng", "Rujingdidian", "Wenhuachengdu", "jzDanWei",
          "Qianzhengzhonglei", "LvkeNotice", "Nation", "Occupation", "ObjectStay"}},
        {"SalesMember", {"Id", "SalesMan", "Department", "strMemo"}},
        {"YuDingInfo",
         {"ydNumber", "ydTime", "AgreementCode", "SalesMan", "JDDX", "jddxPhone", "jddxEmail", "ArrivedDate",
          "LeaveDate", "BeLockRoom", "lxDanWei", "lxRen", "lxPhone", "lxEmail", "RenShu", "ManCount",
          "WomenCount", "zsStandard", "RoomList", "ydStyle", "FromWhere", "ToWhere", "JieDaiRen", "jzDanWei",
          "JieZhangRen", "DengJiYuan", "jzStyle", "PrePay", "PrePayStyle", "strMemo"}},
        {"YuDingRoom",
         {"Id", "ydNumber", "JDDX", "LeaveDate", "RoomNum", "kfDengJi", "ArrivedDate", "BookStyle", "CurState",
          "CurJDDX", "CurLeaveDate"}},
        {"FangTaiColor",
         {"EmptyColor", "SanKeColor", "TuanDuiColor", "WaitCleanColor", "RepairColor", "ZiYongColor",
          "EmptyFontColor", "SanKeFontColor", "TuanDuiFontColor", "WaitCleanFontColor", "RepairFontColor",
          "ZiYongFontColor", "EmptyFont", "SanKeFont", "TuanDuiFont", "WaitCleanFont", "RepairFont", "ZiYongFont",
          "BorderColor", "SelBorderColor", "ClockGlyph", "NoLockGlyph", "LockGlyph"}},
        {"TuanDuiHuiYiDengJi", kGroupColumns},
        {"TuanDuiHuiYiJieZhangJiLu", kGroupColumns},
        {"AgreementCustomer",
         {"AgreementCode", "JDDX", "SalesMan", "jddxPhone", "jddxEmail", "lxDanWei", "lxRen", "lxPhone", "lxEmail",
          "JieDaiRen", "jzDanWei", "jzFuZeRen", "Address", "strMemo"}},
        {"AgreementRoomPrice", {"Id", "AgreementCode", "RoomLevel", "FangJia"}},
        {"HuanFangJiLu",
         {"RegNumber", "Tuandui_id", "OldRoom", "OldRentStyle", "OldRegTime", "OldFangJia", "ZhuSuTS", "ZhuSuFei",
          "DianHuaFei", "HuanFangFei", "NewRoom", "NewRegTime", "HuanFangMemo", "CaoZuoYuan"}},
        {"JzStyle", {"Id", "JzStyle", "BZeroYingBu"}},
        {"YaJinJiLu", {"djlsh", "Tuandui_id", "YaJin", "RegTime", "StyleId"}},
        {"QiTaShouFei",
         {"Id", "djlsh", "RoomNum", "Tuandui_id", "JDDX", "LvKeName", "KindId", "WareKind", "WareId", "WareCode",
          "xfMingCheng", "UnitName", "UnitPrice", "UnitCost", "TaxRate", "UnitCount", "strMemo", "xfDate",
          "RegTime", "xfMoney", "djYuan", "RemoteIp"}},
        {"RiBaoBiao", {"yyDataSrcType", "KindId", "WareKind", "WareId"}},
        {"AgreeReward",
         {"djlsh", "RoomNum", "Tuandui_id", "JDDX", "AgreementCode", "ReturnPoints", "AgreeReward", "djTime",
          "djYuan", "AuditState", "RewardStyle", "Auditer", "AuditTime", "strMemo"}},
        {"RewardJiLu",
         {"Id", "djlsh", "RoomNum", "Tuandui_id", "JDDX", "Rewarder", "Reward", "djTime", "djYuan", "RewardState",
          "Auditer", "AuditTime", "strMemo", "SalesMan"}},
        {"FuKuanJilu",
         {"djlsh", "RoomNum", "LvKeName", "JDDX", "FuKuanTime", "FuKuanStyle", "FuKuanMoney", "FuKuanRen",
          "DengJiTime", "CaoZuoYuan", "TuanduiId"}},
        {"DanWeiZhiChu",
         {"Id", "djNum", "BuMenName", "Invoicekind", "InvoiceNum", "PayItemName", "PayTime", "PayOutMoney",
          "Company", "Payee", "ExecuteBy", "PermitBy", "djTime", "djYuan", "StrMemo"}},
        {"MoneyHandOver", {"HandOverMoney", "MoneyKind", "HandOverPerson", "HandOverTime", "TakeOverPerson", "strMemo"}},
        {"RoomStateTongJi",
         {"KeFangDengJi", "RoomCnt", "ZaiZhuCnt", "SanKeCnt", "TuanDuiCnt", "ZiYongCnt", "RepairCnt",
          "WaitCleanCnt", "EmptyCnt", "TodayYdJieZhangCnt", "ToDayYdArrivedCnt"}},
        {"OfnMemo", {"Id"}},
        // how far the received-call journal is stored
        {"HdRecvMark", {"Source", "Seq"}},
    };
    return tables;
}

// Bases of the temporary result tables, spelled as their callers spell them, and the tables whose
// duplicate rows are removed through a temporary copy.
const QStringList kTempBases = {"HDChaXun", "HDGuanLi", "HDTongJi", "YueJieSuan", "YinYeTinghd", "gjhd",  "gnhd", "teshuhuadan",
                                "iphd",     "pthd",     "YinYeTingHD", "nxhd",       "cominghd", "Wakehd"};
// Installed by setUpNetworkObjects() after the triggers. Its size is added to that of the trigger
// map to get the number of scripts a first set-up must run, so a procedure added here raises the
// expected count by itself.
const QStringList kProcedures = {"vlGetMaxRoomDjlsh",   "vlGetMaxTeamId",       "vlGetTuanduiZzCount",
                                 "vlGetTuanduiJzCount", "vlGetMaxYuDingNumber", "vlGetMaxWareInDjNum"};

// The script sources (resources/sql), read as plain text.
QString sqlRoot()
{
    // WDORN_SOURCE_DIR has to be a string literal, because it is joined to the path at compile
    // time. The tests read the source tree at run time, which lets them compare the files on disk
    // with the scripts compiled into the program.
    return QStringLiteral(WDORN_SOURCE_DIR "/resources/sql");
}

// A folder that does not exist gives an empty list rather than an error, so a dialect without,
// say, a TriggerScript folder simply adds no rows to scriptsFollowTheRunnerRules().
QStringList sourceScripts(const QString &dialect, const QString &folder)
{
    return QDir(sqlRoot() + '/' + dialect + '/' + folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

// A file that cannot be opened gives an empty string, which the caller reports through its check
// that the script is not blank.
QString sourceText(const QString &dialect, const QString &folder, const QString &file)
{
    QFile f(sqlRoot() + '/' + dialect + '/' + folder + '/' + file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Gives the lower-case table name for a script file: "Pthd.SQL" becomes "pthd". Lowering comes
// first so that the extension is found in either case. A name without ".sql" is returned whole,
// since indexOf gives -1 and left(-1) keeps the entire string.
QString tableNameOf(const QString &fileName)
{
    const QString lower = fileName.trimmed().toLower();
    return lower.left(lower.indexOf(QLatin1String(".sql")));
}

// Runs f; returns the text of a database-layer exception, empty when none was raised.
template <typename F>
QString attempt(F f)
{
    // Turns a thrown exception into text because a Qt Test check has to run in the test function
    // itself to end it. Callers read an empty result as success, so the exceptions must carry a
    // message. A type not derived from std::exception passes through.
    try {
        f();
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in and must end
// the test itself. The expression runs in a lambda that captures by reference, so RUNS(tmp = ...)
// sets the caller's variable. Commas are fine inside the parentheses of a call, but a bare one
// would split the macro's argument.
#define RUNS(expr)                                                \
    do {                                                          \
        const QString err_ = attempt([&] { expr; });              \
        QVERIFY2(err_.isEmpty(), qPrintable(err_));               \
    } while (false)

// The helpers below query this connection directly and not through SqlFunc, so a failing statement
// comes back as a return value that a test can check instead of as an exception.
QSqlDatabase conn()
{
    return db::ConnectionProvider::threadConnection();
}

// Asks the provider and not the test's data row, so helpers that take no dialect argument, such as
// indexNames(), can choose their statement. It describes the database now open, so call it after
// WDORN_OPEN_TEST_DB.
bool isPostgres()
{
    return db::ConnectionProvider::dialect().kind() == db::DialectKind::Postgres;
}

// Read anew from the catalogue at each call, so lists taken before and after a step can be
// compared. The order may differ between calls; tests compare them as sets.
QStringList tables()
{
    return db::ConnectionProvider::dialect().tables(conn());
}

// Uses the program's own lookup and not tables(), so these checks also exercise the test on which
// CreateMissingTables and its callers rely.
bool hasTable(const QString &table)
{
    return dmConnect->TableExists(table);
}

// The catalogue's spelling of a table (PostgreSQL folds to lower case).
QString catalogName(const QString &table)
{
    // Compares without case and returns the name as the catalogue has it, "PTHD" giving "pthd"
    // where names are folded.
    for (const QString &t : tables())
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return t;
    // A name the catalogue list does not hold goes back as given. QSqlDatabase::record() is then
    // asked for it as spelled, and an absent table shows up as a record without columns.
    return table;
}

// First column of the first row as an integer. The binds fill the "?" marks in order, each put
// into the database layer's stored form first, so a date or flag compares with what the program
// wrote.
int scalar(const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(conn());
    q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(db::canonicalBindValue(v));
    // No count is negative, so -1 for a failed statement or a missing row makes every comparison
    // with an expected count fail, including one with 0.
    if (!q.exec() || !q.next())
        return -1;
    // A NULL also reads as 0 here, so an expected 0 does not tell the two apart.
    return q.value(0).toInt();
}

// Returns false instead of raising, so a test can require that a statement is refused. The error
// text is written only on failure; after a success the string keeps what an earlier call left in
// it.
bool exec(const QString &sql, QString *error = nullptr)
{
    QSqlQuery q(conn());
    const bool ok = q.exec(sql);
    // The native code goes last on purpose: the tests find it with endsWith("23505"), and anything
    // appended after it would break them.
    if (!ok && error)
        *error = q.lastError().text() + QLatin1Char(' ') + q.lastError().nativeErrorCode();
    return ok;
}

// What a start does to the database: the missing tables from their scripts, with their indexes and
// first rows.
void startUp(const wdorn::test::TestDatabase &db)
{
    // Triggers and procedures are not part of this step; on PostgreSQL setUpNetworkObjects() adds
    // them afterwards, when their tables exist.
    dmConnect->CreateMissingTables(db.databaseName());
}

// The network edition's part of the start: missing triggers of TriggerMap.ini and the six
// procedures. Returns how many scripts ran.
int setUpNetworkObjects(const wdorn::test::TestDatabase &db)
{
    // Counts only scripts that were needed and reported success. On a new database the result is
    // the size of the trigger map plus the size of kProcedures, and on a second call it is 0,
    // which is how the tests see that nothing was made twice.
    int ran = 0;
    // The two halves of a map entry serve different steps: the trigger's name decides whether it
    // is missing, while the script to run is found by the table's name.
    for (const auto &[trigger, table] : ScriptStore::triggerMap()) {
        if (!TriggerExists(db.databaseName(), trigger) && dmConnect->RunTriggerScript(table))
            ++ran;
    }
    // The test before the call keeps an existing procedure out of the count, whatever
    // CreateStoredProcIfMissing returns for one that is already there.
    for (const QString &proc : kProcedures) {
        if (!StoredProcExists(db.databaseName(), proc) && dmConnect->CreateStoredProcIfMissing(db.databaseName(), proc))
            ++ran;
    }
    return ran;
}

// Names are lowered so that both dialects compare with the same literals. On SQLite the list comes
// from the main database's catalogue and includes the indexes that the engine makes for unique
// constraints; on PostgreSQL it is limited to the public schema.
QStringList indexNames()
{
    QSqlQuery q(conn());
    q.exec(isPostgres() ? QStringLiteral("select indexname from pg_indexes where schemaname = 'public'")
                        : QStringLiteral("select name from sqlite_master where type = 'index'"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString().toLower();
    return names;
}

// A driver may return a date-time as QDateTime or as text. Formatting the first and passing the
// second through lets one literal serve both dialects, and text stored in another form still fails
// the comparison. Fractions of a second are dropped from a QDateTime.
QString storedText(const QVariant &v)
{
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                              : v.toString();
}

} // namespace

// Each test that needs a database opens its own and runs startUp() first, so the tests do not
// depend on one another. Most run once for each row of test::addDialectRows(), which supplies the
// "dialect" column they fetch. The script test has a row for each file and no database, and the
// network test is tied to PostgreSQL and needs no rows.
class TestSchema : public QObject {
    Q_OBJECT

private slots:
    void scriptsFollowTheRunnerRules_data();
    void scriptsFollowTheRunnerRules();
    void emptyDatabaseBuilds_data() { test::addDialectRows(); }
    void emptyDatabaseBuilds();
    void secondStartCreatesNothing_data() { test::addDialectRows(); }
    void secondStartCreatesNothing();
    void initialData_data() { test::addDialectRows(); }
    void initialData();
    void temporaryTableBases_data() { test::addDialectRows(); }
    void temporaryTableBases();
    void valuesKeepTheirStoredForm_data() { test::addDialectRows(); }
    void valuesKeepTheirStoredForm();
    void keysCompareWithoutCase_data() { test::addDialectRows(); }
    void keysCompareWithoutCase();
    void serialNumbersAreUnique_data() { test::addDialectRows(); }
    void serialNumbersAreUnique();
    void callTableColumnOrder_data() { test::addDialectRows(); }
    void callTableColumnOrder();
    void rebuildAllTables_data() { test::addDialectRows(); }
    void rebuildAllTables();
    void networkTriggersAndProcedures();
};

// One row for each script file, named like "sqlite/InitData/x.sql", so a failure points at its
// file and a new script is covered without a change here.
void TestSchema::scriptsFollowTheRunnerRules_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    for (const QString &dialect : test::testDialects())
        for (const char *folder : {"ScriptData", "IndexScript", "InitData", "TriggerScript", "StoredProcScript"})
            for (const QString &file : sourceScripts(dialect, QLatin1String(folder)))
                QTest::addRow("%s/%s/%s", qPrintable(dialect), folder, qPrintable(file))
                    << dialect << QString::fromLatin1(folder) << file;
}

// Works on the text of the scripts alone. The rules matter because the runner cuts a script at its
// "go" lines and the temporary-table manager makes copies by replacing a name in it; a script that
// breaks them could still look right when run by hand.
void TestSchema::scriptsFollowTheRunnerRules()
{
    QFETCH(QString, dialect);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    const QString text = sourceText(dialect, folder, file);
    // Also catches a file that could not be read, since sourceText() gives an empty string for it.
    QVERIFY(!text.trimmed().isEmpty());
    QVERIFY2(file.endsWith(QLatin1String(".sql")), "script files end in .sql");

    // Only the separators begin with "go": any other such line would cut a statement in two.
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // The prefix is matched without case but the comparison is exact: "  go" passes after
        // trimming, while "GO", "go;" and a line starting with "GoodsId" all fail.
        if (line.startsWith(QLatin1String("go"), Qt::CaseInsensitive))
            QCOMPARE(line, QStringLiteral("go"));
    }
    // No ":name" outside quotes and comments, which a parameterised call would take for a parameter.
    QString bare = text;
    // Quoted text goes before comments, so a "--" inside a literal is not taken for the start of a
    // comment, which would leave its opening quote behind. A doubled quote needs no special case:
    // 'it''s' is removed as two neighbouring literals.
    bare.remove(QRegularExpression(QStringLiteral("'[^']*'")));
    bare.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    // The look-behind lets PostgreSQL casts pass. In "x::text" the first colon follows a word
    // character and the second follows a colon, so neither matches, while the ":v" in "values
    // (:v)" does. ":=" passes because no letter follows the colon.
    const auto param = QRegularExpression(QStringLiteral("(?<![:\\w]):[A-Za-z_]")).match(bare);
    // The message shows up to 20 characters from the offending colon on.
    QVERIFY2(!param.hasMatch(), qPrintable(bare.mid(param.capturedStart(), 20)));

    const QStringList batches = SplitScriptBatches(text);
    if (folder == QLatin1String("ScriptData")) {
        // The table that the start-up expects from the file name is the one the script creates.
        const auto m = QRegularExpression(QStringLiteral("CREATE TABLE (\\w+)")).match(text);
        // The pattern wants upper case and a single space. "CREATE TABLE IF NOT EXISTS gjhd" would
        // capture "IF" and fail the next comparison, so scripts must name the table straight after
        // the two words.
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(1).toLower(), tableNameOf(file));
        // Counted over the whole text, comments included. One table for each script is also what
        // lets emptyDatabaseBuilds() compare the number of tables with the number of scripts.
        QCOMPARE(text.count(QLatin1String("CREATE TABLE")), 1);
        // A temporary-table base runs as one batch after its name is replaced: its table, then only
        // indexes whose names hold the base's, so that every copy's index names are its own.
        if (kTempBases.contains(tableNameOf(file), Qt::CaseInsensitive)) {
            // So a base script may not put a "go" between its table and its indexes.
            QCOMPARE(batches.size(), 1);
            // Used for scripts of both dialects here, only to cut the batch into statements;
            // nothing is run.
            const QStringList statements = db::splitSqliteStatements(batches.first());
            const auto index = QRegularExpression(QStringLiteral("^\\s*CREATE\\s+INDEX\\s+(\\w+)\\s+ON\\s+(\\w+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
            // Statement 0 is the table itself. What follows must be a plain CREATE INDEX, so
            // CREATE UNIQUE INDEX, an insert or a second table is refused.
            for (qsizetype i = 1; i < statements.size(); ++i) {
                const auto im = index.match(statements[i]);
                QVERIFY2(im.hasMatch(), qPrintable(statements[i]));
                // An index called ix_gjhd_start changes its name along with the table in each
                // copy, whereas ix_start would stay the same and clash when a second copy is made.
                QVERIFY2(im.captured(1).contains(tableNameOf(file), Qt::CaseInsensitive), qPrintable(statements[i]));
                QCOMPARE(im.captured(2).toLower(), tableNameOf(file));
            }
        }
    }
}

// Compares three views of the schema: the scripts on disk, the scripts compiled in and the tables
// in the database. After that it looks at single columns and indexes.
void TestSchema::emptyDatabaseBuilds()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    // The count of tables below means something only if the database starts with none.
    QVERIFY(tables().isEmpty());
    RUNS(startUp(db));

    // Every script is compiled in and created its table.
    const QStringList compiled = ScriptStore::list(ScriptFolder::ScriptData);
    // Finds a script that was added to the source folder but not compiled in. Only the numbers are
    // compared here.
    QCOMPARE(compiled.size(), sourceScripts(dialect, QStringLiteral("ScriptData")).size());
    QCOMPARE(tables().size(), compiled.size());

    for (const NamedTable &t : namedTables()) {
        const QString table = QString::fromLatin1(t.table);
        QVERIFY2(hasTable(table), t.table);
        // The record comes from the driver and not from the program's field lookup. Its indexOf
        // ignores case, so "PhoneNum" is found in a PostgreSQL table that stores "phonenum".
        const QSqlRecord rec = conn().record(catalogName(table));
        for (const QString &column : t.columns)
            QVERIFY2(rec.indexOf(column) >= 0, qPrintable(table + QLatin1Char('.') + column));
    }
    // The call tables are indexed for periods, phones and users.
    const QStringList indexes = indexNames();
    // Eight tables with three suffixes make 24 names, such as ix_gjhd_phone_start. They are
    // written in lower case because indexNames() returns them that way.
    for (const char *call : {"gjhd", "gnhd", "teshuhuadan", "iphd", "pthd", "nxhd", "cominghd", "wakehd"})
        for (const char *suffix : {"_start", "_phone_start", "_user_start"})
            QVERIFY2(indexes.contains(QLatin1String("ix_") + QLatin1String(call) + QLatin1String(suffix)), call);
    QVERIFY(indexes.contains(QStringLiteral("ix_yinyetinghd_czy_start")));

    // No engine table is listed (a rebuild drops every listed table but "USER").
    for (const QString &t : tables())
        QVERIFY2(!t.startsWith(QLatin1String("sqlite_")), qPrintable(t));
    // PostgreSQL folds unquoted names to lower case. A name created with capitals in quotes could
    // be reached only with quotes, and the program's statements name tables and columns without
    // them. A query that fails gives -1 and so does not pass as 0.
    if (isPostgres()) {
        QCOMPARE(scalar(QStringLiteral("select count(*) from information_schema.columns where table_schema = 'public'"
                                       " and column_name <> lower(column_name)")),
                 0);
        QCOMPARE(scalar(QStringLiteral("select count(*) from information_schema.tables where table_schema = 'public'"
                                       " and table_name <> lower(table_name)")),
                 0);
    }
    // The upgrades of every start find their columns in place.
    for (const auto &[table, field] : {std::pair{"FangJianSheZhi", "RoomState"}, std::pair{"YaJinJiLu", "StyleId"},
                                       std::pair{"QiTaShouFei", "WareCode"}, std::pair{"RiBaoBiao", "yyDataSrcType"},
                                       std::pair{"AgreeReward", "RewardStyle"}, std::pair{"iphd", "AccountUser"},
                                       std::pair{"hdChaXun", "AccountUser"}})
        QVERIFY2(dmConnect->FieldExists(QLatin1String(table), QLatin1String(field)), table);
}

// Row counts are compared as well as names, because a second start that ran the first-row scripts
// again would leave the same tables with more rows.
void TestSchema::secondStartCreatesNothing()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    RUNS(startUp(db));
    // Rows of each table after the first start, keyed by the catalogue's name. The keys later
    // stand for the list of tables as well.
    QHash<QString, int> before;
    for (const QString &t : tables())
        before[t] = scalar(QStringLiteral("select count(*) from ") + t);
    const QStringList indexesBefore = indexNames();

    RUNS(startUp(db));
    const QStringList indexesAfter = indexNames();
    // Sets, because the catalogue promises no order. A set hides repeated entries, so the sizes
    // are compared too.
    QCOMPARE(QSet<QString>(indexesAfter.cbegin(), indexesAfter.cend()),
             QSet<QString>(indexesBefore.cbegin(), indexesBefore.cend()));
    QCOMPARE(indexesAfter.size(), indexesBefore.size());
    const QStringList after = tables();
    QCOMPARE(QSet<QString>(after.cbegin(), after.cend()), QSet<QString>(before.keyBegin(), before.keyEnd()));
    // A table that vanished would give -1 here and fail too.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(scalar(QStringLiteral("select count(*) from ") + it.key()) == it.value(), qPrintable(it.key()));
}

// Reads the rows that the first-row scripts insert. Values are read through the driver in the same
// way for both dialects, so one set of expectations covers both sets of scripts.
void TestSchema::initialData()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    RUNS(startUp(db));

    // The query options: kinds 0 to 4 counted, the others not (an empty table would turn all off).
    QSqlQuery q(conn());
    // The same query object is used for the whole test; each exec() drops the previous result, so
    // a result has to be read before the next statement.
    QVERIFY(q.exec(QStringLiteral("select * from DHCXOption")));
    QVERIFY(q.next());
    for (const char *on : {"bguoji", "bguonei", "bbendi", "bip", "bshihua"})
        QVERIFY2(q.value(QLatin1String(on)).toInt() == 1, on);
    for (const char *off : {"bNeiXian", "bComing", "bWake", "bJuXiangFilter", "bZhangHao"})
        QVERIFY2(q.value(QLatin1String(off)).toInt() == 0, off);
    QCOMPARE(q.value("ShiHuaFreeLimit").toDouble(), 0.0);
    // The options are a single row: the first next() found it and this one must find no second.
    QVERIFY(!q.next());

    // Three default areas in id order, each with a rate code that exists.
    QVERIFY(q.exec(QStringLiteral("select AreaCode, strDaiMa from mrFeiLv order by id")));
    QStringList labels;
    while (q.next()) {
        labels << q.value(0).toString();
        // Exactly 1, so that a rate code entered twice fails as well as a missing one. scalar()
        // uses a query object of its own, which leaves q at its place in the loop.
        QCOMPARE(scalar(QStringLiteral("select count(*) from FeiLvDaiMa where strDaiMa = ?"), {q.value(1)}), 1);
    }
    // Compares number, order and spelling at once: a fourth area or two swapped ids would fail.
    QCOMPARE(labels, (QStringList{QStringLiteral("国际默认"), QStringLiteral("国内默认"), QStringLiteral("普通市话")}));
    QVERIFY(q.exec(QStringLiteral("select sdJCMS, JCMS, FeiLv from FeiLvDaiMa where strDaiMa = '国内长途'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 60);
    QCOMPARE(q.value(1).toInt(), 6);
    // QCOMPARE compares doubles with a small relative tolerance, so 0.07 matches whether the
    // column is stored as a decimal or as a floating-point number.
    QCOMPARE(q.value(2).toDouble(), 0.07);

    // Times of day of the checkout policy in the one stored form.
    QVERIFY(q.exec(QStringLiteral("select Morning_reg_time, Jiesuan_time2, Add_day1 from djjzshezhi")));
    QVERIFY(q.next());
    // 1899-12-30 is day zero of the TDateTime count of days, so a time of day without a date is
    // stored on that date. 06:00 is a quarter of a day after it.
    QCOMPARE(storedText(q.value(0)), QStringLiteral("1899-12-30 06:00:00"));
    QCOMPARE(storedText(q.value(1)), QStringLiteral("1899-12-30 18:00:00"));
    QCOMPARE(q.value(2).toDouble(), 0.5);

    // Pick lists are separated by CR LF.
    QVERIFY(q.exec(QStringLiteral("select Kefangdengji from CommonOption")));
    QVERIFY(q.next());
    // With a bare LF between the entries the text would stay one element and the comparison would
    // fail.
    QCOMPARE(q.value(0).toString().split(QStringLiteral("\r\n")),
             (QStringList{QStringLiteral("标准间"), QStringLiteral("单人间"), QStringLiteral("套房")}));

    // The column has the same name as its table. Only the first row by Id is checked.
    QVERIFY(q.exec(QStringLiteral("select JzStyle, BZeroYingBu from JzStyle order by Id")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("现金"));
    QCOMPARE(q.value(1).toInt(), 1);

    // Nothing that a first start makes by itself: operators and the built-in administrator come
    // from the login's own checks.
    QCOMPARE(scalar(QStringLiteral("select count(*) from Users")), 0);
    QCOMPARE(scalar(QStringLiteral("select count(*) from GuanLiYuan")), 0);
}

// Covers the two users of temporary copies: TTmpTableMgr, which makes result tables, and
// RemoveDuplicateRows, which passes a table's rows through a copy.
void TestSchema::temporaryTableBases()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    RUNS(startUp(db));

    // Some bases appear in two spellings, YinYeTinghd and YinYeTingHD, and others differ in case
    // from the names in namedTables(), so finding the script must not depend on case.
    for (const QString &base : kTempBases) {
        // A manager for each base, so that DropAll() below concerns this one table.
        TTmpTableMgr mgr;
        QString tmp;
        RUNS(tmp = mgr.CreateTmpTable(base));
        QVERIFY2(hasTable(tmp), qPrintable(tmp));
        // Only the number of columns is compared; it shows that the copy was made from the script
        // of its own base.
        QCOMPARE(conn().record(catalogName(tmp)).count(), conn().record(catalogName(base)).count());

        // The query result table is filled from every call table by one insert-select of its columns.
        if (base == QLatin1String("HDChaXun")) {
            // The list serves as both the insert columns and the select columns. With id in it,
            // keys from eight separate tables would be copied into one, and "select distinct"
            // would keep equal calls apart because their ids differ.
            const QString list = dmConnect->GetFieldList(tmp);
            QVERIFY(!list.contains(QLatin1String("id,"), Qt::CaseInsensitive));
            for (const char *call : {"gjhd", "gnhd", "teshuhuadan", "iphd", "pthd", "nxhd", "cominghd", "wakehd"}) {
                TvlSqlParams p;
                p.add(QStringLiteral("time1"), VlDateTime::fromDate(2024, 1, 1));
                // 86399 seconds after midnight is 23:59:59, the last second of the month.
                // "between" includes both ends, so the next midnight would take in a call from 1
                // February.
                p.add(QStringLiteral("time2"), VlDateTime::fromDate(2024, 1, 31).addSecs(86399));
                // Passing the three texts in one arg() call fills both places of %2. The check is
                // that the statement runs for each call table, which fails if one of them lacks a
                // listed column.
                RUNS(SqlFunc->ExecSql(QStringLiteral(" insert into %1 ( %2 ) select distinct %2 from %3 "
                                                     " where startDateTime between :time1 and :time2 ")
                                          .arg(tmp, list, QLatin1String(call)),
                                      &p));
            }
        }
        // Dropped by an explicit call rather than left to the end of the manager's scope, so that
        // the next line can look for the table while its name is still at hand.
        mgr.DropAll();
        QVERIFY(!hasTable(tmp));
    }

    // Removing duplicate call records goes through a temporary copy of the table's script.
    const QString row = QStringLiteral("insert into gjhd (PhoneNum, callNum, startDateTime, callMoney) "
                                       "values ('8001', '0012125550100', '2024-01-05 10:00:00', 8)");
    // Twice the same call: the two rows agree in every value given here, so one must remain.
    QVERIFY(exec(row));
    QVERIFY(exec(row));
    // These two agree in everything but LSH, 1 and 2. They are different records and both must
    // survive.
    QVERIFY(exec(QStringLiteral("insert into YinYeTingHD (LSH, PhoneNum, callMoney) values (1, '8001', 1)")));
    QVERIFY(exec(QStringLiteral("insert into YinYeTingHD (LSH, PhoneNum, callMoney) values (2, '8001', 1)")));
    RUNS(dmConnect->RemoveDuplicateRows(QStringLiteral("gjhd")));
    RUNS(dmConnect->RemoveDuplicateRows(QStringLiteral("YinYeTingHD")));
    QCOMPARE(scalar(QStringLiteral("select count(*) from gjhd")), 1);
    QCOMPARE(scalar(QStringLiteral("select count(*) from YinYeTingHD")), 2);
    // The recreated table gets its indexes back from the index scripts.
    RUNS(dmConnect->RunIndexScripts(QStringLiteral("gjhd")));
    QVERIFY(indexNames().contains(QStringLiteral("ix_gjhd_phone_start")));
}

// Writes one row through the program's executor and reads it back with plain queries, so a change
// in how parameters are stored shows up as a changed value or a period that no longer matches.
void TestSchema::valuesKeepTheirStoredForm()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    RUNS(startUp(db));

    // A call row as the store step writes it.
    TvlSqlParams p;
    // The start time is 2024-01-31 plus 86399 seconds, that is 23:59:59, the last second of the
    // month. The period checks below depend on that edge. The empty AgreeNum and the texts for
    // Duration and coefficient are bound as strings.
    p.add(QStringLiteral("PhoneNum"), QStringLiteral("8001"))
        .add(QStringLiteral("Account"), QStringLiteral("1234"))
        .add(QStringLiteral("AccountUser"), QStringLiteral("张三"))
        .add(QStringLiteral("BAccount"), 1)
        .add(QStringLiteral("UserName"), QStringLiteral("总经理室"))
        .add(QStringLiteral("Dept"), QStringLiteral("办公室"))
        .add(QStringLiteral("AgreeNum"), QString())
        .add(QStringLiteral("Trk"), QStringLiteral("01"))
        .add(QStringLiteral("callNum"), QStringLiteral("87654321"))
        .add(QStringLiteral("callPlace"), QStringLiteral("市话"))
        .add(QStringLiteral("startDateTime"), VlDateTime::fromDate(2024, 1, 31).addSecs(86399))
        .add(QStringLiteral("Duration"), QStringLiteral("00:03:05"))
        .add(QStringLiteral("coefficient"), QStringLiteral("100%"))
        .add(QStringLiteral("callMoney"), 0.07);
    RUNS(SqlFunc->ExecSql(
        QStringLiteral("insert into pthd (PhoneNum, Account, AccountUser, BAccount, UserName, Dept, AgreeNum, Trk,"
                       " callNum, callPlace, startDateTime, Duration, coefficient, callMoney)"
                       " values (:PhoneNum, :Account, :AccountUser, :BAccount, :UserName, :Dept, :AgreeNum, :Trk,"
                       " :callNum, :callPlace, :startDateTime, :Duration, :coefficient, :callMoney)"),
        &p));

    // Flags are 0/1 integers in both dialects: a literal 1 and a bound number compare.
    QCOMPARE(scalar(QStringLiteral("select count(*) from pthd where BAccount = 1")), 1);
    QCOMPARE(scalar(QStringLiteral("select count(*) from pthd where BAccount = ?"), {1}), 1);
    // A flag bound as a boolean needs the executor's bound form to be a number on PostgreSQL.
    if (!isPostgres() || db::canonicalBindValue(true).typeId() != QMetaType::Bool)
        QCOMPARE(scalar(QStringLiteral("select count(*) from pthd where BAccount = ?"), {true}), 1);

    // Both ends of a period are included, in the one stored form of date-times.
    QCOMPARE(scalar(QStringLiteral("select count(*) from pthd where startDateTime between ? and ?"),
                    {QStringLiteral("2024-01-31 00:00:00"), QStringLiteral("2024-01-31 23:59:59")}),
             1);
    // The following month must leave the call out. 29 February is its last day because 2024 is a
    // leap year.
    QCOMPARE(scalar(QStringLiteral("select count(*) from pthd where startDateTime between ? and ?"),
                    {QStringLiteral("2024-02-01 00:00:00"), QStringLiteral("2024-02-29 23:59:59")}),
             0);

    QSqlQuery q(conn());
    QVERIFY(q.exec(QStringLiteral("select startDateTime, callMoney, UserName, Duration, coefficient from pthd")));
    QVERIFY(q.next());
    // Through storedText(), as the two drivers may return the column as different types.
    QCOMPARE(storedText(q.value(0)), QStringLiteral("2024-01-31 23:59:59"));
    QCOMPARE(q.value(1).toDouble(), 0.07);
    QCOMPARE(q.value(2).toString(), QStringLiteral("总经理室"));
    // Kept as text with its leading zeros, not turned into a number of seconds or a time value.
    QCOMPARE(q.value(3).toString(), QStringLiteral("00:03:05"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("100%"));

    // Money keeps four decimals.
    QVERIFY(exec(QStringLiteral("update pthd set callMoney = 1.2345")));
    // The comparison is made by the database and is exact. A column that kept two decimals would
    // hold 1.23 and the count would be 0.
    QCOMPARE(scalar(QStringLiteral("select count(*) from pthd where callMoney = 1.2345")), 1);
}

// Both halves of a key matter: a lookup in another case must find the row, and an insert in
// another case must be refused. A column that only compared without case in lookups would pass the
// first check and fail the second.
void TestSchema::keysCompareWithoutCase()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    RUNS(startUp(db));
    // The stored and asked spellings of one row must differ only in letter case.
    struct Row {
        const char *table, *column, *stored, *asked;
    };
    // None of these keys may occur in the first rows that startUp() inserts, since the first
    // insert would then be refused.
    const Row rows[] = {{"Users", "strName", "Admin", "ADMIN"},
                        {"GuanLiYuan", "strName", "Root", "root"},
                        {"UserGroup", "UserGroup", "Front Desk", "front desk"},
                        {"BuMenSheZhi", "BuMenName", "IT部", "it部"},
                        {"FeiLvDaiMa", "strDaiMa", "zhtm", "ZHTM"},
                        {"groupname", "groupname", "Sales", "SALES"},
                        {"SalesMember", "SalesMan", "Li", "LI"},
                        {"AgreementCustomer", "AgreementCode", "vip01", "VIP01"},
                        {"FangJianSheZhi", "RoomNum", "a101", "A101"}};
    for (const Row &r : rows) {
        const QString table = QLatin1String(r.table), column = QLatin1String(r.column);
        // Read as UTF-8 because one key mixes Latin and Chinese characters. Table and column names
        // are plain ASCII.
        const QString stored = QString::fromUtf8(r.stored), asked = QString::fromUtf8(r.asked);
        TvlSqlParams p;
        p.add(QStringLiteral("v"), stored);
        // Only the key is given, so the other columns of these tables must accept being left out.
        RUNS(SqlFunc->ExecSql(QStringLiteral("insert into %1 (%2) values (:v)").arg(table, column), &p));
        QVERIFY2(scalar(QStringLiteral("select count(*) from %1 where %2 = ?").arg(table, column), {asked}) == 1,
                 r.table);
        // The same key in another case is the same key.
        TvlSqlParams p2;
        p2.add(QStringLiteral("v"), asked);
        // The check is reversed: an exception is wanted, so an empty text, meaning that the insert
        // went through, is the failure.
        QVERIFY2(!attempt([&] { SqlFunc->ExecSql(QStringLiteral("insert into %1 (%2) values (:v)").arg(table, column), &p2); })
                      .isEmpty(),
                 r.table);
    }
}

// Numbers are chosen outside the database in these tables, so the unique key is what stops two
// writers from storing the same one.
void TestSchema::serialNumbersAreUnique()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    RUNS(startUp(db));
    for (const auto &[table, column] : {std::pair{"YinYeTingHD", "LSH"}, std::pair{"YuDingInfo", "ydNumber"},
                                        std::pair{"DanWeiZhiChu", "djNum"}, std::pair{"RuZhuDengJi", "djlsh"},
                                        std::pair{"TuanDuiHuiYiDengJi", "Tuandui_id"}}) {
        // The first arg() call fills %1 and %2 and leaves %3, which becomes the lowest mark for
        // the later insert.arg(41). For the first pair the result is "insert into YinYeTingHD
        // (LSH) values (41)".
        const QString insert = QStringLiteral("insert into %1 (%2) values (%3)").arg(QLatin1String(table), QLatin1String(column));
        QString err;
        QVERIFY2(exec(insert.arg(41), &err), qPrintable(err));
        // Two writers that both numbered by max + 1: the second insert fails loudly.
        QVERIFY2(!exec(insert.arg(41), &err), table);
        // 23505 is PostgreSQL's code for a unique violation. Requiring it rules out that the
        // insert was refused for another reason, such as a missing value.
        if (isPostgres())
            QVERIFY2(err.endsWith(QLatin1String("23505")), qPrintable(err));
        // After the refusal the next number must go in, so the table is still writable and only
        // the repeated value was turned down.
        QVERIFY2(exec(insert.arg(42), &err), qPrintable(err));
    }
}

void TestSchema::callTableColumnOrder()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    RUNS(startUp(db));
    // The query-field list follows the column order of pthd.
    const QSqlRecord rec = conn().record(catalogName(QStringLiteral("pthd")));
    // Only the relative order of these nine counts; columns between them, such as startDateTime or
    // Duration, are passed over.
    const QStringList wanted = {"PhoneNum", "UserName", "callNum", "callPlace", "Dept",
                                "Trk",      "AgreeNum", "Account", "callMoney"};
    // Filled in the table's column order but with the spelling from the wanted list, so folded
    // names do not disturb the comparison. A missing column makes the list shorter and fails it
    // too.
    QStringList inOrder;
    for (int i = 0; i < rec.count(); ++i)
        for (const QString &w : wanted)
            if (rec.fieldName(i).compare(w, Qt::CaseInsensitive) == 0)
                inOrder << w;
    QCOMPARE(inOrder, wanted);
}

void TestSchema::rebuildAllTables()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    RUNS(startUp(db));
    // Installed before the rebuild, so that the tables are dropped while triggers and procedures
    // exist. The count also confirms that a new database had none of them.
    if (isPostgres())
        QCOMPARE(setUpNetworkObjects(db), int(ScriptStore::triggerMap().size() + kProcedures.size()));
    const QStringList before = tables();
    const QStringList indexesBefore = indexNames();
    // A marker row: if it is still there after the rebuild, gjhd was not really dropped and made
    // again.
    QVERIFY(exec(QStringLiteral("insert into gjhd (PhoneNum) values ('8001')")));

    // Every table dropped and made again in listing order: no script depends on another, and the
    // triggers and procedures do not hold a table.
    RUNS(dmConnect->RebuildAllTables(db.databaseName()));
    const QStringList after = tables();
    QCOMPARE(QSet<QString>(after.cbegin(), after.cend()), QSet<QString>(before.cbegin(), before.cend()));
    QCOMPARE(scalar(QStringLiteral("select count(*) from gjhd")), 0);
    // The account set is left as a first start leaves it: first rows and indexes back.
    QCOMPARE(scalar(QStringLiteral("select count(*) from mrFeiLv")), 3);
    const QStringList indexesAfter = indexNames();
    // Compared by name, regardless of the order in which the rebuild made them.
    QCOMPARE(QSet<QString>(indexesAfter.cbegin(), indexesAfter.cend()),
             QSet<QString>(indexesBefore.cbegin(), indexesBefore.cend()));
}

// The steps build on one another: rows inserted in the early checks are what the maxima and counts
// further down are computed from, so changing a number here means following it to the end of the
// test.
void TestSchema::networkTriggersAndProcedures()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("postgresql"));
    RUNS(startUp(db));

    // Every trigger script is named in TriggerMap.ini and names a table with a script.
    const auto map = ScriptStore::triggerMap();
    // Equal sizes, together with a script found for each entry below, show that no trigger script
    // is left out of the map as long as no table is mapped twice.
    QCOMPARE(map.size(), ScriptStore::list(ScriptFolder::TriggerScript).size());
    for (const auto &[trigger, table] : map) {
        QVERIFY2(hasTable(table), qPrintable(table));
        // The file name must follow the pattern Trigger_<table>.sql, with the table spelled as in
        // the map.
        QVERIFY(!ScriptStore::find(ScriptFolder::TriggerScript, QStringLiteral("Trigger_%1.sql").arg(table)).isEmpty());
    }
    // The start-up's set-up, twice: the second start creates nothing.
    int ran = 0;
    RUNS(ran = setUpNetworkObjects(db));
    // Fewer would mean that a script failed or that its object already existed.
    QCOMPARE(ran, int(map.size() + kProcedures.size()));
    for (const auto &[trigger, table] : map)
        QVERIFY2(TriggerExists(db.databaseName(), trigger), qPrintable(trigger));
    for (const QString &proc : kProcedures)
        QVERIFY2(StoredProcExists(db.databaseName(), proc), qPrintable(proc));
    RUNS(ran = setUpNetworkObjects(db));
    QCOMPARE(ran, 0);

    // With no guests, groups or bookings yet the maxima must read as 0, so that numbering by max +
    // 1 begins at 1.
    QCOMPARE(scalar(QStringLiteral("select vlGetMaxRoomDjlsh()")), 0);
    // This procedure is read like a table with a named column, unlike the others, which are called
    // as plain scalar functions.
    QCOMPARE(scalar(QStringLiteral("select nMaxYdNumber from vlGetMaxYuDingNumber()")), 0);

    // A serial number of a departed guest is not given to a new check-in.
    QString err;
    // Puts serial 7 and team 3 among the departed guests. Below, 7 is the number that a new
    // check-in may not take, and this row is the 1 that vlGetTuanduiJzCount(3) returns.
    QVERIFY(exec(QStringLiteral("insert into LvKeJieZhangJiLu (djlsh, Tuandui_id) values (7, 3)")));
    QVERIFY(!exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum) values (7, '101')"), &err));
    // RuZhuDengJi itself holds no 7, so its own key cannot be the cause: the message must come
    // from the trigger. It raises the code of a unique violation, so callers can treat both cases
    // alike.
    QVERIFY2(err.contains(QStringLiteral("流水号已经存在")) && err.endsWith(QLatin1String("23505")), qPrintable(err));
    QVERIFY2(exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum, Tuandui_id) values (9, '101', 3)"), &err),
             qPrintable(err));
    // Saving a bill writes every column, the serial number unchanged.
    QVERIFY2(exec(QStringLiteral("update RuZhuDengJi set djlsh = 9, zsFei = 120 where djlsh = 9"), &err), qPrintable(err));
    // The trigger must watch updates as well as inserts: moving 9 to the departed guest's 7 is
    // refused, and the row keeps 9 for the maximum read below.
    QVERIFY(!exec(QStringLiteral("update RuZhuDengJi set djlsh = 7 where djlsh = 9")));

    // A team number of a settled group is not used again.
    QVERIFY(exec(QStringLiteral("insert into TuanDuiHuiYiJieZhangJiLu (Tuandui_id, JDDX) values (5, 'A')")));
    // Team 5 exists only among the settled groups, so again the refusal comes from the trigger and
    // not from the table's own key.
    QVERIFY(!exec(QStringLiteral("insert into TuanDuiHuiYiDengJi (Tuandui_id, JDDX) values (5, 'B')"), &err));
    QVERIFY2(err.contains(QStringLiteral("团队编号已经存在")), qPrintable(err));
    // Team 3 occurs so far only in guest rows, not among the settled groups, and is therefore
    // still free for a group.
    QVERIFY(exec(QStringLiteral("insert into TuanDuiHuiYiDengJi (Tuandui_id, JDDX) values (3, 'C')")));

    QVERIFY(exec(QStringLiteral("insert into YuDingInfo (ydNumber) values (12)")));
    QVERIFY(exec(QStringLiteral("insert into DanWeiZhiChu (djNum) values (4)")));
    // Serials in use are 7 for the departed guest and 9 for the present one, so the largest is 9.
    QCOMPARE(scalar(QStringLiteral("select vlGetMaxRoomDjlsh()")), 9);
    // The current groups hold only 3; the 5 comes from the settled ones, so both tables must take
    // part in the maximum.
    QCOMPARE(scalar(QStringLiteral("select vlGetMaxTeamId()")), 5);
    // One present guest, serial 9, belongs to team 3, and one departed guest, serial 7. Team 4 has
    // none, which must give 0.
    QCOMPARE(scalar(QStringLiteral("select vlGetTuanduiZzCount(3)")), 1);
    QCOMPARE(scalar(QStringLiteral("select vlGetTuanduiJzCount(3)")), 1);
    QCOMPARE(scalar(QStringLiteral("select vlGetTuanduiZzCount(4)")), 0);
    QCOMPARE(scalar(QStringLiteral("select nMaxYdNumber from vlGetMaxYuDingNumber()")), 12);
    QCOMPARE(scalar(QStringLiteral("select vlGetMaxWareInDjNum()")), 4);

    // A restore switches the table's triggers off and on again.
    RUNS(SqlFunc->EnableTrigger(QStringLiteral("RuZhuDengJi"), QString(), false));
    // The insert refused earlier must pass while the triggers are off; this is how a restore can
    // put back rows that the trigger would turn down.
    QVERIFY(exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum) values (7, '102')")));
    RUNS(SqlFunc->EnableTrigger(QStringLiteral("RuZhuDengJi"), QString(), true));

    // Recreating the table brings its trigger back.
    bool recreated = false;
    RUNS(recreated = dmConnect->RecreateTable(QStringLiteral("RuZhuDengJi")));
    // Both results count: no exception from RUNS, and true from RecreateTable.
    QVERIFY(recreated);
    QVERIFY(TriggerExists(db.databaseName(), QStringLiteral("tr_RuZhuDengJi_djlsh")));
    // LvKeJieZhangJiLu was not recreated and still holds 7, so the trigger has something to
    // refuse. This shows that it works, beyond being listed in the catalogue.
    QVERIFY(!exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum) values (7, '101')")));
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
