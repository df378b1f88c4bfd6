// The statistics grids as a clerk sees them on a 1366×768 desktop, opened from the main menu over
// sums of six and seven figures: every money cell on screen and every money footer is whole in its
// column, in 分组查询, the monthly settlement (话费月统计查询) and 话费统计. Pictures for docs/.
#include "admin/admintestenv.h"
#include "admin/loginuser.h"
#include "billing/dmodule.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "reports/callfixture.h"
#include "reports/formtesthelpers.h"
#include "reports/mainwindowforms.h"
#include "reports/previewtesthelpers.h"
#include "reports/ui/frmfenzuchaxun.h"
#include "reports/ui/frmhuafeitongji.h"
#include "reports/ui/frmyuejiesuan.h"
#include "ui/frmdornmain.h"
#include "ui/programcomposition.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>

using namespace wdorn;
using reporttest::child;
using reporttest::click;
using reporttest::openedWindow;
using reporttest::setDay;

namespace {

// A group of the three extensions with calls, run over the fixture's day: the view's grid.
TDBGridEh *groupQuery(TfrmDornMain *main)
{
    TfrmFenZuChaXun *query = reporttest::runGroupQuery(main);
    return query && query->View() ? query->View()->Grid() : nullptr;
}

// Monthly settlements of March 2024 with counts of four and five digits and sums of six and
// seven figures.
TDBGridEh *monthlySettlement(TfrmDornMain *main)
{
    SqlFunc->ExecSql(QStringLiteral(
        "insert into YueJieSuan (PhoneNum, UserName, Dept, Nian, Yue, Ri, QSSJ, ZZSJ, gjCS, gnCS, bdCS, ipCS, ptCS, "
        "gjMoney, gnMoney, bdMoney, ipMoney, ptMoney, sumMoney, YueZuJin, YueBuZhu, LastLeftBuZhu, LeftBuZhu, "
        "YingJiaoHuaFei) select PhoneNum, UserName, Dept, 2024, 3, 21, '2024-02-21 00:00:00', '2024-03-21 00:00:00', "
        "12345, 23456, 34567, 4567, 56789, 164012.5, 914000.25, 287654.3, 356789.1, 499999.99, 2222456.14, "
        "125000, 234567.8, 345678.9, 456789.01, 2614000.75 "
        "from JiXiangPeiZhi"));
    if (!main->Dispatcher().run(QStringLiteral("NYueTongJi")))
        return nullptr;
    auto *w = openedWindow<TfrmYueJieSuan>(main);
    return w ? w->Grid() : nullptr;
}

// 话费统计 over the fixture's day, every department.
TDBGridEh *chargeStatistics(TfrmDornMain *main)
{
    if (!main->Dispatcher().run(QStringLiteral("NHuaFeiTongJi")))
        return nullptr;
    auto *w = openedWindow<TfrmHuaFeiTongJi>(main);
    setDay(w);
    click(w, "tbnQuery");
    return w->Grid();
}

// The item drawing's margins around a cell's text, and the footer's.
int cellMargin(const TDBGridEh *grid)
{
    const QWidget *view = grid->View();
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 2;
}
constexpr int kFooterMargin = 3 + 3 + 2;

} // namespace

class tst_StatisticsGrids : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramComposition> m_program;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        m_program = std::make_unique<ProgramComposition>();
    }
    void cleanupTestCase() { m_program.reset(); }
    void moneyWholeAt1366_data();
    void moneyWholeAt1366();
};

void tst_StatisticsGrids::moneyWholeAt1366_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("picture");
    QTest::newRow("分组查询") << QStringLiteral("group") << QStringLiteral("group-query-1366.png");
    QTest::newRow("话费月统计查询") << QStringLiteral("monthly") << QString();
    QTest::newRow("话费统计") << QStringLiteral("statistics") << QString();
}

// Every figure of a money or count column (its first rows and its footer) fits its column with the
// drawing's margins.
void tst_StatisticsGrids::moneyWholeAt1366()
{
    QFETCH(QString, form);
    QFETCH(QString, picture);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    reporttest::loadCallFixture(db.databaseName());
    reporttest::enlargeFixtureCharges();
    test::useFastHashes();
    test::insertAdministrator(QStringLiteral("boss"), QStringLiteral("pw"));
    QVERIFY(LoginUser().Login(QStringLiteral("boss"), QStringLiteral("pw")));
    CreateBillingModule();
    test::RecordingMessageBoxes boxes;
    {
        auto main = std::make_unique<TfrmDornMain>();
        main->resize(1366, 768);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        QCOMPARE(main->width(), 1366);
        TDBGridEh *grid = form == u"group" ? groupQuery(main.get())
            : form == u"monthly"           ? monthlySettlement(main.get())
                                           : chargeStatistics(main.get());
        QVERIFY(grid);
        QVERIFY(grid->DataSet() && grid->DataSet()->Active());
        QVERIFY(grid->DataSet()->RecordCount() >= 3);
        // The work window maximised, as the clerk has it.
        for (QMdiSubWindow *s : main->MdiArea()->subWindowList())
            if (s->isAncestorOf(grid))
                s->showMaximized();
        QTRY_VERIFY(grid->View()->viewport()->width() > 1200);
        QCoreApplication::processEvents();
        QVERIFY(boxes.texts().isEmpty());

        const QFontMetrics cells = grid->View()->fontMetrics();
        const int margin = cellMargin(grid);
        QStringList cut;
        int moneyColumns = 0, large = 0;
        const QAbstractItemModel *model = grid->View()->model();
        for (int c = 0; c < grid->Columns().size(); ++c) {
            if (grid->View()->isColumnHidden(c))
                continue;
            const int width = grid->View()->columnWidth(c);
            // The figure columns: those with a footer (sums and counts).
            const QString footer = grid->FooterText(c);
            if (footer.isEmpty())
                continue;
            const bool money = footer.startsWith(u'￥');
            moneyColumns += money;
            if (QFontMetrics(grid->font()).horizontalAdvance(footer) + kFooterMargin > width)
                cut << QStringLiteral("footer %1 \"%2\" in %3 px").arg(grid->Header()->TitleOf(c), footer).arg(width);
            for (int row = 0; row < std::min(model->rowCount(), 10); ++row) {
                const QString text = model->index(row, c).data().toString();
                large += money && text.contains(QRegularExpression(QStringLiteral("\\d{3},\\d{3}\\.")));
                if (cells.horizontalAdvance(text) + margin > width)
                    cut << QStringLiteral("row %1 %2 \"%3\" in %4 px").arg(row).arg(grid->Header()->TitleOf(c), text).arg(width);
            }
        }
        QVERIFY(moneyColumns >= 6);
        QVERIFY(large > 0);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
        if (!picture.isEmpty())
            QVERIFY(main->grab().save(reporttest::docsFile(picture)));
    }
    DestroyBillingModule();
    LoginUser().Reset();
}

QTEST_MAIN(tst_StatisticsGrids)
#include "tst_statisticsgrids.moc"
