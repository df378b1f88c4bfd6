// Every total the program shows or prints, on one day of half-fen charges, on SQLite and on
// PostgreSQL: the windows' footers, the reports they print, the report exports, the monthly
// settlement and a guest's call charges. Each is the exact sum of the stored charges rounded once
// (the double sums of these charges are a fen low).
#include "admin/admintestenv.h"
#include "admin/loginuser.h"
#include "billing/dmodule.h"
#include "billing/vljfclasses.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "hotel/dmtolm.h"
#include "platform/report.h"
#include "platform/reportexport.h"
#include "reports/callfixture.h"
#include "reports/formtesthelpers.h"
#include "reports/mainwindowforms.h"
#include "reports/previewtesthelpers.h"
#include "reports/reporttesthelpers.h"
#include "reports/ui/frmchaxunhuadan.h"
#include "reports/ui/frmfenzuchaxun.h"
#include "reports/ui/frmhuafeitongji.h"
#include "reports/ui/frmyuejiesuan.h"
#include "reports/ui/pfrmpreview.h"
#include "reports/yuejiesuan.h"
#include "ui/frmdornmain.h"
#include "ui/programcomposition.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace wdorn;
using reporttest::child;
using reporttest::click;
using reporttest::openedWindow;
using reporttest::setDay;

namespace {

// The charged calls of the fixture's day; every other call costs nothing. Extension 8001 has
// 7,111,780.02 + 0.135 = 7,111,780.155, extension 8002 280,340.635 + 0.765 = 280,341.40; the day
// 7,392,121.555. Added as doubles in this order the day gives 7392121.554999999.
struct Charge {
    const char *table, *start;
    double money;
};
constexpr Charge kCharges[] = {{"pthd", "2024-03-15 13:00:00", 7111780.02},
                               {"pthd", "2024-03-15 14:00:00", 280340.635},
                               {"gnhd", "2024-03-15 10:00:00", 0.135},
                               {"gnhd", "2024-03-15 23:59:59", 0.765}};
const QString kDay = QStringLiteral("7,392,121.56");
const QString k8001 = QStringLiteral("7,111,780.16");

void loadHalfFenFixture(const QString &database)
{
    reporttest::loadCallFixture(database);
    QStringList tables;
    for (const reporttest::FixtureCall &c : reporttest::kFixtureCalls)
        if (!tables.contains(QLatin1String(c.table)))
            tables << QLatin1String(c.table);
    for (const QString &t : std::as_const(tables))
        SqlFunc->ExecSql(QStringLiteral("update %1 set callMoney = 0").arg(t));
    for (const Charge &c : kCharges)
        SqlFunc->ExecSql(QStringLiteral("update %1 set callMoney = :m where startDateTime = :s").arg(QLatin1String(c.table)),
                         TvlSqlParams()
                             .add(QStringLiteral("m"), c.money)
                             .add(QStringLiteral("s"), VlDateTime::fromStoredText(QString::fromLatin1(c.start))));
}

QString footerOf(TDBGridEh *grid, const char *field)
{
    const int c = grid->ColumnIndexOfField(QLatin1String(field));
    return c < 0 ? QStringLiteral("<no column %1>").arg(QLatin1String(field)) : grid->FooterText(c);
}

// What a report prints and every export of it holds: the page text, the HTML, the RTF, the text
// file and the spreadsheet's number cells.
struct Printed {
    QString pages, html, rtf, text, sheetNumbers;
};

Printed printReport(Report &r)
{
    Printed p;
    p.pages = QString::fromUtf8(reportToText(r));
    QTemporaryDir dir;
    const auto exported = [&](ReportExportFormat f, const char *name) {
        const QString file = dir.filePath(QLatin1String(name));
        QString error;
        if (!exportReport(r, f, file, &error))
            return QStringLiteral("<export failed: %1>").arg(error);
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        return QString::fromUtf8(in.readAll());
    };
    p.html = exported(ReportExportFormat::Html, "r.html");
    p.rtf = exported(ReportExportFormat::Rtf, "r.rtf");
    p.text = exported(ReportExportFormat::Text, "r.txt");
    const QString xlsx = dir.filePath(QStringLiteral("r.xlsx"));
    QString error;
    if (exportReport(r, ReportExportFormat::Spreadsheet, xlsx, &error)) {
        static const QRegularExpression number(QStringLiteral("<c r=\"[A-Z]+\\d+\"(?![^>]*t=\"s\")[^>]*><v>([^<]*)</v>"));
        for (auto m = number.globalMatch(reporttest::zipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"))); m.hasNext();)
            p.sheetNumbers += m.next().captured(1) + u' ';
    }
    return p;
}

// Clicks a report button of a window and prints the report its preview shows.
Printed printedFrom(QWidget *window, const char *button)
{
    Printed printed;
    bool seen = false;
    reporttest::onPreview([&](Tpfrmpreview *p) {
        seen = true;
        printed = printReport(*p->report());
    });
    click(window, button);
    QTest::qWaitFor([&] { return seen; }, 20000);
    if (!seen)
        printed.pages = QStringLiteral("<no preview>");
    return printed;
}

} // namespace

class tst_MoneyTotals : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramComposition> m_program;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        m_program = std::make_unique<ProgramComposition>();
    }
    void cleanupTestCase() { m_program.reset(); }
    void everyTotal_data() { test::addDialectRows(); }
    void everyTotal();
};

