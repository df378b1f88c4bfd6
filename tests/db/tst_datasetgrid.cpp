// The grid over the data-set layer on both dialects: two-level titles, footers with sums, frozen
// columns, multi-selection as bookmarks across a refresh, ellipsis buttons, sorting by title, the
// selected field's cell, export, and the shared grid helpers.
#include "app/ui/vldbgridehmgr.h"
#include "billing/ui/billingforms.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/tmptablemgr.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/money.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <memory>

using namespace wdorn;

namespace {

void fillRateCodes()
{
    SqlFunc->ExecSql(QStringLiteral("delete from FeiLvDaiMa"));
    const QStringList codes{QStringLiteral("GN1"), QStringLiteral("GJ1"), QStringLiteral("SH"), QStringLiteral("IP1")};
    const double fees[] = {0.07, 0.8, 0.1, 0.3};
    for (int i = 0; i < codes.size(); ++i)
        SqlFunc->ExecSql(QStringLiteral("insert into FeiLvDaiMa (strDaiMa, FeiLv, sdFeiLv, JCMS) values (:c, :f, 0.2, 6)"),
                         TvlSqlParams().add(QStringLiteral("c"), codes[i]).add(QStringLiteral("f"), fees[i]));
}

// A rate-code grid as the tariff form sets it up.
struct Fixture {
    TDataSet ds;
    TDataSource src{nullptr, &ds};
    TDBGridEh grid;
    Fixture()
    {
        ds.SetTableName(QStringLiteral("FeiLvDaiMa"));
        ds.SetIndexFieldNames(QStringLiteral("strDaiMa"));
        ds.AfterOpen = [](TDataSet &d) {
            d.FieldByName(QStringLiteral("Id"))->SetVisible(false);
            d.FieldByName(QStringLiteral("strDaiMa"))->SetDisplayLabel(QStringLiteral("费率代码"));
            d.FieldByName(QStringLiteral("sdFeiLv"))->SetDisplayLabel(QStringLiteral("首段|费率（元/次）"));
            d.FieldByName(QStringLiteral("JCMS"))->SetDisplayLabel(QStringLiteral("首段后|秒数/次"));
            d.FieldByName(QStringLiteral("FeiLv"))->SetDisplayLabel(QStringLiteral("首段后|费率（元/次）"));
            d.FieldByName(QStringLiteral("FeiLv"))->SetDisplayKind(TField::dkCurrency);
            d.FieldByName(QStringLiteral("sdFeiLv"))->SetDisplayKind(TField::dkCurrency);
        };
        grid.resize(700, 300);
        grid.SetOptions(TDBGridEh::dgEditing | TDBGridEh::dgMultiSelect | TDBGridEh::dgAutoSortMarking
                        | TDBGridEh::dgSortByTitle);
        grid.SetColumns({col("strDaiMa"), col("sdFeiLv"), col("JCMS"), col("FeiLv")});
        grid.SetDataSource(&src);
        ds.Open();
    }
    static TColumnEh col(const char *field)
    {
        TColumnEh c;
        c.FieldName = QString::fromLatin1(field);
        c.TitleButton = true;
        return c;
    }
};

} // namespace

class tst_DataSetGrid : public QObject {
    Q_OBJECT
private slots:
    void titlesAndFooters_data() { test::addDialectRows(); }
    void titlesAndFooters();
    void selectionAcrossRefreshAndBatchSet_data() { test::addDialectRows(); }
    void selectionAcrossRefreshAndBatchSet();
    void selectionThroughChanges_data();
    void selectionThroughChanges();
    void unreadableRowsToldOnce();
    void ellipsisSortAndCell_data() { test::addDialectRows(); }
    void ellipsisSortAndCell();
    void sortMarkShowsOrder_data();
    void sortMarkShowsOrder();
    void footerFiguresWholeUnderTheirColumns_data();
    void footerSumsExact_data();
    void footerSumsExact();
    void moneyColumnWholeWhenScrolled_data() { test::addDialectRows(); }
    void moneyColumnWholeWhenScrolled();
    void footerFiguresWholeUnderTheirColumns();
    void editThroughModelAndExport_data() { test::addDialectRows(); }
    void editThroughModelAndExport();
    void bigSetEveryRowReachable_data() { test::addDialectRows(); }
    void bigSetEveryRowReachable();
    void maskedCellEditor();
    void batchSetStopsAtRefusedRow();
    void cellsLookAsTheStyleDrawsThem_data();
    void cellsLookAsTheStyleDrawsThem();
    // Last: its database is kept from row to row of one set size.
    void selectionGestures_data();
    void selectionGestures();
    void cleanupTestCase() { m_gestureDb.reset(); }

private:
    std::unique_ptr<test::TestDatabase> m_gestureDb;
    int m_gestureRows = 0;
};

void tst_DataSetGrid::titlesAndFooters()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    Fixture f;
    f.grid.show();
    TGridTitleHeader *h = f.grid.Header();
    QCOMPARE(f.grid.Model()->columnCount(), 4);
    QCOMPARE(h->GroupOf(0), QString());
    QCOMPARE(h->TitleOf(0), QStringLiteral("费率代码"));
    QCOMPARE(h->GroupOf(1), QStringLiteral("首段"));
    QCOMPARE(h->GroupOf(2), QStringLiteral("首段后"));
    QCOMPARE(h->TitleOf(3), QStringLiteral("费率（元/次）"));
    QVERIFY(h->height() >= 2 * (h->fontMetrics().height() + 4));  // two title lines

    // Footers: a count under the code, a sum under the fee in the field's display.
    f.grid.Columns()[0].FooterValueType = TFooterValueType::fvtCount;
    f.grid.Columns()[3].FooterValueType = TFooterValueType::fvtSum;
    f.grid.Columns()[2].FooterValueType = TFooterValueType::fvtStaticText;
    f.grid.Columns()[2].FooterText = QStringLiteral("合计");
    f.grid.SetFooterRowCount(1);
    QCOMPARE(f.grid.FooterText(0), QStringLiteral("4"));
    QCOMPARE(f.grid.FooterText(2), QStringLiteral("合计"));
    QCOMPARE(f.grid.FooterText(3), QStringLiteral("￥1.27"));
    // A pending edit counts in the sum; the row count follows an append.
    f.ds.First();
    f.ds.Edit();
    f.ds.FieldByName(QStringLiteral("FeiLv"))->SetValue(1000.8);
    QCOMPARE(f.grid.FooterText(3), QStringLiteral("￥1,001.27"));
    f.ds.Cancel();
    f.ds.Append();
    QCOMPARE(f.grid.FooterText(0), QStringLiteral("5"));
    f.ds.Cancel();

    // Frozen columns cover the first column.
    f.grid.SetFrozenCols(1);
    QTableView *frozen = nullptr;
    for (QTableView *v : f.grid.View()->findChildren<QTableView *>())
        if (v != f.grid.View())
            frozen = v;
    QVERIFY(frozen && frozen->isVisible());
    QCOMPARE(frozen->width(), f.grid.View()->columnWidth(0));
}

