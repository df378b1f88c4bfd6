// Builds an empty database of each dialect from the table scripts alone and checks every table and
// column that the program names, that a second start creates nothing twice, that the temporary-table
// bases work as single statements, and that the network edition's triggers and procedures exist and
// work. PostgreSQL runs when WDORN_TEST_PG holds a libpq connection string of a throwaway server.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

// Tables and columns as the program names them (the scripts may add a key column of their own).
struct NamedTable {
    const char *table;
    QStringList columns;
};

const QStringList kCallColumns = {"id",        "PhoneNum", "Account",  "AccountUser",   "BAccount",
                                  "UserName",  "Dept",     "AgreeNum", "Trk",           "callNum",
                                  "callPlace", "startDateTime", "Duration", "coefficient", "callMoney"};
const QStringList kGuestColumns = {
    "djlsh", "Tuandui_id", "JDDX", "AgreementCode", "SalesMan", "ydNumber", "RoomNum", "kfDengJi", "djTime",
    "LeaveDate", "jzTime", "RentStyle", "bYaJinControl", "DialRight", "jzDanWei", "jzStyle", "djYuan", "jzYuan",
    "stdFangJia", "FangJia", "zsRenShu", "zsDays", "zsFei", "dhFei", "hfCiShu", "hfFei", "qtFei", "jzMoney",
    "YaJin", "LeftYaJin", "YingBu", "drXiaoFei", "drzsFei", "drdhFei", "drhfFei", "drqtFei", "HourLimit",
    "sdHour", "sdPrice", "PricePerHour", "GuestKind", "GuestState", "LevelOfGuest", "LvKeName", "Sex", "Nation",
    "BirthDay", "gnAddress", "zjMingCheng", "zjNumber", "zjDept", "zjPeriod", "Age", "NativePlace", "Education",
    "Occupation", "FromWhere", "ToWhere", "ObjectOfStay", "rjShiJian", "rjDiDian", "Nationality",
    "VisaTypeAndPeriod", "ResidencePermit", "Address", "strMemo"};
const QStringList kGroupColumns = {
    "Tuandui_id", "AgreementCode", "SalesMan", "JDDX", "djTime", "ydNumber", "jddxPhone", "jddxEmail",
    "lxDanWei", "lxRen", "lxPhone", "lxEmail", "LeaveDate", "RenShu", "zsStandard", "strMemo", "FromWhere",
    "ToWhere", "zsFei", "dhFei", "qtFei", "hfFei", "YaJin", "AgreeReward", "jzMoney", "YingBu", "JieDaiRen",
    "jzDanWei", "jzStyle", "jzFuZeRen"};
const QStringList kAreaColumns = {"id", "AreaCode", "AreaName", "strDaiMa", "strDaiMa2", "Delay"};
const QStringList kContact = {"Area", "Address", "PostCode", "PhoneNum", "FaxNum", "WebSite", "Email",
                              "ContactPerson"};
const QStringList kCounts = {"gjCS", "gnCS", "bdCS", "ipCS", "ptCS", "gjMoney", "gnMoney", "bdMoney",
                             "ipMoney", "ptMoney", "sumMoney"};

const QList<NamedTable> &namedTables()
{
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
    };
    return tables;
}

// Bases of the temporary result tables, spelled as their callers spell them, and the tables whose
// duplicate rows are removed through a temporary copy.
const QStringList kTempBases = {"HDChaXun", "HDTongJi", "YueJieSuan", "YinYeTinghd", "gjhd",  "gnhd", "teshuhuadan",
                                "iphd",     "pthd",     "YinYeTingHD", "nxhd",       "cominghd", "Wakehd"};
const QStringList kProcedures = {"vlGetMaxRoomDjlsh",   "vlGetMaxTeamId",       "vlGetTuanduiZzCount",
                                 "vlGetTuanduiJzCount", "vlGetMaxYuDingNumber", "vlGetMaxWareInDjNum"};

QString sqlRoot()
{
    return QStringLiteral(WDORN_SOURCE_DIR "/resources/sql");
}

QStringList scriptNames(const QString &dialect, const QString &folder)
{
    return QDir(sqlRoot() + '/' + dialect + '/' + folder).entryList(QDir::Files, QDir::Name);
}

// Script file looked up without case, as the start-up does.
QString readScript(const QString &dialect, const QString &folder, const QString &fileName)
{
    const QDir dir(sqlRoot() + '/' + dialect + '/' + folder);
    for (const QString &name : dir.entryList(QDir::Files)) {
        if (name.compare(fileName, Qt::CaseInsensitive) == 0) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                return QString::fromUtf8(f.readAll());
        }
    }
    return {};
}

