// The band engine without widgets: masks, groups and sums, page breaks with page headers and
// footers, the first-page-only condition band with stretching text, empty reports, shapes.
#include "platform/report.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QtTest>

using namespace wdorn;

namespace {

// Flattens the band's printed copies into one list in page order, so a footer with two items
// printed for two groups gives four strings. It reads the full text, not the shortened form that
// may be drawn. A name not on the page gives an empty list, which a comparison then reports.
QStringList bandTexts(const Report &r, int page, const QString &band)
{
    QStringList out;
    for (const ReportPageBand &b : r.pageAt(page).bands)
        if (b.name == band)
            for (const ReportPageText &t : b.texts)
                out << t.text;
    return out;
}

// Counts printed copies of a band on one page, including copies without any text, which bandTexts
// would not reveal. The comparison yields a bool, so each match adds 1.
int bandCount(const Report &r, int page, const QString &band)
{
    int n = 0;
    for (const ReportPageBand &b : r.pageAt(page).bands)
        n += b.name == band;
    return n;
}

// Calls in the shape of the group reports: grouped by department, with money.
std::unique_ptr<VectorRowSource> calls(int perGroup, const QStringList &groups)
{
    // The row number n runs on across the groups while the money starts again in each. With
    // perGroup 3 and two groups the numbers are 8000 to 8005, and both groups hold 1.25, 2.5 and
    // 3.75, which is 7.50 a group and 15.00 in all.
    QVector<QVariantList> rows;
    int n = 0;
    for (const QString &g : groups)
        for (int i = 0; i < perGroup; ++i, ++n)
            rows << QVariantList{g, QStringLiteral("80%1").arg(n, 2, 10, QLatin1Char('0')), 1.25 * (i + 1)};
    return std::make_unique<VectorRowSource>(QStringList{QStringLiteral("Dept"), QStringLiteral("PhoneNum"),
                                                         QStringLiteral("callMoney")},
                                             rows);
}

// Where "¥1,804.62" leaves ink, printed right-aligned at 300 dpi in a box at 30 mm from the
// paper's edge, alone in its band or between two rules: its first and last inked columns, its rows,
// and the rows of ink in its last few columns.
struct FigureInk {
    // About 11.81 dots to the millimetre. It stays a double so that positions are cut to whole
    // pixels once, after the multiplication.
    double dotsPerMm = 300 / 25.4;
    // The design box's edges in pixels, kept beside the ink's extent so that callers can measure
    // how far the ink leaves the box.
    int left = 0, right = 0;
    // The value -1 in first means that no ink was found; callers check it before using the other
    // numbers. The bottoms also start at -1, so any inked row replaces them.
    int first = -1, last = -1, top = 0, bottom = -1, endTop = 0, endBottom = -1;
};

// Prints one row with one label, renders the page and scans its pixels. The left margin of 10 mm
// and the label's x of 20 mm put the box at 30 mm. With rules, they stand at 29 mm and at 31 mm
// plus the box width, 1 mm clear of the box on each side.
FigureInk figureInk(double boxWidth, bool rules)
{
    Report r;
    r.page.leftMargin = 10;
    // One row is needed for the detail band to print once; its value is not shown anywhere. The
    // report gets a plain pointer, so the source has to stay alive through prepare().
    VectorRowSource one({QStringLiteral("x")}, {QVariantList{1}});
    r.setRowSource(&one);
    ReportBand *b = r.addBand(BandKind::Detail, QStringLiteral("d"), 8);
    b->addLabel(QStringLiteral("¥1,804.62"), 20, 0, boxWidth, 6, Qt::AlignRight);
    if (rules) {
        b->addVerticalRule(19);
        b->addVerticalRule(21 + boxWidth);
    }
    r.prepare();
    FigureInk ink;
    const QImage img = r.pageImage(0, 300);
    ink.left = int(30 * ink.dotsPerMm);
    ink.right = int((30 + boxWidth) * ink.dotsPerMm);
    // The ink's columns inside the rules, and the rows it covers in a range of them.
    const int from = rules ? int(29.3 * ink.dotsPerMm) : ink.left - int(25 * ink.dotsPerMm);
    // With rules the scan starts and ends 0.3 mm inside them, so that their own ink is not taken
    // for the figure's. Without rules it reaches 25 mm left of the box and 40 dots right of it, to
    // catch a figure that has grown past its edges.
    const int to = rules ? int((30.7 + boxWidth) * ink.dotsPerMm) : ink.right + 40;
    // Text is drawn with soft edges, so a pixel counts as ink only below grey 160 of 255. textInk
    // uses the same limit.
    auto inked = [&](int x, int y) { return qGray(img.pixel(x, y)) < 160; };
    // Starting at the image height, one past the last row, lets std::min take the first inked row
    // found. endTop starts the same way.
    ink.top = img.height();
    // Columns are the outer loop and run left to right, so the first hit fixes ink.first and the
    // latest hit leaves ink.last at the rightmost column. With rows outside, both would be wrong.
    for (int x = from; x < to; ++x)
        for (int y = int(10 * ink.dotsPerMm); y < int(18 * ink.dotsPerMm); ++y)
            if (inked(x, y)) {
                ink.first = ink.first < 0 ? x : ink.first;
                ink.last = x;
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    ink.endTop = img.height();
    // Looks at the last four inked columns to tell a digit, which is tall, from the low dots of an
    // ellipsis. If nothing was inked, top is the image height and bottom is -1, so the inner loop
    // does not run and no pixel outside the image is read.
    for (int x = ink.last - 3; x <= ink.last; ++x)
        for (int y = ink.top; y <= ink.bottom; ++y)
            if (inked(x, y)) {
                ink.endTop = std::min(ink.endTop, y);
                ink.endBottom = std::max(ink.endBottom, y);
            }
    return ink;
}

// Where one printed text leaves ink when its page's model draws it alone at 300 dpi: the box of
// its ink in mm on the page, and the base line (the lowest ink of its last character's columns,
// a digit's foot for a figure). Empty when it leaves none.
struct TextInk {
    QRectF box;
    double baseLine = 0;
};

// Draws the text on a blank image of the report's page size and measures the dark pixels. Because
// each text is drawn alone, its ink can be told from a neighbour's even where the two would
// overlap on the real page. The report is used for its page size alone.
TextInk textInk(const Report &r, const ReportPageText &t)
{
    ReportPage alone;
    alone.bands << ReportPageBand();
    alone.bands[0].texts << t;
    const double dotsPerMm = 300 / 25.4;
    QImage img(int(r.page.width * dotsPerMm), int(r.page.length * dotsPerMm), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    // One model unit becomes a hundredth of a millimetre: 100 units cover about 11.81 dots. The
    // results below are divided by the same dotsPerMm to get back to millimetres.
    painter.scale(dotsPerMm / 100, dotsPerMm / 100);
    Report::paintPageModel(painter, alone);
    // The painter has to be finished before the image's pixels are read.
    painter.end();
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    TextInk ink;
    // Without ink the default box is returned. It is empty, so callers can test it with isEmpty().
    if (right < 0)
        return ink;
    int foot = -1;
    // The base line is taken from the last three inked columns and not from the whole text,
    // because a comma earlier in a figure reaches below the digits' feet.
    for (int x = right - 2; x <= right; ++x)
        for (int y = top; y <= bottom; ++y)
            if (qGray(img.pixel(x, y)) < 160)
                foot = std::max(foot, y);
    // The pixel limits are inclusive, hence the + 1: ink from column 118 to column 235 is 118 dots
    // wide, or about 9.99 mm.
    ink.box = QRectF(left / dotsPerMm, top / dotsPerMm, (right + 1 - left) / dotsPerMm, (bottom + 1 - top) / dotsPerMm);
    ink.baseLine = (foot + 1) / dotsPerMm;
    return ink;
}

// One text of a fitting case: its text, box (x and width in mm) and alignment.
struct PlacedText {
    QString text;
    double x, width;
    Qt::Alignment align;
};

} // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the anonymous
// namespace is closed before it. The declarations let these vectors travel as test data columns
// through addColumn and QFETCH.
Q_DECLARE_METATYPE(QVector<PlacedText>)
Q_DECLARE_METATYPE(QVector<double>)

namespace {

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// and the suffix _data, where there is one. The tests build their own reports and row sources, so
// they share no state and can run singly or in any order.
class TestReportEngine : public QObject {
    Q_OBJECT

private slots:
    void masks_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // In this mask a 0 is a digit that prints even when it is zero and a # one that prints
        // only when needed, so 0.0 gives "￥0.00" with no leading zeros or commas. The expected
        // texts below pin this down.
        const QString sum = QStringLiteral("￥###,###,###,##0.00");
        QTest::newRow("sum") << sum << 1234.5 << QStringLiteral("￥1,234.50");
        QTest::newRow("sum zero") << sum << 0.0 << QStringLiteral("￥0.00");
        QTest::newRow("sum millions") << sum << 1234567.891 << QStringLiteral("￥1,234,567.89");
        QTest::newRow("negative sign before all") << sum << -3.5 << QStringLiteral("-￥3.50");
        // 0.125 has an exact binary form, so this is a true half. Rounding half to even would give
        // 0.12; the expected 0.13 shows that halves go away from zero.
        QTest::newRow("half away from zero") << sum << 0.125 << QStringLiteral("￥0.13");
        // The sign has to be chosen after rounding: -0.001 becomes zero, and "-￥0.00" would be a
        // wrong figure on a bill.
        QTest::newRow("negative rounds to zero") << sum << -0.001 << QStringLiteral("￥0.00");
        // A value is its millionths, rounded once: the double sums of 2,051,743.785 and
        // 7,392,120.655 print their exact half fen rounded up.
        QTest::newRow("double sum of a half fen") << sum << 2051743.7849999988 << QStringLiteral("￥2,051,743.79");
        // The sum is 7,392,120.655, or 7,392,120,655,000 millionths. Its double may lie slightly
        // below the half, yet the half fen has to go up to .66.
        QTest::newRow("double sum of a half fen, millions") << sum << (280340.635 + 7111780.02) << QStringLiteral("￥7,392,120.66");
        // The value is 7,392,120,655,000 millionths below zero once the noise in its last digits
        // is rounded off. The half then moves away from zero, to -.66.
        QTest::newRow("negative half fen") << sum << -7392120.654999999 << QStringLiteral("-￥7,392,120.66");
        QTest::newRow("receipt") << QStringLiteral("￥##########0.00") << 3.5 << QStringLiteral("￥3.50");
        // This mask has no commas, so five digits print without separators. With 3.5 above, the
        // same mask shows that its many # places add no padding.
        QTest::newRow("receipt no separators") << QStringLiteral("￥##########0.00") << 12345.0 << QStringLiteral("￥12345.00");
        // A mask without any 0 forces no digit. Zero therefore prints as nothing, 210 loses its
        // decimal point, and 0.5 starts with the point.
        QTest::newRow("edit zero empty") << QStringLiteral("########.##") << 0.0 << QString();
        QTest::newRow("edit whole") << QStringLiteral("########.##") << 210.0 << QStringLiteral("210");
        QTest::newRow("edit one decimal") << QStringLiteral("########.##") << 12.7 << QStringLiteral("12.7");
        QTest::newRow("edit two decimals") << QStringLiteral("########.##") << 210.555 << QStringLiteral("210.56");
        QTest::newRow("edit fraction") << QStringLiteral("########.##") << 0.5 << QStringLiteral(".5");
    }

    void masks()
    {
        QFETCH(QString, mask);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(formatFloatMask(value, mask), expected);
    }

    void expressions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("field");
        QTest::newRow("data-set prefix") << QStringLiteral("Sum(adoDetail.callMoney)") << QStringLiteral("callMoney");
        QTest::newRow("blank inside") << QStringLiteral("Sum(gjMoney )") << QStringLiteral("gjMoney");
        QTest::newRow("case") << QStringLiteral("SUM(YingJiaoHuaFei)") << QStringLiteral("YingJiaoHuaFei");
        // Count takes no argument, so its field has to stay empty.
        QTest::newRow("count") << QStringLiteral("Count") << QString();
    }

    void expressions()
    {
        QFETCH(QString, expression);
        QFETCH(QString, field);
        Report r;
        // The field name is worked out while addExpr runs and can be read from the returned item
        // at once; no row source and no prepare() are needed.
        ReportItem *it = r.addBand(BandKind::Summary, QStringLiteral("s"), 5)->addExpr(expression, 0, 0, 20, 4);
        QCOMPARE(it->field, field);
        // Arithmetic inside an expression is refused when the item is added, with an exception, so
        // a layout with an unsupported formula fails while it is being built and not while
        // printing.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 r.band(QStringLiteral("s"))->addExpr(QStringLiteral("callMoney*2"), 0, 0, 1, 1));
    }

    void groupSumsResetAndSummaryRunsOver()
    {
        Report r;
        r.page = ReportPageSetup{};
        // The test owns the source and lends the report a pointer. It has to live past both calls
        // of prepare() below.
        auto src = calls(3, {QStringLiteral("财务部"), QStringLiteral("销售部")});
        r.setRowSource(src.get());
        ReportBand *gh = r.addBand(BandKind::GroupHeader, QStringLiteral("gh"), 6);
        gh->groupField = QStringLiteral("dept");   // field names without case
        gh->addField(QStringLiteral("Dept"), 0, 0, 40, 5);
        ReportBand *detail = r.addBand(BandKind::Detail, QStringLiteral("d"), 5);
        detail->addField(QStringLiteral("PhoneNum"), 0, 0, 20, 4);
        detail->addField(QStringLiteral("callMoney"), 30, 0, 20, 4, Qt::AlignRight, 12, QStringLiteral("￥###,###,###,##0.00"));
        ReportBand *gf = r.addBand(BandKind::GroupFooter, QStringLiteral("gf"), 6);
        // Ties the footer to its header, so that it prints when that header's group ends.
        gf->groupHeader = gh;
        gf->addField(QStringLiteral("Dept"), 0, 0, 30, 4);
        // resetAfterPrint makes the footer's sum start again once it has printed. Without it the
        // second footer would show 15.00, the running total of both groups, in place of its own
        // 7.50.
        gf->addExpr(QStringLiteral("Sum(callMoney)"), 30, 0, 20, 4, Qt::AlignRight, 12, QStringLiteral("￥###,###,###,##0.00"))->resetAfterPrint = true;
        ReportBand *sum = r.addBand(BandKind::Summary, QStringLiteral("sum"), 6);
        // The same expression without a reset gathers all six rows, 7.50 + 7.50 = 15.00. The two
        // sums read the same field but must not share their running value.
        sum->addExpr(QStringLiteral("Sum(callMoney)"), 30, 0, 20, 4, Qt::AlignRight, 12, QStringLiteral("￥###,###,###,##0.00"));
        sum->addExpr(QStringLiteral("Count"), 60, 0, 20, 4);
        r.prepare();
        QCOMPARE(r.pageCount(), 1);
        QCOMPARE(bandTexts(r, 0, QStringLiteral("gh")), (QStringList{QStringLiteral("财务部"), QStringLiteral("销售部")}));
        // Each footer shows its own group's last row and sum: 1.25 + 2.5 + 3.75.
        QCOMPARE(bandTexts(r, 0, QStringLiteral("gf")),
                 (QStringList{QStringLiteral("财务部"), QStringLiteral("￥7.50"), QStringLiteral("销售部"), QStringLiteral("￥7.50")}));
        QCOMPARE(bandTexts(r, 0, QStringLiteral("sum")), (QStringList{QStringLiteral("￥15.00"), QStringLiteral("6")}));
        // Order on the page: header, three details, footer, header, ...
        QStringList order;
        for (const ReportPageBand &b : r.pageAt(0).bands)
            order << b.name;
        QCOMPARE(order.join(u','), QStringLiteral("gh,d,d,d,gf,gh,d,d,d,gf,sum"));
        // A second preparation starts the sums again.
        src->first();
        // Were the totals of the first run kept, the summary would now read ￥30.00. The source has
        // to be moved back to its first row for the second run.
        r.prepare();
        QCOMPARE(bandTexts(r, 0, QStringLiteral("sum")).at(0), QStringLiteral("￥15.00"));
    }

    // Sums and averages of money are exact (millionths added as integers, rounded once); sums of
    // whole numbers stay whole; a sum beyond range prints no figure and says so.
    void exactSums_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("expected");
        const QString money = QStringLiteral("￥###,###,###,##0.00");
        QTest::newRow("half fen sum") << QStringLiteral("Sum(v)") << QVariantList{280340.635, 7111780.02} << money
                                      << QStringLiteral("￥7,392,120.66");
        // 135,000 + 765,000 + 135,000 millionths make 1,035,000, which is 1.035 and prints as
        // 1.04. Rounding each value to the fen first would give 0.14 + 0.77 + 0.14 = 1.05.
        QTest::newRow("half fens of a surcharge") << QStringLiteral("Sum(v)") << QVariantList{0.135, 0.765, 0.135} << money
                                                  << QStringLiteral("￥1.04");
        QTest::newRow("refund") << QStringLiteral("Sum(v)") << QVariantList{-280340.635, -7111780.02} << money
                                << QStringLiteral("-￥7,392,120.66");
        // The average is 0.0675, so it is rounded once after the division.
        QTest::newRow("average") << QStringLiteral("Avg(v)") << QVariantList{0.135, 0.0} << money << QStringLiteral("￥0.07");
        // The total of 5,000,003,600 is larger than 32 bits can hold. With an empty mask a whole
        // number prints without a decimal point or exponent.
        QTest::newRow("whole seconds") << QStringLiteral("Sum(v)") << QVariantList{3600, qint64(5000000000)} << QString()
                                       << QStringLiteral("5000003600");
        // In millionths each value is 9.0e18, which still fits a signed 64-bit integer (up to
        // about 9.22e18). Their sum of 1.8e19 does not, so a message has to appear where a wrapped
        // figure would otherwise print.
        QTest::newRow("beyond range") << QStringLiteral("Sum(v)") << QVariantList{9.0e12, 9.0e12} << money
                                      << QStringLiteral("超出范围");
    }

