/*
 * Gives the rows of a table or query the behaviour of a scrollable, editable data set. Opening
 * probes the columns, then one ordered pass collects the keys, and the rows are loaded in pages
 * when they are asked for; a set without a key keeps its rows whole. OpenInBackground runs the
 * pass on a reading thread and shows the first page early, and calls that need the rest wait in
 * completeRead. Edit and Append fill m_buffer, Post writes it, and the cached page and sums it
 * touches are forgotten. Signals around these steps keep attached views in line.
 */
#include "db/dataset.h"

#include "db/backgroundrun.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/moneysql.h"
#include "db/sqldialect.h"
#include "platform/mainthread.h"
#include "platform/money.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <atomic>
#include <thread>
#include <cmath>

namespace wdorn {

namespace {

// Types a column from what the driver reports. Date-times stored as text arrive as strings here
// and are recognised later from their values, during the probe and the ordered pass.
TFieldType typeOfMeta(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return TFieldType::ftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::ftFloat;
    case QMetaType::Bool:
        return TFieldType::ftBoolean;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return TFieldType::ftDateTime;
    case QMetaType::QByteArray:
        return TFieldType::ftBytes;
    default:
        return TFieldType::ftString;
    }
}

// "yyyy-MM-dd HH:mm:ss", the stored form of date-times in the embedded database; 'd' stands for
// a digit.
constexpr char kStoredPattern[] = "dddd-dd-dd dd:dd:dd";

// Tests the shape alone, not the calendar: each 'd' of the pattern must meet a digit and each
// separator itself.
bool looksLikeStoredDateTime(const QString &s)
{
    if (s.size() != 19)
        return false;
    for (int i = 0; i < 19; ++i) {
        const QChar c = s.at(i);
        if (kStoredPattern[i] == 'd' ? !c.isDigit() : c != QLatin1Char(kStoredPattern[i]))
            return false;
    }
    return true;
}

// Drops the date-time candidates that the query's current row rules out; marks those it confirms.
void dropDateCandidates(QVector<int> &candidates, QVector<int> &columns, QVector<bool> &seen, const QSqlQuery &query)
{
    // candidates and columns run in parallel, so an entry leaves both together; going backwards
    // keeps the positions still to be visited unchanged. A null neither confirms nor rules out, so
    // a column holding nothing but nulls is not marked in seen and stays text.
    for (int c = int(candidates.size()) - 1; c >= 0; --c) {
        const QVariant v = query.value(columns[c]);
        if (v.isNull())
            continue;
        if (looksLikeStoredDateTime(v.toString())) {
            seen[candidates[c]] = true;
        } else {
            candidates.remove(c);
            columns.remove(c);
        }
    }
}

bool isNumeric(const TField &f)
{
    return f.DataType() == TFieldType::ftInteger || f.DataType() == TFieldType::ftFloat;
}

money::Sum sumOf(const TFieldFigures &figures)
{
    return money::Sum::fromTotal(figures.sumValid ? std::optional<qint64>(figures.sumMicros) : std::nullopt,
                                 figures.count);
}

void setSum(TFieldFigures &figures, const money::Sum &sum)
{
    figures.sumMicros = sum.micros();
    figures.sumValid = sum.valid();
    figures.count = sum.count();
}

// One row's value into a field's sum and its least and greatest value (null counts in none).
void addFigure(money::Sum &sum, TFieldFigures &figures, const QVariant &value)
{
    if (value.isNull())
        return;
    const double v = value.toDouble();
    sum.add(v);
    if (figures.least.isNull() || v < figures.least.toDouble())
        figures.least = value;
    if (figures.greatest.isNull() || v > figures.greatest.toDouble())
        figures.greatest = value;
}

// A valid "yyyy-MM-dd HH:mm:ss" of ASCII digits as a date-time; empty for any other text.
VlDateTime storedDateTime(const QString &s)
{
    if (s.size() != 19)
        return {};
    // Each separator moves on to the next part, so "2024-03-05 07:08:09" fills 2024, 3, 5, 7, 8,
    // 9. The five separators of the pattern keep part within the array.
    int parts[6] = {};
    int part = 0;
    for (int i = 0; i < 19; ++i) {
        const char16_t c = s.at(i).unicode();
        if (kStoredPattern[i] != 'd') {
            if (c != char16_t(kStoredPattern[i]))
                return {};
            ++part;
        } else if (c >= u'0' && c <= u'9') {
            parts[part] = parts[part] * 10 + (c - u'0');
        } else {
            return {};
        }
    }
    return VlDateTime::fromParts(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
}

// Keys are compared as text in the hash tables, so the same number read once as a 32-bit and once
// as a 64-bit integer still meets its row.
QString keyText(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

QVariant bindable(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return db::canonicalBindValue(v);
}

// Null equals null and differs from each real value. SetCurrentValue uses this to decide whether a
// row was modified, and updateRow to decide which columns to write.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// A column's default as a value of the field when it is a constant: a number, or a text that the
// driver has taken out of its quotes. Anything else (the clock, a sequence, a cast, a text that
// reads like a keyword) is left to the database when the row is written.
QVariant constantDefault(const QSqlField &column, const TField &field)
{
    // A default of 0 on an integer column gives 0. One such as now() or CURRENT_TIMESTAMP gives
    // null here; insertRow leaves null columns out of its statement, so the database then applies
    // the default itself.
    const QVariant raw = column.defaultValue();
    if (raw.isNull())
        return {};
    const QString text = raw.toString().trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('(')) || text.contains(QLatin1String("::")))
        return {};
    bool number = false;
    const double value = text.toDouble(&number);
    if (number && std::isfinite(value)) {
        switch (field.DataType()) {
        case TFieldType::ftInteger:
        case TFieldType::ftFloat:
            return field.Normalize(value);
        case TFieldType::ftBoolean:
            return value != 0;
        case TFieldType::ftString:
            return text;
        default:
            return {};
        }
    }
    static const QRegularExpression keyword(QStringLiteral("^[A-Za-z_][A-Za-z0-9_ ]*$"));
    if (field.DataType() != TFieldType::ftString || keyword.match(text).hasMatch())
        return {};
    return text;
}

// A display handler that also sets the field's alignment (money right, flags centred).
TField::GetTextHandler aligningGetText(QString (*handler)(const QVariant &, bool, Qt::Alignment *))
{
    // The handler may change the alignment it is handed, and the result is stored in the field
    // although the field arrives as const. The alignment is therefore up to date only after a text
    // has been fetched.
    return [handler](const TField &f, const QVariant &v, bool display) {
        Qt::Alignment a = f.Alignment();
        const QString s = handler(v, display, &a);
        const_cast<TField &>(f).SetAlignment(a);
        return s;
    };
}

// Frees a set's per-row storage on a thread of its own: millions of values take the freeing
// thread a time that grows with them. Small storage is freed in place.
template <typename Storage>
void releaseAway(Storage &storage)
{
    if (storage.size() < 4096 || !QCoreApplication::instance()) {
        Storage().swap(storage);
        return;
    }
    // The detached thread owns the moved storage and touches nothing of the data set, so the set
    // may be destroyed while the freeing goes on. The assignment below leaves the moved-from
    // container in a defined empty state.
    std::thread([s = std::move(storage)]() mutable { Storage().swap(s); }).detach();
    storage = Storage();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet *dataSet, int index, const QString &name, TFieldType type)
    : m_dataSet(dataSet), m_index(index), m_name(name), m_type(type)
{
    if (type == TFieldType::ftInteger || type == TFieldType::ftFloat)
        m_alignment = Qt::AlignRight | Qt::AlignVCenter;
}

// Splits at the first bar: "A|B|C" has the group "A" and, in TitleText, the title "B|C". A label
// without a bar has an empty group and is its own title.
QString TField::TitleGroup() const
{
    const QString label = DisplayLabel();
    const int bar = label.indexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : label.left(bar);
}

QString TField::TitleText() const
{
    const QString label = DisplayLabel();
    const int bar = label.indexOf(QLatin1Char('|'));
    return bar < 0 ? label : label.mid(bar + 1);
}

void TField::SetDisplayKind(DisplayKind kind)
{
    // Each kind replaces the display handler set before. Integer and date displays leave the
    // alignment as it was, while currency and flags have it set by their handlers.
    m_kind = kind;
    switch (kind) {
    case dkCurrency:
        m_getText = aligningGetText(&TdmConnect::CurrencyGetText);
        break;
    case dkInteger:
        m_getText = [](const TField &, const QVariant &v, bool display) { return TdmConnect::IntegerGetText(v, display); };
        break;
    case dkBoolean:
        m_getText = aligningGetText(&TdmConnect::BooleanGetText);
        m_alignment = Qt::AlignCenter;
        break;
    case dkDate:
        m_getText = [](const TField &, const QVariant &v, bool display) { return TdmConnect::DateGetText(v, display); };
        break;
    }
}

QVariant TField::Value() const
{
    return m_dataSet->CurrentValue(m_index);
}

bool TField::IsNull() const
{
    return Value().isNull();
}

QString TField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    if (m_type == TFieldType::ftDateTime)
        return db::variantToDateTime(v).toStoredText();
    return v.toString();
}

qint64 TField::AsInteger() const
{
    const QVariant v = Value();
    // Fractions are rounded to the nearest integer with halves away from zero: 2.5 gives 3 and
    // -2.5 gives -3.
    if (v.typeId() == QMetaType::Double)
        return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

double TField::AsFloat() const
{
    return Value().toDouble();
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    // In a text column just "1", "true" in any case and the check mark count as set; other text,
    // "yes" included, is false.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("1") || s == QLatin1String("true") || s == QStringLiteral("√");
    }
    return v.toLongLong() != 0 || v.toBool();
}

VlDateTime TField::AsDateTime() const
{
    return db::variantToDateTime(Value());
}

// The entry for changes made by code and, through SetText, by editors. The value is normalized
// first, so that SetCurrentValue compares it with a buffer of the same type and an unchanged value
// does not mark the row as modified.
void TField::SetValue(const QVariant &value)
{
    if (m_readOnly)
        throw EDataSetError(QStringLiteral("Field '%1' cannot be modified").arg(m_name));
    QVariant v = value;
    if (v.typeId() == QMetaType::Bool && m_type != TFieldType::ftBoolean)
        v = v.toBool() ? 1 : 0;  // flags are stored as 0/1
    m_dataSet->SetCurrentValue(m_index, Normalize(v));
}

QString TField::TextOfRow(int row, bool displayText) const
{
    // m_textRow tells a display handler which row is being drawn, so TextRowValue can read other
    // columns of that row and not of the current one. The former value is put back even when the
    // handler raises, which also lets such calls nest.
    const int saved = m_dataSet->m_textRow;
    m_dataSet->m_textRow = row;
    try {
        const QString text = TextOf(m_dataSet->RowValue(row, m_index), displayText);
        m_dataSet->m_textRow = saved;
        return text;
    } catch (...) {
        m_dataSet->m_textRow = saved;
        throw;
    }
}

