/*
 * Lays out banded reports into pages measured in millimetres and paints those pages. prepare()
 * runs one Layout, which reads the row source from first to last, adds each row to the
 * expressions, prints group, detail and summary bands, and breaks pages as they fill. A band's
 * items become texts and lines, and one-line texts are fitted to the free room in the band before
 * they are placed. Painting works from the finished pages alone and never goes back to the row
 * source. Sums are kept exactly through money::Sum and rounded only when shown.
 */
#include "platform/report.h"

#include "platform/money.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace wdorn {

// ---- display formats -------------------------------------------------------------------------

namespace {

bool isMaskDigitChar(QChar c)
{
    return c == u'#' || c == u'0' || c == u',' || c == u'.';
}

QString groupThousands(const QString &digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes before a digit when the number of digits still to come is a multiple of
        // three: "1234567" gives "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += digits.at(i);
    }
    return out;
}

// A float mask taken apart: the literal text around the digits and the digits' rules.
struct FloatMask {
    QString prefix, suffix;
    bool thousands = false;
    int minInt = 0, maxFrac = 0, minFrac = 0;

    // Splits a mask at its first run of digit characters. "￥#,##0.00" gives the prefix "￥",
    // thousands on, one required integer digit and two decimals, both required; "0.##" allows two
    // decimals and requires none. A mask without digit characters is all prefix and has no
    // decimals.
    explicit FloatMask(const QString &mask)
    {
        int start = 0;
        while (start < mask.size() && !isMaskDigitChar(mask.at(start)))
            ++start;
        int end = start;
        while (end < mask.size() && isMaskDigitChar(mask.at(end)))
            ++end;
        prefix = mask.left(start);
        suffix = mask.mid(end);
        const QString number = mask.mid(start, end - start);
        const int point = int(number.indexOf(u'.'));
        const QString intPart = point < 0 ? number : number.left(point);
        const QString fracPart = point < 0 ? QString() : number.mid(point + 1);
        thousands = intPart.contains(u',');
        minInt = int(intPart.count(u'0'));
        maxFrac = int(fracPart.count(u'#') + fracPart.count(u'0'));
        minFrac = int(fracPart.count(u'0'));
    }

    // `digits`: the magnitude in units of 10^-maxFrac, as decimal digits.
    QString text(QString digits, bool negative) const
    {
        // Taken from the digits already rounded, so an amount that rounds to nothing gets no minus
        // sign.
        const bool isZero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == u'0'; });
        // Pads to one digit more than the decimals, so that there is an integer part to cut off:
        // "5" with two decimals becomes "005", split into "0" and "05".
        while (digits.size() <= maxFrac)
            digits.prepend(u'0');
        QString intDigits = digits.left(digits.size() - maxFrac);
        QString fracDigits = digits.right(maxFrac);
        // Optional decimals go while they are zeros: "500" under "0.##" ends as "5", and the point
        // goes with them.
        while (fracDigits.size() > minFrac && fracDigits.endsWith(u'0'))
            fracDigits.chop(1);
        // Leading zeros of the integer part down to the required digits.
        while (intDigits.size() > minInt && intDigits.startsWith(u'0'))
            intDigits.remove(0, 1);
        if (thousands)
            intDigits = groupThousands(intDigits);
        QString out = intDigits;
        if (!fracDigits.isEmpty())
            out += u'.' + fracDigits;
        out = prefix + out + suffix;
        // The sign stands before the prefix: -1234.5 under "￥#,##0.00" prints as "-￥1,234.50".
        if (negative && !isZero)
            out.prepend(u'-');
        return out;
    }
};

} // namespace

// Rounds once, in money::decimalText(), and only then lays the digits out. 1234567890 millionths
// under "#,##0.00" become "1234.57", then the digits "123457", then "1,234.57".
QString formatMicrosMask(qint64 micros, const QString &mask)
{
    const FloatMask m(mask);
    QString digits = money::decimalText(micros, std::min(m.maxFrac, money::kMicroPlaces));
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    digits.remove(u'.');
    // Places beyond the millionths are zeros.
    digits += QString(std::max(0, m.maxFrac - money::kMicroPlaces), u'0');
    return m.text(digits, negative);
}

// An empty mask falls back to the default text; otherwise the value is snapped to millionths
// before it is rounded, so it rounds the same way as a sum of stored amounts. With a mask, NaN and
// infinity print as nothing.
QString formatFloatMask(double value, const QString &mask)
{
    if (mask.isEmpty())
        return defaultDisplayText(value);
    if (const std::optional<qint64> micros = money::toMicros(value))
        return formatMicrosMask(*micros, mask);
    if (!std::isfinite(value))
        return QString();
    // Beyond the millionths' range no fraction is left in a double: its integer prints exactly.
    const FloatMask m(mask);
    return m.text(QString::number(std::fabs(value), 'f', 0) + QString(m.maxFrac, u'0'), value < 0);
}

QString defaultDisplayText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide the binary noise of a double: 0.1 + 0.2 prints as 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

QString reportFontFamily(const QString &designFamily)
{
    // An empty family and the design font 宋体 get a fixed substitute; other names pass unchanged.
    // unitFont() asks here, so measuring and drawing use the same substitute.
    if (designFamily.isEmpty() || designFamily == QStringLiteral("宋体"))
        return QStringLiteral("WenQuanYi Micro Hei");
    return designFamily;
}