    void exactSums()
    {
        QFETCH(QString, expression);
        QFETCH(QVariantList, values);
        QFETCH(QString, mask);
        QFETCH(QString, expected);
        QVector<QVariantList> rows;
        for (const QVariant &v : values)
            rows << QVariantList{v};
        VectorRowSource src({QStringLiteral("v")}, rows);
        Report r;
        r.setRowSource(&src);
        // The detail band has no items. The summary still has to sum the column, so an expression
        // takes its values from the row source and not from printed fields.
        r.addBand(BandKind::Detail, QStringLiteral("d"), 5);
        r.addBand(BandKind::Summary, QStringLiteral("s"), 5)->addExpr(expression, 0, 0, 80, 4, Qt::AlignRight, 12, mask);
        r.prepare();
        QCOMPARE(bandTexts(r, 0, QStringLiteral("s")), QStringList{expected});
    }

    void pagesHeadersFootersAndFirstPageCondition()
    {
        Report r;
        r.page = ReportPageSetup{};
        r.page.width = 210;
        // With margins of 10 mm the bands have the space from 10 to 90 mm. The 7 mm footer takes
        // the end of it, so details have to stop at 83 mm.
        r.page.length = 100;
        r.page.topMargin = 10;
        r.page.bottomMargin = 10;
        // A fixed clock makes the printed time predictable. The single-digit hour, minute and
        // second show that each is padded to two digits.
        r.clock = [] { return QDateTime(QDate(2024, 5, 1), QTime(8, 5, 9)); };
        auto src = calls(25, {QStringLiteral("A")});
        r.setRowSource(src.get());
        ReportBand *ph = r.addBand(BandKind::PageHeader, QStringLiteral("ph"), 6);
        ph->addSysData(SysDataKind::PageNumber, QStringLiteral("页码:"), 150, 0, 30, 5);
        // A child band prints right after its parent, here under the page header, and takes room
        // from the details.
        ReportBand *cond = r.addChild(ph, QStringLiteral("cond"), 6);
        cond->addLabel(QStringLiteral("查询条件："), 0, 0, 20, 5);
        const QString longCondition = QString(QStringLiteral("主叫号码 = 8001 并且 起始日期时间 在 2024-05-01 和 2024-05-31 之间 ")).repeated(4);
        ReportItem *c = cond->addLabel(longCondition, 22, 0.5, 100, 5);
        // Lets the item grow in height with its wrapped text and push its band beyond the 6 mm it
        // was designed with.
        c->stretch = true;
        // Returning false leaves the band out, height included. That is why page 2 has room for
        // details right after the 6 mm header.
        cond->beforePrint = [](const ReportPrintState &s) { return s.pageNumber == 1; };
        ReportBand *detail = r.addBand(BandKind::Detail, QStringLiteral("d"), 5);
        detail->addField(QStringLiteral("PhoneNum"), 0, 0, 20, 4);
        ReportBand *pf = r.addBand(BandKind::PageFooter, QStringLiteral("pf"), 7);
        pf->setFrame(false, true, false, false);
        pf->addLabel(QStringLiteral("制表时间:"), 0.5, 1, 20, 5);
        pf->addSysData(SysDataKind::DateTime, QString(), 21, 1, 50, 5);
        r.prepare();

        // The condition wraps to more than one line and stretches its band, on page 1 only.
        const ReportPageBand *condBand = nullptr;
        // The pointer refers to a band inside the report's own pages, so it is good until the
        // report is prepared again.
        for (const ReportPageBand &b : r.pageAt(0).bands)
            if (b.name == u"cond")
                condBand = &b;
        QVERIFY(condBand);
        // A single line would leave the band at its design height of 6 mm; more than 9 mm proves
        // that wrapped lines were added.
        QVERIFY2(condBand->rect.height() > 9.0, qPrintable(QString::number(condBand->rect.height())));
        for (int p = 1; p < r.pageCount(); ++p)
            QCOMPARE(bandCount(r, p, QStringLiteral("cond")), 0);

        // The total over all pages shows that no row is lost or printed twice where a page breaks.
        int rows = 0;
        for (int p = 0; p < r.pageCount(); ++p) {
            QCOMPARE(bandTexts(r, p, QStringLiteral("ph")), QStringList{QStringLiteral("页码:%1").arg(p + 1)});
            // The footer sits at the bottom of every page, the last one included.
            QCOMPARE(bandCount(r, p, QStringLiteral("pf")), 1);
            // Bands are stored in the order they are printed, so the last detail seen leaves the
            // lowest bottom edge.
            double detailBottom = 0;
            for (const ReportPageBand &b : r.pageAt(p).bands) {
                if (b.name == u"pf") {
                    QCOMPARE(b.rect.bottom(), 90.0);
                    QCOMPARE(b.lines.size(), 1);
                }
                if (b.name == u"d")
                    detailBottom = b.rect.bottom();
            }
            // 83 is 90 less the 7 mm footer. The small allowance covers rounding from adding up
            // band heights as doubles.
            QVERIFY(detailBottom <= 83.0 + 1e-9);
            // The label is the footer's text 0 and the date its text 1, in the order the items
            // were added.
            QCOMPARE(bandTexts(r, p, QStringLiteral("pf")).at(1), QStringLiteral("2024-05-01 08:05:09"));
            rows += bandCount(r, p, QStringLiteral("d"));
        }
        QCOMPARE(rows, 25);
        // Page 2 holds (83 - 16) / 5 = 13 rows after the 6 mm header.
        QCOMPARE(bandCount(r, 1, QStringLiteral("d")), 13);
    }

