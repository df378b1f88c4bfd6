#pragma once
// The band report engine: a report is a list of bands (page header, title, column header, group
// header, detail, group footer, summary, page footer, and child bands chained to any of them) holding
// texts, data fields, expressions (sums and counts), system data (page number, print time), memos and
// lines, all placed in millimetres. `prepare()` lays the rows of a row source out on pages once; each
// page keeps its page model (texts and lines with their places, the metafile of the page), which the
// preview, the printer and PDF replay with QPainter at any resolution and the other exports read.
// (A QPicture is not used: replayed on QPdfWriter it loses the scale of the painter.)
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QAbstractItemModel;
class QPainter;
class QSqlQuery;

namespace wdorn {

// Errors of the report engine and its windows; the message is the text shown to the operator.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// ---- display formats -------------------------------------------------------------------------

// Number masks of the original's float format: "#" optional digit, "0" required digit, "," thousands
// separators, "." the decimal point; other characters before and after the digits are literal.
// "￥###,###,###,##0.00" gives "￥1,234.50"; "########.##" gives "" for 0 and "3.5" for 3.5.
// A negative value puts "-" before the whole text ("-￥3.50"). The value is taken as its millionths
// (money::toMicros) and rounded half away from zero once to the mask's places; a value without
// millionths (beyond their range) prints exactly as the double it is, NaN and infinity as nothing.
QString formatFloatMask(double value, const QString &mask);
// The same for an exact amount in millionths (a sum).
QString formatMicrosMask(qint64 micros, const QString &mask);

// The text a field value prints as without a mask or handler: date-times as "yyyy-MM-dd HH:mm:ss"
// ("yyyy-MM-dd" at midnight of a date-only value), numbers in their shortest exact form.
QString defaultDisplayText(const QVariant &value);

// The report font family for a design family ("宋体" and empty give WenQuanYi Micro Hei).
QString reportFontFamily(const QString &designFamily = QString());
class ReportItem;
// Width in mm of a one-line text in the item's font (what an auto-sized label takes).
double ReportTextWidthMm(const ReportItem &item, const QString &text);

// Design pixels (96 per inch) in millimetres.
constexpr double kDesignPixelMm = 25.4 / 96.0;
// The smallest font a printed text shrinks to when its box is too narrow: 6 pt in design pixels.
constexpr double kMinLegiblePixels = 8.0;

// ---- row sources ------------------------------------------------------------------------------

// Where a report takes its rows from. Field names compare without case.
class ReportRowSource {
public:
    virtual ~ReportRowSource() = default;
    virtual bool first() = 0;                                 // false when there is no row
    virtual bool next() = 0;                                  // false past the last row
    virtual int fieldIndex(const QString &name) const = 0;    // -1 for an unknown field
    virtual QVariant value(int field) const = 0;
    virtual QString displayText(int field) const { return defaultDisplayText(value(field)); }
    virtual int rowCount() const { return -1; }               // -1 when not known in advance
};

// Rows held in memory: field names and one value list per row.
class VectorRowSource : public ReportRowSource {
public:
    VectorRowSource(QStringList fields, QVector<QVariantList> rows);
    bool first() override;
    bool next() override;
    int fieldIndex(const QString &name) const override;
    QVariant value(int field) const override;
    int rowCount() const override { return int(m_rows.size()); }

private:
    QStringList m_fields;
    QVector<QVariantList> m_rows;
    int m_row = -1;
};

// A Qt model (a grid's model, an SQL model). Field names come from QSqlQueryModel's record when the
// model is one, else from the horizontal header's Qt::UserRole, else its display text. Values are
// the edit role; display texts the display role, so a model's text handlers print as they show.
class ModelRowSource : public ReportRowSource {
public:
    explicit ModelRowSource(const QAbstractItemModel *model, QStringList fieldNames = {});
    bool first() override;
    bool next() override;
    int fieldIndex(const QString &name) const override;
    QVariant value(int field) const override;
    QString displayText(int field) const override;
    int rowCount() const override;

private:
    const QAbstractItemModel *m_model;
    QStringList m_fields;
    int m_row = -1;
};

// An executed or ready-to-run SQL query, read forward once per preparation (re-executed when it has
// to go back to the first row).
class SqlQueryRowSource : public ReportRowSource {
public:
    explicit SqlQueryRowSource(QSqlQuery query);
    ~SqlQueryRowSource() override;
    bool first() override;
    bool next() override;
    int fieldIndex(const QString &name) const override;
    QVariant value(int field) const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// ---- layout -----------------------------------------------------------------------------------

enum class BandKind { PageHeader, Title, ColumnHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter, Child };

enum class ReportItemKind { Label, DBText, Expr, SysData, Memo, Shape };
enum class SysDataKind { PageNumber, DateTime, Date, Time, ReportTitle, DetailNumber };
enum class ShapeKind { HorizontalLine, VerticalLine, Rectangle };

class Report;
class ReportBand;

// What a band's before-print check and a text handler can see.
struct ReportPrintState {
    const Report *report = nullptr;
    int pageNumber = 0;       // the page being filled, from 1
    int detailNumber = 0;     // rows printed so far
};

// One element of a band. Geometry in mm relative to the band's top-left corner.
class ReportItem {
public:
    ReportItemKind kind = ReportItemKind::Label;
    QString name;
    QRectF geometry;
    Qt::Alignment alignment = Qt::AlignLeft;
    QString fontFamily;            // design family; empty = "宋体"
    int fontPixels = 12;           // design pixels (96 per inch)
    bool bold = false;
    QColor color = Qt::black;
    bool stretch = false;          // wrap words and let the band grow
    bool visible = true;