namespace {

// Page drawing works in hundredths of a millimetre; fonts are sized in those units.
constexpr double kUnitsPerMm = 100.0;

// Measuring and painting both take their fonts from here, so a width measured during layout holds
// on the page. The size is in hundredths of a millimetre and is kept at 1 or more, because QFont
// takes no pixel size of zero.
QFont unitFont(const QString &family, double designPixels, bool bold)
{
    QFont f(reportFontFamily(family));
    f.setPixelSize(std::max(1, int(std::lround(designPixels * kDesignPixelMm * kUnitsPerMm))));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Keeps only the horizontal part of the alignment and always sets the top, which fitText() relies
// on when it moves a box down to hold the base line.
int textFlags(int alignment, bool wrap)
{
    int flags = alignment & (Qt::AlignHorizontal_Mask);
    flags |= Qt::AlignTop;
    if (wrap)
        flags |= Qt::TextWordWrap | Qt::TextWrapAnywhere;
    return flags;
}

// Height in mm of a text in a box of the given width.
double measureTextHeight(const ReportItem &item, const QString &text)
{
    const QFont f = unitFont(item.fontFamily, item.fontPixels, item.bold);
    const QFontMetricsF fm(f);
    // The box is practically endless downwards, so the wrapped text sets its own height. An empty
    // text is measured as one blank and so still takes a line.
    const QRectF box(0, 0, item.geometry.width() * kUnitsPerMm, 1e9);
    const QRectF r = fm.boundingRect(box, textFlags(item.alignment, true), text.isEmpty() ? QStringLiteral(" ") : text);
    return r.height() / kUnitsPerMm;
}

double textWidthMm(const QString &family, double designPixels, bool bold, const QString &text)
{
    return QFontMetricsF(unitFont(family, designPixels, bold)).horizontalAdvance(text) / kUnitsPerMm;
}

// Space a widened text keeps from a rule, a framed band edge or the next text's box.
constexpr double kFitGapMm = 0.5;

// How far a one-line text wider than its box wants to grow on each side at its design size: a
// right-aligned text leftwards, a left-aligned one rightwards, a centred one half each way.
struct Overflow {
    double left = 0, right = 0;
};

Overflow overflowOf(const ReportPageText &t)
{
    if (t.wrap || t.text.isEmpty())
        return {};
    const double extra = textWidthMm(t.fontFamily, t.fontPixels, t.bold, t.text) - t.rect.width();
    if (extra <= 0)
        return {};
    if (t.alignment & Qt::AlignRight)
        return {extra, 0};
    if (t.alignment & Qt::AlignHCenter)
        return {extra / 2, extra / 2};
    return {0, extra};
}

// A number (an amount, a count): the value behind the text or a text of digits and signs.
bool isFigure(const ReportPageText &t)
{
    // Matches "-1,234.50", "￥3" and "12%", but not "12:30". A text with a value behind it counts
    // as a figure however it is worded.
    static const QRegularExpression digits(QStringLiteral("^[-+￥¥$]*[\\d,.]*\\d[\\d,.%]*$"));
    return (t.value.isValid() && !t.value.isNull()) || digits.match(t.text.trimmed()).hasMatch();
}

// The texts of a band as the fitting sees them.
struct FitState {
    QVector<Overflow> wants;
    QVector<bool> figure;
    QVector<bool> priority;   // a figure that takes a gap whole from the texts beside it

    // Whether text a gives up its share of a gap to text b.
    bool yields(int a, int b) const { return priority.at(b) && !priority.at(a) && !figure.at(a); }
};

// The free span of the band's width around a one-line text's box: up to the nearest vertical rule
// on its rows or the band's edge, and up to the boxes of the texts beside it. A gap that the text
// and its neighbour both grow into is shared in proportion to how far each wants to grow, so two
// grown texts never meet. It always holds the box.
std::pair<double, double> freeSpan(const ReportBand &band, double bandWidth, const QVector<ReportPageText> &texts,
                                   const FitState &fit, int self)
{
    const QRectF box = texts.at(self).rect;
    double lo = band.frameLeft ? kFitGapMm : 0, hi = bandWidth - (band.frameRight ? kFitGapMm : 0);
    // Boxes that overlap by no more than 0.01 mm still count as side by side, which absorbs
    // rounding in the item positions.
    constexpr double eps = 0.01;
    auto sharesRows = [&](double top, double bottom) { return top < box.bottom() - eps && bottom > box.top() + eps; };
    // Narrows the span to the nearest edge on either side. An edge that lies inside the box sets
    // no limit.
    auto bound = [&](double left, double right) {
        if (right <= box.left() + eps)
            lo = std::max(lo, right + kFitGapMm);
        else if (left >= box.right() - eps)
            hi = std::min(hi, left - kFitGapMm);
    };
    // This text's share of the gap to a neighbour, from the demands of both on it.
    auto share = [](double gap, double mine, double theirs) {
        // With a 10 mm gap and wishes of 6 and 4 mm, the shares are 5.75 and 3.75 mm, which leaves
        // 0.5 mm between the two texts. A neighbour that wants nothing leaves all of the gap but
        // that 0.5 mm.
        return theirs <= 0 ? gap - kFitGapMm : gap * mine / (mine + theirs) - kFitGapMm / 2;
    };
    for (int i = 0; i < texts.size(); ++i) {
        const QRectF o = texts.at(i).rect;
        if (i == self || !sharesRows(o.top(), o.bottom()))
            continue;
        // A side that yields counts as wanting nothing, so the gap goes to the other. yields()
        // needs priority on exactly one side, so the two can't both yield.
        const bool mineGiven = fit.yields(self, i), theirsGiven = fit.yields(i, self);
        if (o.right() <= box.left() + eps) {
            const double gap = std::max(0.0, box.left() - o.right());
            lo = std::max(lo, box.left() - share(gap, mineGiven ? 0 : fit.wants.at(self).left,
                                                 theirsGiven ? 0 : fit.wants.at(i).right));
        } else if (o.left() >= box.right() - eps) {
            const double gap = std::max(0.0, o.left() - box.right());
            hi = std::min(hi, box.right() + share(gap, mineGiven ? 0 : fit.wants.at(self).right,
                                                  theirsGiven ? 0 : fit.wants.at(i).left));
        } else {
            bound(o.left(), o.right());
        }
    }
    for (const auto &it : band.items()) {
        // Horizontal lines don't limit the width. A vertical line limits it at its centre, where
        // placeBand() draws it, and a rectangle at both of its sides.
        if (!it->visible || it->kind != ReportItemKind::Shape || it->shape == ShapeKind::HorizontalLine)
            continue;
        const QRectF g = it->geometry;
        if (!sharesRows(g.top(), g.bottom()))
            continue;
        if (it->shape == ShapeKind::VerticalLine) {
            bound(g.center().x(), g.center().x());
        } else {
            bound(g.left(), g.left());
            bound(g.right(), g.right());
        }
    }
    // The limits can end up inside the box, for instance when the text yields or a rule is closer
    // than the gap; the result is still never narrower than the box.
    return {std::min(lo, box.left()), std::max(hi, box.right())};
}

// Fits a one-line text to the page: whole in its box; else whole in its box widened on the side
// it grows to (a right-aligned figure leftwards, a left-aligned text rightwards, a centred one both
// ways) into the free span; else shrunk there, down to a legible size, on the same base line and
// with the same alignment; else cut at its end with "…" in its widened box.
void fitText(ReportPageText &t, std::pair<double, double> span)
{
    // Starts from the design values every time, so fitBandTexts() can fit a text again without
    // traces of the pass before.
    t.shownText = t.text;
    t.shownRect = t.rect;
    t.shownPixels = t.fontPixels;
    if (t.wrap || t.text.isEmpty())
        return;
    const double need = textWidthMm(t.fontFamily, t.fontPixels, t.bold, t.text);
    if (need <= t.rect.width())
        return;
    const auto [lo, hi] = span;
    QRectF grown = t.rect;
    if (t.alignment & Qt::AlignRight) {
        grown.setLeft(lo);
    } else if (t.alignment & Qt::AlignHCenter) {
        // A centred text grows on both sides by the smaller of the two rooms, or it would no
        // longer be centred: 3 mm free on the left and 8 mm on the right give 3 mm each way.
        const double side = std::min(t.rect.left() - lo, hi - t.rect.right());
        grown.adjust(-side, 0, side, 0);
    } else {
        grown.setRight(hi);
    }
    t.shownRect = grown;
    if (need <= grown.width())
        return;
    // A smaller font on the same base line: the box's top comes down by the smaller ascent.
    const double ascent = QFontMetricsF(unitFont(t.fontFamily, t.fontPixels, t.bold)).ascent();
    auto shrinkTo = [&](double px) {
        const double drop = (ascent - QFontMetricsF(unitFont(t.fontFamily, px, t.bold)).ascent()) / kUnitsPerMm;
        t.shownRect.setTop(grown.top() + drop);
        t.shownPixels = px;
    };
    // A text designed below the legible size is not enlarged; it is cut at its own size.
    const double smallest = std::min<double>(t.fontPixels, kMinLegiblePixels);
    // Estimates the size from the ratio of widths, rounded down to a quarter pixel: 14 px needing
    // 40 mm in 31 mm gives 10.85, so 10.75 is tried first. Text widths don't scale exactly with
    // the size, so each size is measured and lowered by a quarter until it fits.
    for (double px = std::floor(t.fontPixels * grown.width() / need * 4) / 4; px >= smallest; px -= 0.25) {
        if (textWidthMm(t.fontFamily, px, t.bold, t.text) <= grown.width()) {
            shrinkTo(px);
            return;
        }
    }
    // Cut at the smallest size.
    shrinkTo(smallest);
    // elidedText() measures in the font's own units, so the width goes from millimetres to
    // hundredths.
    t.shownText = QFontMetricsF(unitFont(t.fontFamily, smallest, t.bold))
                      .elidedText(t.text, Qt::ElideRight, grown.width() * kUnitsPerMm);
}

// Fits every one-line text of a band. A figure that would be cut takes the gaps beside it whole
// from the words next to it (they shrink or are cut instead), so that a figure is cut only where
// its row has no room left.
void fitBandTexts(const ReportBand &band, double bandWidth, QVector<ReportPageText> &texts)
{
    FitState fit;
    for (const ReportPageText &t : texts) {
        fit.wants << overflowOf(t);
        fit.figure << isFigure(t);
    }
    fit.priority = QVector<bool>(texts.size(), false);
    // Each pass gives priority to more figures, so it ends.
    for (bool again = true; again;) {
        // Every text is fitted again in each pass, because one figure's priority also changes the
        // room of its neighbours.
        for (int i = 0; i < texts.size(); ++i)
            fitText(texts[i], freeSpan(band, bandWidth, texts, fit, i));
        again = false;
        // Only a cut figure is promoted, not one that was merely shrunk. A promoted figure keeps
        // its priority, so there is at most one pass more than there are texts.
        for (int i = 0; i < texts.size(); ++i)
            if (fit.figure.at(i) && !fit.priority.at(i) && texts.at(i).shownText != texts.at(i).text)
                again = fit.priority[i] = true;
    }
}

} // namespace

double ReportTextWidthMm(const ReportItem &item, const QString &text)
{
    return textWidthMm(item.fontFamily, item.fontPixels, item.bold, text);
}

// ---- row sources ------------------------------------------------------------------------------

namespace {
int indexNoCase(const QStringList &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
} // namespace

VectorRowSource::VectorRowSource(QStringList fields, QVector<QVariantList> rows)
    : m_fields(std::move(fields)), m_rows(std::move(rows))
{
}

bool VectorRowSource::first()
{
    m_row = 0;
    return !m_rows.isEmpty();
}

bool VectorRowSource::next()
{
    ++m_row;
    return m_row < m_rows.size();
}

int VectorRowSource::fieldIndex(const QString &name) const
{
    return indexNoCase(m_fields, name);
}

QVariant VectorRowSource::value(int field) const
{
    // Outside the rows, and for a short row or an unknown field, the value is invalid rather than
    // an error.
    if (m_row < 0 || m_row >= m_rows.size())
        return {};
    const QVariantList &row = m_rows.at(m_row);
    return field >= 0 && field < row.size() ? row.at(field) : QVariant();
}

// Field names come from the caller, else from the SQL record, else from the header. In the header
// the Qt::UserRole entry, when there is one, wins over the shown caption.
ModelRowSource::ModelRowSource(const QAbstractItemModel *model, QStringList fieldNames)
    : m_model(model), m_fields(std::move(fieldNames))
{
    if (!m_fields.isEmpty() || !m_model)
        return;
    if (auto *sql = qobject_cast<const QSqlQueryModel *>(m_model)) {
        const QSqlRecord rec = sql->record();
        for (int i = 0; i < rec.count(); ++i)
            m_fields << rec.fieldName(i);
        if (!m_fields.isEmpty())
            return;
    }
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const QVariant user = m_model->headerData(c, Qt::Horizontal, Qt::UserRole);
        m_fields << (user.isValid() ? user.toString() : m_model->headerData(c, Qt::Horizontal).toString());
    }
}

bool ModelRowSource::first()
{
    m_row = 0;
    if (!m_model)
        return false;
    if (auto *sql = qobject_cast<const QSqlQueryModel *>(m_model)) {
        auto *mutableModel = const_cast<QSqlQueryModel *>(sql);
        // QSqlQueryModel can load its rows in portions, and rowCount() tells only those loaded, so
        // everything is fetched before next() relies on the count.
        while (mutableModel->canFetchMore())
            mutableModel->fetchMore();
    }
    return m_model->rowCount() > 0;
}

bool ModelRowSource::next()
{
    ++m_row;
    return m_model && m_row < m_model->rowCount();
}

int ModelRowSource::fieldIndex(const QString &name) const
{
    return indexNoCase(m_fields, name);
}

QVariant ModelRowSource::value(int field) const
{
    if (!m_model || field < 0)
        return {};
    return m_model->data(m_model->index(m_row, field), Qt::EditRole);
}

QString ModelRowSource::displayText(int field) const
{
    if (!m_model || field < 0)
        return {};
    const QVariant v = m_model->data(m_model->index(m_row, field), Qt::DisplayRole);
    // A string is taken as the model shows it; other types, such as a date, get the report's own
    // fixed formats.
    return v.typeId() == QMetaType::QString ? v.toString() : defaultDisplayText(v);
}

int ModelRowSource::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

struct SqlQueryRowSource::Private {
    QSqlQuery query;
    QStringList fields;
};

SqlQueryRowSource::SqlQueryRowSource(QSqlQuery query) : d(std::make_unique<Private>())
{
    d->query = std::move(query);
}

SqlQueryRowSource::~SqlQueryRowSource() = default;

bool SqlQueryRowSource::first()
{
    // Runs the query unless it is active and still before its first row, so that a second pass
    // starts from the top even on a forward-only query. A query that fails throws, and prepare()
    // passes the exception on.
    if (!d->query.isActive() || d->query.at() != QSql::BeforeFirstRow) {
        if (!d->query.exec())
            throw std::runtime_error(d->query.lastError().text().toStdString());
    }
    const QSqlRecord rec = d->query.record();
    d->fields.clear();
    for (int i = 0; i < rec.count(); ++i)
        d->fields << rec.fieldName(i);
    return d->query.next();
}

bool SqlQueryRowSource::next()
{
    return d->query.next();
}

int SqlQueryRowSource::fieldIndex(const QString &name) const
{
    if (d->fields.isEmpty()) {
        const QSqlRecord rec = d->query.record();
        for (int i = 0; i < rec.count(); ++i)
            d->fields << rec.fieldName(i);
    }
    return indexNoCase(d->fields, name);
}

QVariant SqlQueryRowSource::value(int field) const
{
    return field >= 0 ? d->query.value(field) : QVariant();
}

// ---- items and bands --------------------------------------------------------------------------

namespace {
enum Aggregate { AggSum, AggCount, AggAvg, AggMin, AggMax };

// "Sum(adoDetail.callMoney)", "Sum(gjMoney )", "Count": the aggregate and the field (data-set prefix
// dropped, blanks trimmed).
bool parseExpression(const QString &expr, int *aggregate, QString *field)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(sum|count|avg|min|max)\\s*(?:\\(\\s*([^)]*?)\\s*\\))?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(expr);
    if (!m.hasMatch())
        return false;
    const QString fn = m.captured(1).toLower();
    *aggregate = fn == u"sum" ? AggSum : fn == u"count" ? AggCount : fn == u"avg" ? AggAvg : fn == u"min" ? AggMin : AggMax;
    QString f = m.captured(2);
    // "adoDetail.callMoney" keeps "callMoney", the part after the last dot.
    const int dot = int(f.lastIndexOf(u'.'));
    if (dot >= 0)
        f = f.mid(dot + 1);
    *field = f.trimmed();
    // Only a count can do without a field; it then counts rows. The outputs may have been written
    // even when this returns false.
    return *aggregate == AggCount || !field->isEmpty();
}
} // namespace