    // A source without rows still gives one page with title and summary, where Count prints 0 and
    // not an empty text. Turning printIfEmpty off and preparing the same report again has to leave
    // no pages, so the page of the first run must be dropped too.
    void emptyReportPrintsItsFrame()
    {
        Report r;
        VectorRowSource none({QStringLiteral("x")}, {});
        r.setRowSource(&none);
        r.addBand(BandKind::Title, QStringLiteral("t"), 8)->addLabel(QStringLiteral("电话用户列表"), 0, 0, 50, 6);
        r.addBand(BandKind::Detail, QStringLiteral("d"), 5)->addField(QStringLiteral("x"), 0, 0, 20, 4);
        r.addBand(BandKind::Summary, QStringLiteral("s"), 5)->addExpr(QStringLiteral("Count"), 0, 0, 20, 4);
        r.prepare();
        QCOMPARE(r.pageCount(), 1);
        QCOMPARE(bandTexts(r, 0, QStringLiteral("t")), QStringList{QStringLiteral("电话用户列表")});
        QCOMPARE(bandTexts(r, 0, QStringLiteral("s")), QStringList{QStringLiteral("0")});
        r.printIfEmpty = false;
        r.prepare();
        QCOMPARE(r.pageCount(), 0);
    }

    // An 80 mm band cannot fit a 60 mm page, even a fresh one. The engine has to print it there
    // anyway and move on: three rows, three pages. If it kept asking for a new page until the band
    // fitted, prepare() would not return.
    void bandTallerThanPageDoesNotLoop()
    {
        Report r;
        r.page.length = 60;
        auto src = calls(3, {QStringLiteral("A")});
        r.setRowSource(src.get());
        r.addBand(BandKind::Detail, QStringLiteral("d"), 80)->addField(QStringLiteral("PhoneNum"), 0, 0, 20, 4);
        r.prepare();
        QCOMPARE(r.pageCount(), 3);
    }