QString TField::TextOf(const QVariant &value, bool displayText) const
{
    if (m_getText)
        return m_getText(*this, value, displayText);
    if (value.isNull())
        return QString();
    // For editing, a missing edit format does not fall back to the display format, because
    // grouping or currency signs of a display would otherwise end up in the text being edited.
    const QString format = displayText ? m_displayFormat : (m_editFormat.isEmpty() ? QString() : m_editFormat);
    switch (m_type) {
    case TFieldType::ftFloat:
        if (!format.isEmpty())
            return FormatFloatMask(format, value.toDouble());
        // Fifteen significant digits hide the binary remainder of a double: 0.1 + 0.2 is shown as
        // 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    case TFieldType::ftInteger:
        if (!format.isEmpty())
            return FormatFloatMask(format, double(value.toLongLong()));
        return QString::number(value.toLongLong());
    case TFieldType::ftDateTime: {
        const VlDateTime dt = db::variantToDateTime(value);
        if (dt.isEmpty())
            return QString();
        return dt.toString(format.isEmpty() ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : format);
    }
    case TFieldType::ftBoolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

QVariant TField::ValueFromText(const QString &text) const
{
    // Blank input means null, except in a text column, where it stays as typed. Text is also
    // returned untrimmed, as the trimmed copy serves the other types.
    const QString t = text.trimmed();
    if (t.isEmpty() && m_type != TFieldType::ftString)
        return QVariant();
    bool ok = true;
    switch (m_type) {
    case TFieldType::ftInteger: {
        const qint64 v = t.toLongLong(&ok);
        if (!ok)
            throw EDataSetError(QStringLiteral("“%1”不是有效的整数。'%1' is not a valid integer value").arg(text));
        return v;
    }
    case TFieldType::ftFloat: {
        QString n = t;
        // Accepts the text of a money display again: "￥1,234.50" loses its sign and commas and is
        // read as 1234.5.
        n.remove(QLatin1Char(',')).remove(QChar(0xFFE5));
        const double v = n.toDouble(&ok);
        if (!ok)
            throw EDataSetError(QStringLiteral("“%1”不是有效的数值。'%1' is not a valid floating point value").arg(text));
        return v;
    }
    case TFieldType::ftBoolean:
        return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || t == QStringLiteral("√");
    case TFieldType::ftDateTime: {
        VlDateTime dt = VlDateTime::fromStoredText(t);
        if (dt.isEmpty()) {
            // A date typed without a time is accepted too and stands for that day.
            const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
            if (d.isValid())
                dt = VlDateTime::fromDate(d.year(), d.month(), d.day());
        }
        if (dt.isEmpty())
            throw EDataSetError(QStringLiteral("“%1”不是有效的日期时间。'%1' is not a valid date and time").arg(text));
        return dt.toQDateTime();
    }
    default:
        return text;
    }
}

void TField::SetText(const QString &text)
{
    SetValue(m_setText ? m_setText(*this, text) : ValueFromText(text));
}

// Brings a value to the one form its column type uses. Loaded rows, edited values and new keys all
// pass through it, which is what makes comparing them by sameValue meaningful. A date-time that
// cannot be read becomes null.
QVariant TField::Normalize(const QVariant &raw) const
{
    if (raw.isNull())
        return QVariant();
    switch (m_type) {
    case TFieldType::ftDateTime: {
        if (raw.typeId() == QMetaType::QDateTime)
            return raw;
        if (raw.typeId() == QMetaType::QString) {
            // The stored form, read digit by digit; anything else takes the general reading.
            const QString s = raw.toString();
            if (const VlDateTime dt = storedDateTime(s); !dt.isEmpty())
                return dt.toQDateTime();
        }
        const VlDateTime dt = db::variantToDateTime(raw);
        return dt.isEmpty() ? QVariant() : QVariant(dt.toQDateTime());
    }
    case TFieldType::ftFloat:
        return raw.toDouble();
    case TFieldType::ftInteger:
        // Doubles are rounded and text is trimmed before it is read. Text that is no number gives
        // 0, so typed input goes through ValueFromText first, which refuses it.
        if (raw.typeId() == QMetaType::QString || raw.typeId() == QMetaType::Double)
            return raw.typeId() == QMetaType::Double ? QVariant(qint64(std::llround(raw.toDouble())))
                                                     : QVariant(raw.toString().trimmed().toLongLong());
        return raw.toLongLong();
    default:
        return raw;
    }
}

namespace {

// A display mask of the class library's kind taken apart.
struct FloatMask {
    QString prefix, suffix;
    int minDecimals = 0, maxDecimals = 0, minIntDigits = 0;
    bool grouping = false;
    bool digits = false;  // the mask has digit places
};

// Takes the part between the first and the last of the characters # 0 , . as the number and the
// rest as literal text. "￥#,##0.0#" gives the prefix "￥", grouping, at least one integer digit,
// and one to two decimals.
FloatMask parseMask(const QString &mask)
{
    FloatMask m;
    int first = -1, last = -1;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') || c == QLatin1Char('.')) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // Without digit places the mask is plain text, and the formatting functions return it as it
    // stands.
    if (first < 0) {
        m.prefix = mask;
        return m;
    }
    m.digits = true;
    m.prefix = mask.left(first);
    m.suffix = mask.mid(last + 1);
    const QString body = mask.mid(first, last - first + 1);
    const int dot = body.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? body : body.left(dot);
    const QString decPart = dot < 0 ? QString() : body.mid(dot + 1);
    m.minDecimals = int(decPart.count(QLatin1Char('0')));
    m.maxDecimals = int(decPart.size());
    m.grouping = intPart.contains(QLatin1Char(','));
    m.minIntDigits = int(intPart.count(QLatin1Char('0')));
    return m;
}

// The mask's text of a magnitude already rounded to its decimals ("1234.50"), with its sign.
QString applyMask(const FloatMask &m, const QString &digits, bool negative)
{
    QString ip = digits, dp;
    if (const int d = digits.indexOf(QLatin1Char('.')); d >= 0) {
        ip = digits.left(d);
        dp = digits.mid(d + 1);
    }
    // Optional decimals that are zero are dropped: "1234.50" under "#,##0.0#" keeps "5" and ends
    // as "1,234.5", while "#,##0.00" keeps both digits.
    while (dp.size() > m.minDecimals && dp.endsWith(QLatin1Char('0')))
        dp.chop(1);
    // Without a required integer digit the leading zero goes, so 0.5 under "#.00" reads ".50".
    if (ip == QLatin1String("0") && m.minIntDigits == 0)
        ip.clear();
    while (ip.size() < m.minIntDigits)
        ip.prepend(QLatin1Char('0'));
    if (m.grouping) {
        // Commas go in from the right so that earlier insertions do not shift later ones:
        // "1234567" becomes "1234,567" and then "1,234,567".
        for (int i = int(ip.size()) - 3; i > 0; i -= 3)
            ip.insert(i, QLatin1Char(','));
    }
    static const QRegularExpression nonZero(QStringLiteral("[1-9]"));
    // A negative amount that rounds to zero loses its sign: -0.001 with two decimals reads "0.00".
    // The minus stands before the prefix, as in "-￥5.00".
    negative = negative && (ip.contains(nonZero) || dp.contains(nonZero));
    QString out = ip;
    if (!dp.isEmpty())
        out += QLatin1Char('.') + dp;
    return (negative ? QStringLiteral("-") : QString()) + m.prefix + out + m.suffix;
}

QString microsWithMask(const FloatMask &m, qint64 micros)
{
    QString digits = money::decimalText(micros, m.maxDecimals);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    return applyMask(m, digits, negative);
}

} // namespace

QString FormatFloatMask(const QString &mask, double value)
{
    const FloatMask m = parseMask(mask);
    if (!m.digits)
        return mask;
    // Whole millionths are used when the value fits, so a cell and a footer sum round by the same
    // rule. Values beyond that range, or masks with more decimals than a millionth has, are
    // formatted from the double.
    if (const std::optional<qint64> micros = money::toMicros(value); micros && m.maxDecimals <= money::kMicroPlaces)
        return microsWithMask(m, *micros);
    return applyMask(m, QString::number(std::fabs(value), 'f', m.maxDecimals), value < 0);
}

QString FormatMicrosMask(const QString &mask, qint64 micros)
{
    const FloatMask m = parseMask(mask);
    if (!m.digits)
        return mask;
    if (m.maxDecimals <= money::kMicroPlaces)
        return microsWithMask(m, micros);
    return applyMask(m, QString::number(std::fabs(double(micros) / double(money::kMicrosPerUnit)), 'f', m.maxDecimals),
                     micros < 0);
}

// Chooses the first that applies: the overflow text, the given mask, the field's display handler,
// its display format, and last a plain number. The sum stays in integer millionths as long as
// possible, so rounding happens once.
QString TField::SumText(const TFieldFigures &figures, const QString &mask) const
{
    if (!figures.sumValid)
        return money::overflowText();
    const qint64 micros = figures.sumMicros;
    if (!mask.isEmpty())
        return FormatMicrosMask(mask, micros);
    if (m_getText) {
        // A money display shows fen: it gets the sum rounded to them, so nothing rounds it again.
        if (m_kind == dkCurrency)
            return TextOf(money::roundedValue(micros, 2), true);
        if (m_type == TFieldType::ftInteger)
            return TextOf(qint64(money::roundMicros(micros, 0)), true);
        return TextOf(double(micros) / double(money::kMicrosPerUnit), true);
    }
    if (!m_displayFormat.isEmpty())
        return FormatMicrosMask(m_displayFormat, micros);
    if (m_type == TFieldType::ftInteger)
        return QString::number(money::roundMicros(micros, 0));
    return money::decimalText(micros, 2);
}

// ---------------------------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(QObject *parent, std::function<QSqlDatabase()> connection)
    : QObject(parent), m_connectionSource(std::move(connection))
{
    // Queued connections and QVariant need both types registered by the time the signals are used.
    qRegisterMetaType<wdorn::TDataSetState>();
    qRegisterMetaType<wdorn::TRowsChange>();
}

// The reading thread of a background open and what it hands over: first the row count and the
// first page's keys, then the whole ordered pass.
struct TDataSet::BackgroundRead {
    OpenPlan plan;
    // Each flag is set after the plain fields it announces: headReady after head and count,
    // sumsReady after sums, done after pass and error. The main thread may read those fields once
    // it has seen their flag, and the reading thread no longer changes them then.
    std::atomic<bool> cancel{false};
    std::atomic<bool> headReady{false};
    std::atomic<bool> sumsReady{false};  // sums holds the footer sums (before the pass ends)
    std::atomic<bool> done{false};
    int count = 0;
    QHash<int, TFieldFigures> sums;
    OrderedPass head;
    OrderedPass pass;
    std::exception_ptr error;
    std::unique_ptr<QThread> thread;

    // The main thread learns of each step (the first page, the sums, the end) from a call queued
    // to it; nothing there polls while the read goes on. The receiver goes with the read, and with
    // it any step not yet delivered.
    std::unique_ptr<QObject> wake = std::make_unique<QObject>();
    std::function<void()> onStep;                 // main thread: the set's own handling
    QList<std::function<void()> *> waits;         // main thread: the loops waiting for a step
    void stepped()  // any thread
    {
        QMetaObject::invokeMethod(
            wake.get(),
            [this] {
                // A copy of the list is walked, because a callback may lead to waits being added
                // or removed. The waiting loops are woken before the set handles the step itself.
                for (std::function<void()> *w : QList<std::function<void()> *>(waits))
                    (*w)();
                if (onStep)
                    onStep();
            },
            Qt::QueuedConnection);
    }
    // Runs this thread's event loop until ready holds, woken by the read's steps; tick runs every
    // 50 ms meanwhile. False when the event loop was told to end first.
    bool waitUntil(const std::function<bool()> &ready, const std::function<void()> &tick = {})
    {
        if (ready())
            return true;
        // No queued step would be delivered to this caller, so the flags are polled every
        // millisecond.
        if (!QCoreApplication::instance() || !isMainThread()) {
            while (!ready())
                QThread::msleep(1);
            return true;
        }
        QEventLoop loop;
        // Lives on this stack frame and is listed in waits by address, so it has to be taken out
        // again before the function returns.
        std::function<void()> recheck = [&] {
            if (ready())
                loop.quit();
        };
        waits.append(&recheck);
        QTimer ticker;
        if (tick) {
            QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
                tick();
                recheck();
            });
            ticker.start(50);
        }
        if (!ready())
            loop.exec();
        waits.removeOne(&recheck);
        return ready();
    }
};