    QString text;                  // Label, Memo: the text; SysData: a prefix
    QString field;                 // DBText
    QString mask;                  // DBText, Expr: number mask
    std::function<QString(const QVariant &value, const QString &displayText)> textHandler;  // DBText

    QString expression;            // Expr: "Sum(x)", "Count", "Avg(x)", "Min(x)", "Max(x)"
    bool resetAfterPrint = false;  // Expr: reset after its band prints (group sums)

    SysDataKind sysData = SysDataKind::PageNumber;
    ShapeKind shape = ShapeKind::HorizontalLine;

    // Runtime state of an expression. Sums are exact: money in millionths, whole numbers (counts,
    // durations) as integers while every value added is one.
    struct ExactSum;
    std::shared_ptr<ExactSum> exprSum;
    double exprMin = 0;
    double exprMax = 0;
    qint64 exprCount = 0;
    int exprField = -1;
    int exprAggregate = 0;
    void resetExpression();
    // The value printed: the count, the sum (a whole number while every value added was one), the
    // exact average, the least or greatest value; invalid for a sum beyond range.
    QVariant expressionValue() const;
};

class ReportBand {
public:
    ReportBand(Report *report, BandKind kind, QString name, double heightMm);

    BandKind kind() const { return m_kind; }
    QString name() const { return m_name; }
    Report *report() const { return m_report; }
    double height = 0;                         // mm, the design height (stretching may add)
    bool frameLeft = false, frameTop = false, frameRight = false, frameBottom = false;
    bool enabled = true;
    QString groupField;                        // GroupHeader: the key; rows come ordered by it
    ReportBand *groupHeader = nullptr;         // GroupFooter: the header it closes
    ReportBand *parentBand = nullptr;          // Child: the band it follows
    std::function<bool(const ReportPrintState &)> beforePrint;   // false: not printed this time

    double width() const;                      // the page's width inside the margins

    ReportItem *addLabel(const QString &text, double x, double y, double w, double h,
                         Qt::Alignment align = Qt::AlignLeft, int fontPixels = 12);
    ReportItem *addField(const QString &field, double x, double y, double w, double h,
                         Qt::Alignment align = Qt::AlignLeft, int fontPixels = 12, const QString &mask = {});
    ReportItem *addExpr(const QString &expression, double x, double y, double w, double h,
                        Qt::Alignment align = Qt::AlignRight, int fontPixels = 12, const QString &mask = {});
    ReportItem *addSysData(SysDataKind kind, const QString &prefix, double x, double y, double w, double h,
                           Qt::Alignment align = Qt::AlignLeft, int fontPixels = 12);
    ReportItem *addMemo(const QString &text, double x, double y, double w, double h, int fontPixels = 12);
    ReportItem *addShape(ShapeKind kind, double x, double y, double w, double h);
    ReportItem *addVerticalRule(double x);     // a full-height vertical line at x
    void setFrame(bool left, bool top, bool right, bool bottom);