    void shapesFitTheirBands()
    {
        Report r;
        r.page.width = 210;
        r.page.leftMargin = r.page.rightMargin = 6;
        ReportBand *b = r.addBand(BandKind::Detail, QStringLiteral("d"), 6.3);
        ReportItem *v = b->addShape(ShapeKind::VerticalLine, 23.3, 2, 0.5, 1);
        ReportItem *h = b->addShape(ShapeKind::HorizontalLine, 40, 1, 10, 0.5);
        // fixShapes() rewrites the items' geometry from the band and page sizes and needs neither
        // rows nor prepare(). A vertical line keeps its x and is stretched to the band's height. A
        // horizontal one is moved to the left edge, near the band's bottom, and made 210 - 6 - 6 =
        // 198 mm wide.
        r.fixShapes();
        QCOMPARE(v->geometry.top(), -kDesignPixelMm);
        QCOMPARE(v->geometry.height(), 6.3);
        QCOMPARE(v->geometry.left(), 23.3);
        QCOMPARE(h->geometry.left(), 0.0);
        QCOMPARE(h->geometry.top(), 6.3 - 3 * kDesignPixelMm);
        QCOMPARE(h->geometry.width(), 198.0);
    }

    // A one-line figure wider than its box takes the free room beside it; between rules too close
    // for it, it shrinks; only where even a small size does not fit is it cut at its end, with a
    // visible "…", keeping its leading digits.
    void figureWiderThanItsBoxIsCutAtItsEnd_data()
    {
        QTest::addColumn<double>("boxWidth");
        QTest::addColumn<bool>("rules");    // vertical rules 1 mm either side of the box
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("shrunk");
        QTest::newRow("fits") << 40.0 << false << false << false;
        QTest::newRow("room beside the box") << 11.0 << false << false << false;
        // The rules stand 1 mm outside the box, so a 9 mm box leaves 11 mm between them and a 5 mm
        // box leaves 7 mm. The first is enough for a smaller size, the second is not.
        QTest::newRow("between rules, shrunk") << 9.0 << true << false << true;
        QTest::newRow("between rules, no room") << 5.0 << true << true << false;
    }
    // Compares the figure's ink with that of the same figure in an 80 mm box, which serves as the
    // reference for full size and full length.
    void figureWiderThanItsBoxIsCutAtItsEnd()
    {
        QFETCH(double, boxWidth);
        QFETCH(bool, rules);
        QFETCH(bool, cut);
        QFETCH(bool, shrunk);
        const FigureInk whole = figureInk(80.0, false);
        const FigureInk ink = figureInk(boxWidth, rules);
        QVERIFY(ink.first >= 0);
        // The end's ink: the ellipsis's low dots, or the last digit's full height.
        QCOMPARE(ink.endBottom - ink.endTop < (ink.bottom - ink.top) / 3, cut);
        if (cut) {
            // A cut figure has to stay inside its design box; one pixel either way allows for soft
            // edges. The checks after this concern whole figures, so the test ends here.
            QVERIFY(ink.first >= ink.left - 1 && ink.last <= ink.right + 1);
            return;
        }
        // Ink less than nine tenths as high as the reference counts as shrunk.
        QCOMPARE(ink.bottom - ink.top < (whole.bottom - whole.top) * 9 / 10, shrunk);
        // A figure at full size has to be as wide as the reference within two pixels, which shows
        // that no digit was dropped.
        if (!shrunk)
            QVERIFY2(std::abs((ink.last - ink.first) - (whole.last - whole.first)) <= 2,
                     qPrintable(QStringLiteral("%1 px of ink, %2 whole").arg(ink.last - ink.first).arg(whole.last - whole.first)));
        // A right-aligned figure keeps its right edge.
        QVERIFY(std::abs(ink.last - ink.right) <= int(1.5 * ink.dotsPerMm));
    }