void tst_DataSetGrid::selectionAcrossRefreshAndBatchSet()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    Fixture f;
    // Rows by code: GJ1, GN1, IP1, SH.
    f.ds.SetRecNo(1);
    f.grid.SetCurrentRowSelected(true);
    f.ds.SetRecNo(3);
    f.grid.SetCurrentRowSelected(true);
    QVERIFY(f.grid.CurrentRowSelected());
    QCOMPARE(f.grid.SelectedRows().size(), 2);
    QCOMPARE(f.grid.View()->selectionModel()->selectedRows().size(), 2);

    // Selecting in the view adds a bookmark in the order of selection.
    f.grid.View()->selectionModel()->select(f.grid.Model()->index(0, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(f.grid.SelectedRows().size(), 3);
    QCOMPARE(f.grid.SelectedRows().last(), f.ds.BookmarkOfRow(0));

    // The bookmarks survive a refresh that reorders the rows (a new code sorts first).
    SqlFunc->ExecSql(QStringLiteral("insert into FeiLvDaiMa (strDaiMa, FeiLv) values ('AAA', 0)"));
    RefreshDataSet(&f.ds);
    QCOMPARE(f.grid.SelectedRows().size(), 3);
    QList<int> rows;
    for (const QModelIndex &i : f.grid.View()->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, (QList<int>{1, 2, 4}));

    // Batch set: the current row's value goes into every selected row.
    f.ds.First();  // AAA, not selected
    f.ds.Edit();
    f.ds.FieldByName(QStringLiteral("JCMS"))->SetValue(30);
    f.ds.Post();
    SetFieldForSelectedRows(&f.grid, f.ds.FieldByName(QStringLiteral("JCMS")));
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from FeiLvDaiMa where JCMS = 30")), 4);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select JCMS from FeiLvDaiMa where strDaiMa = 'IP1'")), 6);
    QCOMPARE(f.grid.SelectedField()->FieldName().toUpper(), QStringLiteral("JCMS"));  // PostgreSQL folds names

    // A deleted row's bookmark drops out at the next refresh.
    SqlFunc->ExecSql(QStringLiteral("delete from FeiLvDaiMa where strDaiMa = 'GJ1'"));
    RefreshDataSet(&f.ds);
    QCOMPARE(f.grid.SelectedRows().size(), 2);
    f.grid.ClearSelection();
    QVERIFY(f.grid.SelectedRows().isEmpty());
    SetFieldForSelectedRows(&f.grid, f.ds.FieldByName(QStringLiteral("JCMS")));  // nothing selected: nothing
}

namespace {

// The codes of the selected rows, in row order.
QStringList selectedCodes(Fixture &f)
{
    QStringList codes;
    const int code = f.ds.FieldByName(QStringLiteral("strDaiMa"))->Index();
    QList<QPair<int, int>> ranges = f.grid.SelectedRowRanges();
    std::sort(ranges.begin(), ranges.end());
    for (const auto &r : ranges)
        for (int row = r.first; row <= r.second; ++row)
            codes << f.ds.RowValue(row, code).toString();
    return codes;
}

} // namespace

void tst_DataSetGrid::selectionThroughChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("afterChange");   // selected once the change is over
    QTest::addColumn<QStringList>("afterRefresh");
    const QStringList gj1{QStringLiteral("GJ1")};
    const QStringList gn1Sh{QStringLiteral("GN1"), QStringLiteral("SH")};
    // The database refuses; the operator then selects GJ1 alone.
    QTest::newRow("delete refused") << QStringLiteral("deleteRefused") << gj1 << gj1;
    // ...or SH, below the refused row.
    QTest::newRow("delete refused, a row below selected")
        << QStringLiteral("deleteRefusedSelectBelow") << QStringList{QStringLiteral("SH")} << QStringList{QStringLiteral("SH")};
    // GN1, IP1 and SH deleted in one transaction, IP1 refused: the roll-back keeps all three.
    const QStringList gn1Ip1Sh{QStringLiteral("GN1"), QStringLiteral("IP1"), QStringLiteral("SH")};
    QTest::newRow("multi-row delete partly refused") << QStringLiteral("deletesPartlyRefused") << gn1Ip1Sh << gn1Ip1Sh;
    QTest::newRow("insert's post refused") << QStringLiteral("postRefused") << gj1 << gj1;
    // A row between the selected ones goes; the selected rows stay selected.
    QTest::newRow("delete through the set") << QStringLiteral("delete") << gn1Sh << gn1Sh;
    QTest::newRow("deletes with the controls disabled") << QStringLiteral("deletesDisabled") << gn1Sh << gn1Sh;
    QTest::newRow("select all, then a row appended")
        << QStringLiteral("selectAllThenAppend")
        << QStringList{QStringLiteral("GJ1"), QStringLiteral("GN1"), QStringLiteral("IP1"), QStringLiteral("SH")}
        << QStringList{QStringLiteral("GJ1"), QStringLiteral("GN1"), QStringLiteral("IP1"), QStringLiteral("SH")};
}