// Batches as the script runner forms them: lines trimmed; a line beginning with "go" (not "goto")
// ends a batch; empty batches are skipped.
QStringList batches(const QString &text)
{
    QStringList out;
    QString batch;
    const auto lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("go"), Qt::CaseInsensitive)
            && !line.startsWith(QLatin1String("goto"), Qt::CaseInsensitive)) {
            if (!batch.trimmed().isEmpty())
                out << batch;
            batch.clear();
        } else {
            batch += QLatin1String("\r\n") + line;
        }
    }
    if (!batch.trimmed().isEmpty())
        out << batch;
    return out;
}

// Runs a script; returns the first error (empty on success).
QString runScript(const QSqlDatabase &db, const QString &text)
{
    for (const QString &batch : batches(text)) {
        QSqlQuery q(db);
        if (!q.exec(batch))
            return q.lastError().text() + QLatin1String("\n") + batch;
    }
    return {};
}

bool hasTable(const QSqlDatabase &db, const QString &table)
{
    return db.tables().contains(table, Qt::CaseInsensitive);
}

QString tableNameOf(const QString &fileName)
{
    const QString lower = fileName.trimmed().toLower();
    return lower.left(lower.indexOf(QLatin1String(".sql")));
}

// The start-up's creation of missing tables: every script whose table is missing runs. Returns the
// tables it created, or an error text as the only element prefixed with "!".
QStringList createMissingTables(const QSqlDatabase &db, const QString &dialect)
{
    QStringList created;
    for (const QString &file : scriptNames(dialect, QStringLiteral("ScriptData"))) {
        const QString table = tableNameOf(file);
        if (hasTable(db, table))
            continue;
        const QString err = runScript(db, readScript(dialect, QStringLiteral("ScriptData"), file));
        if (!err.isEmpty())
            return {QLatin1String("!") + file + QLatin1String(": ") + err};
        created << table;
    }
    return created;
}

QString runInitData(const QSqlDatabase &db, const QString &dialect)
{
    for (const QString &file : scriptNames(dialect, QStringLiteral("InitData"))) {
        const QString err = runScript(db, readScript(dialect, QStringLiteral("InitData"), file));
        if (!err.isEmpty())
            return file + QLatin1String(": ") + err;
    }
    return {};
}

// Flags are bound as the integers 0 and 1: the PostgreSQL driver sends a boolean as TRUE/FALSE,
// which a smallint column refuses.
QVariant canonical(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool ? QVariant(v.toBool() ? 1 : 0) : v;
}

int scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Replaces a name everywhere in a text, ignoring case, as the temporary-table manager does.
QString replaceIgnoringCase(QString text, const QString &from, const QString &to)
{
    return text.replace(QRegularExpression(QRegularExpression::escape(from),
                                           QRegularExpression::CaseInsensitiveOption),
                        to);
}