    // Texts wider than their boxes growing toward one gap share it in proportion to how far each
    // wants to grow, then shrink, and only then are cut with "…": drawn, no text's ink meets
    // another's; each keeps its alignment, and a shrunk figure its base line; no figure is cut.
    void overflowingTextsNeverCoverEachOther_data()
    {
        QTest::addColumn<QVector<PlacedText>>("texts");
        QTest::addColumn<QVector<double>>("rules");   // vertical rules at x (mm in the band)
        const QString name = QStringLiteral("北京市朝阳区建国门外大街电信营业厅总机用户");
        QTest::newRow("long name and seven-figure charge 10 mm apart")
            << QVector<PlacedText>{{name, 0, 40, Qt::AlignLeft}, {QStringLiteral("￥12,345,678.90"), 50, 14, Qt::AlignRight}}
            << QVector<double>{};
        // The boxes cover 30 to 44 mm and 50 to 64 mm. A centred text grows on both sides, so both
        // want the same 6 mm between them.
        QTest::newRow("two centred figures 6 mm apart")
            << QVector<PlacedText>{{QStringLiteral("￥1,234,567.89"), 30, 14, Qt::AlignHCenter},
                                   {QStringLiteral("￥7,654,321.98"), 50, 14, Qt::AlignHCenter}}
            << QVector<double>{};
        QTest::newRow("name and charge 5 mm apart: the figure takes the gap")
            << QVector<PlacedText>{{name, 0, 45, Qt::AlignLeft}, {QStringLiteral("￥12,345,678.90"), 50, 14, Qt::AlignRight}}
            << QVector<double>{};
        // The box ends at 120 mm and the rule stands at 121, so there is 1 mm to grow on the
        // right. The room on the left must stay unused, or the name would lose its left alignment.
        QTest::newRow("left-aligned name before a rule, room on its left")
            << QVector<PlacedText>{{name, 100, 20, Qt::AlignLeft}} << QVector<double>{121};
    }