// The selection through the set's changes and a refresh after them: a change that failed moves
// nothing and brings nothing back; rows that went leave it, rows that came are not in it.
void tst_DataSetGrid::selectionThroughChanges()
{
    QFETCH(QString, change);
    QFETCH(QStringList, afterChange);
    QFETCH(QStringList, afterRefresh);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    Fixture f;
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    // Rows by code: GJ1, GN1, IP1, SH; GN1 and SH selected.
    for (int row : {1, 3}) {
        f.ds.SetRecNo(row);
        f.grid.SetCurrentRowSelected(true);
    }
    QCOMPARE(selectedCodes(f), (QStringList{QStringLiteral("GN1"), QStringLiteral("SH")}));
    auto operatorSelectsGj1 = [&] {
        f.grid.View()->selectionModel()->select(f.grid.Model()->index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    if (change == u"deleteRefused" || change == u"deleteRefusedSelectBelow") {
        SqlFunc->ExecSql(QStringLiteral("create trigger refuse before delete on FeiLvDaiMa "
                                        "begin select raise(abort, 'refused'); end"));
        f.ds.SetRecNo(1);
        QVERIFY_THROWS_EXCEPTION(std::exception, f.ds.Delete());
        if (change == u"deleteRefused")
            operatorSelectsGj1();
        else
            f.grid.View()->selectionModel()->select(f.grid.Model()->index(3, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (change == u"deletesPartlyRefused") {
        SqlFunc->ExecSql(QStringLiteral("create trigger refuse before delete on FeiLvDaiMa when old.strDaiMa = 'IP1' "
                                        "begin select raise(abort, 'refused'); end"));
        f.ds.SetRecNo(2);
        f.grid.SetCurrentRowSelected(true);
        QVERIFY_THROWS_EXCEPTION(std::exception, DeleteSelectedRowsAtOnce(&f.grid));
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from FeiLvDaiMa")), 4);
    } else if (change == u"postRefused") {
        SqlFunc->ExecSql(QStringLiteral("create trigger refuse before insert on FeiLvDaiMa "
                                        "begin select raise(abort, 'refused'); end"));
        f.ds.Append();
        f.ds.FieldByName(QStringLiteral("strDaiMa"))->SetValue(QStringLiteral("ZZ"));
        QVERIFY_THROWS_EXCEPTION(std::exception, f.ds.Post());
        operatorSelectsGj1();
        f.ds.Cancel();
    } else if (change == u"delete") {
        f.ds.SetRecNo(2);  // IP1
        f.ds.Delete();
    } else if (change == u"deletesDisabled") {
        f.ds.DisableControls();
        f.ds.SetRecNo(0);  // GJ1
        f.ds.Delete();
        f.ds.SetRecNo(1);  // IP1
        f.ds.Delete();
        f.ds.EnableControls();
    } else if (change == u"selectAllThenAppend") {
        f.grid.SelectAllRows();
        f.ds.Append();
        f.ds.FieldByName(QStringLiteral("strDaiMa"))->SetValue(QStringLiteral("ZZ"));
        QVERIFY(f.ds.Post());
        QCOMPARE(f.grid.SelectedRowCount(), 4);
    }
    QCOMPARE(selectedCodes(f), afterChange);
    RefreshDataSet(&f.ds);
    QCOMPARE(selectedCodes(f), afterRefresh);
}

void tst_DataSetGrid::ellipsisSortAndCell()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    Fixture f;
    f.grid.Columns()[0].ButtonStyle = TButtonStyle::cbsEllipsis;
    f.grid.ApplyColumns();
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    QSignalSpy clicks(&f.grid, &TDBGridEh::editButtonClick);
    f.ds.SetRecNo(2);
    // A click on the button at the right of the current row's cell.
    const QRect cell = f.grid.View()->visualRect(f.grid.Model()->index(2, 0));
    QTest::mouseClick(f.grid.View()->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 4, cell.center().y()));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.first().first().toString(), QStringLiteral("strDaiMa"));
    f.grid.ClickEditButton(1);  // a column without a button
    QCOMPARE(clicks.count(), 1);

    // The selected field's cell, and its screen point below it.
    f.grid.SetSelectedField(QStringLiteral("FeiLv"));
    QCOMPARE(f.grid.SelectedIndex(), 3);
    const QRect r = f.grid.FieldCellRect(QStringLiteral("FeiLv"));
    QCOMPARE(r.size(), f.grid.View()->visualRect(f.grid.Model()->index(2, 3)).size());
    QCOMPARE(GetFieldCellScreenPos(&f.grid, f.ds.FieldByName(QStringLiteral("FeiLv"))),
             f.grid.mapToGlobal(r.bottomLeft() + QPoint(0, 1)));
    QVERIFY(f.grid.FieldCellRect(QStringLiteral("Id")).left() >= r.right());  // not shown: after the last column

    // Sorting by a title click, where the window asks for it.
    QCOMPARE(GetGridSortFieldName(&f.grid, QStringLiteral("strDaiMa")), QStringLiteral("strDaiMa"));
    const TBookmark current = f.ds.GetBookmark();
    emit f.grid.Header()->sectionClicked(3);
    QCOMPARE(f.grid.Columns()[3].SortMarker, TSortMarker::smUp);
    QCOMPARE(f.ds.IndexFieldNames(), QStringLiteral("FeiLv"));
    QCOMPARE(f.ds.RowValue(0, f.ds.FieldByName(QStringLiteral("strDaiMa"))->Index()).toString(), QStringLiteral("GN1"));
    QCOMPARE(f.ds.GetBookmark(), current);  // still on the same row
    QCOMPARE(GetGridSortFieldName(&f.grid, QStringLiteral("strDaiMa")), QStringLiteral("FeiLv"));
    emit f.grid.Header()->sectionClicked(3);
    QCOMPARE(f.grid.Columns()[3].SortMarker, TSortMarker::smDown);
    QCOMPARE(f.ds.RowValue(0, f.ds.FieldByName(QStringLiteral("strDaiMa"))->Index()).toString(), QStringLiteral("GJ1"));
    emit f.grid.Header()->sectionClicked(0);
    QCOMPARE(f.grid.Columns()[3].SortMarker, TSortMarker::smNone);
    QCOMPARE(GetGridSortFieldName(&f.grid, QString()), QStringLiteral("strDaiMa"));
}

void tst_DataSetGrid::sortMarkShowsOrder_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    // The grid orders the set by the clicked title.
    QTest::newRow("grid sorts, one click") << QStringLiteral("grid") << 3 << 1;
    QTest::newRow("grid sorts, two clicks") << QStringLiteral("grid") << 3 << 2;
    // The window opens its result again in the marked column's order (the charge statistics).
    QTest::newRow("window sorts on marking, two clicks") << QStringLiteral("onMarking") << 3 << 2;
    QTest::newRow("window sorts on marking, three clicks") << QStringLiteral("onMarking") << 0 << 3;
    // The window marks and sorts on the title click (the phone users' window).
    QTest::newRow("window sorts on title click, one click") << QStringLiteral("onTitle") << 3 << 1;
    QTest::newRow("window sorts on title click, two clicks") << QStringLiteral("onTitle") << 0 << 2;
}

// The title's sort mark tells the order the rows are in: ▲ over ascending rows, ▼ over
// descending ones, whoever orders them.
void tst_DataSetGrid::sortMarkShowsOrder()
{
    QFETCH(QString, form);
    QFETCH(int, column);
    QFETCH(int, clicks);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    Fixture f;
    if (form == u"onMarking") {
        f.grid.SetOptions(TDBGridEh::dgRowSelect | TDBGridEh::dgAutoSortMarking);
        QObject::connect(&f.grid, &TDBGridEh::sortMarkingChanged, &f.grid, [&f] {
            f.ds.SetIndexFieldNames(GetGridSortFieldName(&f.grid, QStringLiteral("strDaiMa")));
        });
    } else if (form == u"onTitle") {
        f.grid.SetOptions(TDBGridEh::dgEditing | TDBGridEh::dgMultiSelect | TDBGridEh::dgAutoSortMarking);
        QObject::connect(&f.grid, &TDBGridEh::titleClick, &f.grid, [&f](int c) {
            MarkSortColumn(&f.grid, c);
            f.ds.SetIndexFieldNames(f.grid.Columns().at(c).FieldName);
        });
    }
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    for (int i = 0; i < clicks; ++i) {
        const QRect title = f.grid.Header()->rect();
        const int x = f.grid.Header()->sectionViewportPosition(column) + f.grid.Header()->sectionSize(column) / 2;
        QTest::mouseClick(f.grid.Header()->viewport(), Qt::LeftButton, {}, QPoint(x, title.center().y()));
        QVERIFY(f.grid.ShownSortMarker(column) != TSortMarker::smNone);
        // Every column's mark against the rows' order.
        for (int c = 0; c < f.grid.Columns().size(); ++c) {
            const TSortMarker mark = f.grid.ShownSortMarker(c);
            if (mark == TSortMarker::smNone)
                continue;
            QCOMPARE(c, column);
            QList<QVariant> values;
            const int field = f.ds.FieldByName(f.grid.Columns().at(c).FieldName)->Index();
            for (int row = 0; row < f.ds.RecordCount(); ++row)
                values << f.ds.RowValue(row, field);
            for (int row = 1; row < values.size(); ++row) {
                const int order = QVariant::compare(values.at(row - 1), values.at(row)) == QPartialOrdering::Greater ? 1 : 0;
                const int reverse = QVariant::compare(values.at(row - 1), values.at(row)) == QPartialOrdering::Less ? 1 : 0;
                QVERIFY2(mark == TSortMarker::smUp ? !order : !reverse,
                         qPrintable(QStringLiteral("click %1: mark %2 over rows %3 and %4")
                                        .arg(i + 1)
                                        .arg(mark == TSortMarker::smUp ? QStringLiteral("▲") : QStringLiteral("▼"))
                                        .arg(values.at(row - 1).toString(), values.at(row).toString())));
            }
        }
    }
}

namespace {

// The red text's ink in an image: the x of each column with ink, red over white.
QList<int> inkColumns(const QImage &image, int from = 0, int to = -1)
{
    QList<int> xs;
    if (to < 0)
        to = image.width();
    for (int x = std::max(0, from); x < std::min(to, image.width()); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.green() > 80) {
                xs << x;
                break;
            }
        }
    return xs;
}

// The rows with ink among the given columns.
QPair<int, int> inkRows(const QImage &image, int from, int to)
{
    int top = image.height(), bottom = -1;
    for (int x = std::max(0, from); x < std::min(to, image.width()); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.green() > 80) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return {top, bottom};
}

// A text drawn red on white with a font: its ink.
QImage textInk(const QString &text, const QFont &font)
{
    QImage image(QFontMetrics(font).horizontalAdvance(text) + 20, QFontMetrics(font).height() + 6, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::red);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

} // namespace

void tst_DataSetGrid::footerFiguresWholeUnderTheirColumns_data()
{
    QTest::addColumn<int>("gridWidth");
    QTest::addColumn<int>("frozen");
    QTest::addColumn<bool>("whole");  // the width rule has room for every figure
    QTest::newRow("room beside the columns") << 700 << 0 << true;
    QTest::newRow("room, frozen column") << 700 << 1 << true;
    QTest::newRow("narrow, frozen column scrolled sideways") << 260 << 1 << false;
    QTest::newRow("narrow, two frozen columns scrolled sideways") << 300 << 2 << false;
    QTest::newRow("narrow") << 200 << 0 << false;
}

// A footer's figures are whole, or cut at their end with a visible "…", never missing their
// leading digits; where the grid has room they are whole. Every footer cell is under its column,
// a frozen one under the frozen part when the grid is scrolled sideways.
void tst_DataSetGrid::footerFiguresWholeUnderTheirColumns()
{
    QFETCH(int, gridWidth);
    QFETCH(int, frozen);
    QFETCH(bool, whole);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    // The fees add up to 2,186,743.51.
    SqlFunc->ExecSql(QStringLiteral("update FeiLvDaiMa set FeiLv = 2186742.31 where strDaiMa = 'GN1'"));
    SqlFunc->ExecSql(QStringLiteral("update FeiLvDaiMa set sdFeiLv = 1000000 + length(strDaiMa)"));
    Fixture f;
    f.grid.Columns()[0].FooterValueType = TFooterValueType::fvtCount;
    f.grid.Columns()[1].FooterValueType = TFooterValueType::fvtSum;
    f.grid.Columns()[3].FooterValueType = TFooterValueType::fvtSum;
    f.grid.SetFooterRowCount(1);
    f.grid.SetFooterColors(Qt::white, Qt::red);
    f.grid.SetFrozenCols(frozen);
    f.grid.ApplyColumns();
    f.grid.resize(gridWidth, 300);
    f.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
    QCOMPARE(f.grid.FooterText(3), QStringLiteral("￥2,186,743.51"));
    QScrollBar *sideways = f.grid.View()->horizontalScrollBar();
    QCOMPARE(sideways->maximum() > 0, !whole);
    sideways->setValue(sideways->maximum());
    QWidget *footer = nullptr;
    for (QWidget *w : f.grid.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w != f.grid.View() && w->isVisible())
            footer = w;
    QVERIFY(footer);
    QTableView *frozenView = nullptr;
    for (QTableView *v : f.grid.View()->findChildren<QTableView *>())
        if (v != f.grid.View())
            frozenView = v;
    QVERIFY(frozenView);
    QCoreApplication::processEvents();
    const QImage shown = footer->grab().toImage();
    const QFont font = footer->font();
    const QList<int> ellipsis = inkColumns(textInk(QStringLiteral("…"), font));
    const QPair<int, int> ellipsisRows = inkRows(textInk(QStringLiteral("…"), font), 0, 1000);
    // Where each column is on screen, in the footer's coordinates: the frozen ones in the frozen
    // part, the others right of it.
    const int frozenRight = frozen > 0 ? frozenView->viewport()->mapTo(&f.grid, QPoint(frozenView->viewport()->width(), 0)).x()
                                           - footer->x()
                                       : 0;
    const int viewRight = f.grid.View()->viewport()->mapTo(&f.grid, QPoint(f.grid.View()->viewport()->width(), 0)).x()
        - footer->x();
    QList<int> inkOfCells;
    for (int c = 0; c < f.grid.Columns().size(); ++c) {
        const QTableView *view = c < frozen ? frozenView : f.grid.View();
        int left = view->viewport()->mapTo(&f.grid, QPoint(view->columnViewportPosition(c), 0)).x() - footer->x();
        int right = left + view->columnWidth(c);
        if (c >= frozen)
            left = std::max(left, frozenRight);
        right = std::min(right, viewRight);
        const QString text = f.grid.FooterText(c);
        if (text.isEmpty() || right - left < 8)
            continue;
        const QList<int> ink = inkColumns(shown, left, right);
        inkOfCells << ink;
        QVERIFY2(!ink.isEmpty(), qPrintable(QStringLiteral("column %1: \"%2\" not under its column").arg(c).arg(text)));
        const QList<int> full = inkColumns(textInk(text, font));
        const int width = ink.last() - ink.first(), fullWidth = full.last() - full.first();
        if (whole || std::abs(width - fullWidth) <= 1) {
            QVERIFY2(std::abs(width - fullWidth) <= 1,
                     qPrintable(QStringLiteral("column %1: %2 px of ink for \"%3\", %4 px whole").arg(c).arg(width).arg(text).arg(fullWidth)));
            continue;
        }
        // Cut: it ends in the ellipsis's dots, and its first glyph is not cut by the cell's left edge.
        const int dots = ellipsis.last() - ellipsis.first() + 1;
        const QPair<int, int> end = inkRows(shown, ink.last() - dots + 1, ink.last() + 1);
        QVERIFY2(end.second - end.first <= ellipsisRows.second - ellipsisRows.first + 1,
                 qPrintable(QStringLiteral("column %1: \"%2\" cut without \"…\"").arg(c).arg(text)));
        QVERIFY2(ink.first() > left + 1, qPrintable(QStringLiteral("column %1: \"%2\" cut at its left").arg(c).arg(text)));
    }
    // No footer ink outside the columns' cells.
    QCOMPARE(inkColumns(shown).size(), inkOfCells.size());
}

void tst_DataSetGrid::footerSumsExact_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<bool>("keyed");        // summed by the set's aggregate statement, else from its rows
    QTest::addColumn<QString>("display");   // "mask": a display format; "money": the money display
    QTest::addColumn<QString>("values");    // "v1 v2 ...", or "n*v" for n rows of v
    QTest::addColumn<QString>("expected");  // empty: beyond range
    const struct {
        const char *name;
        const char *values;
        const char *expected;
    } cases[] = {
        // Exact 7,392,120.655; the doubles add up to 7392120.654999999.
        {"half fen over two rows", "280340.635 7111780.02", "￥7,392,120.66"},
        // Exact 100,099,999,994.995; the doubles add up to 100099999994.9943.
        {"half fens over a thousand rows", "1001*99999999.995", "￥100,099,999,995.00"},
        {"refund", "-0.135 1.27", "￥1.14"},
        {"negative half fen", "-0.135 -1.27", "-￥1.41"},
        {"beyond range", "9000000000000 9000000000000", ""},
    };
    for (const QString &dialect : test::testDialects())
        for (const auto &c : cases)
            for (const bool keyed : {true, false})
                for (const char *display : {"mask", "money"})
                    QTest::addRow("%s, %s, %s, %s", qPrintable(dialect), c.name, keyed ? "keyed" : "no key", display)
                        << dialect << keyed << QString::fromLatin1(display) << QString::fromLatin1(c.values)
                        << QString::fromUtf8(c.expected);
}

