// Rows added through the program's forms, on both dialects with the program's composition: every
// column the clerk did not set holds the table's default, shown in the grid as soon as the row is
// added and stored when it is posted. An extension added through the extension window is rated
// with the surcharges of its tariff.
#include "billing/dmodule.h"
#include "billing/huadan.h"
#include "billing/ui/frmjixiangpeizhi.h"
#include "billing/ui/frmselectdept.h"
#include "billing/ui/frmshezhifeilv.h"
#include "billing/ui/frmyouhuishezhi.h"
#include "billing/ui/frmzhanghao.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "reports/ui/frmmianfeijuxiang.h"
#include "ui/programcomposition.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace wdorn;

namespace {

using Values = QList<QPair<QString, QString>>;  // column, typed text

// Types text into a grid cell through its model, as the cell editor does.
void typeCell(TDBGridEh *grid, const QString &field, const QString &text)
{
    TDataSet *ds = grid->DataSet();
    const int col = grid->ColumnIndexOfField(field);
    QVERIFY2(col >= 0, qPrintable(field));
    QVERIFY2(grid->Model()->setData(grid->Model()->index(ds->RecNo(), col), text, Qt::EditRole), qPrintable(field));
}

QString cellText(TDBGridEh *grid, const QString &field)
{
    const int col = grid->ColumnIndexOfField(field);
    return grid->Model()->data(grid->Model()->index(grid->DataSet()->RecNo(), col), Qt::DisplayRole).toString();
}

// One stored row by its column names in lower case.
QVariantMap readRow(const QString &table, const QString &keyColumn, const QString &key)
{
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select * from %1 where %2 = :k").arg(table, keyColumn),
                                     TvlSqlParams().add(QStringLiteral("k"), key));
    QVariantMap row;
    if (!q.next())
        return row;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        row.insert(r.fieldName(i).toLower(), r.value(i));
    return row;
}

// The row the database makes of the typed values alone: every other column takes the table's
// default. Written and read inside a transaction that is rolled back.
QVariantMap databaseRow(const QString &table, const Values &typed)
{
    QStringList names, marks;
    TvlSqlParams p;
    for (int i = 0; i < typed.size(); ++i) {
        names << typed.at(i).first;
        marks << QStringLiteral(":v%1").arg(i);
        p.add(QStringLiteral("v%1").arg(i), typed.at(i).second);
    }
    SqlTransaction trans(*SqlFunc);
    SqlFunc->ExecSql(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(u','), marks.join(u',')), p);
    return readRow(table, typed.first().first, typed.first().second);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    bool numberA = false, numberB = false;
    const double x = a.toDouble(&numberA), y = b.toDouble(&numberB);
    if (numberA && numberB)
        return qFuzzyCompare(1.0 + x, 1.0 + y);
    return a.toString().trimmed() == b.toString().trimmed();
}

// The columns of actual that differ from expected, "column: actual (expected)"; the key column
// and the skipped ones are not compared.
QStringList differences(const QVariantMap &actual, const QVariantMap &expected, const QStringList &skipped)
{
    QStringList out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (it.key() == QLatin1String("id") || skipped.contains(it.key(), Qt::CaseInsensitive))
            continue;
        const QVariant got = actual.value(it.key());
        if (!sameValue(got, it.value()))
            out << QStringLiteral("%1: %2 (%3)").arg(it.key(), got.isNull() ? QStringLiteral("null") : got.toString(),
                                                    it.value().isNull() ? QStringLiteral("null") : it.value().toString());
    }
    return out;
}

// The new row of a data set against the database's row: the values shown at once.
QVariantMap shownRow(TDataSet *ds)
{
    QVariantMap row;
    for (int i = 0; i < ds->FieldCount(); ++i)
        row.insert(ds->Field(i)->FieldName().toLower(), ds->Field(i)->Value());
    return row;
}

// A form that adds rows, opened on its page: its grid, its add command and the command that
// posts the row.
struct OpenedForm {
    std::unique_ptr<QWidget> window;
    TDBGridEh *grid = nullptr;
    std::function<void()> add;
    std::function<void()> post;
};

struct FormCase {
    const char *name;
    QString table;
    Values typed;  // the first is the row's key
    std::function<OpenedForm()> open;
};