    void overflowingTextsNeverCoverEachOther()
    {
        QFETCH(QVector<PlacedText>, texts);
        QFETCH(QVector<double>, rules);
        Report r;
        r.page.length = 40;
        VectorRowSource one({QStringLiteral("x")}, {QVariantList{1}});
        r.setRowSource(&one);
        ReportBand *b = r.addBand(BandKind::Detail, QStringLiteral("d"), 8);
        for (const PlacedText &p : texts)
            b->addLabel(p.text, p.x, 1, p.width, 5, p.align);
        for (double x : rules)
            b->addVerticalRule(x);
        r.prepare();
        // One detail row gives one band, whose texts are in the order the labels were added. The
        // checks below rely on that order to pair texts with their ink.
        const QVector<ReportPageText> printed = r.pageAt(0).bands.at(0).texts;
        QCOMPARE(printed.size(), texts.size());
        QVector<TextInk> inks;
        for (const ReportPageText &t : printed)
            inks << textInk(r, t);
        constexpr double tolerance = 0.4;   // a glyph's side bearing, in mm
        for (int i = 0; i < printed.size(); ++i) {
            const ReportPageText &t = printed.at(i);
            const QRectF ink = inks.at(i).box;
            // An empty box intersects nothing, so a text that was not drawn would pass the overlap
            // check unless it is caught here.
            QVERIFY2(!ink.isEmpty(), qPrintable(t.text));
            // Starting at i + 1 compares each pair once.
            for (int j = i + 1; j < printed.size(); ++j)
                QVERIFY2(!ink.intersects(inks.at(j).box),
                         qPrintable(QStringLiteral("\"%1\" %2..%3 mm meets \"%4\" %5..%6 mm")
                                        .arg(t.shownText).arg(ink.left()).arg(ink.right())
                                        .arg(printed.at(j).shownText).arg(inks.at(j).box.left()).arg(inks.at(j).box.right())));
            // Its alignment in its design box.
            const double off = t.alignment & Qt::AlignRight     ? ink.right() - t.rect.right()
                               : t.alignment & Qt::AlignHCenter ? ink.center().x() - t.rect.center().x()
                                                                : ink.left() - t.rect.left();
            QVERIFY2(std::abs(off) <= tolerance, qPrintable(QStringLiteral("\"%1\" %2 mm off its alignment").arg(t.shownText).arg(off)));
            // A name may end in "…", so the checks that follow apply to money figures, which have
            // to stay complete.
            if (!t.text.startsWith(u'￥'))
                continue;
            // A figure is whole, on the base line it has at its design size.
            QCOMPARE(t.shownText, t.text);
            // Redraws the figure as if it had all the room it needs: a 150 mm box, and its design
            // font size in place of the fitted one. The height on the page stays as it was, so the
            // two base lines can be compared.
            ReportPageText whole = t;
            whole.rect.setWidth(150);
            whole.shownRect = whole.rect;
            whole.shownPixels = whole.fontPixels;
            const double designBase = textInk(r, whole).baseLine;
            QVERIFY2(std::abs(inks.at(i).baseLine - designBase) <= 0.2,
                     qPrintable(QStringLiteral("\"%1\" base line %2 mm, %3 at its size").arg(t.text).arg(inks.at(i).baseLine).arg(designBase)));
        }
    }