// A sum footer shows the exact sum of the stored values rounded once to the column's places, the
// same on both databases, whether the set sums by statement or by its rows; a sum beyond range
// shows no figure and says so.
void tst_DataSetGrid::footerSumsExact()
{
    QFETCH(QString, dialect);
    QFETCH(bool, keyed);
    QFETCH(QString, display);
    QFETCH(QString, values);
    QFETCH(QString, expected);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("delete from FeiLvDaiMa"));
    int code = 0;
    for (const QString &v : values.split(QLatin1Char(' '))) {
        const int times = v.contains(QLatin1Char('*')) ? v.section(QLatin1Char('*'), 0, 0).toInt() : 1;
        SqlFunc->ExecSql(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                        "insert into FeiLvDaiMa (strDaiMa, FeiLv) select 'R%2-' || i, %3 from n")
                             .arg(times)
                             .arg(++code)
                             .arg(v.section(QLatin1Char('*'), -1)));
    }
    TDataSet ds;
    if (keyed)
        ds.SetTableName(QStringLiteral("FeiLvDaiMa"));
    else
        ds.SetSql(QStringLiteral("select strDaiMa, FeiLv from FeiLvDaiMa"));
    ds.AfterOpen = [&](TDataSet &d) {
        if (display == u"money")
            d.FieldByName(QStringLiteral("FeiLv"))->SetDisplayKind(TField::dkCurrency);
        else
            d.FieldByName(QStringLiteral("FeiLv"))->SetDisplayFormat(QStringLiteral("￥###,###,##0.00"));
    };
    TDataSource src(nullptr, &ds);
    TDBGridEh grid;
    TColumnEh money;
    money.FieldName = QStringLiteral("FeiLv");
    money.FooterValueType = TFooterValueType::fvtSum;
    grid.SetColumns({money});
    grid.SetFooterRowCount(1);
    grid.SetDataSource(&src);
    ds.Open();
    QCOMPARE(grid.FooterText(0), expected.isEmpty() ? money::overflowText() : expected);
}

namespace {

// Whether a cell's text shows whole: the style's item drawing elides a text wider than the item's
// text rectangle less its margins.
struct ItemOption : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};

bool cellWhole(const QTableView *view, const QModelIndex &index, QString *why)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    ItemOption().initStyleOption(&option, index);
    const QRect text = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, view) + 1;
    const int room = text.width() - 2 * margin, need = QFontMetrics(option.font).horizontalAdvance(option.text);
    *why = QStringLiteral("\"%1\" needs %2 px, its cell gives %3 px").arg(option.text).arg(need).arg(room);
    return need <= room;
}

} // namespace