OpenedForm tariffPage(int page, const std::function<TDBGridEh *(TfrmSheZhiFeiLv *)> &grid)
{
    auto *form = new TfrmSheZhiFeiLv(nullptr);
    form->PageControl1->setCurrentIndex(page);
    OpenedForm f{std::unique_ptr<QWidget>(form), grid(form), [form] { form->tbnNew->click(); },
                 [form] { form->tbnApply->click(); }};
    return f;
}

OpenedForm prefixList(bool international)
{
    auto *form = new TfrmSheZhiFeiLv(nullptr);
    form->PageControl1->setCurrentIndex(TfrmSheZhiFeiLv::pgGjGnIdList);
    TfrmGjGnIdList *lists = frmGjGnIdList;
    OpenedForm f;
    f.window.reset(form);
    f.grid = international ? lists->DBGridEhGjIdList : lists->DBGridEhGnIdList;
    f.add = [lists, international] { (international ? lists->btnNewGjId : lists->btnNewGnId)->click(); };
    f.post = [grid = f.grid] { grid->DataSet()->CheckBrowseMode(); };  // leaving the row posts it
    return f;
}

OpenedForm coefficientPage(int page, TDBGridEh *TfrmYouHuiSheZhi::*grid)
{
    auto *form = new TfrmYouHuiSheZhi(nullptr);
    form->show();
    form->PageControl1->setCurrentIndex(page);
    return OpenedForm{std::unique_ptr<QWidget>(form), form->*grid, [form] { form->BtnAdd->click(); },
                      [form] { form->BtnClose->click(); }};  // "存盘退出"
}

const QList<FormCase> &formCases()
{
    static const QList<FormCase> cases = {
        {"费率设置 国际", QStringLiteral("GjFeiLv"),
         {{"AreaCode", "00999"}, {"AreaName", "某国"}, {"strDaiMa", "GJ1"}},
         [] { return tariffPage(TfrmSheZhiFeiLv::pgGuoJi, [](TfrmSheZhiFeiLv *f) { return f->DBGridGjGnBd; }); }},
        {"费率设置 国内", QStringLiteral("GnFeiLv"),
         {{"AreaCode", "0999"}, {"AreaName", "某地"}, {"strDaiMa", "GN1"}},
         [] { return tariffPage(TfrmSheZhiFeiLv::pgGuoNei, [](TfrmSheZhiFeiLv *f) { return f->DBGridGjGnBd; }); }},
        {"费率设置 IP", QStringLiteral("IpFeiLv"),
         {{"AreaCode", "17909"}, {"AreaName", "IP某"}, {"strDaiMa", "IP1"}, {"strDaiMa2", "IP2"}},
         [] { return tariffPage(TfrmSheZhiFeiLv::pgIP, [](TfrmSheZhiFeiLv *f) { return f->DBGridIP; }); }},
        {"费率设置 本地网", QStringLiteral("TeShuFeiLv"),
         {{"AreaCode", "12345"}, {"AreaName", "短号"}, {"strDaiMa", "SH"}},
         [] { return tariffPage(TfrmSheZhiFeiLv::pgBenDiWang, [](TfrmSheZhiFeiLv *f) { return f->ActiveGrid(); }); }},
        {"费率设置 费率代码", QStringLiteral("FeiLvDaiMa"), {{"strDaiMa", "NEW"}},
         [] { return tariffPage(TfrmSheZhiFeiLv::pgFeiLvDaiMa, [](TfrmSheZhiFeiLv *f) { return f->DBGridFeiLvDaiMa; }); }},
        {"国际长途字冠", QStringLiteral("GjIdList"), {{"strId", "00"}}, [] { return prefixList(true); }},
        {"国内长途字冠", QStringLiteral("GnIdList"), {{"strId", "0"}}, [] { return prefixList(false); }},
        {"收费系数 星期优惠", QStringLiteral("XinQiYouHui"),
         {{"AreaCode", "0755"}, {"Week", "3"}, {"QSSJ", "08:00:00"}, {"ZZSJ", "09:00:00"}},
         [] { return coefficientPage(0, &TfrmYouHuiSheZhi::DBGridXinQi); }},
        {"收费系数 日期优惠", QStringLiteral("RiQiYouHui"),
         {{"AreaCode", "0755"}, {"Yue", "5"}, {"Ri", "1"}, {"QSSJ", "08:00:00"}, {"ZZSJ", "09:00:00"}},
         [] { return coefficientPage(1, &TfrmYouHuiSheZhi::DBGridRiQi); }},
        {"收费系数 时间段优惠", QStringLiteral("SjdYouHui"),
         {{"AreaCode", "0755"}, {"QSSJ", "08:00:00"}, {"ZZSJ", "09:00:00"}},
         [] { return coefficientPage(2, &TfrmYouHuiSheZhi::DBGridSjd); }},
        {"设置电话帐号", QStringLiteral("tel_zhanghao"), {{"Account", "C300"}, {"AccountUser", "赵会计"}},
         [] {
             auto *form = new Tfrmzhanghao(nullptr);
             return OpenedForm{std::unique_ptr<QWidget>(form), form->DBGrid1, [form] { form->BtnNew->click(); },
                               [form] { form->BtnApply->click(); }};
         }},
        {"部门选择 增加", QStringLiteral("BuMenSheZhi"), {{"BuMenName", "后勤部"}},
         [] {
             static QString chosen;
             auto *form = new TfrmSelectDept(nullptr, &chosen);
             return OpenedForm{std::unique_ptr<QWidget>(form), form->DBGridEhDept, [form] { form->BtnNew->click(); },
                               [form] { form->BtnApply->click(); }};
         }},
        {"自定义免费局向 新增", QStringLiteral("MianFeiJuXiang"), {{"Juxiang", "800"}},
         [] {
             auto *form = new Tfrmmianfeijuxiang(nullptr);
             QPushButton *add = nullptr;
             for (QPushButton *b : form->findChildren<QPushButton *>())
                 if (b->text().remove(u' ') == QStringLiteral("新增"))
                     add = b;
             return OpenedForm{std::unique_ptr<QWidget>(form), form->Grid(), [add] { add->click(); },
                               [form] { form->reject(); }};  // "退出" saves the row
         }},
    };
    return cases;
}

} // namespace