// The reading thread is cancelled and waited for, so it cannot outlive the set or queue steps to
// it.
TDataSet::~TDataSet()
{
    abandonRead();
}

QSqlDatabase TDataSet::connection() const
{
    if (m_connectionSource)
        return m_connectionSource();
    return db::ConnectionProvider::threadConnection();
}

void TDataSet::SetTableName(const QString &table)
{
    // The names and the connection behind an open set must not change under its pages. Table and
    // SQL exclude each other: setting one clears the other, and baseSql depends on that.
    if (Active())
        throw EDataSetError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_table = table.trimmed();
    m_sql.clear();
}

void TDataSet::SetSql(const QString &sql)
{
    if (Active())
        throw EDataSetError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_sql = sql;
    m_table.clear();
}

void TDataSet::SetPageSize(int rows, int maxPages)
{
    m_pageSize = std::max(1, rows);
    m_maxPages = std::max(2, maxPages);
    // Pages are cached by number, and a number means other rows once the page size changes.
    dropCache();
}

QString TDataSet::writeTable() const
{
    return m_table.isEmpty() ? m_updateTable : m_table;
}

// Changing a row needs a key to find it again and a table to write to. A set made from SQL can be
// modified as well when it has an update table and a key column.
bool TDataSet::CanModify() const
{
    return Active() && m_keyed && !writeTable().isEmpty();
}

QString TDataSet::baseSql() const
{
    if (!m_table.isEmpty())
        return QStringLiteral("select * from ") + m_table;
    return m_sql;
}

// Builds the ordering from "name" or "name desc" items parted by semicolons: "a; b desc" on a set
// keyed by id gives " order by a, b desc, id". An unknown name raises before any statement runs.
// Empty when nothing is asked for.
QString TDataSet::orderClause() const
{
    QStringList parts;
    for (const QString &item : m_indexFields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QStringList words = item.simplified().split(QLatin1Char(' '));
        if (words.isEmpty() || words.first().isEmpty())
            continue;
        const TField *f = FindField(words.first());
        if (!f)
            throw EDataSetError(QStringLiteral("Field '%1' not found").arg(words.first()));
        const bool desc = words.size() > 1 && words.at(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
        // Names come from the set's own columns, never from typed text.
        parts << f->FieldName() + (desc ? QStringLiteral(" desc") : QString());
    }
    if (parts.isEmpty())
        return QString();
    // Ties keep the key order, so the order is the same at every open.
    if (m_keyIndex >= 0)
        parts << m_fields.at(m_keyIndex)->FieldName();
    return QStringLiteral(" order by ") + parts.join(QStringLiteral(", "));
}

QString TDataSet::orderedSql() const
{
    const QString order = orderClause();
    if (order.isEmpty())
        return baseSql();
    if (!m_table.isEmpty())
        return baseSql() + order;
    // The set's SQL may have an ordering or grouping of its own, so it is wrapped as a subquery
    // and not extended by text.
    return QStringLiteral("select * from (") + m_sql + QStringLiteral(") q") + order;
}

QSqlQuery TDataSet::runQuery(const QString &sql, const TvlSqlParams &params, bool forwardOnly) const
{
    return runQueryOn(connection(), sql, params, forwardOnly);
}

// Takes the connection and the parameters as arguments and uses nothing of the set, which lets the
// reading thread call it. Its error text ends with the driver's words after an empty line;
// ReadFailed cuts at that place.
QSqlQuery TDataSet::runQueryOn(const QSqlDatabase &db, const QString &sql, const TvlSqlParams &params,
                               bool forwardOnly)
{
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    const ParsedSql parsed = ParseSqlParams(sql);
    if (!q.prepare(parsed.positional))
        throw EvlDbError(QStringLiteral("Error occured when executing sql sentence:\r\n%1\r\n\r\n%2")
                             .arg(sql, q.lastError().text()));
    // The named parameters become positional marks, and names lists them in the order of the
    // marks, so a name used twice is bound twice.
    CopySqlParams(q, parsed.names, &params);
    if (!q.exec())
        throw EvlDbError(QStringLiteral("Error occured when executing sql sentence:\r\n%1\r\n\r\n%2")
                             .arg(sql, q.lastError().text()));
    return q;
}

void TDataSet::buildFields(const QSqlRecord &record)
{
    static std::atomic<quint64> generations{0};
    // A new number at each build tells columnDefaults that its cached defaults belong to earlier
    // fields.
    m_fieldsGeneration = ++generations;
    // Dressing survives a reopen (Refresh, a new ordering) as long as the columns stay the same.
    std::vector<std::unique_ptr<TField>> old = std::move(m_fields);
    m_fields.clear();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        auto it = std::find_if(old.begin(), old.end(), [&](const std::unique_ptr<TField> &p) {
            return p && p->FieldName().compare(f.name(), Qt::CaseInsensitive) == 0;
        });
        // A column that is still there keeps its TField object with its handlers and formats, so
        // pointers held by grids stay valid over a reopen. Fields whose column has gone are
        // destroyed when old goes out of scope.
        if (it != old.end()) {
            (*it)->m_index = i;
            (*it)->m_name = f.name();
            m_fields.push_back(std::move(*it));
            continue;
        }
        m_fields.push_back(std::make_unique<TField>(this, i, f.name(), typeOfMeta(f.metaType().id())));
    }
}

// Looks for the key in the named key field, then among the automatic columns of the table written
// to, then in a column called id. A key field that was named but is not in the result gives -1
// without trying the others, and the set is then keyless.
int TDataSet::keyIndex() const
{
    if (!m_keyField.isEmpty()) {
        const TField *f = FindField(m_keyField);
        return f ? f->Index() : -1;
    }
    if (!m_table.isEmpty() || !m_updateTable.isEmpty()) {
        const QStringList autos =
            db::ConnectionProvider::dialect().autoIncrementFields(connection(), writeTable());
        for (const QString &a : autos)
            if (const TField *f = FindField(a))
                return f->Index();
    }
    if (const TField *f = FindField(QStringLiteral("id")))
        return f->Index();
    return -1;
}

void TDataSet::Open()
{
    if (Active())
        return;
    m_rowCountHint = -1;
    const OpenPlan plan = openProbe();
    // No cancel is passed, so runOrderedPass skips the sums; storedFigures reads them when a
    // footer first asks.
    finishOpen(plan, runOrderedPass(plan, connection(), nullptr));
}