// A money column without a footer is at least its design width and shows every figure of its
// rows whole, those scrolled into view too; it is not narrowed while it shows the set.
void tst_DataSetGrid::moneyColumnWholeWhenScrolled()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    SqlFunc->ExecSql(QStringLiteral("delete from FeiLvDaiMa"));
    for (int i = 0; i < 60; ++i)
        SqlFunc->ExecSql(QStringLiteral("insert into FeiLvDaiMa (strDaiMa, FeiLv) values (:c, :f)"),
                         TvlSqlParams()
                             .add(QStringLiteral("c"), QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')))
                             .add(QStringLiteral("f"), i == 59 ? 12345.67 : 0.07));
    TDataSet ds;
    ds.SetTableName(QStringLiteral("FeiLvDaiMa"));
    ds.SetIndexFieldNames(QStringLiteral("strDaiMa"));
    ds.AfterOpen = [](TDataSet &d) {
        d.FieldByName(QStringLiteral("FeiLv"))->SetDisplayLabel(QStringLiteral("费率"));
        d.FieldByName(QStringLiteral("FeiLv"))->SetDisplayKind(TField::dkCurrency);
    };
    TDataSource src(nullptr, &ds);
    TDBGridEh grid;
    grid.resize(400, 200);
    grid.SetColumns({Fixture::col("strDaiMa"), Fixture::col("FeiLv")});
    grid.SetDataSource(&src);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const int design = grid.View()->columnWidth(1);  // before the set gives it figures
    ds.Open();
    QCoreApplication::processEvents();
    QTableView *view = grid.View();
    QVERIFY2(view->columnWidth(1) >= design, qPrintable(QStringLiteral("%1 px, designed %2").arg(view->columnWidth(1)).arg(design)));
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QModelIndex last = view->model()->index(59, 1);
    QCOMPARE(last.data().toString(), QStringLiteral("￥12,345.67"));
    QVERIFY(view->viewport()->rect().contains(view->visualRect(last)));
    QString why;
    QVERIFY2(cellWhole(view, last, &why), qPrintable(why));
    // The large figure gone, the column keeps its width while it shows the set.
    const int shown = view->columnWidth(1);
    ds.Last();
    ds.Edit();
    ds.FieldByName(QStringLiteral("FeiLv"))->SetValue(0.07);
    QVERIFY(ds.Post());
    grid.resize(420, 200);
    QCoreApplication::processEvents();
    QCOMPARE(view->columnWidth(1), shown);
}

void tst_DataSetGrid::editThroughModelAndExport()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    test::RecordingMessageBoxes boxes;
    fillRateCodes();
    Fixture f;
    QAbstractItemModel *m = f.grid.View()->model();
    QCOMPARE(m->data(m->index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("￥0.80"));
    QCOMPARE(m->data(m->index(0, 3), Qt::EditRole).toString(), QStringLiteral("0.80"));
    QVERIFY(m->setData(m->index(1, 3), QStringLiteral("1.5"), Qt::EditRole));
    QCOMPARE(f.ds.State(), TDataSetState::dsEdit);
    QCOMPARE(f.ds.RecNo(), 1);
    QVERIFY(!m->setData(m->index(1, 2), QStringLiteral("abc"), Qt::EditRole));  // not a number
    QVERIFY(boxes.last().text.contains(QStringLiteral("abc")));
    f.ds.Post();
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select FeiLv from FeiLvDaiMa where strDaiMa = 'GN1'")), 1.5);

    // Export of the visible columns with their titles.
    f.grid.Columns()[0].FooterValueType = TFooterValueType::fvtCount;
    f.grid.SetFooterRowCount(1);
    const QStringList lines = f.grid.ExportText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.first(), QStringLiteral("费率代码\t首段|费率（元/次）\t首段后|秒数/次\t首段后|费率（元/次）"));
    QCOMPARE(lines.at(2), QStringLiteral("GN1\t￥0.20\t6\t￥1.50"));
    QCOMPARE(lines.last().section(QLatin1Char('\t'), 0, 0), QStringLiteral("4"));
    const QString html = f.grid.ExportHtml();
    QVERIFY(html.contains(QStringLiteral("<th colspan=\"2\">首段后</th>")));
    QVERIFY(html.contains(QStringLiteral("<th rowspan=\"2\">费率代码</th>")));
    QTemporaryDir dir;
    QVERIFY(f.grid.ExportToFile(dir.filePath(QStringLiteral("rates.csv"))));
    QFile csv(dir.filePath(QStringLiteral("rates.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(csv.readAll()).startsWith(QStringLiteral("费率代码,首段|费率（元/次）")));
}

// A set larger than the rows the views are given at once: the views hold one window of rows, and
// the grid's scroll bar, the keys, a far current row, the selection and the export reach every row.
namespace {

// Rows P1..Pn of pthd, one second apart.
void fillCalls(const test::TestDatabase &db, int rows)
{
    SqlFunc->ExecSql(db.isPostgres()
                         ? QStringLiteral("insert into pthd (PhoneNum, startDateTime) select 'P' || i, "
                                          "timestamp '2026-01-01' + i * interval '1 second' from generate_series(1, %1) i")
                               .arg(rows)
                         : QStringLiteral("with recursive s(i) as (select 1 union all select i + 1 from s where i < %1) "
                                          "insert into pthd (PhoneNum, startDateTime) select 'P' || i, "
                                          "strftime('%Y-%m-%d %H:%M:%S', '2026-01-01', '+' || i || ' seconds') from s")
                               .arg(rows));
}

// A multi-selecting grid over the calls, shown, as the call-record manager sets it up.
struct CallGrid {
    TDataSet ds;
    TDataSource src{nullptr, &ds};
    TDBGridEh grid;
    QTableView *view = nullptr;
    CallGrid()
    {
        ds.SetTableName(QStringLiteral("pthd"));
        ds.SetIndexFieldNames(QStringLiteral("startDateTime"));
        grid.resize(700, 300);
        TColumnEh phone;
        phone.FieldName = QStringLiteral("PhoneNum");
        grid.SetColumns({phone});
        grid.SetOptions(TDBGridEh::dgRowSelect | TDBGridEh::dgMultiSelect);
        grid.SetReadOnly(true);
        grid.SetDataSource(&src);
        grid.show();
        view = grid.View();
    }
    bool open()
    {
        if (!QTest::qWaitForWindowExposed(&grid))
            return false;
        ds.OpenInBackground();
        while (ds.Reading())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::processEvents();  // the views lay their rows out
        view->setFocus();
        return true;
    }
    QScrollBar *bar() const { return view->verticalScrollBar(); }
    // The record under a point of the viewport, and a row's centre (the row scrolled into view).
    QPoint pointOf(int record)
    {
        view->scrollTo(grid.Model()->index(record, 0));
        QCoreApplication::processEvents();
        return view->visualRect(grid.Model()->index(record, 0)).center();
    }
    void click(int record, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, pointOf(record));
        QCoreApplication::processEvents();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(view, key, modifiers);
        QCoreApplication::processEvents();
    }
    // The row indicator beside the rows, and a point on it at a point's height in the viewport.
    QWidget *indicator() const { return view->verticalHeader()->viewport(); }
    QPoint onIndicator(const QPoint &at) const
    {
        return indicator()->mapFromGlobal(view->viewport()->mapToGlobal(QPoint(0, at.y()))) + QPoint(4, 0);
    }
    void indicatorClick(int record, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(indicator(), Qt::LeftButton, modifiers, onIndicator(pointOf(record)));
        QCoreApplication::processEvents();
    }
    // A mouse event at a point of the viewport, sent to the viewport or at that height to the
    // row indicator.
    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButtons held, bool onRowIndicator = false)
    {
        QWidget *target = onRowIndicator ? indicator() : view->viewport();
        const QPoint local = onRowIndicator ? onIndicator(at) : at;
        QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    // A drag from a record: the rows move under the held button step by step (the scroll bar moved
    // by `step` rows each time, as the view's autoscroll or a wheel turn does), the mouse at `at`
    // in the viewport (or at its height on the row indicator) after each; released there. The
    // record under the mouse at its last move.
    int drag(int from, const QList<int> &steps, const QPoint &at, bool onRowIndicator = false)
    {
        const QPoint press = pointOf(from);
        mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, onRowIndicator);
        int under = -1;
        for (int step : steps) {
            bar()->setValue(bar()->value() + step);
            under = view->indexAt(at).row();  // the view may scroll that row into full view
            mouse(QEvent::MouseMove, at, Qt::LeftButton, onRowIndicator);
            QCoreApplication::processEvents();
        }
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, onRowIndicator);
        QCoreApplication::processEvents();
        return under;
    }
    // The selected records as ranges, first to last.
    QList<QPair<int, int>> selected() const
    {
        QList<QPair<int, int>> ranges = grid.SelectedRowRanges();
        std::sort(ranges.begin(), ranges.end());
        QList<QPair<int, int>> merged;
        for (const auto &r : ranges) {
            if (!merged.isEmpty() && merged.last().second + 1 >= r.first)
                merged.last().second = std::max(merged.last().second, r.second);
            else
                merged.append(r);
        }
        return merged;
    }
};

