/*
 * Lays out the printed bill of one room registration on a 210 by 297 mm page. The constructor
 * chains the bands from top to bottom: header, guest data, column heads, one detail row for each
 * call, and a summary with the bill's figures. Caption and value pairs are measured and placed by
 * the same function, which keeps a band's height in step with its content. The figures are printed
 * as the caller computed them; only the call total is summed by the report itself.
 */
#include "hotel/roombillreport.h"

#include "reports/dhcxoption.h"

#include <utility>

namespace wdorn {

namespace {

const QString kMoneyMask = QStringLiteral("##########0.00");

struct Pair {
    QString caption;
    QString value;
    bool wide = false;  // a whole row, for names
};

// Caption and value pairs in rows of two, 6 mm apart; a wide pair takes a row of its own. Answers
// the number of rows.
int addPairs(ReportBand *band, const QList<Pair> &pairs, double top)
{
    // Two narrow pairs fill one row and a wide pair takes both halves. The guest list has two
    // narrow, two wide and four narrow pairs, so slot ends at 10 and the answer is 5 rows.
    int slot = 0;  // half rows
    for (const Pair &p : pairs) {
        // After an odd number of halves the right half stays blank, so that the wide pair starts
        // at the left edge.
        if (p.wide && slot % 2)
            ++slot;
        const double x = (slot % 2) * 95.0;
        const double y = top + (slot / 2) * 6.0;
        // Without a band nothing is drawn and only the rows are counted, as pairsHeight needs.
        if (band) {
            // Narrow values in the right half end at 95 + 37 + 52 = 184 mm, and wide ones at 37 +
            // 147 = 184 mm, so both share the right edge.
            band->addLabel(p.caption + QLatin1Char(':'), x + 1.0, y, 36.0, 4.5, Qt::AlignLeft, 13);
            band->addLabel(p.value, x + 37.0, y, p.wide ? 147.0 : 52.0, 4.5, Qt::AlignLeft, 13)->name = p.caption;
        }
        slot += p.wide ? 2 : 1;
    }
    // Rounds up, so a half-filled last row counts as whole: 3 halves give 2 rows.
    return (slot + 1) / 2;
}

double pairsHeight(const QList<Pair> &pairs)
{
    // Five rows give 5 * 6 + 2 = 32 mm; the extra 2 mm leave room around the pairs.
    return double(addPairs(nullptr, pairs, 0)) * 6.0 + 2.0;
}

QString timeText(const VlDateTime &t)
{
    // An unset time prints as a blank.
    return t.isEmpty() ? QString() : t.toStoredText();
}

QString daysText(const TRoomOption &bill)
{
    const QString unit = EnumText(g_RoomRentMeasure, bill.RentStyle);
    // The 'g' format drops trailing zeros, so 2 prints as "2" and 1.5 as "1.5" before the unit of
    // the rent style.
    return QString::number(bill.zsDays, 'g', 10) + unit;
}

} // namespace

QString RoomBillMoneyText(double amount)
{
    return formatFloatMask(amount, kMoneyMask);
}

TpRoomBill::TpRoomBill(const TRoomOption &bill, const QList<TGuestCall> &calls, bool checkedOut)
    : TvlOptionReport(QStringLiteral("TpRoomBill"), TvlReportSize(210, 297, 10, 10, 10, 12))
{
    title = QStringLiteral("客房帐单");
    SetupPaper();
    ReportBand *header = buildHeader(6.1, 6.6, 165.4, 177.0, 0, QString(), 0, 0);
    qrlTitle->text = title;

    const QList<Pair> guest = {
        {QStringLiteral("房间号"), bill.RoomNum},
        {QStringLiteral("流水号"), QString::number(bill.djlsh)},
        {QStringLiteral("接待对象"), bill.JDDX, true},
        {QStringLiteral("旅客姓名"), bill.Guest.LvKeName, true},
        {QStringLiteral("登记时间"), timeText(bill.djTime)},
        {QStringLiteral("结帐时间"), timeText(bill.jzTime)},
        {QStringLiteral("出租方式"), EnumText(g_RentStyleDesc, bill.RentStyle)},
        {QStringLiteral("客房等级"), bill.kfDengJi},
    };
    ReportBand *guestBand = addChild(header, QStringLiteral("ChildBandGuest"), pairsHeight(guest));
    // The guest data appears on the first page only.
    guestBand->beforePrint = [](const ReportPrintState &s) { return s.pageNumber <= 1; };
    addPairs(guestBand, guest, 1.0);

    struct Column {
        const char *field;
        QString caption;
        double x, w;
        Qt::Alignment align;
    };
    // Drives the heads, the detail fields and the field names of the row source. The values
    // appended to rows below must keep this order, so a new column needs its value at the same
    // position.
    const Column columns[] = {
        {"PhoneNum", QStringLiteral("主叫号码"), 1.0, 22.0, Qt::AlignLeft},
        {"UserName", QStringLiteral("房间号"), 24.0, 16.0, Qt::AlignLeft},
        {"callNum", QStringLiteral("被叫号码"), 41.0, 32.0, Qt::AlignLeft},
        {"callPlace", QStringLiteral("被叫地点"), 74.0, 28.0, Qt::AlignLeft},
        {"startDateTime", QStringLiteral("起始时间"), 103.0, 40.0, Qt::AlignLeft},
        {"Duration", QStringLiteral("通话时长"), 144.0, 20.0, Qt::AlignLeft},
        {"callMoney", QStringLiteral("话费"), 165.0, 24.0, Qt::AlignRight},
    };
    ReportBand *heads = addChild(guestBand, QStringLiteral("ChildBandColumns"), 6.3);
    heads->setFrame(true, true, true, true);
    ReportBand *detail = addBand(BandKind::Detail, QStringLiteral("DetailBand1"), 6.3);
    detail->setFrame(true, false, true, true);
    QStringList fields;
    for (const Column &c : columns) {
        heads->addLabel(c.caption, c.x, 1.0, c.w, 4.5, c.align, 13);
        detail->addField(QLatin1String(c.field), c.x, 1.0, c.w, 4.5, c.align, 12,
                         QLatin1String(c.field) == u"callMoney" ? kMoneyMask : QString());
        fields << QLatin1String(c.field);
    }
    QVector<QVariantList> rows;
    for (const TGuestCall &c : calls)
        rows.append({c.PhoneNum, c.UserName, c.callNum, c.callPlace, c.startDateTime.toStoredText(), c.Duration,
                     c.callMoney});

    QList<Pair> figures = {
        {QStringLiteral("住宿天数或钟点"), daysText(bill)},
        {QStringLiteral("优惠房价"), RoomBillMoneyText(bill.FangJia)},
        {QStringLiteral("住宿费"), RoomBillMoneyText(bill.zsFei)},
        {QStringLiteral("电话费"), RoomBillMoneyText(bill.dhFei)},
        {QStringLiteral("换房次数"), QString::number(bill.hfCiShu)},
        {QStringLiteral("换房费"), RoomBillMoneyText(bill.hfFei)},
        {QStringLiteral("其它消费"), RoomBillMoneyText(bill.qtFei)},
        {QStringLiteral("结帐金额"), RoomBillMoneyText(bill.jzMoney)},
        {QStringLiteral("押金"), RoomBillMoneyText(bill.YaJin)},
        {QStringLiteral("剩余押金"), RoomBillMoneyText(bill.LeftYaJin)},
        {QStringLiteral("应补金额"), RoomBillMoneyText(bill.YingBu)},
        {QStringLiteral("当日消费"), RoomBillMoneyText(bill.drXiaoFei)},
    };
    // Must come before the summary band is created, whose height depends on the number of figures:
    // 12 pairs give 8 + 38 = 46 mm, 14 give 8 + 44 = 52 mm.
    if (checkedOut) {
        figures.append({QStringLiteral("结帐方式"), bill.jzStyle});
        figures.append({QStringLiteral("结帐员"), bill.jzYuan});
    }
    ReportBand *summary = addBand(BandKind::Summary, QStringLiteral("SummaryBand1"), 8.0 + pairsHeight(figures));
    summary->addLabel(QStringLiteral("通话话费合计:"), 120.0, 1.0, 40.0, 4.5, Qt::AlignLeft, 13);
    // Adds up the detail rows, independently of the bill's dhFei. It ends at 160 + 29 = 189 mm,
    // right below the callMoney column (165 + 24).
    summary->addExpr(QStringLiteral("Sum(callMoney)"), 160.0, 1.0, 29.0, 4.5, Qt::AlignRight, 13, kMoneyMask)->name =
        QStringLiteral("QRExprCalls");
    summary->addShape(ShapeKind::HorizontalLine, 0, 6.5, bandWidth(), 0.3);
    addPairs(summary, figures, 8.0);

    buildFooter(7.1, 0.5, 20.9, QStringLiteral("制表:"), 144.7, 157.2);
    fillCommon(TDHCXOption());
    setRowSource(std::make_unique<VectorRowSource>(fields, rows));
}

} // namespace wdorn