// Opens with the reading on another thread. It returns true once the first page can be shown, with
// the rest still being read, or once the whole set has been read; it returns false when the open
// was given up, and the set then stays closed.
bool TDataSet::OpenInBackground(const std::atomic<bool> *cancel, const std::function<void()> &tick)
{
    if (Active())
        return true;
    // The hint is taken out as it is read, so a row count known for this open is not used again
    // for a later one.
    const int knownCount = std::exchange(m_rowCountHint, -1);
    const OpenPlan plan = openProbe();
    if (m_connectionSource || !QCoreApplication::instance() || !isMainThread()) {
        // A connection of the caller's choosing is read where it belongs.
        finishOpen(plan, runOrderedPass(plan, connection(), cancel));
        return true;
    }
    auto read = std::make_shared<BackgroundRead>();
    read->plan = plan;
    const int pageSize = m_pageSize;
    const QString countSql = QStringLiteral("select count(*) from (") + baseSql() + QStringLiteral(") q");
    BackgroundRead *r = read.get();
    read->thread.reset(QThread::create([r, pageSize, countSql, knownCount] {
        try {
            const QSqlDatabase db = db::ConnectionProvider::threadConnection();
            if (r->plan.keyed) {
                // The first page and the count come first: with an index on the ordering both are
                // quick, and the set can be shown while the rest is read.
                r->head = runOrderedPass(r->plan, db, &r->cancel, pageSize);
                // A first page that is not full already holds the whole set: with pages of 100 and
                // 60 rows there is nothing to show early, so the count is saved and the pass below
                // delivers everything.
                if (!r->head.cancelled && r->head.keys.size() >= pageSize) {
                    if (knownCount >= 0) {
                        r->count = knownCount;
                    } else {
                        QSqlQuery c = runQueryOn(db, countSql, r->plan.params);
                        r->count = c.next() ? c.value(0).toInt() : 0;
                    }
                    r->headReady = r->count > r->head.keys.size();
                    if (r->headReady)
                        r->stepped();
                }
            }
            // The footer's sums right after the count: one aggregate statement is quicker than
            // the ordered pass over every key.
            const bool sumsFirst = r->headReady && !r->plan.sumSql.isEmpty();
            if (sumsFirst && !r->cancel) {
                r->sums = readSums(r->plan, db);
                r->sumsReady = true;
                r->stepped();
            }
            if (!r->cancel) {
                // The pass gets a copy of the plan with the sum statement removed, since the sums
                // have been read just above and would otherwise be computed twice.
                OpenPlan plan = r->plan;
                if (sumsFirst)
                    plan.sumSql.clear();
                // The count is known: the keys grow in one block, not by repeated copies.
                r->pass = runOrderedPass(plan, db, &r->cancel, 0, r->headReady ? r->count : 0);
                if (sumsFirst && !r->pass.cancelled) {
                    // Rows that came or went after the count are summed again.
                    r->pass.sums = r->pass.keys.size() == r->count ? r->sums : readSums(r->plan, db);
                    r->pass.sumsRead = true;
                }
            } else {
                r->pass.cancelled = true;
            }
        } catch (...) {
            r->error = std::current_exception();
        }
        // Connections must be closed by the thread that opened them, and this happens before done
        // is set.
        db::ConnectionProvider::closeThreadConnections();
        r->done = true;
        r->stepped();
    }));
    read->thread->setObjectName(QStringLiteral("DataSetRead"));
    read->thread->start();
    const bool ended = read->waitUntil(
        [&] {
            // The caller's cancel is looked at each time the wait is rechecked, which includes
            // each round of the ticker when a tick was given, and is passed on to the reading
            // thread.
            if (cancel && cancel->load())
                read->cancel = true;
            return read->headReady.load() || read->done.load();
        },
        tick);
    if (!ended || (cancel && cancel->load()) || !read->headReady || read->done) {
        // Cancelled, failed, or read whole before the first page was shown.
        if (!ended || (cancel && cancel->load()))
            read->cancel = true;
        // While the event loop is usable the program keeps answering until the read has stopped.
        // After the loop was told to end, the plain wait on the thread is what remains.
        if (ended)
            read->waitUntil([&] { return read->done.load(); });
        read->thread->wait();
        if (read->error)
            std::rethrow_exception(read->error);
        if (read->cancel || read->pass.cancelled)
            return false;
        finishOpen(plan, std::move(read->pass));
        return true;
    }
    // The read is attached before finishOpen, because RecordCount answers from m_readingCount only
    // while m_reading is set, and handlers called from there may ask for it.
    m_reading = read;
    // Captures the plain pointer and compares it. A shared pointer stored inside the read itself
    // would keep it alive for good.
    read->onStep = [this, r] {
        if (m_reading.get() == r)
            readStepped();
    };
    finishOpen(plan, std::move(read->head), read->count);
    // Steps that came before the set took the read.
    if (m_reading == read)
        readStepped();
    return true;
}

// Tells whether a row can be fetched without waiting for the reading thread. RecordCount may
// already report more rows than there are keys, and asking for one of those makes row() wait.
bool TDataSet::RowReady(int rowIndex) const
{
    return !m_reading || rowIndex < m_keys.size();
}

// Runs on the main thread at each step. The sums are taken over once, before the rows are
// complete, so that a footer can show them early.
void TDataSet::readStepped()
{
    if (m_reading && m_reading->sumsReady && !m_sumsValid) {
        m_storedSums = m_reading->sums;
        m_sumsValid = true;
        emit sumsRead();
    }
    if (m_reading && m_reading->done)
        installRead();
}

// Waits until the ordered pass has ended and its keys are in place; does nothing when no read is
// going on. The wait runs an event loop, so handlers and even Close may run inside it, and callers
// should not rely on state they looked at before.
void TDataSet::completeRead() const
{
    if (!m_reading)
        return;
    const std::shared_ptr<BackgroundRead> read = m_reading;  // the set may close meanwhile
    if (!read->waitUntil([&] { return read->done.load(); }))
        read->cancel = true;
    read->thread->wait();
    // The step that ended the wait may have installed the read already, or the set may have been
    // closed or reopened; just a read that is still the set's own is installed.
    if (m_reading == read)
        const_cast<TDataSet *>(this)->installRead();
}

void TDataSet::installRead()
{
    const std::shared_ptr<BackgroundRead> read = std::move(m_reading);
    // The set lets go of the read first, so that the Close below, or a handler calling back, does
    // not try to abandon or install it a second time.
    m_reading.reset();
    const qsizetype shownCount = m_readingCount;
    m_readingCount = 0;
    if (!read)
        return;
    read->thread->wait();
    // A set of which only the first page is known cannot stay open, so it is closed before the
    // error is passed on.
    if (read->error || read->pass.cancelled) {
        Close();
        if (read->error)
            std::rethrow_exception(read->error);
        return;
    }
    OrderedPass &pass = read->pass;
    // The first page was shown with the date-time columns its rows suggested; the whole pass decides.
    bool typesChanged = false;
    // A column is a date-time when no row ruled it out and at least one confirmed it. A column
    // shown as date-time from the first page returns to text if a later row holds other text.
    for (int col : std::as_const(read->plan.dateCandidates)) {
        const bool date = pass.dateCandidates.contains(col) && pass.dateSeen[col];
        const bool shown = m_fields[size_t(col)]->DataType() == TFieldType::ftDateTime;
        if (date != shown) {
            m_fields[size_t(col)]->SetDataType(date ? TFieldType::ftDateTime : TFieldType::ftString);
            typesChanged = true;
        }
    }
    // The cached pages remain usable when the keys shown so far are the first keys of the full
    // pass.
    const bool sameHead = pass.keys.size() >= m_keys.size() && std::equal(m_keys.begin(), m_keys.end(), pass.keys.begin());
    m_keys = std::move(pass.keys);
    m_rowOfKey.clear();
    m_rowOfKeyBuilt = false;
    m_storedSums = pass.sums;
    m_sumsValid = pass.sumsRead;
    m_rowFigures.clear();
    if (typesChanged || !sameHead)
        dropCache();
    if (typesChanged || !sameHead || shownCount != m_keys.size()) {
        // Rows came or went between the count and the pass.
        keepCurrentAndReset();
    }
    emit rowsCompleted();
}

// Keeps the current row number where possible: with row 9 current and 9 rows left, row 8 becomes
// current, and with none left it is -1. Both signals follow, since the row under the same number
// may be another one.
void TDataSet::keepCurrentAndReset()
{
    const int count = RecordCount();
    m_current = count > 0 ? std::min(m_current, count - 1) : -1;
    m_bof = m_current <= 0;
    m_eof = m_current >= count - 1;
    emitReset();
    emit currentChanged(m_current);
}

// Gives up a read without running an event loop, so no handler can run in between, unlike
// completeRead. Taking m_reading first makes a second call harmless.
void TDataSet::abandonRead()
{
    if (!m_reading)
        return;
    const std::shared_ptr<BackgroundRead> read = std::move(m_reading);
    m_reading.reset();
    m_readingCount = 0;
    // The pass looks at the cancel between rows: a reading thread ends soon (a statement still
    // sorting on a server finishes its sort first).
    read->cancel = true;
    read->thread->wait();
    releaseAway(read->pass.keys);
    releaseAway(read->pass.rows);
}

// Does on the caller's thread what needs the fields and hands on a plain OpenPlan. The ordered
// pass works from that copy alone, so it can run elsewhere while the set's own members are in use.
TDataSet::OpenPlan TDataSet::openProbe()
{
    if (m_table.isEmpty() && m_sql.trimmed().isEmpty())
        throw EDataSetError(QStringLiteral("%1: no table name or SQL text").arg(objectName()));
    if (BeforeOpen)
        BeforeOpen(*this);

    // First pass: the columns, to know the key and check the ordering names, and a page of rows in
    // no particular order. Text columns whose every value is a stored date-time are date-time
    // columns; these first rows already rule out most text columns, so the ordered pass need not
    // read them.
    OpenPlan plan;
    QVector<bool> dateSeen;
    {
        QSqlQuery probe = runQuery(QStringLiteral("select * from (") + baseSql() + QStringLiteral(") q limit ")
                                       + QString::number(m_pageSize),
                                   m_params);
        // Keep the earlier dressing only when the columns are the same.
        buildFields(probe.record());
        dateSeen.fill(false, FieldCount());
        for (int i = 0; i < FieldCount(); ++i)
            if (m_fields[size_t(i)]->DataType() == TFieldType::ftString)
                plan.dateCandidates << i;
        // candidateColumn holds the place of each candidate in the query being read. In the probe
        // this is the field index; a projected query later renumbers it.
        plan.candidateColumn = plan.dateCandidates;
        while (!plan.dateCandidates.isEmpty() && probe.next())
            dropDateCandidates(plan.dateCandidates, plan.candidateColumn, dateSeen, probe);
    }
    for (int i = 0; i < FieldCount(); ++i)
        if (dateSeen[i])
            plan.seenInProbe << i;
    plan.fieldCount = FieldCount();
    m_keyIndex = keyIndex();
    m_keyed = m_keyIndex >= 0;
    plan.keyed = m_keyed;

    // One ordered pass. A keyed set reads only its key and the remaining date-time candidates
    // (when their names can be selected by themselves); its rows are read in pages when shown.
    // A keyless set reads every row.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList projected{m_keyed ? m_fields[size_t(m_keyIndex)]->FieldName() : QString()};
    bool project = m_keyed && plainName.match(projected.first()).hasMatch();
    for (int col : std::as_const(plan.dateCandidates)) {
        // A name that occurs twice in the result would be ambiguous when selected by itself, and
        // one with unusual characters would need quoting. Either case falls back to reading all
        // columns.
        const QString name = m_fields[size_t(col)]->FieldName();
        project = project && plainName.match(name).hasMatch()
            && std::count_if(m_fields.begin(), m_fields.end(), [&](const std::unique_ptr<TField> &f) {
                   return f->FieldName().compare(name, Qt::CaseInsensitive) == 0;
               }) == 1;
        projected << name;
    }
    // Column of the key in the ordered query.
    plan.keyColumn = m_keyIndex;
    const QString from = m_table.isEmpty() ? QStringLiteral("(") + m_sql + QStringLiteral(") q") : m_table;
    if (project) {
        // The key is selected first and the candidates after it, so a set keyed by id with text
        // columns 4 and 7 still in question reads id as column 0 and these as 1 and 2.
        plan.keyColumn = 0;
        for (int c = 0; c < plan.candidateColumn.size(); ++c)
            plan.candidateColumn[c] = c + 1;
        plan.sql = QStringLiteral("select ") + projected.join(QStringLiteral(", ")) + QStringLiteral(" from ") + from
            + orderClause();
    } else {
        plan.sql = orderedSql();
    }
    plan.params = m_params;
    // The figures of a keyed set's numeric fields, for footers and column widths, in one
    // statement: the exact sum (money in millionths, counts as integers), the count, the least
    // and the greatest value.
    if (m_keyed) {
        QStringList sums;
        for (const auto &f : m_fields)
            if (isNumeric(*f) && plainName.match(f->FieldName()).hasMatch()) {
                const QString name = f->FieldName();
                const bool exact = f->DataType() == TFieldType::ftFloat;
                // Each field adds four result columns in a fixed order: sum, count, least,
                // greatest. readSums finds them at 4 * i, so both places must change together.
                plan.sumFields << f->Index();
                plan.sumMicros << exact;
                sums << (exact ? db::ExactMoneySumSql(name) : QStringLiteral("sum(%1)").arg(name))
                     << QStringLiteral("count(%1), min(%1), max(%1)").arg(name);
            }
        if (!sums.isEmpty())
            plan.sumSql = QStringLiteral("select ") + sums.join(QStringLiteral(", ")) + QStringLiteral(" from ") + from;
    }
    return plan;
}