// TriggerMap.ini lines "trigger = table" of section TriggerMap: trimmed, first duplicate wins,
// empty names or values skipped.
QList<QPair<QString, QString>> triggerMap()
{
    QList<QPair<QString, QString>> out;
    QFile f(sqlRoot() + QLatin1String("/TriggerMap.ini"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    bool inSection = false;
    QStringList seen;
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(QRegularExpression("\r\n|\r|\n"))) {
        const QString line = raw.trimmed();
        if (line.startsWith('[')) {
            inSection = line.compare(QLatin1String("[TriggerMap]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = line.indexOf('=');
        if (!inSection || eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString table = line.mid(eq + 1).trimmed();
        if (name.isEmpty() || table.isEmpty() || seen.contains(name, Qt::CaseInsensitive))
            continue;
        seen << name;
        out << qMakePair(name, table);
    }
    return out;
}

// Opens a PostgreSQL connection from a libpq connection string ("host=... port=... dbname=...").
bool openPostgres(QSqlDatabase &db, const QString &connInfo, const QString &databaseOverride)
{
    QStringList options;
    QString database;
    for (const QString &part : connInfo.split(' ', Qt::SkipEmptyParts)) {
        const int eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed();
        QString value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
            value = value.mid(1, value.size() - 2);
        if (key == QLatin1String("host"))
            db.setHostName(value);
        else if (key == QLatin1String("port"))
            db.setPort(value.toInt());
        else if (key == QLatin1String("user"))
            db.setUserName(value);
        else if (key == QLatin1String("password"))
            db.setPassword(value);
        else if (key == QLatin1String("dbname"))
            database = value;
        else
            options << part;
    }
    db.setDatabaseName(databaseOverride.isEmpty() ? (database.isEmpty() ? QStringLiteral("postgres") : database)
                                                   : databaseOverride);
    db.setConnectOptions(options.join(';'));
    return db.open();
}

} // namespace

class TestSchema : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void scriptsFollowTheRunnerRules_data();
    void scriptsFollowTheRunnerRules();
    void emptyDatabaseBuilds_data();
    void emptyDatabaseBuilds();
    void namedTablesAndColumns_data();
    void namedTablesAndColumns();
    void secondStartCreatesNothing_data();
    void secondStartCreatesNothing();
    void initialData_data();
    void initialData();
    void temporaryTableBases_data();
    void temporaryTableBases();
    void valuesKeepTheirStoredForm_data();
    void valuesKeepTheirStoredForm();
    void keysCompareWithoutCase_data();
    void keysCompareWithoutCase();
    void serialNumbersAreUnique_data();
    void serialNumbersAreUnique();
    void callTableColumnOrder_data();
    void callTableColumnOrder();
    void networkTriggersAndProcedures();
    void accountSetTable();
    void rebuildAllTables_data();
    void rebuildAllTables();

private:
    QSqlDatabase database(const QString &dialect);
    bool addDialectRows();

    QTemporaryDir m_home;
    QString m_pgInfo;
    QString m_pgDatabase;
    QHash<QString, QStringList> m_firstRun; // tables created by the first start, per dialect
    QHash<QString, QString> m_initError;
};

QSqlDatabase TestSchema::database(const QString &dialect)
{
    return QSqlDatabase::database(QStringLiteral("schema_") + dialect);
}

bool TestSchema::addDialectRows()
{
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    if (!m_pgDatabase.isEmpty())
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    return true;
}

void TestSchema::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("WDORN_HOME", m_home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);

    QSqlDatabase lite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema_sqlite"));
    lite.setDatabaseName(m_home.filePath(QStringLiteral("rusk.db")));
    QVERIFY2(lite.open(), qPrintable(lite.lastError().text()));

    m_pgInfo = qEnvironmentVariable("WDORN_TEST_PG");
    if (!m_pgInfo.isEmpty()) {
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("schema_admin"));
            QVERIFY2(openPostgres(admin, m_pgInfo, {}), qPrintable(admin.lastError().text()));
            m_pgDatabase = QStringLiteral("wdorn_schema_")
                + QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
            QSqlQuery q(admin);
            QVERIFY2(q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_pgDatabase)),
                     qPrintable(q.lastError().text()));
        }
        QSqlDatabase pg = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("schema_postgresql"));
        QVERIFY2(openPostgres(pg, m_pgInfo, m_pgDatabase), qPrintable(pg.lastError().text()));
        QSqlQuery(pg).exec(QStringLiteral("SET client_min_messages TO warning"));
    }

    // The first start of each dialect: create every table, then the initial data.
    for (const QString &dialect : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        if (dialect == QLatin1String("postgresql") && m_pgDatabase.isEmpty())
            continue;
        const QSqlDatabase db = database(dialect);
        m_firstRun[dialect] = createMissingTables(db, dialect);
        m_initError[dialect] = runInitData(db, dialect);
    }
}

void TestSchema::cleanupTestCase()
{
    QSqlDatabase::database(QStringLiteral("schema_sqlite")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("schema_sqlite"));
    if (m_pgDatabase.isEmpty())
        return;
    QSqlDatabase::database(QStringLiteral("schema_postgresql")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("schema_postgresql"));
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("schema_admin")));
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
    }
    QSqlDatabase::database(QStringLiteral("schema_admin")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("schema_admin"));
}

void TestSchema::scriptsFollowTheRunnerRules_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    for (const QString &dialect : {QStringLiteral("sqlite"), QStringLiteral("postgresql")})
        for (const QString &folder : {QStringLiteral("ScriptData"), QStringLiteral("InitData"),
                                      QStringLiteral("TriggerScript"), QStringLiteral("StoredProcScript"),
                                      QStringLiteral("MaintenanceScript")})
            for (const QString &file : scriptNames(dialect, folder))
                QTest::addRow("%s/%s/%s", qPrintable(dialect), qPrintable(folder), qPrintable(file))
                    << dialect << folder << file;
}

void TestSchema::scriptsFollowTheRunnerRules()
{
    QFETCH(QString, dialect);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    const QString text = readScript(dialect, folder, file);
    QVERIFY(!text.trimmed().isEmpty());
    QVERIFY2(file.endsWith(QLatin1String(".sql")), "script files end in .sql");

    // Only the separators begin with "go": any other such line would cut a statement in two.
    for (const QString &raw : text.split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("go"), Qt::CaseInsensitive))
            QCOMPARE(line, QStringLiteral("go"));
    }

    // Outside quotes and comments no ":name" may appear: the executor takes it for a parameter.
    QString bare = text;
    bare.remove(QRegularExpression(QStringLiteral("'[^']*'")));
    bare.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    const auto param = QRegularExpression(QStringLiteral("(?<![:\\w]):[A-Za-z_]")).match(bare);
    QVERIFY2(!param.hasMatch(), qPrintable(QStringLiteral("parameter-like text: ") + bare.mid(param.capturedStart(), 20)));

    const QStringList parts = batches(text);
    if (dialect == QLatin1String("sqlite")) {
        // Qt's SQLite driver runs one statement per call: one statement per batch.
        for (const QString &batch : parts)
            QVERIFY2(!batch.trimmed().chopped(batch.trimmed().endsWith(';') ? 1 : 0).contains(';'),
                     qPrintable(batch));
    }
    if (folder == QLatin1String("ScriptData")) {
        // The table the start-up expects from the file name is the table the script creates.
        const auto m = QRegularExpression(QStringLiteral("CREATE TABLE (\\w+)")).match(text);
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(1).toLower(), tableNameOf(file));
        QCOMPARE(text.count(QLatin1String("CREATE TABLE")), 1);
        // Temporary-table bases run as one statement after the name is replaced.
        if (kTempBases.contains(tableNameOf(file), Qt::CaseInsensitive))
            QCOMPARE(parts.size(), 1);
    }
}