using Ranges = QList<QPair<int, int>>;

} // namespace

void tst_DataSetGrid::bigSetEveryRowReachable()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    constexpr int rows = 70000;
    fillCalls(db, rows);
    CallGrid g;
    QVERIFY(g.open());
    QTableView *view = g.view;
    TDataSet &ds = g.ds;
    // One row of the views per record, announced at once.
    QCOMPARE(g.grid.Model()->rowCount(), rows);
    QCOMPARE(g.bar()->maximum() + g.bar()->pageStep(), rows);

    // The record shown in the view's current cell and its row mark.
    auto currentIsRecNo = [&] {
        const QModelIndex cur = view->currentIndex();
        return cur.isValid() && cur.row() == ds.RecNo() && cur.data().toString() == QStringLiteral("P%1").arg(ds.RecNo() + 1)
            && g.grid.Model()->headerData(cur.row(), Qt::Vertical, Qt::DisplayRole).toString() == QStringLiteral("▶");
    };
    ds.Last();
    QVERIFY(currentIsRecNo());
    QCOMPARE(g.bar()->value(), g.bar()->maximum());
    ds.SetRecNo(40000);  // a far row, as a search finds it
    QVERIFY(currentIsRecNo());
    QVERIFY(view->visualRect(view->currentIndex()).intersects(view->viewport()->rect()));

    // The scroll bar dragged to a row: that row at the top, the current row kept.
    g.bar()->setValue(5000);
    QCOMPARE(view->indexAt(QPoint(2, 2)).data().toString(), QStringLiteral("P5001"));
    QCOMPARE(ds.RecNo(), 40000);
    QVERIFY(currentIsRecNo());

    // The mouse wheel: the rows go on one after the other.
    g.bar()->setValue(0);
    for (int i = 0; i < 1600; ++i) {  // three rows a step
        const QPointF at(10, 10);
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
    QCoreApplication::processEvents();
    QCOMPARE(g.bar()->value(), 4800);
    QCOMPARE(view->indexAt(QPoint(2, 2)).data().toString(), QStringLiteral("P4801"));

    // Keys, page by page, and the ends of the set.
    g.key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(ds.RecNo(), 0);
    QVERIFY(currentIsRecNo());
    int last = 0;
    for (int i = 0; i < 800 && ds.RecNo() < 9000; ++i) {
        QTest::keyClick(view, Qt::Key_PageDown);
        QVERIFY2(ds.RecNo() > last && currentIsRecNo(), qPrintable(QString::number(ds.RecNo())));
        last = ds.RecNo();
    }
    QVERIFY(ds.RecNo() >= 9000);
    g.key(Qt::Key_Up);
    QCOMPARE(ds.RecNo(), last - 1);
    g.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(ds.RecNo(), rows - 1);
    QVERIFY(currentIsRecNo());

    // Selected rows far apart stay selected wherever the current row goes.
    g.grid.ClearSelection();
    ds.SetRecNo(10);
    g.grid.SetCurrentRowSelected(true);
    ds.SetRecNo(60000);
    g.grid.SetCurrentRowSelected(true);
    ds.First();
    QCOMPARE(g.selected(), (Ranges{{10, 10}, {60000, 60000}}));
    QCOMPARE(g.grid.SelectedRows(), (QList<TBookmark>{ds.BookmarkOfRow(10), ds.BookmarkOfRow(60000)}));

    // Exports read every row.
    g.grid.ClearSelection();
    const QStringList lines = g.grid.ExportText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), rows + 1);
    QCOMPARE(lines.at(1), QStringLiteral("P1"));
    QCOMPARE(lines.last(), QStringLiteral("P%1").arg(rows));
    // Reopened, the views get every row at once again; frozen columns, once shown, follow.
    QTableView *frozen = nullptr;
    for (QTableView *v : view->findChildren<QTableView *>())
        frozen = v;
    QVERIFY(frozen && frozen->isHidden());
    ds.Close();
    ds.Open();
    QCOMPARE(g.grid.Model()->rowCount(), rows);
    // Neither view keeps anything per row: their row headers lay out no section.
    QCOMPARE(view->verticalHeader()->count(), 0);
    g.grid.SetFrozenCols(1);
    QCOMPARE(frozen->verticalHeader()->count(), 0);
    ds.SetRecNo(rows - 5);
    QCoreApplication::processEvents();
    QCOMPARE(frozen->indexAt(frozen->visualRect(frozen->model()->index(rows - 5, 0)).center()).row(), rows - 5);
    QCOMPARE(view->indexAt(view->visualRect(view->model()->index(rows - 5, 0)).center()).row(), rows - 5);
}

// Every selection gesture over sets of several sizes: the records selected (and the current one)
// are those the operator covered, wherever the rows were scrolled meanwhile.
void tst_DataSetGrid::selectionGestures_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("rows");
    const char *gestures[] = {"click", "ctrlClick", "shiftClickAcrossScroll", "ctrlShiftClick", "dragDown",
                              "dragUp", "dragReversing", "shiftPageDown", "shiftPageUp", "shiftUpDown",
                              "shiftCtrlEnd", "shiftCtrlHome", "downAfterBar", "ctrlA", "ctrlAThenCtrlClick",
                              "selectAllThenCtrlClick", "shiftClickThenDelete", "indicatorClick",
                              "indicatorShiftClick", "indicatorCtrlClick", "indicatorDrag"};
    for (int rows : {3000, 20000, 200000})
        for (const char *gesture : gestures)
            QTest::addRow("%s-%d", gesture, rows) << QString::fromLatin1(gesture) << rows;
}