TDataSet::OrderedPass TDataSet::runOrderedPass(const OpenPlan &plan, const QSqlDatabase &db,
                                               const std::atomic<bool> *cancel, int limit, int expected)
{
    OrderedPass pass;
    // For 100000 expected rows this reserves 101578 places, so a few rows added since the count do
    // not force a copy of the whole list.
    if (plan.keyed && expected > 0)
        pass.keys.reserve(expected + expected / 64 + 16);  // room for rows stored meanwhile
    pass.dateCandidates = plan.dateCandidates;
    QVector<int> candidateColumn = plan.candidateColumn;
    pass.dateSeen.fill(false, plan.fieldCount);
    for (int i : plan.seenInProbe)
        pass.dateSeen[i] = true;
    QSqlQuery q = runQueryOn(db, limit > 0 ? plan.sql + QStringLiteral(" limit ") + QString::number(limit) : plan.sql,
                             plan.params);
    const int n = plan.fieldCount;
    for (int row = 0; q.next(); ++row) {
        // The cancel is looked at on the first row and then once every 4096 rows, which keeps the
        // check cheap in the inner loop.
        if (cancel && (row & 0xFFF) == 0 && cancel->load()) {
            pass.cancelled = true;
            return pass;
        }
        dropDateCandidates(pass.dateCandidates, candidateColumn, pass.dateSeen, q);
        if (plan.keyed) {
            pass.keys.append(q.value(plan.keyColumn));
        } else {
            QVector<QVariant> values(n);
            for (int i = 0; i < n; ++i)
                values[i] = q.value(i);
            pass.rows.append(std::move(values));
        }
    }
    // Ends the row statement before another one runs on the same connection.
    q.finish();
    if (!plan.sumSql.isEmpty() && cancel && limit <= 0) {
        // Read here as well, so that the footer costs the caller's thread nothing.
        pass.sums = readSums(plan, db);
        pass.sumsRead = true;
    }
    return pass;
}

// Reads the footer figures in one statement. On a failure it returns an empty table, and
// storedFigures then adds up the rows instead.
QHash<int, TFieldFigures> TDataSet::readSums(const OpenPlan &plan, const QSqlDatabase &db)
{
    QHash<int, TFieldFigures> sums;
    QSqlQuery s;
    try {
        s = runQueryOn(db, plan.sumSql, plan.params);
    } catch (const std::exception &) {
        // A sum beyond range on SQLite; anything else fails the rows' own reading as well.
        return sums;
    }
    if (!s.next())
        return sums;
    for (int i = 0; i < plan.sumFields.size(); ++i) {
        const QVariant total = s.value(4 * i);
        const qint64 count = s.value(4 * i + 1).toLongLong();
        std::optional<qint64> micros;
        if (plan.sumMicros[i]) {
            if (const money::Sum sum = db::MoneySumValue(total); sum.valid())
                micros = sum.micros();
        } else {
            // An integer sum (PostgreSQL's sum of bigints comes as a numeric) in millionths.
            const qint64 units = total.typeId() == QMetaType::Double ? qint64(std::llround(total.toDouble()))
                                                                     : total.toLongLong();
            // Counts are brought to the same unit as money: a sum of 5 is kept as 5000000. If that
            // does not fit into 64 bits, micros stays empty and the figure is marked as having no
            // valid sum.
            if (qint64 m = 0; !__builtin_mul_overflow(units, money::kMicrosPerUnit, &m))
                micros = m;
        }
        TFieldFigures figures{micros.value_or(0), bool(micros), count, s.value(4 * i + 2), s.value(4 * i + 3)};
        sums.insert(plan.sumFields[i], figures);
    }
    return sums;
}

// Puts the result of a pass into the set and makes it active. With readingCount the pass holds
// just the first page, and the count stands in for the rows still being read; with -1 the pass is
// complete.
void TDataSet::finishOpen(const OpenPlan &plan, OrderedPass pass, int readingCount)
{
    m_keys.clear();
    m_rowOfKey.clear();
    m_rowOfKeyBuilt = false;
    m_allRows.clear();
    dropCache();
    m_sumPlan = plan.sumSql;
    m_sumFields = plan.sumFields;
    m_sumMicros = plan.sumMicros;
    m_rowFigures.clear();
    m_storedSums = pass.sums;
    m_sumsValid = pass.sumsRead;

    // The types have to be settled before the rows are normalized below, because Normalize turns
    // the text into a date-time by the field's type.
    for (int col : std::as_const(pass.dateCandidates))
        if (pass.dateSeen[col])
            m_fields[size_t(col)]->SetDataType(TFieldType::ftDateTime);
    m_keys = std::move(pass.keys);
    m_allRows = std::move(pass.rows);
    if (m_keyed) {
        // The first page stays in memory.
        if (!m_keys.isEmpty())
            loadPage(0);
    } else {
        for (auto &r : m_allRows)
            for (int i = 0; i < r.size(); ++i)
                r[i] = m_fields[size_t(i)]->Normalize(r[i]);
    }

    // The set is not active yet, so RecordCount() would still answer 0.
    m_readingCount = readingCount >= 0 ? readingCount : 0;
    const int stored = readingCount >= 0 ? readingCount : m_keyed ? int(m_keys.size()) : int(m_allRows.size());
    m_current = stored > 0 ? 0 : -1;
    m_bof = true;
    m_eof = stored == 0;
    m_buffer.clear();
    m_original.clear();
    m_modified = false;
    // The set counts as active from here, so AfterOpen and the signal receivers can already read
    // rows and move.
    setState(TDataSetState::dsBrowse);
    if (AfterOpen)
        AfterOpen(*this);
    emitReset();
    emit currentChanged(m_current);
    if (AfterScroll)
        AfterScroll(*this);
}

// True when figures of the field can be had without waiting for the reading thread: either nothing
// is being read, or the aggregate statement has delivered this field.
bool TDataSet::SumReady(int field) const
{
    return Active() && (!m_reading || (m_sumsValid && m_sumFields.contains(field)));
}

// Stricter than SumReady: it also rules out fields whose figures would first have to be added up
// row by row, which on a keyed set would load page after page.
bool TDataSet::FiguresAtHand(int field) const
{
    return SumReady(field) && (!m_keyed || m_sumFields.contains(field) || m_rowFigures.contains(field));
}

// Figures of the stored rows, without a pending edit. They come from the aggregate statement when
// it covers the field, else from walking the rows once, and are kept until forgetSums.
TFieldFigures TDataSet::storedFigures(int field) const
{
    if (m_keyed && m_sumFields.contains(field)) {
        if (!m_sumsValid) {
            OpenPlan plan;
            plan.sumSql = m_sumPlan;
            plan.sumFields = m_sumFields;
            plan.sumMicros = m_sumMicros;
            plan.params = m_params;
            m_storedSums = readSums(plan, connection());
            // Marked as read even when the statement failed. The field is then missing from
            // m_storedSums and the rows are added up below, without trying the statement again on
            // each call.
            m_sumsValid = true;
            m_rowFigures.clear();
        }
        if (const auto it = m_storedSums.constFind(field); it != m_storedSums.constEnd())
            return *it;
    }
    if (const auto it = m_rowFigures.constFind(field); it != m_rowFigures.constEnd())
        return *it;
    completeRead();
    TFieldFigures figures;
    money::Sum sum;
    const int stored = m_keyed ? int(m_keys.size()) : int(m_allRows.size());
    for (int r = 0; r < stored; ++r)
        addFigure(sum, figures, (m_keyed ? row(r) : m_allRows.at(r)).value(field));
    setSum(figures, sum);
    m_rowFigures.insert(field, figures);
    return figures;
}

TFieldFigures TDataSet::FiguresOf(int field) const
{
    if (!Active() || field < 0 || field >= FieldCount())
        return {};
    if (!SumReady(field))
        completeRead();
    TFieldFigures figures = storedFigures(field);
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return figures;
    // A pending edit counts with its new value, a pending insert with its own.
    money::Sum sum = sumOf(figures);
    // The old value leaves the sum before the new one enters: a sum of 100 with a cell changed
    // from 30 to 50 becomes 120. An insert has no old value.
    if (m_state == TDataSetState::dsEdit && !m_original.value(field).isNull())
        sum.remove(m_original.value(field).toDouble());
    addFigure(sum, figures, m_buffer.value(field));
    setSum(figures, sum);
    return figures;
}

double TDataSet::SumOf(int field) const
{
    const TFieldFigures figures = FiguresOf(field);
    return figures.sumValid ? double(figures.sumMicros) / double(money::kMicrosPerUnit) : 0.0;
}

void TDataSet::forgetSums()
{
    m_sumsValid = false;
    m_rowFigures.clear();
}

// BeforeClose runs first and may raise, which leaves the set open and untouched. From there on the
// views are warned before the rows go, and the inactive state is announced after the storage is
// empty.
void TDataSet::Close()
{
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(*this);
    emit rowsAboutToChange({TRowsChange::Close});
    abandonRead();
    m_buffer.clear();
    m_original.clear();
    m_modified = false;
    releaseAway(m_keys);
    releaseAway(m_rowOfKey);
    m_rowOfKeyBuilt = false;
    releaseAway(m_allRows);
    forgetSums();
    dropCache();
    m_current = -1;
    m_bof = m_eof = true;
    // Emptying this tells a queued closeUnreadable that there is nothing left to close.
    m_unreadable.clear();
    setState(TDataSetState::dsInactive);
    emit rowsChangeEnded(true);
    emitReset();
    if (AfterClose)
        AfterClose(*this);
}

void TDataSet::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void TDataSet::SetIndexFieldNames(const QString &fields)
{
    if (fields == m_indexFields)
        return;
    if (!Active()) {
        m_indexFields = fields;
        return;
    }
    // A pending edit is posted before the reorder; if it is refused the exception leaves the
    // ordering as it was.
    CheckBrowseMode();
    // Check the names before reordering.
    const QString previous = m_indexFields;
    m_indexFields = fields;
    // Building the clause checks the names while the set is still open, so a wrong name costs
    // nothing and the former ordering is restored.
    try {
        (void)orderClause();
    } catch (...) {
        m_indexFields = previous;
        throw;
    }
    const TBookmark bm = GetBookmark();
    Close();
    Open();
    if (!bm.isNull())
        GotoBookmark(bm);
}