    ReportItem *item(const QString &name) const;
    const std::vector<std::unique_ptr<ReportItem>> &items() const { return m_items; }
    const std::vector<ReportBand *> &children() const { return m_children; }

private:
    friend class Report;
    ReportItem *add(std::unique_ptr<ReportItem> item);
    Report *m_report;
    BandKind m_kind;
    QString m_name;
    std::vector<std::unique_ptr<ReportItem>> m_items;
    std::vector<ReportBand *> m_children;
};

// ---- pages ------------------------------------------------------------------------------------

// One text as printed: page coordinates in mm from the paper's top-left corner.
struct ReportPageText {
    QRectF rect;
    QString text;
    int alignment = Qt::AlignLeft;
    QString fontFamily;
    int fontPixels = 12;
    bool bold = false;
    QColor color = Qt::black;
    bool wrap = false;
    QVariant value;                // the number behind a masked field or expression (for spreadsheets)
    QString itemName;
    // As printed: a one-line text wider than its box takes the free room beside it (up to the next
    // text's box, rule or the band's edge), else shrinks to fit (not below kMinLegiblePixels), and
    // only then loses its end, marked "…". The page drawing and the HTML show these.
    QString shownText;
    QRectF shownRect;
    double shownPixels = 0;
};

struct ReportPageBand {
    BandKind kind = BandKind::Detail;
    QString name;
    QRectF rect;                   // mm on the page
    QVector<ReportPageText> texts;
    QVector<QLineF> lines;         // mm on the page
};

struct ReportPage {
    int number = 0;
    QVector<ReportPageBand> bands;
};

// The page of a report in mm.
struct ReportPageSetup {
    double width = 210;
    double length = 297;
    double leftMargin = 10;
    double topMargin = 10;
    double rightMargin = 10;
    double bottomMargin = 10;
    bool portrait = true;
    QString paperName = QStringLiteral("Custom");
};

// ---- report -----------------------------------------------------------------------------------

class Report {
public:
    Report();
    virtual ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    QString title;
    QString className;                         // the layout class, for the operation log
    ReportPageSetup page;
    bool firstPageHeader = true;
    bool lastPageFooter = true;
    bool printIfEmpty = true;

    // The footer time source (server time); the local clock when unset.
    std::function<QDateTime()> clock;

    ReportBand *addBand(BandKind kind, const QString &name, double heightMm);
    ReportBand *addChild(ReportBand *parent, const QString &name, double heightMm);
    ReportBand *band(const QString &name) const;
    ReportItem *item(const QString &name) const;       // searched in every band
    std::vector<ReportBand *> bands() const;            // every band, children included

    void setRowSource(std::unique_ptr<ReportRowSource> source);
    void setRowSource(ReportRowSource *source);          // not owned
    ReportRowSource *rowSource() const { return m_source; }

    // The preview-ready handler: layouts re-load their paper here. Called by the preview window at
    // every preview start, before the pages are generated.
    virtual void QuickRepPreview() {}

    // Lays out every page. Progress (0..100) and page-available notices go to the callbacks.
    void prepare();
    bool isBusy() const { return m_busy; }
    bool isPrepared() const { return m_prepared; }
    int pageCount() const { return int(m_pages.size()); }
    const QVector<ReportPage> &pages() const { return m_pages; }
    const ReportPage &pageAt(int index) const { return m_pages.at(index); }
    std::function<void(int percent)> onProgress;
    std::function<void(int pageNumber)> onPageAvailable;

    // Draws page `index` (0-based) to fill `target` (device coordinates of the painter).
    void paintPage(QPainter &painter, int index, const QRectF &target) const;
    // Page `index` as a picture at `dotsPerInch`, white paper.
    QImage pageImage(int index, double dotsPerInch) const;

    double bandWidth() const { return page.width - page.leftMargin - page.rightMargin; }

    // Fits the line shapes to their bands before a preview: vertical lines from 1 px above the band's
    // top over the band's height, horizontal lines across the band 3 px above its bottom.
    void fixShapes();

    // Paints a page model in hundredths of a millimetre from the paper's top-left corner.
    static void paintPageModel(QPainter &painter, const ReportPage &page);

private:
    struct Layout;
    ReportBand *makeBand(BandKind kind, const QString &name, double heightMm);
    std::vector<std::unique_ptr<ReportBand>> m_bands;    // creation order
    std::unique_ptr<ReportRowSource> m_ownedSource;
    ReportRowSource *m_source = nullptr;
    QVector<ReportPage> m_pages;
    bool m_busy = false;
    bool m_prepared = false;
};

} // namespace wdorn