// One run per dialect; each place's figure goes into a table that is checked as a whole, so a
// failure names every place that is off.
void tst_MoneyTotals::everyTotal()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadHalfFenFixture(db.databaseName());
    test::useFastHashes();
    test::insertAdministrator(QStringLiteral("boss"), QStringLiteral("pw"));
    QVERIFY(LoginUser().Login(QStringLiteral("boss"), QStringLiteral("pw")));
    CreateBillingModule();
    test::RecordingMessageBoxes boxes;
    // place, what it shows, the figure it must hold
    QList<std::tuple<QString, QString, QString>> table;
    const auto check = [&](const QString &place, const QString &shown, const QString &figure) {
        table.append({place, shown, figure});
    };
    const auto checkPrinted = [&](const QString &place, const Printed &p, const QString &figure) {
        check(place + QStringLiteral(" (page)"), p.pages, figure);
        check(place + QStringLiteral(" (HTML)"), p.html, figure);
        check(place + QStringLiteral(" (RTF)"), p.rtf, figure);
        check(place + QStringLiteral(" (text)"), p.text, figure);
        if (reportHasSpreadsheetExport())
            check(place + QStringLiteral(" (spreadsheet)"), p.sheetNumbers, QString(figure).remove(u','));
    };
    {
        auto main = std::make_unique<TfrmDornMain>();
        main->resize(1366, 768);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));

        // 查询话单: every call of the day.
        QVERIFY(main->Dispatcher().run(QStringLiteral("NChaXunHuaDan")));
        auto *query = openedWindow<TfrmChaXunHuaDan>(main.get());
        QVERIFY(query);
        auto *value = child<QComboBox>(query, "ComboBoxValue");
        value->setCurrentIndex(value->findText(QStringLiteral("全部电话")));
        setDay(query);
        click(query, "tbnQuery");
        QVERIFY(query->Result()->Active());
        check(QStringLiteral("查询话单 footer"), footerOf(query->Grid(), "callMoney"), kDay);
        checkPrinted(QStringLiteral("查询话单 话单列表"), printedFrom(query, "tbnHuaDanList"), kDay);

        // 话费统计: every department.
        QVERIFY(main->Dispatcher().run(QStringLiteral("NHuaFeiTongJi")));
        auto *stats = openedWindow<TfrmHuaFeiTongJi>(main.get());
        QVERIFY(stats);
        setDay(stats);
        click(stats, "tbnQuery");
        check(QStringLiteral("话费统计 footer"), footerOf(stats->Grid(), "sumMoney"), kDay);
        check(QStringLiteral("话费统计 footer 市话"), footerOf(stats->Grid(), "ptMoney"), QStringLiteral("7,392,120.66"));
        checkPrinted(QStringLiteral("话费统计 话费列表"), printedFrom(stats, "tbnHuaFeiList"), kDay);
        // 统计列表 totals each extension.
        checkPrinted(QStringLiteral("话费统计 统计列表"), printedFrom(stats, "tbnHuaDanSumList"), k8001);

        // 分组查询: a group of the extensions with calls.
        auto *group = reporttest::runGroupQuery(main.get());
        QVERIFY(group);
        QVERIFY(group->View() && group->View()->Grid());
        check(QStringLiteral("分组查询 footer"), footerOf(group->View()->Grid(), "sumMoney"), kDay);
        checkPrinted(QStringLiteral("分组查询 话费列表"), printedFrom(group->View(), "ToolButton6"), kDay);

        // The month settled (21 February to 21 March), then 话费月统计查询.
        QList<TPhoneUser> users;
        for (const char *phone : {"8001", "8002", "8003"}) {
            users.append(TPhoneUser());
            users.last().LoadByPhoneNum(QLatin1String(phone), *SqlFunc);
            users.last().Rule.InitDateTime = VlDateTime::fromStoredText(QStringLiteral("2020-01-01 00:00:00"));
        }
        SettleUsersMonth(users, 2024, 3);
        QVERIFY(main->Dispatcher().run(QStringLiteral("NYueTongJi")));
        auto *month = openedWindow<TfrmYueJieSuan>(main.get());
        QVERIFY(month);
        check(QStringLiteral("话费月统计查询 footer"), footerOf(month->Grid(), "sumMoney"), kDay);
        check(QStringLiteral("月结算 8001"), QString::number(SqlFunc->GetScalarFloat(QStringLiteral(
                                                 "select sumMoney from YueJieSuan where PhoneNum = '8001'")), 'f', 4),
              QStringLiteral("7111780.1550"));
        checkPrinted(QStringLiteral("话费月统计查询 月统计表"), printedFrom(month, "tbnYueTongJiBiao"), kDay);
    }
    // A guest's calls on the bill: extension 8001's user over the day.
    check(QStringLiteral("客房账单 电话费"),
          QString::number(SumGuestCallCharges(QStringLiteral("张三"), VlDateTime::fromStoredText(QStringLiteral("2024-03-15 00:00:00")),
                                              VlDateTime::fromStoredText(QStringLiteral("2024-03-15 23:59:59"))),
                          'f', 6),
          QStringLiteral("7111780.155000"));
    DestroyBillingModule();
    LoginUser().Reset();

    QStringList wrong;
    for (const auto &[place, shown, figure] : std::as_const(table)) {
        QString line = QStringLiteral("%1: %2").arg(place, shown.contains(figure) ? QStringLiteral("ok") : QStringLiteral("WRONG"));
        qInfo().noquote() << line;
        if (!shown.contains(figure))
            wrong << place + QStringLiteral(" lacks ") + figure + QStringLiteral(" in: ") + shown.left(300);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QVERIFY(table.size() >= 20);
}

QTEST_MAIN(tst_MoneyTotals)
#include "tst_moneytotals.moc"