TField *TDataSet::FindField(const QString &name) const
{
    const QString wanted = name.trimmed();
    for (const auto &f : m_fields)
        if (f->FieldName().compare(wanted, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &name) const
{
    if (TField *f = FindField(name))
        return f;
    throw EDataSetError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

QStringList TDataSet::FieldNames() const
{
    QStringList names;
    for (const auto &f : m_fields)
        names << f->FieldName();
    return names;
}

int TDataSet::RecordCount() const
{
    if (!Active())
        return 0;
    // While a background read goes on, the counted number is reported, not the keys at hand, so a
    // scroll bar has its final size from the start. A row being inserted counts as one more.
    const int stored = m_reading ? m_readingCount : m_keyed ? int(m_keys.size()) : int(m_allRows.size());
    return stored + (m_state == TDataSetState::dsInsert ? 1 : 0);
}

void TDataSet::dropCache()
{
    m_pages.clear();
}

void TDataSet::loadPage(int page) const
{
    // With pages of 100 and 250 keys, page 2 covers the keys 200 to 249.
    const int from = page * m_pageSize;
    const int to = std::min(int(m_keys.size()), from + m_pageSize);
    Page p;
    p.rows.resize(to - from);
    if (to > from) {
        // The set's own parameters by name, then the page's keys in order.
        const QString keyName = m_fields.at(size_t(m_keyIndex))->FieldName();
        const QString select = m_table.isEmpty()
            ? QString(QStringLiteral("select * from (") + m_sql + QStringLiteral(") q where q.") + keyName)
            : QString(baseSql() + QStringLiteral(" where ") + keyName);
        ParsedSql parsed = ParseSqlParams(select);
        parsed.positional.reserve(parsed.positional.size() + 6 + 2 * (to - from));
        parsed.positional += QStringLiteral(" in (?");
        for (int i = from + 1; i < to; ++i)
            parsed.positional += QStringLiteral(",?");
        parsed.positional += QLatin1Char(')');
        QSqlQuery q(connection());
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!q.prepare(parsed.positional))
            throw EvlDbError(QStringLiteral("Error occured when executing sql sentence:\r\n%1\r\n\r\n%2")
                                 .arg(parsed.positional, q.lastError().text()));
        CopySqlParams(q, parsed.names, &m_params);
        // The set's own parameters fill the first marks and the keys follow: with two own
        // parameters the first key is bound at position 2.
        for (int i = from; i < to; ++i)
            q.bindValue(int(parsed.names.size()) + i - from, db::canonicalBindValue(m_keys.at(i)));
        if (!q.exec())
            throw EvlDbError(QStringLiteral("Error occured when executing sql sentence:\r\n%1\r\n\r\n%2")
                                 .arg(parsed.positional, q.lastError().text()));
        const int n = FieldCount();
        // An "in" list returns rows in no promised order, so each row is put into its place
        // through its key.
        QHash<QString, int> rowOfKey;
        rowOfKey.reserve(to - from);
        for (int i = from; i < to; ++i)
            rowOfKey.insert(keyText(m_keys.at(i)), i - from);
        while (q.next()) {
            const auto it = rowOfKey.constFind(keyText(q.value(m_keyIndex)));
            if (it == rowOfKey.constEnd())
                continue;
            QVector<QVariant> values(n);
            for (int i = 0; i < n; ++i)
                values[i] = m_fields[size_t(i)]->Normalize(q.value(i));
            p.rows[*it] = std::move(values);
        }
        // A row deleted by someone else since the open reads as empty values.
        for (auto &r : p.rows)
            if (r.isEmpty())
                r.resize(n);
    }
    p.lastUse = ++m_useCounter;
    m_pages[page] = std::move(p);
    // Pages least recently used go first. The page just loaded has the highest counter and is
    // therefore kept.
    while (int(m_pages.size()) > m_maxPages) {
        auto oldest = std::min_element(m_pages.begin(), m_pages.end(),
                                       [](const auto &a, const auto &b) { return a.second.lastUse < b.second.lastUse; });
        m_pages.erase(oldest);
    }
}

// Returns a reference into the page cache. It holds only until that page is evicted or dropped, so
// a caller that reads another row or posts in between must copy the values first.
const QVector<QVariant> &TDataSet::row(int index) const
{
    static const QVector<QVariant> empty;
    if (!m_keyed)
        return index >= 0 && index < m_allRows.size() ? m_allRows.at(index) : empty;
    if (m_reading && index >= m_keys.size())
        completeRead();
    if (index < 0 || index >= m_keys.size())
        return empty;
    const int page = index / m_pageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        // After a failed read the pages in memory are still served but no further statement is
        // tried. Rows outside them read as empty until the queued close runs.
        if (!m_unreadable.isEmpty())
            return empty;
        loadPage(page);
        it = m_pages.find(page);
    }
    it->second.lastUse = ++m_useCounter;
    return it->second.rows.at(index - page * m_pageSize);
}

QVariant TDataSet::RowValue(int rowIndex, int field) const
{
    if (!Active() || field < 0 || field >= FieldCount())
        return QVariant();
    // The current row under edit is read from the buffer, so views show pending values; OldValue
    // gives the stored ones.
    if (rowIndex == m_current && (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert))
        return m_buffer.value(field);
    const QVector<QVariant> &r = row(rowIndex);
    return field < r.size() ? r.at(field) : QVariant();
}

QVariant TDataSet::TextRowValue(int field) const
{
    // Within TextOfRow this is the row being drawn, otherwise the current one.
    return m_textRow >= 0 ? RowValue(m_textRow, field) : CurrentValue(field);
}

QVariant TDataSet::CurrentValue(int field) const
{
    if (!Active() || m_current < 0)
        return QVariant();
    return RowValue(m_current, field);
}

void TDataSet::SetCurrentValue(int field, const QVariant &value)
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw EDataSetError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    if (field < 0 || field >= m_buffer.size())
        return;
    // Writing the value a cell already has leaves the row unmodified and sends no signal, which
    // also stops handlers that set each other's fields from going round in circles.
    if (sameValue(m_buffer[field], value))
        return;
    m_buffer[field] = value;
    m_modified = true;
    if (!ControlsDisabled())
        emit rowChanged(m_current);
}

QVariant TDataSet::OldValue(int field) const
{
    if (m_state == TDataSetState::dsEdit)
        return m_original.value(field);
    if (m_state == TDataSetState::dsInsert)
        return QVariant();
    return CurrentValue(field);
}

QSqlRecord TDataSet::CurrentRecord() const
{
    QSqlRecord rec;
    for (const auto &f : m_fields) {
        QSqlField sf(f->FieldName());
        sf.setValue(f->Value());
        rec.append(sf);
    }
    return rec;
}

QSqlRecord TDataSet::OldRecord() const
{
    QSqlRecord rec;
    for (const auto &f : m_fields) {
        QSqlField sf(f->FieldName());
        sf.setValue(OldValue(f->Index()));
        rec.append(sf);
    }
    return rec;
}

void TDataSet::SetEditValues(const QSqlRecord &record)
{
    // Copies a checked record back into the edit. Names the set does not have are skipped, and
    // unchanged values are not touched, so they do not mark the row as modified.
    for (int i = 0; i < record.count(); ++i)
        if (TField *f = FindField(record.fieldName(i)))
            if (!sameValue(CurrentValue(f->Index()), f->Normalize(record.value(i))))
                SetCurrentValue(f->Index(), f->Normalize(record.value(i)));
}

void TDataSet::moveTo(int rowIndex, bool notify)
{
    const int count = RecordCount();
    // Both ends are judged by the row asked for, before it is clamped: asking for row 12 of 10
    // sets m_eof and moves to row 9. On an empty set the result is -1.
    m_bof = rowIndex <= 0;
    m_eof = rowIndex >= count - 1;
    rowIndex = std::clamp(rowIndex, count > 0 ? 0 : -1, count - 1);
    if (rowIndex == m_current)
        return;
    m_current = rowIndex;
    if (notify && !ControlsDisabled())
        emit currentChanged(m_current);
    if (notify && AfterScroll)
        AfterScroll(*this);
}

void TDataSet::SetRecNo(int rowIndex)
{
    if (!Active())
        throw EDataSetError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    // Leaving a row that is being edited posts it first. A refusal raises from here, and the set
    // stays on that row.
    if (rowIndex != m_current)
        CheckBrowseMode();
    moveTo(rowIndex);
    m_bof = rowIndex <= 0;
    m_eof = rowIndex >= RecordCount() - 1;
}

void TDataSet::Next()
{
    if (!Active())
        return;
    // The end is reported only by an attempt to go past the last row. With three rows, the step
    // from row 1 to row 2 leaves m_eof false, so a loop running until the end still handles the
    // last row; the next call sets it.
    if (m_current >= RecordCount() - 1) {
        CheckBrowseMode();
        m_eof = true;
        return;
    }
    SetRecNo(m_current + 1);
    m_eof = false;
}

void TDataSet::Prior()
{
    if (!Active())
        return;
    if (m_current <= 0) {
        CheckBrowseMode();
        m_bof = true;
        return;
    }
    SetRecNo(m_current - 1);
    m_bof = false;
}

void TDataSet::Edit()
{
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (!Active())
        throw EDataSetError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    if (!CanModify())
        throw EDataSetError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    // Editing works on the full key list, since posting may change a key in it and installRead
    // would replace the list.
    completeRead();
    if (IsEmpty()) {
        Append();
        return;
    }
    if (BeforeEdit)
        BeforeEdit(*this);
    // m_original stays as read until the post. updateRow compares against it to find changed
    // columns and takes the key for its condition from it.
    m_original = row(m_current);
    m_buffer = m_original;
    m_modified = false;
    setState(TDataSetState::dsEdit);
}

void TDataSet::Append()
{
    if (!Active())
        throw EDataSetError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
    if (!CanModify())
        throw EDataSetError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    CheckBrowseMode();
    completeRead();
    if (BeforeInsert)
        BeforeInsert(*this);
    // Receivers hear of the new row while the count is still the old one, so the place named here
    // is the number the new row will get.
    emit rowsAboutToChange({TRowsChange::Add, RecordCount()});
    m_buffer = columnDefaults();
    m_original.clear();
    m_modified = false;
    // Set directly and not through setState, because the state signal must wait until the row
    // change has been announced as ended.
    m_state = TDataSetState::dsInsert;  // the new row counts from here on
    const int newRow = RecordCount() - 1;
    m_current = newRow;
    m_bof = false;
    m_eof = true;
    emit rowsChangeEnded(true);
    emitReset();
    emit stateChanged(m_state);
    emit currentChanged(m_current);
    if (OnNewRecord)
        OnNewRecord(*this);
}

