/*
 * Lays out a list report with one detail line per row of the source handed to the constructor.
 * Both constructors set the source and then call build, which creates the bands, fills header and
 * detail cells from one column table, applies the paper and makes the operation-log entry.
 * QuickRepPreview applies the paper again, so each preview starts from the current paper setup.
 * The organisation line, the clock and the run option come from the report context functions.
 */
#include "reports/pyonghuliebiao.h"

#include "app/traceinfo.h"
#include "reports/reportcontext.h"

namespace wdorn {

TpYongHuLieBiao *pYongHuLieBiao = nullptr;

namespace {

struct Column {
    const char16_t *header;
    const char *field;
    double x;
    double width;
    Qt::Alignment align;
};

const Column kColumns[] = {
    {u"电话号码", "PhoneNum", 1.1, 20.9, Qt::AlignLeft},
    {u"用户名称", "UserName", 24.9, 28.3, Qt::AlignLeft},
    {u"部门名称", "Dept", 56.6, 32.5, Qt::AlignLeft},
    {u"端口号", "PortNum", 91.3, 21.2, Qt::AlignLeft},
    {u"月租金", "YueZuJin", 114.8, 24.1, Qt::AlignRight},
    {u"月补助", "YueBuZhu", 140.5, 20.9, Qt::AlignRight},
    {u"计费方式", "JfStyle", 163.0, 25.4, Qt::AlignLeft},
};

// The rules stand in the gaps between columns: the first column ends at 1.1 + 20.9 = 22.0, the
// rule is at 23.3 and the second column starts at 24.9. Moving a column means moving its rule.
const double kRules[] = {23.3, 55.0, 90.2, 113.5, 139.7, 161.9};

// Money columns show as the data module's currency fields do.
const QString kMoneyMask = QStringLiteral("￥###,###,##0.00");

// The billing-mode captions of the extension table's text handler, for sources that hold the code.
QString jfStyleText(const QVariant &value, const QString &shown)
{
    static const QString captions[] = {QStringLiteral("延时计费"), QStringLiteral("延时+反极"), QStringLiteral("反极计费")};
    bool ok = false;
    // Text that is not a number from 0 to 2 passes through unchanged: "1" becomes the second
    // caption, while a source that already delivers a caption keeps it.
    const int code = shown.trimmed().toInt(&ok);
    if (ok && code >= 0 && code <= 2)
        return captions[code];
    (void)value;
    return shown;
}

} // namespace

TpYongHuLieBiao::TpYongHuLieBiao(ReportRowSource *rows)
{
    // The source is not owned here, so the caller must keep it alive for as long as the report
    // reads rows.
    setRowSource(rows);
    build();
}

TpYongHuLieBiao::TpYongHuLieBiao(std::unique_ptr<ReportRowSource> rows)
{
    setRowSource(std::move(rows));
    build();
}

TpYongHuLieBiao::~TpYongHuLieBiao()
{
    // Only the instance the global points to clears it; destroying another report leaves it alone.
    if (pYongHuLieBiao == this)
        pYongHuLieBiao = nullptr;
}

void TpYongHuLieBiao::build()
{
    className = QStringLiteral("TpYongHuLieBiao");
    title = designTitle();
    clock = &reportServerDateTime;

    QRBand1 = addBand(BandKind::PageHeader, QStringLiteral("QRBand1"), 7.7);
    qrlDanWei = QRBand1->addLabel(QString(), 0, 2.1, bandWidth(), 5.0, Qt::AlignRight, 13);
    qrlDanWei->name = QStringLiteral("qrlDanWei");

    ChildBand1 = addChild(QRBand1, QStringLiteral("ChildBand1"), 8.2);
    ChildBand1->setFrame(false, false, false, true);
    qrTitle = ChildBand1->addLabel(QString(), 0.5, 2.4, 120.0, 5.6, Qt::AlignLeft, 16);
    qrTitle->name = QStringLiteral("qrTitle");
    ChildBand1->addLabel(QStringLiteral("页码:"), 151.1, 3.2, 11.0, 4.5, Qt::AlignLeft, 15)->name = QStringLiteral("qrlYeMa");
    ChildBand1->addSysData(SysDataKind::PageNumber, QString(), 162.2, 3.2, 20.0, 4.5, Qt::AlignLeft, 15)->name =
        QStringLiteral("qrsPageNumber");

    ChildBand2 = addChild(ChildBand1, QStringLiteral("ChildBand2"), 6.3);
    ChildBand2->setFrame(true, false, true, true);
    QRBand2 = addBand(BandKind::Detail, QStringLiteral("QRBand2"), 6.9);
    QRBand2->setFrame(true, false, true, true);
    for (double x : kRules) {
        ChildBand2->addVerticalRule(x);
        QRBand2->addVerticalRule(x);
    }
    // Header and detail cell take x and width from the same entry, which keeps each caption above
    // its values.
    for (const Column &c : kColumns) {
        const QString field = QString::fromLatin1(c.field);
        ChildBand2->addLabel(QString::fromUtf16(c.header), c.x, 1.3, c.width, 4.2, c.align, 13)->name =
            QStringLiteral("qrlHeader") + field;
        ReportItem *it = QRBand2->addField(field, c.x, 1.5, c.width, 4.2, c.align, 13);
        it->name = QStringLiteral("qrdb") + field;
        if (field == u"YueZuJin" || field == u"YueBuZhu")
            it->mask = kMoneyMask;
        else if (field == u"PortNum")
            it->textHandler = [](const QVariant &, const QString &shown) {
                // The port number prints blank unless run option 0 is set. The option is read
                // whenever the handler runs, not when the layout is built.
                return reportHasRunOpt(0) ? shown : QString();
            };
        else if (field == u"JfStyle")
            it->textHandler = jfStyleText;
    }

    // Title, paper, organisation line, title label, operation-log entry.
    title = QStringLiteral("电话用户列表");
    // SetupPaper looks the paper up by title, so the final title has to replace the design title
    // first.
    SetupPaper();
    qrlDanWei->text = reportFooterText();
    qrTitle->text = QStringLiteral("电话用户列表");
    m_traceOwner = std::make_unique<QObject>();
    m_traceOwner->setObjectName(className);
    m_traceOwner->setProperty(kTraceKindProperty, QStringLiteral("report"));
    m_traceOwner->setProperty(kReportTitleProperty, title);
    // Name, kind and title are set on the object beforehand so that the entry can be made from
    // them.
    CreateTraceInfo(m_traceOwner.get());
}

void TpYongHuLieBiao::SetupPaper()
{
    // The defaults go in with the title before the result is applied. The organisation line was
    // sized before any paper was applied, so its width is set anew afterwards.
    ReportMgr().PrepareReportPaper(title, defaultPaper());
    ReportMgr().ApplyToReport(*this);
    // The organisation line stays at the right edge of the page header.
    qrlDanWei->geometry.setWidth(bandWidth());
}

void TpYongHuLieBiao::QuickRepPreview()
{
    SetupPaper();
}

} // namespace wdorn