void TestSchema::emptyDatabaseBuilds_data()
{
    QTest::addColumn<QString>("dialect");
    addDialectRows();
}

void TestSchema::emptyDatabaseBuilds()
{
    QFETCH(QString, dialect);
    const QStringList created = m_firstRun.value(dialect);
    QVERIFY2(created.isEmpty() || !created.first().startsWith('!'), qPrintable(created.value(0)));
    QCOMPARE(created.size(), scriptNames(dialect, QStringLiteral("ScriptData")).size());
    QVERIFY2(m_initError.value(dialect).isEmpty(), qPrintable(m_initError.value(dialect)));

    const QSqlDatabase db = database(dialect);
    // No engine table appears among the tables (a rebuild drops every listed table but "USER").
    for (const QString &t : db.tables())
        QVERIFY2(!t.startsWith(QLatin1String("sqlite_")), qPrintable(t));
    if (dialect == QLatin1String("postgresql")) {
        // Every table and column is created in lower case.
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from information_schema.columns "
                                           "where table_schema = 'public' and column_name <> lower(column_name)")),
                 0);
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from information_schema.tables "
                                           "where table_schema = 'public' and table_name <> lower(table_name)")),
                 0);
    }
}

void TestSchema::namedTablesAndColumns_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    for (const QString &dialect : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        if (dialect == QLatin1String("postgresql") && m_pgDatabase.isEmpty())
            continue;
        for (const NamedTable &t : namedTables())
            QTest::addRow("%s/%s", qPrintable(dialect), t.table) << dialect << QString::fromLatin1(t.table)
                                                                 << t.columns;
    }
}

void TestSchema::namedTablesAndColumns()
{
    QFETCH(QString, dialect);
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    const QSqlDatabase db = database(dialect);
    QVERIFY2(hasTable(db, table), qPrintable(table));
    const QString actual = db.tables().filter(QRegularExpression(
        QLatin1Char('^') + QRegularExpression::escape(table) + QLatin1Char('$'),
        QRegularExpression::CaseInsensitiveOption)).value(0);
    const QSqlRecord rec = db.record(actual);
    for (const QString &column : columns)
        QVERIFY2(rec.indexOf(column) >= 0, qPrintable(table + '.' + column));
}

void TestSchema::secondStartCreatesNothing_data()
{
    QTest::addColumn<QString>("dialect");
    addDialectRows();
}

void TestSchema::secondStartCreatesNothing()
{
    QFETCH(QString, dialect);
    const QSqlDatabase db = database(dialect);
    QHash<QString, int> before;
    for (const QString &t : db.tables())
        before[t] = scalar(db, QStringLiteral("select count(*) from ") + t);

    QCOMPARE(createMissingTables(db, dialect), QStringList());
    QCOMPARE(runInitData(db, dialect), QString());

    const QStringList after = db.tables();
    QCOMPARE(QSet<QString>(after.cbegin(), after.cend()), QSet<QString>(before.keyBegin(), before.keyEnd()));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from ") + it.key()), it.value());
}

void TestSchema::initialData_data()
{
    QTest::addColumn<QString>("dialect");
    addDialectRows();
}

void TestSchema::initialData()
{
    QFETCH(QString, dialect);
    const QSqlDatabase db = database(dialect);

    // The query options: kinds 0 to 4 counted, the others not (an empty table would turn all off).
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("select * from DHCXOption")));
    QVERIFY(q.next());
    QCOMPARE(q.value("bguoji").toInt(), 1);
    QCOMPARE(q.value("bshihua").toInt(), 1);
    QCOMPARE(q.value("bWake").toInt(), 0);
    QCOMPARE(q.value("bZhangHao").toInt(), 0);
    QCOMPARE(q.value("ShiHuaFreeLimit").toDouble(), 0.0);
    QVERIFY(!q.next());

    // Three default areas in id order, each with a rate code that exists.
    QVERIFY(q.exec(QStringLiteral("select AreaCode, strDaiMa from mrFeiLv order by id")));
    QStringList labels;
    while (q.next()) {
        labels << q.value(0).toString();
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from FeiLvDaiMa where strDaiMa = ?"), {q.value(1)}), 1);
    }
    QCOMPARE(labels, (QStringList{QStringLiteral("国际默认"), QStringLiteral("国内默认"), QStringLiteral("普通市话")}));

    // Times of day of the checkout policy in the one stored form.
    QVERIFY(q.exec(QStringLiteral("select Morning_reg_time, Jiesuan_time2, Add_day1 from djjzshezhi")));
    QVERIFY(q.next());
    const QString morning = q.value(0).typeId() == QMetaType::QDateTime
        ? q.value(0).toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        : q.value(0).toString();
    QCOMPARE(morning, QStringLiteral("1899-12-30 06:00:00"));
    QCOMPARE(q.value(2).toDouble(), 0.5);

    // Pick lists are CR LF separated.
    QVERIFY(q.exec(QStringLiteral("select Kefangdengji from CommonOption")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString().split(QStringLiteral("\r\n")).value(0), QStringLiteral("标准间"));

    QCOMPARE(scalar(db, QStringLiteral("select count(*) from JzStyle")), 4);
}