// Constant defaults of the columns, so a new row shows them before it is posted. Reading the
// catalogue costs statements, so the result is kept until the fields are built again. The key is
// left out and comes from the database.
const QVector<QVariant> &TDataSet::columnDefaults() const
{
    if (m_defaultsFor == m_fieldsGeneration && m_defaults.size() == FieldCount())
        return m_defaults;
    m_defaults = QVector<QVariant>(FieldCount());
    // The driver reads the columns of the table as the catalogue spells its name.
    const QSqlDatabase db = connection();
    QString table = writeTable();
    for (const QString &t : db::ConnectionProvider::dialect().tables(db))
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            table = t;
    const QSqlRecord columns = db.record(table);
    for (const auto &f : m_fields) {
        const int c = columns.indexOf(f->FieldName());
        if (c >= 0 && f->Index() != m_keyIndex)
            m_defaults[f->Index()] = constantDefault(columns.field(c), *f);
    }
    m_defaultsFor = m_fieldsGeneration;
    return m_defaults;
}

// Ends a pending edit by posting it, not by discarding it. When Post raises, the exception goes on
// to the caller and stops whatever needed a settled row.
void TDataSet::CheckBrowseMode()
{
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        if (!Post())
            return;
    }
}

void TDataSet::insertRow()
{
    QStringList names, marks;
    TvlSqlParams params;
    for (const auto &f : m_fields) {
        // Field 3 with a value adds its name and the mark ":dsv3". If all values are null the
        // statement becomes "default values", as an empty column list is no valid SQL.
        const QVariant v = m_buffer.at(f->Index());
        if (v.isNull())
            continue;  // defaults and the automatic key come from the database
        names << f->FieldName();
        const QString p = QStringLiteral("dsv%1").arg(f->Index());
        marks << QLatin1Char(':') + p;
        params.add(p, bindable(v));
    }
    const QString keyName = m_fields.at(size_t(m_keyIndex))->FieldName();
    QString sql = names.isEmpty()
        ? QStringLiteral("insert into %1 default values").arg(writeTable())
        : QStringLiteral("insert into %1 (%2) values (%3)").arg(writeTable(), names.join(QStringLiteral(", ")),
                                                                  marks.join(QStringLiteral(", ")));
    QVariant key = m_buffer.at(m_keyIndex);
    const bool explicitKey = !key.isNull();
    const db::SqlDialect &dialect = db::ConnectionProvider::dialect();
    const QString returning = explicitKey ? QString() : dialect.insertReturningClause(keyName);
    QSqlQuery q = runQuery(sql + returning, params);
    // The new key comes from the returning clause where the dialect has one, else from the
    // driver's last insert id. It is needed at once to add the row to the key list.
    if (!explicitKey)
        key = !returning.isEmpty() && q.next() ? q.value(0) : q.lastInsertId();
    else
        dialect.resetIdentity(connection(), writeTable());  // a key given by hand moves the generator on
    key = m_fields.at(size_t(m_keyIndex))->Normalize(key);
    // The new row stays at the end until the next open (as appended rows did).
    if (m_rowOfKeyBuilt)
        m_rowOfKey.insert(keyText(key), int(m_keys.size()));
    m_keys.append(key);
    // The page that now holds the last row may be cached with one row fewer, so it is dropped:
    // with pages of 100, the 101st key belongs to page 1.
    const int page = (int(m_keys.size()) - 1) / m_pageSize;
    m_pages.erase(page);
}

void TDataSet::updateRow()
{
    QStringList sets;
    TvlSqlParams params;
    for (const auto &f : m_fields) {
        const int i = f->Index();
        if (sameValue(m_buffer.at(i), m_original.value(i)))
            continue;
        const QString p = QStringLiteral("dsv%1").arg(i);
        sets << f->FieldName() + QStringLiteral(" = :") + p;
        params.add(p, bindable(m_buffer.at(i)));
    }
    // An edit that changed nothing sends no statement and still counts as posted.
    if (sets.isEmpty())
        return;
    const QString keyName = m_fields.at(size_t(m_keyIndex))->FieldName();
    // The condition uses the key as it was read, so a row whose key itself was edited is still
    // found.
    params.add(QStringLiteral("dskey"), m_original.value(m_keyIndex));
    const QSqlQuery q = runQuery(
        QStringLiteral("update %1 set %2 where %3 = :dskey").arg(writeTable(), sets.join(QStringLiteral(", ")), keyName),
        params);
    // A row another station deleted (or re-keyed) meanwhile is not silently lost.
    if (q.numRowsAffected() == 0)
        throw EDataSetError(QStringLiteral("Row cannot be located for updating. Some values may have been changed "
                                           "since it was last read."));
    const QVariant newKey = m_buffer.at(m_keyIndex);
    // The key list, and the hash if it has been built, follow a changed key, so that bookmarks and
    // page reads look for the new one.
    if (!sameValue(newKey, m_original.value(m_keyIndex))) {
        if (m_rowOfKeyBuilt) {
            m_rowOfKey.remove(keyText(m_original.value(m_keyIndex)));
            m_rowOfKey.insert(keyText(newKey), m_current);
        }
        m_keys[m_current] = newKey;
    }
    // The row is read again when next shown, which picks up what triggers or column types of the
    // database made of the values.
    m_pages.erase(m_current / m_pageSize);
}

// Writes the pending row and returns true when it was stored. Refusals by BeforePost, a missing
// required value or a database error raise and leave the row in edit with its values, so the user
// can correct it.
bool TDataSet::Post()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return false;
    if (BeforePost)
        BeforePost(*this);  // a refusal raises: the row stays in edit
    if (m_state == TDataSetState::dsBrowse)
        return false;  // the check cancelled the row
    for (const auto &f : m_fields)
        if (f->Required() && m_buffer.at(f->Index()).isNull())
            throw EDataSetError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayLabel()));
    const bool inserting = m_state == TDataSetState::dsInsert;
    if (inserting)
        emit rowsAboutToChange({TRowsChange::Keep, m_current});
    try {
        if (inserting)
            insertRow();
        else
            updateRow();
    } catch (const std::exception &e) {
        if (inserting)
            emit rowsChangeEnded(false);
        // A handler that posts again from inside raises m_posts; comparing the count tells this
        // outer call whether the row was stored after all.
        const quint64 posts = m_posts;
        if (OnPostError && OnPostError(*this, e))
            return m_posts != posts;  // the handler may have posted the row again
        throw;
    }
    ++m_posts;
    // Sums and row figures describe the stored rows and are outdated by the post.
    forgetSums();
    m_buffer.clear();
    m_original.clear();
    m_modified = false;
    setState(TDataSetState::dsBrowse);
    if (inserting) {
        emit rowsChangeEnded(true);
        emitReset();
    } else if (!ControlsDisabled()) {
        emit rowChanged(m_current);
    }
    if (AfterPost)
        AfterPost(*this);
    return true;
}

void TDataSet::Cancel()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    const bool inserting = m_state == TDataSetState::dsInsert;
    if (inserting)
        emit rowsAboutToChange({TRowsChange::Remove, m_current});
    m_buffer.clear();
    m_original.clear();
    m_modified = false;
    // Leaving the insert state takes the extra row out of RecordCount. keepCurrentAndReset then
    // moves off it: with 5 stored rows the new one was row 5, and row 4 becomes current.
    setState(TDataSetState::dsBrowse);
    if (inserting) {
        emit rowsChangeEnded(true);
        keepCurrentAndReset();
    } else if (!ControlsDisabled()) {
        emit rowChanged(m_current);
    }
    if (AfterCancel)
        AfterCancel(*this);
}

void TDataSet::Delete()
{
    // A row that was not posted yet exists just in the buffer, so cancelling it is enough and no
    // statement is sent.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (!Active() || IsEmpty())
        throw EDataSetError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(objectName()));
    if (!CanModify())
        throw EDataSetError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    if (m_state == TDataSetState::dsEdit)
        Cancel();
    completeRead();
    if (BeforeDelete)
        BeforeDelete(*this);
    emit rowsAboutToChange({TRowsChange::Remove, m_current});
    // The key is copied before the statement, and the key list is changed only after the database
    // has deleted the row; on a failure the views are told that nothing changed.
    const QVariant key = m_keys.at(m_current);
    TvlSqlParams params;
    params.add(QStringLiteral("dskey"), key);
    try {
        runQuery(QStringLiteral("delete from %1 where %2 = :dskey")
                     .arg(writeTable(), m_fields.at(size_t(m_keyIndex))->FieldName()),
                 params);
    } catch (...) {
        emit rowsChangeEnded(false);
        throw;
    }
    m_keys.remove(m_current);
    forgetSums();
    // The rows after the deleted one move up by one, so the row numbers in the hash and the
    // contents of the pages no longer fit. Both are rebuilt on demand.
    m_rowOfKey.clear();
    m_rowOfKeyBuilt = false;
    dropCache();
    emit rowsChangeEnded(true);
    keepCurrentAndReset();
    if (AfterDelete)
        AfterDelete(*this);
}

void TDataSet::Refresh()
{
    RefreshDataSet(this);
}

bool TDataSet::fieldMatches(const QVariant &value, const QVariant &wanted, int options) const
{
    // Null matches null alone. A partial key compares the beginning of the text, so "2024-03"
    // finds the date-times of that month. Doubles are otherwise compared as numbers, so 1.5
    // matches the text "1.50".
    if (wanted.isNull())
        return value.isNull();
    if (value.isNull())
        return false;
    const QString a = value.typeId() == QMetaType::QDateTime ? db::variantToDateTime(value).toStoredText()
                                                              : value.toString();
    const QString b = wanted.typeId() == QMetaType::QDateTime ? db::variantToDateTime(wanted).toStoredText()
                                                               : wanted.toString();
    const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (options & loPartialKey)
        return a.startsWith(b, cs);
    if (value.typeId() == QMetaType::Double || wanted.typeId() == QMetaType::Double)
        return value.toDouble() == wanted.toDouble();
    return a.compare(b, cs) == 0;
}