class tst_NewRowDefaults : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramComposition> m_program;
    std::unique_ptr<test::RecordingMessageBoxes> m_boxes;

    void startProgram(test::TestDatabase &db)
    {
        billingtest::createSchema(db);
        billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
        // Every area names a known rate code, so that the tariff window closes.
        SqlFunc->ExecSql(QStringLiteral("update TeShuFeiLv set strDaiMa = 'SH' where strDaiMa = 'ZhTm'"));
        SqlFunc->ExecSql(QStringLiteral("insert into BuMenSheZhi (BuMenName) values ('工程部')"));
        CreateBillingModule();
    }

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        m_boxes = std::make_unique<test::RecordingMessageBoxes>();
        m_program = std::make_unique<ProgramComposition>();
    }
    void cleanup() { DestroyBillingModule(); }
    void cleanupTestCase()
    {
        m_program.reset();
        m_boxes.reset();
    }
    void extensionAddedByClerk_data() { test::addDialectRows(); }
    void extensionAddedByClerk();
    void formsAddRows_data();
    void formsAddRows();
};

// 增加用户, number and name typed, the department picked: the table's defaults are stored, the
// surcharge flag shows "√" at once, and a call of the extension is rated with its surcharges.
void tst_NewRowDefaults::extensionAddedByClerk()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    startProgram(db);
    const QVariantMap expected = [] {
        QVariantMap row = databaseRow(QStringLiteral("JiXiangPeiZhi"),
                                      {{"PhoneNum", "8100"}, {"UserName", "新用户"}, {"Dept", "工程部"}});
        row.insert(QStringLiteral("bshihua"), 0);  // a new extension's monthly rule leaves out local calls
        return row;
    }();
    QCOMPARE(expected.value(QStringLiteral("beaddfee")).toInt(), 1);
    {
        auto *form = new TfrmJiXiangPeiZhi;
        form->resize(1000, 500);
        form->show();
        TDBGridEh *grid = form->DBGridJxUsers;
        TDataSet *ds = grid->DataSet();
        QTest::mouseClick(form->sbtnNew, Qt::LeftButton);
        QCOMPARE(ds->State(), TDataSetState::dsInsert);
        QCOMPARE(cellText(grid, QStringLiteral("BeAddFee")), QStringLiteral("√"));
        typeCell(grid, QStringLiteral("PhoneNum"), QStringLiteral("8100"));
        typeCell(grid, QStringLiteral("UserName"), QStringLiteral("新用户"));
        grid->SetSelectedField(QStringLiteral("Dept"));
        QTimer::singleShot(0, [] {
            QVERIFY(frmSelectDept);
            frmSelectDept->DBGridEhDept->DataSet()->Locate(QStringLiteral("BuMenName"), QStringLiteral("工程部"));
            QTest::mouseClick(frmSelectDept->BtnSelect, Qt::LeftButton);
        });
        QTest::keyClick(grid->View(), Qt::Key_A);
        QCOMPARE(ds->FieldByName(QStringLiteral("Dept"))->AsString(), QStringLiteral("工程部"));
        QCOMPARE(cellText(grid, QStringLiteral("BeAddFee")), QStringLiteral("√"));
        QTest::mouseClick(form->sbtnApply, Qt::LeftButton);
        QCOMPARE(ds->State(), TDataSetState::dsBrowse);
        QVERIFY(form->close());
        delete form;
    }
    const QVariantMap stored = readRow(QStringLiteral("JiXiangPeiZhi"), QStringLiteral("PhoneNum"), QStringLiteral("8100"));
    QVERIFY(!stored.isEmpty());
    const QStringList wrong = differences(stored, expected, {QStringLiteral("InitDateTime")});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));

    // 0451 is charged 1.00 for two minutes at half rate, and 0.40 of surcharges on top.
    TPBXHuaDan rating(*SqlFunc);
    rating.Rate(billingtest::makeRecord(QStringLiteral("8100"), QStringLiteral("045112345678"),
                                        QStringLiteral("2023-10-03 10:00:00"), 120));
    QCOMPARE(rating.m_CurUser.UserName, QStringLiteral("新用户"));
    QVERIFY(rating.m_CurUser.BeAddFee);
    QVERIFY(rating.m_CurUser.bContinueDial);
    QCOMPARE(RoundDecimalText(rating.m_CallMoney, 4), QStringLiteral("1.4000"));
}