void TestSchema::temporaryTableBases_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("base");
    for (const QString &dialect : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        if (dialect == QLatin1String("postgresql") && m_pgDatabase.isEmpty())
            continue;
        for (const QString &base : kTempBases)
            QTest::addRow("%s/%s", qPrintable(dialect), qPrintable(base)) << dialect << base;
    }
}

void TestSchema::temporaryTableBases()
{
    QFETCH(QString, dialect);
    QFETCH(QString, base);
    const QSqlDatabase db = database(dialect);
    const QString script = readScript(dialect, QStringLiteral("ScriptData"), base + QLatin1String(".sql"));
    QVERIFY(!script.isEmpty());

    const QString tmp = base + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().replace('-', '_');
    QVERIFY(tmp.size() <= 63);
    QSqlQuery q(db);
    QVERIFY2(q.exec(replaceIgnoringCase(script, base, tmp)), qPrintable(q.lastError().text()));
    QVERIFY(hasTable(db, tmp));

    const QSqlRecord model = db.record(db.tables().filter(QRegularExpression(
        QLatin1Char('^') + base + QLatin1Char('$'), QRegularExpression::CaseInsensitiveOption)).value(0));
    const QSqlRecord copy = db.record(db.tables().filter(tmp, Qt::CaseInsensitive).value(0));
    QCOMPARE(copy.count(), model.count());

    // The query result table is filled from every call table by one insert-select of its columns.
    if (base == QLatin1String("HDChaXun")) {
        QStringList cols;
        for (int i = 0; i < copy.count(); ++i)
            if (copy.fieldName(i).compare(QLatin1String("id"), Qt::CaseInsensitive) != 0)
                cols << copy.fieldName(i);
        const QString list = cols.join(',');
        for (const char *call : {"gjhd", "gnhd", "teshuhuadan", "iphd", "pthd", "nxhd", "cominghd", "wakehd"}) {
            QSqlQuery ins(db);
            ins.prepare(QStringLiteral(" insert into %1 ( %2 ) select distinct %2 from %3 "
                                       " where startDateTime between :time1 and :time2 ")
                            .arg(tmp, list, QString::fromLatin1(call)));
            ins.bindValue(QStringLiteral(":time1"), QStringLiteral("2024-01-01 00:00:00"));
            ins.bindValue(QStringLiteral(":time2"), QStringLiteral("2024-01-31 23:59:59"));
            QVERIFY2(ins.exec(), qPrintable(ins.lastError().text()));
        }
    }
    QVERIFY(q.exec(QStringLiteral("drop table ") + tmp));
}

void TestSchema::valuesKeepTheirStoredForm_data()
{
    QTest::addColumn<QString>("dialect");
    addDialectRows();
}