// Moves to the first row, in the set's order, whose fields match. Several fields are parted by
// semicolons and need a list with as many values; without a match the current row stays, though a
// pending edit has been posted.
bool TDataSet::Locate(const QString &fields, const QVariant &values, int options)
{
    if (!Active())
        return false;
    CheckBrowseMode();
    QList<const TField *> list;
    for (const QString &name : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        list << FieldByName(name);
    if (list.isEmpty())
        return false;
    QVariantList wanted;
    if (list.size() == 1)
        wanted << values;
    else
        wanted = values.toList();
    if (wanted.size() != list.size())
        throw EDataSetError(QStringLiteral("Locate: %1 fields, %2 values").arg(list.size()).arg(wanted.size()));
    QVariantList normalized;
    for (int i = 0; i < list.size(); ++i)
        normalized << (wanted.at(i).typeId() == QMetaType::QString && list.at(i)->DataType() != TFieldType::ftString
                               && !(options & loPartialKey)
                           ? wanted.at(i)
                           : wanted.at(i));
    auto matches = [&](const std::function<QVariant(int)> &valueOf) {
        for (int i = 0; i < list.size(); ++i)
            if (!fieldMatches(valueOf(list.at(i)->Index()), normalized.at(i), options))
                return false;
        return true;
    };
    completeRead();
    int found = -1;
    if (!m_keyed) {
        for (int r = 0; r < m_allRows.size() && found < 0; ++r)
            if (matches([&](int c) { return m_allRows.at(r).at(c); }))
                found = r;
    } else {
        // Rows held in memory first (cheap), then one pass over the rows that are not.
        for (const auto &[page, p] : m_pages)
            for (int i = 0; i < p.rows.size(); ++i)
                if (matches([&](int c) { return p.rows.at(i).value(c); })) {
                    const int r = page * m_pageSize + i;
                    if (found < 0 || r < found)
                        found = r;
                    break;
                }
        QStringList cols{m_fields.at(size_t(m_keyIndex))->FieldName()};
        for (const TField *f : list)
            cols << f->FieldName();
        const QString sql = QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from (")
            + baseSql() + QStringLiteral(") q");
        // The statement has no ordering, so each hit is turned into its row number by the hash and
        // the smallest one wins. This reads three columns for a search over two fields instead of
        // loading each page.
        QSqlQuery q = runQuery(sql, m_params);
        while (q.next()) {
            const auto it = rowOfKey().constFind(keyText(m_fields.at(size_t(m_keyIndex))->Normalize(q.value(0))));
            // A key missing from the hash was stored by someone else after the open and has no row
            // here. Rows behind the best hit so far need no comparison.
            if (it == rowOfKey().constEnd() || (found >= 0 && *it >= found))
                continue;
            if (m_pages.count(*it / m_pageSize))
                continue;  // checked above
            bool ok = true;
            for (int i = 0; i < list.size() && ok; ++i)
                ok = fieldMatches(list.at(i)->Normalize(q.value(i + 1)), normalized.at(i), options);
            if (ok)
                found = *it;
        }
    }
    if (found < 0)
        return false;
    moveTo(found);
    m_bof = found == 0;
    m_eof = found == RecordCount() - 1;
    return true;
}

TBookmark TDataSet::GetBookmark() const
{
    return BookmarkOfRow(m_current);
}

// The bookmark of a keyed set is the row's key and survives a reopen or a new ordering; that of a
// keyless set is the row number. A row being inserted has no key yet and gives null.
TBookmark TDataSet::BookmarkOfRow(int rowIndex) const
{
    if (!Active() || rowIndex < 0)
        return QVariant();
    if (!m_keyed)
        return rowIndex < m_allRows.size() ? QVariant(rowIndex) : QVariant();
    if (m_reading && rowIndex >= m_keys.size())
        completeRead();
    return rowIndex < m_keys.size() ? m_keys.at(rowIndex) : QVariant();
}

QVector<TBookmark> TDataSet::Bookmarks() const
{
    if (!Active() || !m_keyed)
        return {};
    completeRead();
    return m_keys;
}

int TDataSet::RowOfBookmark(const TBookmark &bookmark, int near) const
{
    if (!Active() || bookmark.isNull())
        return -1;
    if (!m_keyed) {
        const int r = bookmark.toInt();
        return r >= 0 && r < m_allRows.size() ? r : -1;
    }
    // The guess avoids building the hash and, during a background read, waiting for the remaining
    // keys.
    if (near >= 0 && near < m_keys.size() && m_keys.at(near) == bookmark)
        return near;
    return rowOfKey().value(keyText(bookmark), -1);
}

// Row number by key, built at first use. insertRow and updateRow keep it up to date once it
// exists, and Delete discards it. A new place that changes m_keys has to do one of the two.
const QHash<QString, int> &TDataSet::rowOfKey() const
{
    completeRead();
    if (!m_rowOfKeyBuilt) {
        m_rowOfKey.clear();
        m_rowOfKey.reserve(m_keys.size());
        for (int i = 0; i < m_keys.size(); ++i)
            m_rowOfKey.insert(keyText(m_keys.at(i)), i);
        m_rowOfKeyBuilt = true;
    }
    return m_rowOfKey;
}

bool TDataSet::BookmarkValid(const TBookmark &bookmark) const
{
    return RowOfBookmark(bookmark) >= 0;
}

bool TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    const int r = RowOfBookmark(bookmark);
    if (r < 0)
        return false;
    SetRecNo(r);
    return true;
}

void TDataSet::DisableControls()
{
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // Calls nest, and surplus ones are ignored. The last one sends a full reset in any case,
    // because signals for single rows and moves were left out while the count was above zero.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0) {
        m_resetPending = false;
        emit rowsReset();
        emit currentChanged(m_current);
    }
}

// To be called by whoever met an error while reading rows. The first failure is kept and later
// ones are ignored, so a view asking for many rows reports once.
void TDataSet::ReadFailed(const std::exception &error)
{
    if (!Active() || !m_unreadable.isEmpty())
        return;
    // The driver's words, without the statement a page read puts before them.
    QString cause = ExceptionMessage(error);
    if (const qsizetype at = cause.lastIndexOf(QStringLiteral("\r\n\r\n")); at >= 0)
        cause = cause.mid(at + 4);
    m_unreadable = cause.trimmed().isEmpty() ? QStringLiteral("?") : cause.trimmed();
    // The close is queued so that the caller, which is still in the middle of reading rows, does
    // not lose them under its hands.
    QMetaObject::invokeMethod(this, &TDataSet::closeUnreadable, Qt::QueuedConnection);
}

void TDataSet::closeUnreadable()
{
    if (m_unreadable.isEmpty())
        return;  // closed (or opened again) meanwhile
    const QString table = m_table.isEmpty() ? m_updateTable : m_table;
    QString where;
    try {
        where = db::TableLocation(connection(), table);
    } catch (const std::exception &e) {
        where = ExceptionMessage(e);
    }
    const QString message = QStringLiteral("无法再读取%1的记录（%2）：%3")
                                .arg(table.isEmpty() ? QString() : QLatin1Char(' ') + table + QLatin1Char(' '), where,
                                     m_unreadable);
    try {
        Cancel();  // an edit of rows that cannot be read is not written
        Close();
    } catch (const std::exception &) {
        // A close handler refused: the set stays open, its rows empty.
    }
    emit readFailed(message);
}

void TDataSet::emitReset()
{
    // While controls are disabled the reset is merely noted; EnableControls sends it at the end.
    if (ControlsDisabled()) {
        m_resetPending = true;
        return;
    }
    emit rowsReset();
}

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject *parent, TDataSet *dataSet) : QObject(parent)
{
    SetDataSet(dataSet);
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    // The former set is disconnected first, so the source relays the state of one set at a time.
    if (m_stateConnection)
        disconnect(m_stateConnection);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_stateConnection = connect(m_dataSet, &TDataSet::stateChanged, this, [this] { relayState(); });
    emit dataSetChanged();
    relayState();
}

TDataSetState TDataSource::State() const
{
    return m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    // Switching off is silent, since relayState returns at once when disabled. Switching on
    // announces the present state, so listeners catch up with what happened meanwhile.
    m_enabled = enabled;
    relayState();
}

void TDataSource::relayState()
{
    if (!m_enabled)
        return;
    if (OnStateChange)
        OnStateChange(this);
    emit stateChanged();
}

// ---------------------------------------------------------------------------------------------
// Routines

bool IsDataSetEmpty(const TDataSet *dataSet)
{
    return !dataSet || !dataSet->Active() || dataSet->IsEmpty();
}

TDataSet *GetDataSourceDataSet(const TDataSource *source)
{
    return source ? source->DataSet() : nullptr;
}

void CloseDataSourceDataSet(TDataSource *source)
{
    if (TDataSet *ds = GetDataSourceDataSet(source); ds && ds->Active())
        ds->Close();
}

void SaveBookmark(TDataSet *dataSet, TBookmark *holder)
{
    if (!dataSet || !dataSet->Active())
        return;
    if (!holder)
        throw EDataSetError(QStringLiteral("pBookmark can not be null."));
    *holder = dataSet->GetBookmark();
}

void RestoreBookmark(TDataSet *dataSet, TBookmark *holder)
{
    if (!dataSet || !dataSet->Active() || !holder)
        return;
    // The holder is emptied only when the row was found. If it is gone the bookmark is kept, and
    // the caller can try again after a later open.
    if (dataSet->BookmarkValid(*holder)) {
        dataSet->GotoBookmark(*holder);
        *holder = TBookmark();
    }
}

// Reopens the set and returns to the same row by its key. A pending edit is cancelled, not posted,
// and this comes before the bookmark so that an unsaved new row is not the one remembered.
void RefreshDataSet(TDataSet *dataSet)
{
    if (!dataSet)
        return;
    TBookmark bm;
    if (dataSet->Active()) {
        if (dataSet->State() != TDataSetState::dsBrowse)
            dataSet->Cancel();
        SaveBookmark(dataSet, &bm);
    }
    dataSet->Close();
    try {
        dataSet->Open();
    } catch (...) {
        // If the set is closed after the failure this does nothing; if a handler raised after the
        // rows were in place, the set is active and its row is restored.
        RestoreBookmark(dataSet, &bm);
        throw;
    }
    RestoreBookmark(dataSet, &bm);
}

void RefreshDataSource(TDataSource *source, bool processMessages)
{
    TDataSet *ds = GetDataSourceDataSet(source);
    if (!ds)
        return;
    TBookmark bm;
    if (ds->Active())
        SaveBookmark(ds, &bm);
    if (ds->Active() && ds->State() != TDataSetState::dsBrowse)
        ds->Cancel();
    // With the source disabled, closing and opening reach its listeners as one change of state.
    // The failure path enables it again, as it would otherwise stay silent for good.
    source->SetEnabled(false);
    try {
        ds->Close();
        ds->Open();
    } catch (...) {
        source->SetEnabled(true);
        throw;
    }
    source->SetEnabled(true);
    if (processMessages)
        QCoreApplication::processEvents();
    // The views are held back during the move, so they get one reset with the restored row and do
    // not first scroll to row 0.
    ds->DisableControls();
    try {
        RestoreBookmark(ds, &bm);
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
}

} // namespace wdorn