void tst_DataSetGrid::selectionGestures()
{
    QFETCH(QString, gesture);
    QFETCH(int, rows);
    if (m_gestureRows != rows) {
        // One database per size, kept for the size's gestures.
        m_gestureDb.reset();
        m_gestureRows = 0;
        m_gestureDb = std::make_unique<test::TestDatabase>(QStringLiteral("sqlite"));
        QVERIFY(m_gestureDb->isOpen());
        wdorn::dmConnect->CreateMissingTables(m_gestureDb->databaseName());
        fillCalls(*m_gestureDb, rows);
        m_gestureRows = rows;
    }
    CallGrid g;
    QVERIFY(g.open());
    QCOMPARE(g.grid.Model()->rowCount(), rows);
    TDataSet &ds = g.ds;
    const int page = g.view->viewport()->height() / g.view->verticalHeader()->defaultSectionSize();
    const int far = rows / 2 + 123;  // far away from the first rows
    Ranges expected;
    int current = -1;
    if (gesture == u"click") {
        g.click(far);
        expected = {{far, far}};
        current = far;
    } else if (gesture == u"ctrlClick") {
        g.click(5);
        g.click(far, Qt::ControlModifier);
        expected = {{5, 5}, {far, far}};
        current = far;
    } else if (gesture == u"shiftClickAcrossScroll") {
        g.click(3);
        g.bar()->setValue(far - 10);
        g.click(far, Qt::ShiftModifier);
        expected = {{3, far}};
        current = far;
    } else if (gesture == u"ctrlShiftClick") {
        g.click(1);
        g.click(10, Qt::ControlModifier);
        g.bar()->setValue(far - 3);
        g.click(far, Qt::ControlModifier | Qt::ShiftModifier);
        expected = {{1, 1}, {10, far}};
        current = far;
    } else if (gesture == u"dragDown") {
        const QPoint bottom(10, g.view->viewport()->height() - 5);
        const int under = g.drag(2, QList<int>(60, 50), bottom);
        QVERIFY(under > 3000 - page);
        expected = {{2, under}};
        current = under;
    } else if (gesture == u"dragUp") {
        g.bar()->setValue(g.bar()->maximum());
        const int from = rows - 3;
        const int under = g.drag(from, QList<int>(40, -50), QPoint(10, 3));
        QVERIFY(under < from - 1900);
        expected = {{under, from}};
        current = under;
    } else if (gesture == u"dragReversing") {
        const int from = far;
        QList<int> steps(30, 40);
        steps += QList<int>(50, -40);  // back up past the press
        const int under = g.drag(from, steps, QPoint(10, g.view->viewport()->height() / 2));
        QVERIFY(under < from - 700);
        expected = {{under, from}};
        current = under;
    } else if (gesture == u"shiftPageDown") {
        g.click(3);
        g.key(Qt::Key_PageDown, Qt::ShiftModifier, 250);
        QVERIFY2(ds.RecNo() >= 3 + 250 * (page - 2), qPrintable(QString::number(ds.RecNo())));
        expected = {{3, ds.RecNo()}};
        current = ds.RecNo();
    } else if (gesture == u"shiftPageUp") {
        g.click(rows - 2);
        g.key(Qt::Key_PageUp, Qt::ShiftModifier, 120);
        QVERIFY(ds.RecNo() <= rows - 2 - 120 * (page - 2));
        expected = {{ds.RecNo(), rows - 2}};
        current = ds.RecNo();
    } else if (gesture == u"shiftUpDown") {
        g.click(far);
        g.key(Qt::Key_Down, Qt::ShiftModifier, 5);
        g.key(Qt::Key_Up, Qt::ShiftModifier, 2);
        expected = {{far, far + 3}};
        current = far + 3;
    } else if (gesture == u"shiftCtrlEnd") {
        g.click(7);
        g.key(Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
        expected = {{7, rows - 1}};
        current = rows - 1;
    } else if (gesture == u"shiftCtrlHome") {
        g.click(far);
        g.key(Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier);
        expected = {{0, far}};
        current = 0;
    } else if (gesture == u"downAfterBar") {
        g.click(100);
        g.bar()->setValue(far);  // the current row scrolled far out of sight
        g.key(Qt::Key_Down);
        expected = {{101, 101}};
        current = 101;
        QVERIFY(g.view->viewport()->rect().contains(g.view->visualRect(g.grid.Model()->index(101, 0))));
    } else if (gesture == u"ctrlA") {
        g.click(far);
        g.key(Qt::Key_A, Qt::ControlModifier);
        expected = {{0, rows - 1}};
        current = far;
    } else if (gesture == u"ctrlAThenCtrlClick" || gesture == u"selectAllThenCtrlClick") {
        g.click(4);
        if (gesture == u"ctrlAThenCtrlClick")
            g.key(Qt::Key_A, Qt::ControlModifier);
        else
            g.grid.SelectAllRows();
        g.click(far, Qt::ControlModifier);
        expected = {{0, far - 1}, {far + 1, rows - 1}};
        current = far;
        QCOMPARE(g.grid.SelectedRowCount(), rows - 1);
        QCOMPARE(g.grid.SelectedRows().size(), rows - 1);
    } else if (gesture == u"indicatorClick") {
        // The row indicator selects as the rows themselves do.
        g.click(5);
        g.indicatorClick(far);
        expected = {{far, far}};
        current = far;
    } else if (gesture == u"indicatorShiftClick") {
        g.indicatorClick(3);
        g.bar()->setValue(far - 10);
        g.indicatorClick(far, Qt::ShiftModifier);
        expected = {{3, far}};
        current = far;
    } else if (gesture == u"indicatorCtrlClick") {
        g.indicatorClick(5);
        g.indicatorClick(far, Qt::ControlModifier);
        expected = {{5, 5}, {far, far}};
        current = far;
    } else if (gesture == u"indicatorDrag") {
        const QPoint bottom(10, g.view->viewport()->height() - 5);
        const int under = g.drag(2, QList<int>(60, 50), bottom, true);
        QVERIFY(under > 3000 - page);
        expected = {{2, under}};
        current = under;
    } else if (gesture == u"shiftClickThenDelete") {
        // The rows a command takes are the selected ones, by bookmark: gone after a delete and a
        // refresh, every other row kept.
        g.click(3);
        g.click(far, Qt::ShiftModifier);
        const QList<TBookmark> marks = g.grid.SelectedRows();
        QCOMPARE(marks.size(), far - 2);
        QCOMPARE(marks.first(), ds.BookmarkOfRow(3));
        QCOMPARE(marks.last(), ds.BookmarkOfRow(far));
        SqlFunc->ExecSql(QStringLiteral("delete from pthd where id in (select id from pthd order by startDateTime "
                                        "limit %1 offset 3)")
                             .arg(far - 2));
        RefreshDataSet(&ds);
        QCOMPARE(ds.RecordCount(), rows - (far - 2));
        QCOMPARE(g.grid.SelectedRowCount(), 0);  // the selected rows are gone
        QCOMPARE(ds.RowValue(3, ds.FieldByName(QStringLiteral("PhoneNum"))->Index()).toString(),
                 QStringLiteral("P%1").arg(far + 2));
        m_gestureRows = 0;  // the rows of this size changed
        return;
    }
    QCOMPARE(g.selected(), expected);
    QCOMPARE(ds.RecNo(), current);
    QCOMPARE(g.view->currentIndex().row(), current);
}

void tst_DataSetGrid::maskedCellEditor()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    Fixture f;
    f.ds.FieldByName(QStringLiteral("strDaiMa"))->SetEditMask(QStringLiteral("09:99:99;_"));
    const QModelIndex cell = f.grid.Model()->index(0, 0);
    QAbstractItemDelegate *delegate = f.grid.View()->itemDelegateForIndex(cell);
    QStyleOptionViewItem option;
    std::unique_ptr<QWidget> editor(delegate->createEditor(f.grid.View()->viewport(), option, cell));
    auto *line = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(line);
    QCOMPARE(line->inputMask(), QStringLiteral("09:99:99;_"));
    line->setText(QStringLiteral("08:30:00"));
    delegate->setModelData(line, f.grid.Model(), cell);
    QCOMPARE(f.ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QStringLiteral("08:30:00"));
    // Nothing typed but the separators: the value is cleared, not stored as "::".
    line->clear();
    delegate->setModelData(line, f.grid.Model(), cell);
    QCOMPARE(f.ds.FieldByName(QStringLiteral("strDaiMa"))->AsString(), QString());
    f.ds.Cancel();
}

void tst_DataSetGrid::batchSetStopsAtRefusedRow()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    fillRateCodes();
    Fixture f;
    // Rows by code: GJ1, GN1, IP1, SH. Selected in this order: GN1, SH, GJ1; SH refuses the post.
    for (int row : {1, 3, 0}) {
        f.ds.SetRecNo(row);
        f.grid.SetCurrentRowSelected(true);
    }
    f.ds.BeforePost = [](TDataSet &d) {
        if (d.FieldByName(QStringLiteral("strDaiMa"))->AsString() == QLatin1String("SH"))
            throw Exception(QStringLiteral("refused"));
    };
    f.ds.SetRecNo(2);  // IP1 carries the value
    f.ds.Edit();
    f.ds.FieldByName(QStringLiteral("JCMS"))->SetValue(45);
    f.ds.Post();
    QVERIFY_THROWS_EXCEPTION(Exception, SetFieldForSelectedRows(&f.grid, f.ds.FieldByName(QStringLiteral("JCMS"))));
    // The row before the refused one changed, the one after did not; cursor and controls are back.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select JCMS from FeiLvDaiMa where strDaiMa = 'GN1'")), 45);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select JCMS from FeiLvDaiMa where strDaiMa = 'GJ1'")), 6);
    QVERIFY(!f.ds.ControlsDisabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    f.ds.Cancel();
}