void TestSchema::valuesKeepTheirStoredForm()
{
    QFETCH(QString, dialect);
    const QSqlDatabase db = database(dialect);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("delete from pthd")));

    // A call row as the store step writes it: the time as text, the flag in its bound form.
    q.prepare(QStringLiteral("insert into pthd (PhoneNum, Account, AccountUser, BAccount, UserName, Dept, AgreeNum,"
                             " Trk, callNum, callPlace, startDateTime, Duration, coefficient, callMoney)"
                             " values (:PhoneNum, :Account, :AccountUser, :BAccount, :UserName, :Dept, :AgreeNum,"
                             " :Trk, :callNum, :callPlace, :startDateTime, :Duration, :coefficient, :callMoney)"));
    const QList<QPair<QString, QVariant>> values = {
        {"PhoneNum", "8001"},        {"Account", "1234"},         {"AccountUser", "张三"},
        {"BAccount", true},          {"UserName", "总经理室"},    {"Dept", "办公室"},
        {"AgreeNum", ""},            {"Trk", "01"},              {"callNum", "87654321"},
        {"callPlace", "市话"},       {"startDateTime", "2024-01-31 23:59:59"},
        {"Duration", "00:03:05"},    {"coefficient", "100%"},    {"callMoney", 0.07}};
    for (const auto &v : values)
        q.bindValue(QLatin1Char(':') + v.first, canonical(v.second));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));

    // Flags compare with 1 and with a bound flag in both dialects.
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from pthd where BAccount = 1")), 1);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from pthd where BAccount = ?"), {canonical(true)}), 1);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from pthd where BAccount = ?"), {canonical(false)}), 0);
    // Both ends of a period are included.
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from pthd where startDateTime between ? and ?"),
                    {QStringLiteral("2024-01-31 00:00:00"), QStringLiteral("2024-01-31 23:59:59")}),
             1);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from pthd where startDateTime between ? and ?"),
                    {QStringLiteral("2024-02-01 00:00:00"), QStringLiteral("2024-02-29 23:59:59")}),
             0);

    QVERIFY(q.exec(QStringLiteral("select startDateTime, callMoney, UserName, Duration from pthd")));
    QVERIFY(q.next());
    const QVariant start = q.value(0);
    QCOMPARE(start.typeId() == QMetaType::QDateTime ? start.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                    : start.toString(),
             QStringLiteral("2024-01-31 23:59:59"));
    QCOMPARE(q.value(1).toDouble(), 0.07);
    QCOMPARE(q.value(2).toString(), QStringLiteral("总经理室"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("00:03:05"));
    QVERIFY(q.exec(QStringLiteral("delete from pthd")));
}

void TestSchema::keysCompareWithoutCase_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    struct Row {
        const char *table, *column, *stored, *asked;
    };
    const Row rows[] = {{"Users", "strName", "Admin", "ADMIN"},
                        {"GuanLiYuan", "strName", "Root", "root"},
                        {"UserGroup", "UserGroup", "Front Desk", "front desk"},
                        {"BuMenSheZhi", "BuMenName", "IT部", "it部"},
                        {"FeiLvDaiMa", "strDaiMa", "zhtm", "ZHTM"},
                        {"groupname", "groupname", "Sales", "SALES"},
                        {"SalesMember", "SalesMan", "Li", "LI"},
                        {"AgreementCustomer", "AgreementCode", "vip01", "VIP01"},
                        {"FangJianSheZhi", "RoomNum", "a101", "A101"}};
    for (const QString &dialect : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        if (dialect == QLatin1String("postgresql") && m_pgDatabase.isEmpty())
            continue;
        for (const Row &r : rows)
            QTest::addRow("%s/%s", qPrintable(dialect), r.table)
                << dialect << QString::fromLatin1(r.table) << QString::fromLatin1(r.column)
                << QString::fromUtf8(r.stored) << QString::fromUtf8(r.asked);
    }
}

void TestSchema::keysCompareWithoutCase()
{
    QFETCH(QString, dialect);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    const QSqlDatabase db = database(dialect);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into %1 (%2) values (?)").arg(table, column));
    q.addBindValue(stored);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from %1 where %2 = ?").arg(table, column), {asked}), 1);
    // The same key in another case is the same key.
    q.prepare(QStringLiteral("insert into %1 (%2) values (?)").arg(table, column));
    q.addBindValue(asked);
    QVERIFY(!q.exec());
    q.prepare(QStringLiteral("delete from %1 where %2 = ?").arg(table, column));
    q.addBindValue(stored);
    QVERIFY(q.exec());
}

void TestSchema::serialNumbersAreUnique_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    for (const QString &dialect : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        if (dialect == QLatin1String("postgresql") && m_pgDatabase.isEmpty())
            continue;
        for (const auto &tc : {std::pair{"YinYeTingHD", "LSH"}, std::pair{"YuDingInfo", "ydNumber"},
                               std::pair{"DanWeiZhiChu", "djNum"}, std::pair{"RuZhuDengJi", "djlsh"},
                               std::pair{"TuanDuiHuiYiDengJi", "Tuandui_id"}})
            QTest::addRow("%s/%s", qPrintable(dialect), tc.first)
                << dialect << QString::fromLatin1(tc.first) << QString::fromLatin1(tc.second);
    }
}

void TestSchema::serialNumbersAreUnique()
{
    QFETCH(QString, dialect);
    QFETCH(QString, table);
    QFETCH(QString, column);
    const QSqlDatabase db = database(dialect);
    QSqlQuery q(db);
    // Two writers that both numbered by max + 1: the second insert fails loudly.
    QVERIFY2(q.exec(QStringLiteral("insert into %1 (%2) values (41)").arg(table, column)),
             qPrintable(q.lastError().text()));
    QVERIFY(!q.exec(QStringLiteral("insert into %1 (%2) values (41)").arg(table, column)));
    if (dialect == QLatin1String("postgresql"))
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("23505"));
    QVERIFY(q.exec(QStringLiteral("insert into %1 (%2) values (42)").arg(table, column)));
    QVERIFY(q.exec(QStringLiteral("delete from %1").arg(table)));
}