void tst_NewRowDefaults::formsAddRows_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("form");
    for (const QString &d : test::testDialects())
        for (int i = 0; i < formCases().size(); ++i)
            QTest::newRow(qPrintable(d + u' ' + QString::fromUtf8(formCases().at(i).name))) << d << i;
}

// Each form's add command: the new row shows the table's defaults at once; the clerk types the
// row's own values and posts; the stored row holds the defaults in every other column.
void tst_NewRowDefaults::formsAddRows()
{
    QFETCH(QString, dialect);
    QFETCH(int, form);
    WDORN_OPEN_TEST_DB(db, dialect);
    startProgram(db);
    const FormCase &c = formCases().at(form);
    const QVariantMap expected = databaseRow(c.table, c.typed);
    QVERIFY(!expected.isEmpty());
    QStringList typedColumns;
    for (const auto &[column, text] : c.typed)
        typedColumns << column;
    const int boxes = m_boxes->count();
    {
        OpenedForm f = c.open();
        QVERIFY(f.grid && f.grid->DataSet()->Active());
        f.add();
        QCOMPARE(f.grid->DataSet()->State(), TDataSetState::dsInsert);
        const QStringList shown = differences(shownRow(f.grid->DataSet()), expected, typedColumns);
        QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("shown at once: ") + shown.join(QStringLiteral("; "))));
        for (const auto &[column, text] : c.typed)
            typeCell(f.grid, column, text);
        f.post();
        QCOMPARE(m_boxes->count(), boxes);
    }
    const QVariantMap stored = readRow(c.table, c.typed.first().first, c.typed.first().second);
    QVERIFY2(!stored.isEmpty(), "the row was not stored");
    const QStringList wrong = differences(stored, expected, {});
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("stored: ") + wrong.join(QStringLiteral("; "))));
}

QTEST_MAIN(tst_NewRowDefaults)
#include "tst_newrowdefaults.moc"