void tst_DataSetGrid::cellsLookAsTheStyleDrawsThem_data()
{
    QTest::addColumn<int>("columnWidth");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("alternate");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<bool>("focused");
    const int rowSelect = TDBGridEh::dgRowSelect;
    const int multi = TDBGridEh::dgMultiSelect;
    QTest::newRow("wide") << 160 << rowSelect << false << true << QString() << false;
    QTest::newRow("narrow, elided") << 40 << rowSelect << false << true << QString() << false;
    QTest::newRow("cell selection, focused") << 90 << 0 << true << true << QString() << true;
    QTest::newRow("narrow, focused") << 40 << 0 << false << true << QString() << true;
    QTest::newRow("multi-selection") << 90 << multi << true << true << QString() << false;
    QTest::newRow("disabled") << 90 << rowSelect << false << false << QString() << false;
    QTest::newRow("style sheet") << 90 << rowSelect << false << true
                                 << QStringLiteral("QTableView { background: #F0F0F0; color: navy; }") << false;
}

// Every cell the grid paints is pixel for pixel what the style's own item drawing gives.
void tst_DataSetGrid::cellsLookAsTheStyleDrawsThem()
{
    QFETCH(int, columnWidth);
    QFETCH(int, options);
    QFETCH(bool, alternate);
    QFETCH(bool, enabled);
    QFETCH(QString, styleSheet);
    QFETCH(bool, focused);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString texts[] = {QStringLiteral("8001"), QStringLiteral("张三丰"), QString(),
                             QStringLiteral("a long user name that a narrow column cuts"), QStringLiteral("Wj")};
    for (int i = 0; i < 12; ++i)
        SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, UserName, callNum, callPlace, startDateTime, "
                                        "Duration, coefficient, callMoney) values (:n, :u, :c, :p, :t, '00:01:05', "
                                        "'100%', :m)"),
                         TvlSqlParams()
                             .add(QStringLiteral("n"), QStringLiteral("80%1").arg(i))
                             .add(QStringLiteral("u"), texts[i % 5].isNull() ? QVariant() : QVariant(texts[i % 5]))
                             .add(QStringLiteral("c"), QStringLiteral("075520000%1").arg(i))
                             .add(QStringLiteral("p"), i % 2 ? QStringLiteral("深圳") : QStringLiteral("Shenzhen"))
                             .add(QStringLiteral("t"), VlDateTime::fromDateTime(QDate(2026, 1, 1), QTime(8, i)))
                             .add(QStringLiteral("m"), i * 1234.5));
    TDataSet ds;
    ds.SetTableName(QStringLiteral("pthd"));
    ds.AfterOpen = [](TDataSet &d) { d.FieldByName(QStringLiteral("callMoney"))->SetDisplayKind(TField::dkCurrency); };
    TDataSource src(nullptr, &ds);
    TDBGridEh grid;
    grid.resize(900, 400);
    grid.SetOptions(TDBGridEh::Options(options) | TDBGridEh::dgEditing);
    grid.SetDataSource(&src);
    ds.Open();
    for (int c = 0; c < grid.Model()->columnCount(); ++c)
        grid.View()->setColumnWidth(c, columnWidth);
    grid.View()->setAlternatingRowColors(alternate);
    grid.View()->setStyleSheet(styleSheet);
    grid.setEnabled(enabled);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    ds.SetRecNo(3);
    if (focused) {
        grid.activateWindow();
        grid.View()->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&grid));
        QTRY_VERIFY(grid.View()->hasFocus());
    }
    if (options & TDBGridEh::dgMultiSelect) {
        grid.SetCurrentRowSelected(true);
        ds.SetRecNo(5);
        grid.SetCurrentRowSelected(true);
    }
    const QImage ours = grid.View()->viewport()->grab().toImage();
    grid.View()->setItemDelegate(new QStyledItemDelegate(grid.View()));
    const QImage plain = grid.View()->viewport()->grab().toImage();
    QCOMPARE(ours.size(), plain.size());
    QVERIFY(ours == plain);
}

namespace {

// Boxes that paint the grid again while they are open, as a modal box's own event loop does.
class PaintingBoxes final : public MessageBoxes {
public:
    explicit PaintingBoxes(QWidget *painted) : m_painted(painted), m_previous(MessageBoxes::instance())
    {
        MessageBoxes::install(this);
    }
    ~PaintingBoxes() override { MessageBoxes::install(m_previous); }
    int show(Icon, const QString &, const QString &text, int, int defaultButton) override
    {
        texts << text;
        (void)m_painted->grab();
        QCoreApplication::processEvents();
        return defaultButton;
    }
    QStringList texts;

private:
    QWidget *m_painted;
    MessageBoxes *m_previous;
};

// A result table of calls P1..Pn in the results file.
QString fillResultCalls(TTmpTableMgr &tables, int rows)
{
    const QString t = tables.CreateTmpTable(QStringLiteral("HDChaXun"));
    SqlFunc->ExecSql(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                    "insert into %2 (PhoneNum, startDateTime) select 'P' || i, "
                                    "strftime('%Y-%m-%d %H:%M:%S', '2026-01-01', '+' || i || ' seconds') from n")
                         .arg(rows)
                         .arg(t));
    return t;
}

} // namespace

// A grid over a result table larger than the set's page cache: the results file goes, a far row is
// read and painted. Nothing raises out of the model; one box names the cause and the file; the set
// closes, and the next query's rows show in the same grid.
void tst_DataSetGrid::unreadableRowsToldOnce()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    wdorn::dmConnect->CreateMissingTables(db.databaseName());
    constexpr int rows = 3000;
    TTmpTableMgr tables;
    CallGrid g;
    g.ds.SetPageSize(64, 4);
    g.ds.SetTableName(fillResultCalls(tables, rows));
    QVERIFY(g.open());
    QCOMPARE(g.grid.Model()->rowCount(), rows);
    const QString results = db::resultsFilePath(db.databaseName());
    QVERIFY(QFile::remove(results));
    QTest::qWait(1100);  // a removed file is looked for at most once a second
    PaintingBoxes boxes(&g.grid);
    const QModelIndex far = g.grid.Model()->index(rows - 10, 0);
    QVariant value;
    try {
        value = g.grid.Model()->data(far, Qt::DisplayRole);
    } catch (const std::exception &e) {
        QFAIL(qPrintable(QStringLiteral("raised out of data(): ") + QString::fromUtf8(e.what())));
    }
    QVERIFY(!value.isValid());
    g.bar()->setValue(g.bar()->maximum());
    (void)g.grid.grab();
    QTRY_VERIFY(!g.ds.Active());
    QTest::qWait(100);
    QCOMPARE(boxes.texts.size(), 1);
    const QString text = boxes.texts.first();
    QVERIFY2(text.contains(QDir::toNativeSeparators(results)) && text.contains(QStringLiteral("no such table")),
             qPrintable(text));
    QCOMPARE(g.grid.Model()->rowCount(), 0);
    // The next query: a result table in the file made again, shown in the same grid.
    g.ds.SetTableName(fillResultCalls(tables, rows));
    QVERIFY(g.open());
    QCOMPARE(g.grid.Model()->rowCount(), rows);
    QCOMPARE(g.grid.Model()->data(far, Qt::DisplayRole).toString(), QStringLiteral("P%1").arg(rows - 9));
    (void)g.grid.grab();
    QCOMPARE(boxes.texts.size(), 1);
}

QTEST_MAIN(tst_DataSetGrid)
#include "tst_datasetgrid.moc"