void TestSchema::callTableColumnOrder_data()
{
    QTest::addColumn<QString>("dialect");
    addDialectRows();
}

void TestSchema::callTableColumnOrder()
{
    QFETCH(QString, dialect);
    // The query-field list follows the column order of pthd.
    const QSqlDatabase db = database(dialect);
    const QSqlRecord rec = db.record(db.tables().filter(QStringLiteral("pthd"), Qt::CaseInsensitive).value(0));
    const QStringList wanted = {"PhoneNum", "UserName", "callNum", "callPlace", "Dept",
                                "Trk",      "AgreeNum", "Account", "callMoney"};
    QStringList inOrder;
    for (int i = 0; i < rec.count(); ++i)
        for (const QString &w : wanted)
            if (rec.fieldName(i).compare(w, Qt::CaseInsensitive) == 0)
                inOrder << w;
    QCOMPARE(inOrder, wanted);
}

void TestSchema::networkTriggersAndProcedures()
{
    if (m_pgDatabase.isEmpty())
        QSKIP("WDORN_TEST_PG is not set");
    const QSqlDatabase db = database(QStringLiteral("postgresql"));
    const QString pg = QStringLiteral("postgresql");

    // The start-up's set-up of the network edition, twice: the second run creates nothing.
    const auto map = triggerMap();
    QVERIFY(!map.isEmpty());
    for (int pass = 0; pass < 2; ++pass) {
        int ran = 0;
        for (const auto &[trigger, table] : map) {
            if (scalar(db, QStringLiteral("select count(*) from pg_trigger where tgname = lower(?) and not tgisinternal"),
                       {trigger})
                > 0)
                continue;
            QVERIFY(hasTable(db, table));
            const QString script = readScript(pg, QStringLiteral("TriggerScript"),
                                              QStringLiteral("Trigger_%1.sql").arg(table));
            QVERIFY2(!script.isEmpty(), qPrintable(table));
            QCOMPARE(runScript(db, script), QString());
            ++ran;
        }
        for (const QString &proc : kProcedures) {
            if (scalar(db, QStringLiteral("select count(*) from pg_proc where proname = lower(?)"), {proc}) > 0)
                continue;
            QCOMPARE(runScript(db, readScript(pg, QStringLiteral("StoredProcScript"), proc + QLatin1String(".sql"))),
                     QString());
            ++ran;
        }
        QCOMPARE(ran, pass == 0 ? int(map.size() + kProcedures.size()) : 0);
    }
    // Every trigger script is named in the map.
    QCOMPARE(scriptNames(pg, QStringLiteral("TriggerScript")).size(), map.size());

    QSqlQuery q(db);
    // Procedures on empty tables.
    QCOMPARE(scalar(db, QStringLiteral("select vlGetMaxRoomDjlsh()")), 0);
    QCOMPARE(scalar(db, QStringLiteral("select nMaxYdNumber from vlGetMaxYuDingNumber()")), 0);

    // A serial number of a departed guest cannot be given to a new check-in.
    QVERIFY(q.exec(QStringLiteral("insert into LvKeJieZhangJiLu (djlsh, Tuandui_id) values (7, 3)")));
    QVERIFY(!q.exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum) values (7, '101')")));
    QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("23505"));
    QVERIFY(q.lastError().databaseText().contains(QStringLiteral("流水号已经存在")));
    QVERIFY2(q.exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum, Tuandui_id) values (9, '101', 3)")),
             qPrintable(q.lastError().text()));
    // Saving the bill writes every column, the serial number unchanged.
    QVERIFY2(q.exec(QStringLiteral("update RuZhuDengJi set djlsh = 9, zsFei = 120 where djlsh = 9")),
             qPrintable(q.lastError().text()));
    QVERIFY(!q.exec(QStringLiteral("update RuZhuDengJi set djlsh = 7 where djlsh = 9")));

    // A team number of a settled group cannot be used again.
    QVERIFY(q.exec(QStringLiteral("insert into TuanDuiHuiYiJieZhangJiLu (Tuandui_id, JDDX) values (5, 'A')")));
    QVERIFY(!q.exec(QStringLiteral("insert into TuanDuiHuiYiDengJi (Tuandui_id, JDDX) values (5, 'B')")));
    QVERIFY(q.exec(QStringLiteral("insert into TuanDuiHuiYiDengJi (Tuandui_id, JDDX) values (3, 'C')")));

    QVERIFY(q.exec(QStringLiteral("insert into YuDingInfo (ydNumber) values (12)")));
    QVERIFY(q.exec(QStringLiteral("insert into DanWeiZhiChu (djNum) values (4)")));
    QCOMPARE(scalar(db, QStringLiteral("select vlGetMaxRoomDjlsh()")), 9);
    QCOMPARE(scalar(db, QStringLiteral("select vlGetMaxTeamId()")), 5);
    QCOMPARE(scalar(db, QStringLiteral("select vlGetTuanduiZzCount(3)")), 1);
    QCOMPARE(scalar(db, QStringLiteral("select vlGetTuanduiJzCount(3)")), 1);
    QCOMPARE(scalar(db, QStringLiteral("select vlGetTuanduiZzCount(4)")), 0);
    QCOMPARE(scalar(db, QStringLiteral("select nMaxYdNumber from vlGetMaxYuDingNumber()")), 12);
    QCOMPARE(scalar(db, QStringLiteral("select vlGetMaxWareInDjNum()")), 4);

    // Restoring switches the triggers off and on with the executor's statement.
    QVERIFY(q.exec(QStringLiteral(" alter table RuZhuDengJi  disable trigger  all ")));
    QVERIFY(q.exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum) values (7, '102')")));
    QVERIFY(q.exec(QStringLiteral(" alter table RuZhuDengJi  enable  trigger  all ")));

    // Recreating a table brings its trigger back with it.
    QVERIFY(q.exec(QStringLiteral(" drop table RuZhuDengJi ")));
    QCOMPARE(runScript(db, readScript(pg, QStringLiteral("ScriptData"), QStringLiteral("RuZhuDengJi.sql"))), QString());
    QCOMPARE(runScript(db, readScript(pg, QStringLiteral("TriggerScript"), QStringLiteral("Trigger_RuZhuDengJi.sql"))),
             QString());
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from pg_trigger where tgname = lower(?)"),
                    {QStringLiteral("tr_RuZhuDengJi_djlsh")}),
             1);
    QVERIFY(!q.exec(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum) values (7, '101')")));

    for (const char *t : {"LvKeJieZhangJiLu", "TuanDuiHuiYiJieZhangJiLu", "TuanDuiHuiYiDengJi", "YuDingInfo",
                             "DanWeiZhiChu"})
        QVERIFY(q.exec(QStringLiteral("delete from ") + QLatin1String(t)));
}