    void modelSourceUsesHeaderNamesAndDisplayText()
    {
        QStandardItemModel model(2, 2);
        // Column 0 has both a visible heading and a field name under Qt::UserRole, and the field
        // name has to be found. Column 1 has just the visible heading, which then serves as its
        // name. Both lookups ignore case.
        model.setHeaderData(0, Qt::Horizontal, QStringLiteral("电话号码"));
        model.setHeaderData(0, Qt::Horizontal, QStringLiteral("PhoneNum"), Qt::UserRole);
        model.setHeaderData(1, Qt::Horizontal, QStringLiteral("JfStyle"));
        model.setData(model.index(0, 0), QStringLiteral("8001"));
        model.setData(model.index(1, 0), QStringLiteral("8002"));
        model.setData(model.index(0, 1), QStringLiteral("反极计费"));
        ModelRowSource src(&model);
        // first() puts the source on row 0 before any value is read. next() then moves one row on
        // and returns false after the last, which is how a report knows where its data ends.
        QVERIFY(src.first());
        QCOMPARE(src.fieldIndex(QStringLiteral("phonenum")), 0);
        QCOMPARE(src.fieldIndex(QStringLiteral("jfstyle")), 1);
        QCOMPARE(src.displayText(1), QStringLiteral("反极计费"));
        QVERIFY(src.next());
        QCOMPARE(src.value(0).toString(), QStringLiteral("8002"));
        QVERIFY(!src.next());
    }

    void defaultTexts()
    {
        QCOMPARE(defaultDisplayText(QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59))), QStringLiteral("2024-05-01 23:59:59"));
        QCOMPARE(defaultDisplayText(12.5), QStringLiteral("12.5"));
        // A null value prints as an empty text and not as 0.
        QCOMPARE(defaultDisplayText(QVariant()), QString());
        QCOMPARE(reportFontFamily(QStringLiteral("宋体")), QStringLiteral("WenQuanYi Micro Hei"));
    }
};

// Creates the application object before the tests run; drawing text on images needs it for its
// fonts.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