// Two running totals of the same values: money in exact millionths and whole as a plain integer.
// whole is used only as long as integral holds, that is, until a value of a non-integer type comes
// in.
struct ReportItem::ExactSum {
    money::Sum money;
    qint64 whole = 0;
    bool integral = true;        // every value added was a whole number
    bool wholeOverflow = false;
};

void ReportItem::resetExpression()
{
    exprSum = std::make_shared<ExactSum>();
    exprMin = 0;
    exprMax = 0;
    exprCount = 0;
}

namespace {

// The exact amount of a sum or an average in millionths; nothing beyond range.
std::optional<qint64> expressionMicros(const ReportItem &it)
{
    // An expression that has no sum object yet counts as zero.
    if (!it.exprSum)
        return 0;
    const money::Sum &sum = it.exprSum->money;
    // An average without rows is shown as zero; averageMicros() would give nothing, which is read
    // as out of range.
    if (it.exprAggregate == AggAvg)
        return sum.count() == 0 ? std::optional<qint64>(0) : sum.averageMicros();
    return sum.valid() ? std::optional<qint64>(sum.micros()) : std::nullopt;
}

bool sumsWholeNumbers(const ReportItem &it)
{
    return it.exprAggregate == AggSum && (!it.exprSum || it.exprSum->integral);
}

// Goes by the type, not the value: a double holding 5.0 is not whole here and turns the sum into a
// money sum.
bool isWholeNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

QVariant ReportItem::expressionValue() const
{
    switch (exprAggregate) {
    case AggCount:
        return exprCount;
    case AggMin:
        return exprMin;
    case AggMax:
        return exprMax;
    case AggSum:
        // A sum of integers comes back as an integer with a wider range: 20000000000000 is too
        // large for millionths in 64 bits but fits here. An overflow gives an invalid value, for
        // which itemText() prints the overflow text.
        if (sumsWholeNumbers(*this))
            return !exprSum ? QVariant(qint64(0)) : exprSum->wholeOverflow ? QVariant() : QVariant(exprSum->whole);
        break;
    default:
        break;
    }
    const std::optional<qint64> micros = expressionMicros(*this);
    return micros ? QVariant(double(*micros) / double(money::kMicrosPerUnit)) : QVariant();
}

ReportBand::ReportBand(Report *report, BandKind kind, QString name, double heightMm)
    : height(heightMm), m_report(report), m_kind(kind), m_name(std::move(name))
{
}

double ReportBand::width() const
{
    return m_report->bandWidth();
}

namespace {

// A new item of the kind at its place in the band.
std::unique_ptr<ReportItem> placedItem(ReportItemKind kind, double x, double y, double w, double h)
{
    auto it = std::make_unique<ReportItem>();
    it->kind = kind;
    it->geometry = QRectF(x, y, w, h);
    return it;
}

// The same for an item that shows text in the alignment and font size.
std::unique_ptr<ReportItem> textItem(ReportItemKind kind, double x, double y, double w, double h, Qt::Alignment align,
                                     int fontPixels)
{
    auto it = placedItem(kind, x, y, w, h);
    it->alignment = align;
    it->fontPixels = fontPixels;
    return it;
}

} // namespace

// The band owns the item; the returned pointer stays good as later items are added, because only
// the unique_ptr moves.
ReportItem *ReportBand::add(std::unique_ptr<ReportItem> item)
{
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

ReportItem *ReportBand::addLabel(const QString &text, double x, double y, double w, double h, Qt::Alignment align,
                                 int fontPixels)
{
    auto it = textItem(ReportItemKind::Label, x, y, w, h, align, fontPixels);
    it->text = text;
    return add(std::move(it));
}

ReportItem *ReportBand::addField(const QString &field, double x, double y, double w, double h, Qt::Alignment align,
                                 int fontPixels, const QString &mask)
{
    auto it = textItem(ReportItemKind::DBText, x, y, w, h, align, fontPixels);
    it->field = field;
    it->name = field;
    it->mask = mask;
    return add(std::move(it));
}

ReportItem *ReportBand::addExpr(const QString &expression, double x, double y, double w, double h,
                                Qt::Alignment align, int fontPixels, const QString &mask)
{
    auto it = textItem(ReportItemKind::Expr, x, y, w, h, align, fontPixels);
    it->expression = expression;
    it->mask = mask;
    // Fills in exprAggregate and field. An expression it can't read throws before the item joins
    // the band.
    if (!parseExpression(expression, &it->exprAggregate, &it->field))
        throw std::invalid_argument("unsupported report expression: " + expression.toStdString());
    return add(std::move(it));
}

ReportItem *ReportBand::addSysData(SysDataKind kind, const QString &prefix, double x, double y, double w, double h,
                                   Qt::Alignment align, int fontPixels)
{
    auto it = textItem(ReportItemKind::SysData, x, y, w, h, align, fontPixels);
    it->sysData = kind;
    it->text = prefix;
    return add(std::move(it));
}

ReportItem *ReportBand::addMemo(const QString &text, double x, double y, double w, double h, int fontPixels)
{
    auto it = placedItem(ReportItemKind::Memo, x, y, w, h);
    it->text = text;
    it->fontPixels = fontPixels;
    it->stretch = true;
    return add(std::move(it));
}

ReportItem *ReportBand::addShape(ShapeKind kind, double x, double y, double w, double h)
{
    auto it = placedItem(ReportItemKind::Shape, x, y, w, h);
    it->shape = kind;
    return add(std::move(it));
}

ReportItem *ReportBand::addVerticalRule(double x)
{
    // Two design pixels wide, the line in its middle at x.
    return addShape(ShapeKind::VerticalLine, x - kDesignPixelMm, 0, 2 * kDesignPixelMm, height);
}

void ReportBand::setFrame(bool left, bool top, bool right, bool bottom)
{
    frameLeft = left;
    frameTop = top;
    frameRight = right;
    frameBottom = bottom;
}

ReportItem *ReportBand::item(const QString &name) const
{
    for (const auto &it : m_items)
        if (it->name.compare(name, Qt::CaseInsensitive) == 0)
            return it.get();
    return nullptr;
}

// ---- report -----------------------------------------------------------------------------------

Report::Report() = default;
Report::~Report() = default;

ReportBand *Report::makeBand(BandKind kind, const QString &name, double heightMm)
{
    m_bands.push_back(std::make_unique<ReportBand>(this, kind, name, heightMm));
    return m_bands.back().get();
}

ReportBand *Report::addBand(BandKind kind, const QString &name, double heightMm)
{
    if (kind == BandKind::Child)
        throw std::invalid_argument("a child band needs a parent");
    return makeBand(kind, name, heightMm);
}

ReportBand *Report::addChild(ReportBand *parent, const QString &name, double heightMm)
{
    // The report owns the child like any other band; the parent keeps a plain pointer, through
    // which chains are printed and measured, so both have to belong to the same report.
    ReportBand *b = makeBand(BandKind::Child, name, heightMm);
    b->parentBand = parent;
    parent->m_children.push_back(b);
    return b;
}

ReportBand *Report::band(const QString &name) const
{
    for (const auto &b : m_bands)
        if (b->name().compare(name, Qt::CaseInsensitive) == 0)
            return b.get();
    return nullptr;
}

ReportItem *Report::item(const QString &name) const
{
    for (const auto &b : m_bands)
        if (ReportItem *it = b->item(name))
            return it;
    return nullptr;
}

std::vector<ReportBand *> Report::bands() const
{
    std::vector<ReportBand *> out;
    for (const auto &b : m_bands)
        out.push_back(b.get());
    return out;
}

void Report::setRowSource(std::unique_ptr<ReportRowSource> source)
{
    m_ownedSource = std::move(source);
    m_source = m_ownedSource.get();
}

// Drops an owned source first. The new one stays the caller's and has to live until prepare() is
// done.
void Report::setRowSource(ReportRowSource *source)
{
    m_ownedSource.reset();
    m_source = source;
}

// Works from the present band heights and band width, so it belongs after the last change to
// either and before prepare(). A vertical rule starts one design pixel above its band; a
// horizontal one is placed three pixels above the band's bottom and runs its full width.
void Report::fixShapes()
{
    for (const auto &b : m_bands) {
        for (const auto &it : b->m_items) {
            if (it->kind != ReportItemKind::Shape)
                continue;
            if (it->shape == ShapeKind::VerticalLine) {
                it->geometry.moveTop(-kDesignPixelMm);
                it->geometry.setHeight(b->height);
            } else if (it->shape == ShapeKind::HorizontalLine) {
                const double h = it->geometry.height();
                it->geometry = QRectF(0, b->height - 3 * kDesignPixelMm, bandWidth(), h);
            }
        }
    }
}

// The layout pass: one instance per prepare().
struct Report::Layout {
    Report &r;
    ReportRowSource *src = nullptr;
    QHash<QString, int> fieldIndex;            // lower-case name -> source index
    QVector<QVariant> rowValues;               // current row, by source index
    QVector<QString> rowTexts;
    // loadRow() reads only the fields listed here, so a field has to go through field() before the
    // first row is loaded.
    QVector<int> usedFields;
    QVector<ReportPage> pages;
    // Points into pages; startPage() sets it again after each append, which can move the pages.
    ReportPage *cur = nullptr;
    double y = 0;
    double bottomLimit = 0;
    int detailNumber = 0;
    bool lastPage = false;
    QDateTime printTime;

    ReportBand *pageHeader = nullptr, *title = nullptr, *columnHeader = nullptr, *summary = nullptr,
               *pageFooter = nullptr;
    std::vector<ReportBand *> details, groupHeaders, groupFooters;

    explicit Layout(Report &report) : r(report) {}

    int field(const QString &name)
    {
        const QString key = name.toLower();
        auto it = fieldIndex.find(key);
        if (it != fieldIndex.end())
            return it.value();
        const int idx = src ? src->fieldIndex(name) : -1;
        // An unknown name is remembered as -1 as well, so the source is asked once per name.
        fieldIndex.insert(key, idx);
        if (idx >= 0 && !usedFields.contains(idx))
            usedFields << idx;
        return idx;
    }

    void loadRow()
    {
        for (int idx : usedFields) {
            // The vectors are indexed by source column, so they grow to the highest one used:
            // columns 2 and 7 give eight entries, of which two are filled.
            if (rowValues.size() <= idx) {
                rowValues.resize(idx + 1);
                rowTexts.resize(idx + 1);
            }
            rowValues[idx] = src->value(idx);
            rowTexts[idx] = src->displayText(idx);
        }
    }

    QVariant fieldValue(int idx) const { return idx >= 0 && idx < rowValues.size() ? rowValues.at(idx) : QVariant(); }
    QString fieldText(int idx) const { return idx >= 0 && idx < rowTexts.size() ? rowTexts.at(idx) : QString(); }

    ReportPrintState state() const
    {
        ReportPrintState s;
        s.report = &r;
        s.pageNumber = cur ? cur->number : 0;
        s.detailNumber = detailNumber;
        return s;
    }

    static void collectChain(ReportBand *b, std::vector<ReportBand *> &out)
    {
        out.push_back(b);
        for (ReportBand *c : b->children())
            collectChain(c, out);
    }

    // Gives the text of an item at this moment. numeric receives the number behind it, if there is
    // one, which later marks the text as a figure for the fitting.
    QString itemText(const ReportItem &it, QVariant *numeric)
    {
        switch (it.kind) {
        case ReportItemKind::Label:
        case ReportItemKind::Memo:
            return it.text;
        case ReportItemKind::DBText: {
            const int idx = field(it.field);
            const QVariant v = fieldValue(idx);
            const QString shown = fieldText(idx);
            if (it.textHandler) {
                // A spreadsheet keeps the number when the handler shows it (money as "￥0.30").
                bool ok = false;
                const double d = v.toDouble(&ok);
                if (ok && !v.isNull())
                    *numeric = d;
                return it.textHandler(v, shown);
            }
            if (!it.mask.isEmpty()) {
                bool ok = false;
                const double d = v.toDouble(&ok);
                if (ok && !v.isNull()) {
                    *numeric = d;
                    return formatFloatMask(d, it.mask);
                }
                return shown;
            }
            // Without a mask only these numeric types pass on their value; a numeric string passes
            // on none.
            const int t = v.typeId();
            if (t == QMetaType::Double || t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Float)
                *numeric = v;
            return shown;
        }
        case ReportItemKind::Expr: {
            const QVariant v = it.expressionValue();
            // A sum beyond range shows no figure and says so.
            if (!v.isValid())
                return money::overflowText();
            *numeric = v;
            if (it.mask.isEmpty())
                return defaultDisplayText(v);
            // Sums and averages print from their exact amount, rounded once.
            if (it.exprAggregate == AggAvg || (it.exprAggregate == AggSum && !sumsWholeNumbers(it)))
                if (const std::optional<qint64> micros = expressionMicros(it))
                    return formatMicrosMask(*micros, it.mask);
            return formatFloatMask(v.toDouble(), it.mask);
        }
        case ReportItemKind::SysData: {
            switch (it.sysData) {
            case SysDataKind::PageNumber:
                return it.text + QString::number(cur->number);
            case SysDataKind::DateTime:
                return it.text + printTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            case SysDataKind::Date:
                return it.text + printTime.toString(QStringLiteral("yyyy-MM-dd"));
            case SysDataKind::Time:
                return it.text + printTime.toString(QStringLiteral("HH:mm:ss"));
            case SysDataKind::ReportTitle:
                return it.text + r.title;
            case SysDataKind::DetailNumber:
                return it.text + QString::number(detailNumber);
            }
            return {};
        }
        case ReportItemKind::Shape:
            return {};
        }
        return {};
    }

    // Renders a band's items into texts (band-relative) and reports its printed height.
    double renderBand(ReportBand &b, ReportPageBand *out)
    {
        double h = b.height;
        for (const auto &itp : b.items()) {
            const ReportItem &it = *itp;
            if (!it.visible || it.kind == ReportItemKind::Shape)
                continue;
            QVariant numeric;
            const QString text = itemText(it, &numeric);
            ReportPageText t;
            t.rect = it.geometry;
            t.text = text;
            t.alignment = int(it.alignment);
            t.fontFamily = it.fontFamily;
            t.fontPixels = it.fontPixels;
            t.bold = it.bold;
            t.color = it.color;
            t.wrap = it.stretch;
            t.value = numeric;
            t.itemName = it.name;
            if (it.stretch) {
                const double need = measureTextHeight(it, text);
                if (need > t.rect.height()) {
                    // The band keeps the space it had below the item: in a 10 mm band, an item
                    // from 2 to 7 mm whose text needs 9 mm gives 2 + 9 + 3 = 14 mm. The tallest
                    // demand wins.
                    h = std::max(h, it.geometry.top() + need + (b.height - it.geometry.bottom()));
                    t.rect.setHeight(need);
                }
            }
            out->texts << t;
        }
        // Fitting needs the whole band, as each text's room depends on its neighbours, and it
        // works in band coordinates, so it comes before placeBand().
        fitBandTexts(b, r.bandWidth(), out->texts);
        return h;
    }

    void placeBand(ReportBand &b, ReportPageBand &pb, double top, double h)
    {
        const double left = r.page.leftMargin;
        pb.kind = b.kind();
        pb.name = b.name();
        pb.rect = QRectF(left, top, r.bandWidth(), h);
        // Up to here the rectangles are relative to the band; the design box and the fitted one
        // both move to the page.
        for (ReportPageText &t : pb.texts) {
            t.rect.translate(left, top);
            t.shownRect.translate(left, top);
        }
        const double stretchExtra = h - b.height;
        for (const auto &itp : b.items()) {
            const ReportItem &it = *itp;
            if (!it.visible || it.kind != ReportItemKind::Shape)
                continue;
            QRectF g = it.geometry.translated(left, top);
            if (it.shape == ShapeKind::VerticalLine) {
                // A rule that spans the band follows its stretch.
                if (it.geometry.bottom() >= b.height - 0.01)
                    g.setBottom(g.bottom() + stretchExtra);
                const double x = g.center().x();
                pb.lines << QLineF(x, g.top(), x, g.bottom());
            } else if (it.shape == ShapeKind::HorizontalLine) {
                // A line in the lower half of the band moves down with the stretch: in a band
                // grown from 10 to 16 mm, a line item at 9 mm moves down by 6 and one at 1 mm
                // stays.
                const double yy = g.center().y() + (it.geometry.top() > b.height / 2 ? stretchExtra : 0);
                pb.lines << QLineF(g.left(), yy, g.right(), yy);
            } else {
                pb.lines << QLineF(g.topLeft(), g.topRight()) << QLineF(g.topRight(), g.bottomRight())
                         << QLineF(g.bottomRight(), g.bottomLeft()) << QLineF(g.bottomLeft(), g.topLeft());
            }
        }
        const QRectF rc = pb.rect;
        if (b.frameTop)
            pb.lines << QLineF(rc.topLeft(), rc.topRight());
        if (b.frameBottom)
            pb.lines << QLineF(rc.bottomLeft(), rc.bottomRight());
        if (b.frameLeft)
            pb.lines << QLineF(rc.topLeft(), rc.bottomLeft());
        if (b.frameRight)
            pb.lines << QLineF(rc.topRight(), rc.bottomRight());
    }

    // Prints one band (not its children); `fixedTop` >= 0 places it there without a page check.
    void printBand(ReportBand &b, bool pageBand, double fixedTop = -1)
    {
        ReportPageBand pb;
        const double h = renderBand(b, &pb);
        // A body band that would run past the limit goes to a new page, except when the page holds
        // no body band yet: one taller than a page would otherwise open pages without end. The
        // small tolerance keeps a band that fits exactly from being pushed over by rounding.
        if (fixedTop < 0 && !pageBand && y + h > bottomLimit + 1e-6 && bodyBands > 0) {
            finishPage();
            startPage();
            // Page numbers and texts of the band belong to the new page.
            pb = ReportPageBand();
            renderBand(b, &pb);
        }
        const double top = fixedTop >= 0 ? fixedTop : y;
        placeBand(b, pb, top, h);
        cur->bands << pb;
        if (fixedTop < 0)
            y += h;
        // Headers and footers don't count, or a page with only its header would look filled and a
        // band too tall for it would break again.
        if (!pageBand)
            ++bodyBands;
        // Resets only after the band is on its page; a page break renders the band twice, and both
        // times need the total.
        for (const auto &itp : b.items())
            if (itp->kind == ReportItemKind::Expr && itp->resetAfterPrint)
                itp->resetExpression();
    }

    // A missing, disabled or refused band is skipped, and printChain() then leaves out its
    // children too.
    bool wanted(ReportBand *b) const
    {
        return b && b->enabled && (!b->beforePrint || b->beforePrint(state()));
    }

    // A band and its children; page bands (header, title, column header, footer) never break.
    void printChain(ReportBand *b, bool pageBand, double fixedTop = -1)
    {
        if (!wanted(b))
            return;
        printBand(*b, pageBand, fixedTop);
        // For flowing bands top stays negative, so each child is placed at y and, in the body, may
        // start a new page of its own.
        double top = fixedTop;
        if (fixedTop >= 0)
            top += cur->bands.last().rect.height();
        for (ReportBand *c : b->children()) {
            const int before = int(cur->bands.size());
            printChain(c, pageBand, top);
            if (fixedTop >= 0 && cur->bands.size() > before)
                top += cur->bands.last().rect.height();
        }
    }

    int bodyBands = 0;   // bands of the body on the current page

    // Adds up the design heights of the enabled bands without asking beforePrint. startPage() and
    // finishPage() both use it, so the footer starts where the body has to stop.
    double chainHeight(ReportBand *b)
    {
        if (!b || !b->enabled)
            return 0;
        double h = b->height;
        for (ReportBand *c : b->children())
            h += chainHeight(c);
        return h;
    }

    void startPage()
    {
        pages.append(ReportPage());
        cur = &pages.last();
        cur->number = int(pages.size());
        // Zero lets the first body band print wherever the headers end, even when there is too
        // little room.
        bodyBands = 0;
        y = r.page.topMargin;
        bottomLimit = r.page.length - r.page.bottomMargin - chainHeight(pageFooter);
        if (pageHeader && (cur->number > 1 || r.firstPageHeader))
            printChain(pageHeader, true);
        if (title && cur->number == 1)
            printChain(title, true);
        if (columnHeader)
            printChain(columnHeader, true);
        // When page 2 starts, page 1 is complete and is announced; the last page is announced by
        // prepare().
        if (r.onPageAvailable && cur->number > 1)
            r.onPageAvailable(cur->number - 1);
    }

    void finishPage()
    {
        // lastPage is set just before the final call, so only there does lastPageFooter decide
        // whether the footer prints.
        if (pageFooter && (!lastPage || r.lastPageFooter)) {
            const double top = r.page.length - r.page.bottomMargin - chainHeight(pageFooter);
            printChain(pageFooter, true, top);
        }
    }

    void printBody(ReportBand *b)
    {
        printChain(b, false);
    }

    // Adds the current row to the expressions of all bands, whether or not the bands print. run()
    // calls it after the group bands and before the detail bands: a closing footer does not
    // contain the next group's row, and a running total in a detail includes its own row.
    void accumulate()
    {
        for (const auto &b : r.m_bands) {
            for (const auto &itp : b->items()) {
                ReportItem &it = *itp;
                if (it.kind != ReportItemKind::Expr)
                    continue;
                // A count without a field counts every row, a count with one only the rows where
                // the field isn't null.
                if (it.exprAggregate == AggCount && it.field.isEmpty()) {
                    ++it.exprCount;
                    continue;
                }
                const QVariant v = fieldValue(it.exprField);
                if (v.isNull() || !v.isValid())
                    continue;
                const double d = v.toDouble();
                // The first value sets both limits; starting from the zero of resetExpression()
                // would give 0 as the minimum of 5 and 8.
                if (it.exprCount == 0) {
                    it.exprMin = d;
                    it.exprMax = d;
                } else {
                    it.exprMin = std::min(it.exprMin, d);
                    it.exprMax = std::max(it.exprMax, d);
                }
                if (!it.exprSum)
                    it.exprSum = std::make_shared<ReportItem::ExactSum>();
                ReportItem::ExactSum &sum = *it.exprSum;
                sum.money.add(d);
                if (!isWholeNumber(v))
                    sum.integral = false;
                else if (__builtin_add_overflow(sum.whole, v.toLongLong(), &sum.whole))
                    sum.wholeOverflow = true;
                ++it.exprCount;
            }
        }
    }

    void run()
    {
        // For kinds that have one place the last band added is used. Groups keep the order in
        // which they were added, the outermost first, and child bands are reached through their
        // parents.
        for (const auto &b : r.m_bands) {
            switch (b->kind()) {
            case BandKind::PageHeader: pageHeader = b.get(); break;
            case BandKind::Title: title = b.get(); break;
            case BandKind::ColumnHeader: columnHeader = b.get(); break;
            case BandKind::Summary: summary = b.get(); break;
            case BandKind::PageFooter: pageFooter = b.get(); break;
            case BandKind::Detail: details.push_back(b.get()); break;
            case BandKind::GroupHeader: groupHeaders.push_back(b.get()); break;
            case BandKind::GroupFooter: groupFooters.push_back(b.get()); break;
            case BandKind::Child: break;
            }
        }
        printTime = r.clock ? r.clock() : QDateTime::currentDateTime();
        src = r.m_source;
        const int total = src ? src->rowCount() : 0;
        // first() comes before the field names are looked up, as the SQL query source takes its
        // names when its query has run.
        bool has = src && src->first();
        for (const auto &b : r.m_bands) {
            for (const auto &itp : b->items()) {
                // Registers the fields and clears what an earlier prepare() added up. An
                // expression whose field the source doesn't have gets -1, reads no values and
                // stays at zero.
                if (itp->kind == ReportItemKind::Expr) {
                    itp->resetExpression();
                    itp->exprField = itp->field.isEmpty() ? -1 : field(itp->field);
                } else if (itp->kind == ReportItemKind::DBText) {
                    field(itp->field);
                }
            }
        }
        QVector<int> groupIdx;
        for (ReportBand *g : groupHeaders)
            groupIdx << field(g->groupField);
        auto footerOf = [&](ReportBand *header) -> ReportBand * {
            for (ReportBand *f : groupFooters)
                if (f->groupHeader == header)
                    return f;
            return nullptr;
        };

        // Without rows the report has no pages unless printIfEmpty asks for them; the bands around
        // the details are then printed alone.
        if (!has && !r.printIfEmpty)
            return;
        startPage();
        QVector<QVariant> keys;
        bool firstRow = true;
        int rowNo = 0;
        int lastPercent = -1;
        while (has) {
            loadRow();
            // Groups: the outermost level whose key changed closes every inner group first.
            if (!groupHeaders.empty()) {
                int changed = -1;
                // With three levels and a change in the second, the loop stops at 1: the footers
                // of levels 2 and 1 print, then the headers of 1 and 2. Inner levels restart even
                // when their own key is the same.
                for (int g = 0; g < int(groupHeaders.size()); ++g) {
                    const QVariant k = fieldValue(groupIdx.at(g));
                    if (firstRow || k != keys.value(g)) {
                        changed = g;
                        break;
                    }
                }
                if (changed >= 0) {
                    if (!firstRow) {
                        // Footers show the closing group's last row.
                        const auto values = rowValues;
                        const auto texts = rowTexts;
                        // loadRow() has already put the new row in place, so the old one is
                        // swapped in while the footers print and the new one is put back after
                        // them.
                        rowValues = prevValues;
                        rowTexts = prevTexts;
                        // footerOf() gives null for a group without a footer, which wanted() turns
                        // away.
                        for (int g = int(groupHeaders.size()) - 1; g >= changed; --g)
                            printBody(footerOf(groupHeaders[g]));
                        rowValues = values;
                        rowTexts = texts;
                    }
                    keys.resize(int(groupHeaders.size()));
                    for (int g = changed; g < int(groupHeaders.size()); ++g) {
                        keys[g] = fieldValue(groupIdx.at(g));
                        printBody(groupHeaders[g]);
                    }
                }
            }
            firstRow = false;
            ++detailNumber;
            accumulate();
            for (ReportBand *d : details)
                printBody(d);
            prevValues = rowValues;
            prevTexts = rowTexts;
            ++rowNo;
            if (r.onProgress && total > 0) {
                const int pct = int(qint64(rowNo) * 100 / total);
                if (pct != lastPercent) {
                    lastPercent = pct;
                    // Stays at 99 at most; prepare() reports 100 once the pages are in place.
                    r.onProgress(std::min(pct, 99));
                }
            }
            has = src->next();
        }
        // Once a row was read, a group is still open at every level, so all footers print,
        // innermost first and before the summary.
        if (!firstRow) {
            rowValues = prevValues;
            rowTexts = prevTexts;
            for (int g = int(groupHeaders.size()) - 1; g >= 0; --g)
                printBody(footerOf(groupHeaders[g]));
        }
        if (summary)
            printBody(summary);
        lastPage = true;
        finishPage();
    }
    QVector<QVariant> prevValues;
    QVector<QString> prevTexts;
};

void Report::prepare()
{
    // A call from within a running pass, for instance from a callback, does nothing.
    if (m_busy)
        return;
    m_busy = true;
    m_prepared = false;
    m_pages.clear();
    // An exception leaves no half-made report: the pages stay empty and m_prepared false, and
    // clearing m_busy allows another try.
    try {
        Layout layout(*this);
        layout.run();
        m_pages = std::move(layout.pages);
    } catch (...) {
        m_busy = false;
        throw;
    }
    // Cleared before the last callbacks, so their handlers find the pages ready and the report
    // free.
    m_busy = false;
    m_prepared = true;
    if (onProgress)
        onProgress(100);
    // Announces the last page, which no later page start did; the number is 0 when nothing was
    // laid out.
    if (onPageAvailable)
        onPageAvailable(int(m_pages.size()));
}

// Draws in hundredths of a millimetre, the unit the fonts are sized in; the caller sets the scale
// to the device. Lines go first so that texts lie on top.
void Report::paintPageModel(QPainter &painter, const ReportPage &page)
{
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPen pen(Qt::black);
    pen.setWidthF(0.2 * kUnitsPerMm);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (const ReportPageBand &b : page.bands) {
        for (const QLineF &l : b.lines)
            painter.drawLine(QLineF(l.p1() * kUnitsPerMm, l.p2() * kUnitsPerMm));
    }
    for (const ReportPageBand &b : page.bands) {
        for (const ReportPageText &t : b.texts) {
            if (t.text.isEmpty())
                continue;
            // The text as fitted by the layout (a page model made elsewhere prints as it is).
            const bool fitted = t.shownPixels > 0;
            const QRectF box = fitted ? t.shownRect : t.rect;
            painter.setFont(unitFont(t.fontFamily, fitted ? t.shownPixels : t.fontPixels, t.bold));
            painter.setPen(t.color);
            const QRectF r(box.left() * kUnitsPerMm, box.top() * kUnitsPerMm, box.width() * kUnitsPerMm,
                           box.height() * kUnitsPerMm);
            painter.drawText(r, textFlags(t.alignment, t.wrap), fitted ? t.shownText : t.text);
        }
    }
    painter.restore();
}

void Report::paintPage(QPainter &painter, int index, const QRectF &target) const
{
    const ReportPage &p = m_pages.at(index);
    painter.save();
    painter.translate(target.topLeft());
    // Maps the page's hundredths of a millimetre onto target: 210 mm on 2100 dots is a scale of
    // 2100 / 21000 = 0.1. Width and height scale separately, so a target of other proportions
    // distorts the page.
    painter.scale(target.width() / (page.width * kUnitsPerMm), target.height() / (page.length * kUnitsPerMm));
    painter.setClipRect(QRectF(0, 0, page.width * kUnitsPerMm, page.length * kUnitsPerMm), Qt::IntersectClip);
    paintPageModel(painter, p);
    painter.restore();
}

QImage Report::pageImage(int index, double dotsPerInch) const
{
    // At 96 dots per inch a millimetre is about 3.78 dots, so a page of 210 by 297 mm becomes 794
    // by 1123 pixels.
    const double dotsPerMm = dotsPerInch / 25.4;
    QImage img(int(std::lround(page.width * dotsPerMm)), int(std::lround(page.length * dotsPerMm)), QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dotsPerMm * 1000)));
    img.setDotsPerMeterY(int(std::lround(dotsPerMm * 1000)));
    img.fill(Qt::white);
    QPainter painter(&img);
    paintPage(painter, index, QRectF(0, 0, img.width(), img.height()));
    painter.end();
    return img;
}

} // namespace wdorn