void TestSchema::accountSetTable()
{
    if (m_pgDatabase.isEmpty())
        QSKIP("WDORN_TEST_PG is not set");
    // Made here in the test database; the program makes it in the server's maintenance database.
    const QSqlDatabase db = database(QStringLiteral("postgresql"));
    QCOMPARE(runScript(db, readScript(QStringLiteral("postgresql"), QStringLiteral("MaintenanceScript"),
                                      QStringLiteral("VlDBAccount.sql"))),
             QString());
    const QSqlRecord rec = db.record(QStringLiteral("vldbaccount"));
    for (const char *c : {"Id", "AccountId", "AccountName", "DataBaseName", "CreateTime", "strMemo"})
        QVERIFY2(rec.indexOf(QString::fromLatin1(c)) >= 0, c);
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from information_schema.columns where table_name = 'vldbaccount'"
                                       " and column_name = 'id' and column_default like 'nextval(%'")),
             1);
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("insert into VlDBAccount (AccountId, AccountName, DataBaseName, CreateTime) "
                                  "values (1, '默认帐套', 'VelmoraRUSK', '2024-01-01 08:00:00')")));
    QCOMPARE(scalar(db, QStringLiteral("select count(AccountId) as cnt from VlDBAccount where DataBaseName = ?"),
                    {QStringLiteral("velmorarusk")}),
             1);
    QVERIFY(!q.exec(QStringLiteral("insert into VlDBAccount (AccountId, DataBaseName) values (2, 'VELMORARUSK')")));
    QVERIFY(!q.exec(QStringLiteral("insert into VlDBAccount (AccountId, DataBaseName) values (1, 'other')")));
    QVERIFY(!q.exec(QStringLiteral("insert into VlDBAccount (AccountId) values (3)")));
    QVERIFY(q.exec(QStringLiteral("drop table VlDBAccount")));
}

void TestSchema::rebuildAllTables_data()
{
    QTest::addColumn<QString>("dialect");
    addDialectRows();
}

void TestSchema::rebuildAllTables()
{
    QFETCH(QString, dialect);
    // Dropping every listed table and running every script again in listing order works: no table
    // depends on another, and the procedures and triggers do not block the drops.
    const QSqlDatabase db = database(dialect);
    const QStringList before = db.tables();
    QSqlQuery q(db);
    for (const QString &t : before) {
        if (t.compare(QLatin1String("USER"), Qt::CaseInsensitive) != 0)
            QVERIFY2(q.exec(QStringLiteral("Drop Table %1 ").arg(t)), qPrintable(q.lastError().text()));
    }
    QVERIFY(db.tables().isEmpty());
    for (const QString &file : scriptNames(dialect, QStringLiteral("ScriptData")))
        QCOMPARE(runScript(db, readScript(dialect, QStringLiteral("ScriptData"), file)), QString());
    const QStringList after = db.tables();
    QCOMPARE(QSet<QString>(after.cbegin(), after.cend()), QSet<QString>(before.cbegin(), before.cend()));
    QCOMPARE(runInitData(db, dialect), QString());
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
