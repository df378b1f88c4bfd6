/*
 * Stores one database table in a binary file and reads it back: a header with the table name,
 * field list and row count, then rows in which every value is a null flag byte followed, unless
 * null, by data in the form its field's type asks for. The writer sends the header through a
 * QDataStream but packs rows into its own block buffer, and the true row count reaches the header
 * only in finish(). The reader checks the header when it opens the file, then decodes rows from a
 * refilled buffer, either into QVariants or into plain typed values. The prefetcher runs the typed
 * form on its own thread and passes blocks of rows to the consumer through two queues guarded by
 * one lock. Read errors travel with the block, so they surface on the consumer's thread after the
 * rows that preceded them.
 */
#include "admin/tablefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/vldatetime.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <limits>

namespace wdorn {

namespace {

constexpr char kMagic[4] = {'V', 'L', 'T', 'F'};
// The reader refuses a file with any other number, so a change to the layout of header or rows
// needs a new one.
constexpr quint16 kVersion = 1;
const QString kDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// Writer and reader must both call this before touching the header. The row code does not use the
// stream and repeats the same little-endian layout by hand, so a change here must be matched
// there.
void prepare(QDataStream &s)
{
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
}

// Rows are read and written in blocks of this size.
constexpr qsizetype kBlock = 1 << 20;

// Fills from the right, so short values get leading zeros (7 in two digits gives "07") and a value
// too long for its space loses its high digits. Callers must pass values that fit.
void putDigits(char16_t *to, unsigned value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        to[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
}

// dt.toString(kDateFormat), written directly for the years 1..9999.
QString dateTimeText(const QDateTime &dt)
{
    if (!dt.isValid())
        return dt.toString(kDateFormat);
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Other years do not fit the fixed four-digit layout below, so Qt formats them.
    if (d.year() < 1 || d.year() > 9999)
        return dt.toString(kDateFormat);
    // The string starts uninitialized; the digit groups and separators below must together cover
    // all 23 positions.
    QString out(23, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    putDigits(p, unsigned(d.year()), 4);
    p[4] = u'-';
    putDigits(p + 5, unsigned(d.month()), 2);
    p[7] = u'-';
    putDigits(p + 8, unsigned(d.day()), 2);
    p[10] = u'T';
    putDigits(p + 11, unsigned(t.hour()), 2);
    p[13] = u':';
    putDigits(p + 14, unsigned(t.minute()), 2);
    p[16] = u':';
    putDigits(p + 17, unsigned(t.second()), 2);
    p[19] = u'.';
    putDigits(p + 20, unsigned(t.msec()), 3);
    return out;
}

// Brings a date, time, date-time or text value to the one text form used in the file. A bare date
// gets midnight, and a bare time gets the day 1899-12-30, so 08:30 becomes
// "1899-12-30T08:30:00.000".
QString dateText(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0)).toString(kDateFormat);
    if (v.metaType().id() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime()).toString(kDateFormat);
    if (v.metaType().id() == QMetaType::QDateTime)
        return dateTimeText(v.toDateTime());
    // Stored text ("yyyy-MM-dd HH:mm:ss" or ISO): kept as the same wall-clock moment.
    QString text = v.toString().trimmed();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Text that neither format can parse is kept, trimmed, rather than dropped; on reading it
    // comes back as text too.
    return dt.isValid() ? dt.toString(kDateFormat) : text;
}

// Turns a count of ten-thousandths into decimal text without floating point: -12345 gives
// "-1.2345" and 5 gives "0.0005". The sign is added separately because -5 has a whole part of 0,
// which would lose it.
QString currencyText(qint64 n)
{
    const QString sign = n < 0 ? QStringLiteral("-") : QString();
    // Negating the smallest qint64 directly would overflow; adding one first and giving it back as
    // unsigned keeps that value exact.
    const quint64 a = n < 0 ? quint64(-(n + 1)) + 1 : quint64(n);
    return QString(sign + QString::number(a / 10000) + QLatin1Char('.')
                   + QStringLiteral("%1").arg(a % 10000, 4, 10, QLatin1Char('0')));
}

// Returns -1 as soon as a character is not a digit 0 to 9. A character below '0' wraps to a huge
// unsigned number, so the single comparison catches both sides.
int digitsAt(const char16_t *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned d = unsigned(p[i]) - u'0';
        if (d > 9)
            return -1;
        v = v * 10 + int(d);
    }
    return v;
}

// The value a date-time text of the file is bound as: the stored form of the date-time it names,
// or the text itself when it names none.
void boundDateTime(const QString &text, QString &out)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    // The length test comes first, so the fixed positions are read only when they exist.
    if (text.size() == 23 && p[4] == u'-' && p[7] == u'-' && p[10] == u'T' && p[13] == u':' && p[16] == u':'
        && p[19] == u'.') {
        const int year = digitsAt(p, 4), month = digitsAt(p + 5, 2), day = digitsAt(p + 8, 2);
        const int hour = digitsAt(p + 11, 2), minute = digitsAt(p + 14, 2), second = digitsAt(p + 17, 2);
        const int ms = digitsAt(p + 20, 3);
        bool plain = year >= 1 && VlDateTime::isValidDate(year, month, day) && hour >= 0 && hour <= 23
            && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && ms >= 0;
        // The time must exist as a local time, as the stream's reading requires.
        plain = plain && TableFileLocalTimeExists(QDate(year, month, day), QTime(hour, minute, second, ms));
        if (plain) {
            // The fast path needs no QDateTime: it copies the date and time parts and leaves out
            // the milliseconds, so "2024-03-05T14:07:09.250" becomes "2024-03-05 14:07:09". The
            // buffer of the previous row is reused when nobody shares it and it already has 19
            // characters.
            QChar *to = out.isDetached() && out.size() == 19 ? out.data() : (out = QString(19, Qt::Uninitialized)).data();
            std::copy(p, p + 10, reinterpret_cast<char16_t *>(to));
            to[10] = QLatin1Char(' ');
            std::copy(p + 11, p + 19, reinterpret_cast<char16_t *>(to) + 11);
            return;
        }
    }
    // Texts of another shape, and local times that a clock change skips, are left to Qt's own
    // parser so that the outcome matches a normal QDateTime reading.
    const QDateTime dt = QDateTime::fromString(text, kDateFormat);
    out = dt.isValid() ? VlDateTime::fromQDateTime(dt).toStoredText() : text;
}

} // namespace

// Tells whether a wall-clock time occurs in the system time zone. When clocks jump from 02:00 to
// 03:00, 02:30 does not exist, and QDateTime either reports it invalid or moves it.
bool TableFileLocalTimeExists(const QDate &date, const QTime &time)
{
    // Worked out once per process; a zone without any change of offset lets every later call
    // return at once. A change of the system zone during the run is not noticed here.
    static const bool transitions = [] {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        return !zone.isValid() || zone.hasDaylightTime() || zone.hasTransitions();
    }();
    if (!transitions)
        return true;
    // Hours whose first and last moments exist with one offset hold no change of offset: every
    // time in them exists. Remembered per thread in a small table, since a local time costs a
    // look at the zone's rules.
    struct Hour {
        qint64 key = std::numeric_limits<qint64>::min();
        bool plain = false;
    };
    thread_local std::array<Hour, 1024> hours;
    // Numbers the hours consecutively, so neighbouring hours fall into different slots. Two hours
    // 1024 apart share a slot and simply replace each other, since the full key is compared before
    // the entry is used.
    const qint64 key = date.toJulianDay() * 24 + time.hour();
    Hour &h = hours[size_t(quint64(key) % hours.size())];
    if (h.key != key) {
        const QTime first(time.hour(), 0), last(time.hour(), 59, 59, 999);
        const QDateTime a(date, first), b(date, last);
        h.key = key;
        h.plain = a.isValid() && b.isValid() && a.date() == date && a.time() == first && b.date() == date
            && b.time() == last && a.offsetFromUtc() == b.offsetFromUtc();
    }
    if (h.plain)
        return true;
    // An hour that is not plain can still hold valid times, so each time in it is built and
    // compared with what was asked for.
    const QDateTime dt(date, time);
    return dt.isValid() && dt.date() == date && dt.time() == time;
}

// Picks the file type for a database column's value type. With numericText set, floating-point
// columns become Decimal, which is written as text and so is not forced through a binary double by
// the file. Types not listed are stored as String.
quint8 TableFileTypeOf(const QMetaType &type, bool numericText)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TableFileField::Integer;
    case QMetaType::Bool:
        return TableFileField::Boolean;
    case QMetaType::Double:
    case QMetaType::Float:
        return numericText ? TableFileField::Decimal : TableFileField::Float;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return TableFileField::DateTime;
    case QMetaType::QByteArray:
        return TableFileField::Blob;
    default:
        return TableFileField::String;
    }
}

TableFileWriter::TableFileWriter(const QString &path, const QString &tableName, const QList<TableFileField> &fields)
    : m_file(path), m_buffer(new char[kBlock]), m_fields(fields)
{
    // The header holds the field count in 16 bits. This is checked before the file is opened, so a
    // refused table does not truncate an existing file.
    if (fields.size() > 0xFFFF)
        throw EvlTableFileError(QStringLiteral("Too many fields in table %1.").arg(tableName));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EvlTableFileError(QStringLiteral("Failed to create file %1: %2").arg(path, m_file.errorString()));
    m_out.setDevice(&m_file);
    prepare(m_out);
    m_out.writeRawData(kMagic, 4);
    m_out << kVersion << quint16(0) << tableName << quint16(fields.size());
    for (const TableFileField &f : fields)
        m_out << f.name << f.type << f.size << quint8(f.autoInc ? 1 : 0);
    // Remembers where the row count stands; the zero written there is a placeholder that finish()
    // overwrites. A file whose writer never reached finish() therefore reads as having no rows.
    m_countPos = m_file.pos();
    m_out << quint64(0);
}

TableFileWriter::~TableFileWriter() = default;

// Writes one whole row from variants. A list shorter than the field list is filled up with nulls,
// and surplus values are ignored, so the file always gets exactly one value per field.
void TableFileWriter::writeRow(const QList<QVariant> &values)
{
    static const QVariant missing;
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        writeValue(i, i < values.size() ? values.at(i) : missing);
    endRow();
}

// Reserves n contiguous bytes, flushing first when they do not fit. n must not exceed kBlock, and
// the pointer must be filled before the next call that can flush, because the buffer is then
// reused from its start.
char *TableFileWriter::room(qsizetype n)
{
    if (kBlock - m_used < n)
        writeBuffered();
    char *at = m_buffer.get() + m_used;
    m_used += n;
    return at;
}

template <typename T>
void TableFileWriter::put(T value)
{
    value = qToLittleEndian(value);
    std::memcpy(room(sizeof value), &value, sizeof value);
}

// Splits the data over as many blocks as it takes, so a blob larger than the buffer needs no extra
// memory.
void TableFileWriter::append(const char *data, qsizetype n)
{
    while (n > 0) {
        if (m_used == kBlock)
            writeBuffered();
        const qsizetype k = std::min(n, kBlock - m_used);
        std::memcpy(m_buffer.get() + m_used, data, size_t(k));
        m_used += k;
        data += k;
        n -= k;
    }
}

// Turns each byte into a UTF-16LE unit by adding a zero high byte. That is right only for ASCII or
// Latin-1 input; the bytes of a multi-byte UTF-8 character would come out as separate characters.
void TableFileWriter::appendWidened(const char *ascii, qsizetype n)
{
    while (n > 0) {
        if (kBlock - m_used < 2)
            writeBuffered();
        // Only whole pairs are placed. With 3 bytes of room one character goes in, and the next
        // pass flushes because the single byte left cannot hold another.
        const qsizetype k = std::min(n, (kBlock - m_used) / 2);
        char *to = m_buffer.get() + m_used;
        for (qsizetype i = 0; i < k; ++i) {
            to[2 * i] = ascii[i];
            to[2 * i + 1] = 0;
        }
        m_used += 2 * k;
        ascii += k;
        n -= k;
    }
}

// A text as the stream writes it: its byte count (all ones for a null text) and UTF-16LE.
void TableFileWriter::putUtf16(const char16_t *text, qsizetype size)
{
    const qsizetype bytes = size * qsizetype(sizeof(char16_t));
    put(quint32(bytes));
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        append(reinterpret_cast<const char *>(text), bytes);
    } else {
        for (qsizetype i = 0; i < size; ++i)
            put(quint16(text[i]));
    }
}

// Null and empty text stay distinct in the file: null is the all-ones length with no data, empty
// is length 0.
void TableFileWriter::putString(const QString &text)
{
    if (text.isNull())
        put(quint32(0xFFFFFFFF));
    else
        putUtf16(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
}

void TableFileWriter::putBytes(const QByteArray &bytes)
{
    if (bytes.isNull()) {
        put(quint32(0xFFFFFFFF));
        return;
    }
    put(quint32(bytes.size()));
    append(bytes.constData(), bytes.size());
}

// Writes the null flag, then the value converted to the declared type of the field, not to the
// variant's own type. The reader relies on the same field list to know how many bytes follow, so
// each case here must match its case in both next() methods.
void TableFileWriter::writeValue(qsizetype field, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        put(quint8(1));
        return;
    }
    put(quint8(0));
    switch (m_fields.at(field).type) {
    case TableFileField::Integer:
    case TableFileField::AutoInc:
        put(qint64(v.toLongLong()));
        break;
    case TableFileField::Boolean:
        put(quint8(v.toBool() ? 1 : 0));
        break;
    case TableFileField::Float: {
        const double d = v.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        put(bits);
        break;
    }
    case TableFileField::Currency:
        // Stored as whole ten-thousandths, rounded to the nearest: 12.34567 becomes 123457 and is
        // read back as "12.3457".
        put(qint64(qRound64(v.toDouble() * 10000.0)));
        break;
    case TableFileField::DateTime:
        putString(dateText(v));
        break;
    case TableFileField::Blob:
        putBytes(v.toByteArray());
        break;
    default:  // String, Decimal, WideString
        // A QString is read in place inside the variant, which spares a copy for the usual case.
        if (v.metaType().id() == QMetaType::QString)
            putString(*static_cast<const QString *>(v.constData()));
        else
            putString(v.toString());
        break;
    }
}

// This and the write methods below let a caller emit a row value by value without variants. They
// do not look at the field list: the caller must write exactly one value per field, in field order
// and in the form of its type, and then call endRow().
void TableFileWriter::writeNull()
{
    put(quint8(1));
}

void TableFileWriter::writeInteger(qint64 value)
{
    // One flag byte and eight data bytes, reserved together so that room() is asked only once.
    char *to = room(9);
    to[0] = 0;
    value = qToLittleEndian(value);
    std::memcpy(to + 1, &value, sizeof value);
}

void TableFileWriter::writeFloat(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = qToLittleEndian(bits);
    char *to = room(9);
    to[0] = 0;
    std::memcpy(to + 1, &bits, sizeof bits);
}

void TableFileWriter::writeText(const char16_t *text, qsizetype size)
{
    put(quint8(0));
    putUtf16(text, size);
}

void TableFileWriter::writeAscii(const char *text, qsizetype size)
{
    const quint32 bytes = qToLittleEndian(quint32(size * 2));
    // The limit keeps the request to room() at 517 bytes at most, far below the block size; longer
    // text reserves just its flag and length and is then widened in pieces.
    if (size <= 256) {
        // The common short text in one piece.
        char *to = room(5 + 2 * size);
        to[0] = 0;
        std::memcpy(to + 1, &bytes, sizeof bytes);
        to += 5;
        for (qsizetype i = 0; i < size; ++i) {
            to[2 * i] = text[i];
            to[2 * i + 1] = 0;
        }
        return;
    }
    char *to = room(5);
    to[0] = 0;
    std::memcpy(to + 1, &bytes, sizeof bytes);
    appendWidened(text, size);
}

// Counts the row for the header. After a failed write it throws instead, so the count does not
// grow past data that was lost.
void TableFileWriter::endRow()
{
    if (m_failed)
        throw EvlTableFileError(QStringLiteral("Failed to write file %1: %2").arg(m_file.fileName(), m_file.errorString()));
    ++m_rows;
}

// Empties the buffer into the file. A short write counts as a failure and is remembered, so every
// later flush throws too and the file cannot continue after a gap.
void TableFileWriter::writeBuffered()
{
    if (m_failed)
        throw EvlTableFileError(QStringLiteral("Failed to write file %1: %2").arg(m_file.fileName(), m_file.errorString()));
    if (m_used == 0)
        return;
    const bool ok = m_file.write(m_buffer.get(), m_used) == m_used;
    m_used = 0;
    if (!ok) {
        m_failed = true;
        throw EvlTableFileError(QStringLiteral("Failed to write file %1: %2").arg(m_file.fileName(), m_file.errorString()));
    }
}

// Must be called after the last row: it writes the rest of the buffer, goes back to enter the row
// count, and reports any error. The buffer is released, so nothing may be written afterwards. A
// second call does nothing.
void TableFileWriter::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    bool ok = !m_failed;
    if (ok && m_used > 0)
        ok = m_file.write(m_buffer.get(), m_used) == m_used;
    m_used = 0;
    m_buffer.reset();
    // Each step runs only if the ones before it succeeded, so the row count is not entered after a
    // failed write. The comma expression lets the stream output take part in the chain; its result
    // is checked by the status that follows.
    ok = ok && m_out.status() == QDataStream::Ok && m_file.seek(m_countPos) && (m_out << m_rows, true)
        && m_out.status() == QDataStream::Ok && m_file.flush();
    m_file.close();
    if (!ok || m_file.error() != QFileDevice::NoError)
        throw EvlTableFileError(QStringLiteral("Failed to write file %1: %2").arg(m_file.fileName(), m_file.errorString()));
}

TableFileReader::TableFileReader(const QString &path) : m_file(path)
{
    // Only a regular file is read: a FIFO or device named like a table file would block the
    // restore forever. Opened without blocking, checked on the open descriptor, then read normally.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EvlTableFileError(QStringLiteral("Failed to open file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EvlTableFileError(QStringLiteral("%1 不是普通文件，不能作为数据表文件恢复。").arg(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success m_file owns the descriptor and closes it; on failure it must be closed here.
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EvlTableFileError(QStringLiteral("Failed to open file %1: %2").arg(path, m_file.errorString()));
    }
    m_in.setDevice(&m_file);
    prepare(m_in);
    char magic[4] = {};
    quint16 version = 0, flags = 0, count = 0;
    if (m_in.readRawData(magic, 4) != 4 || memcmp(magic, kMagic, 4) != 0)
        throw EvlTableFileError(QStringLiteral("%1 is not a table file of this program.").arg(path));
    m_in >> version >> flags;
    if (version != kVersion || flags != 0)
        throw EvlTableFileError(QStringLiteral("%1: table file version %2 (flags %3) cannot be read.").arg(path).arg(version).arg(flags));
    m_in >> m_table >> count;
    for (int i = 0; i < count; ++i) {
        TableFileField f;
        quint8 autoInc = 0;
        m_in >> f.name >> f.type >> f.size >> autoInc;
        f.autoInc = autoInc != 0;
        // An unknown type would leave the length of its values undefined. The stream keeps its
        // first error status, so marking it here is enough for the single check after the header.
        if (f.type < TableFileField::String || f.type > TableFileField::Blob)
            m_in.setStatus(QDataStream::ReadCorruptData);
        m_fields << f;
    }
    m_in >> m_rows;
    if (m_in.status() != QDataStream::Ok)
        throw EvlTableFileError(QStringLiteral("%1: the table file's header is broken.").arg(path));
}

// Ignores case, and returns the first match or -1.
int TableFileReader::indexOf(const QString &field) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Makes at least n unread bytes available from m_at on, or returns false when the file cannot
// supply them. It may move and reallocate the buffer, so a pointer into it does not survive this
// call.
bool TableFileReader::need(qsizetype n)
{
    if (m_buffer.size() - m_at >= n)
        return true;
    // No more than the file still holds (a broken length must not allocate gigabytes).
    const qint64 left = m_file.size() - m_file.pos();
    if (n > m_buffer.size() - m_at + std::max<qint64>(left, 0))
        return false;
    m_buffer.remove(0, m_at);
    m_at = 0;
    const qsizetype have = m_buffer.size();
    // Reads ahead by a block when the file has that much. With 40 bytes unread, 100 wanted and
    // megabytes left, it reads 1 MiB rather than 60 bytes; a value larger than a block is fetched
    // whole.
    const qsizetype want = std::max<qsizetype>(n - have, qsizetype(std::min<qint64>(left, kBlock)));
    m_buffer.resize(have + want);
    const qint64 got = m_file.read(m_buffer.data() + have, want);
    m_buffer.resize(have + qsizetype(std::max<qint64>(got, 0)));
    return m_buffer.size() >= n;
}

template <typename T>
bool TableFileReader::readRaw(T &out)
{
    if (!need(sizeof(T)))
        return false;
    std::memcpy(&out, m_buffer.constData() + m_at, sizeof(T));
    out = qFromLittleEndian(out);
    m_at += sizeof(T);
    return true;
}

// As the stream reads a text: all ones is a null text, an odd byte count a broken one, and an
// empty text is empty, not null. out keeps its buffer when it can.
bool TableFileReader::readString(QString &out)
{
    quint32 bytes = 0;
    if (!readRaw(bytes))
        return false;
    if (bytes == 0xFFFFFFFF) {
        out = QString();
        return true;
    }
    if (bytes == 0) {
        out = QString(QLatin1String(""));
        return true;
    }
    if ((bytes & 1) != 0 || !need(qsizetype(bytes)))
        return false;
    const qsizetype n = qsizetype(bytes / 2);
    // A shared or null string gets a fresh buffer, since resizing a shared one would first copy
    // text that is about to be overwritten.
    if (!out.isDetached() || out.isNull())
        out = QString(n, Qt::Uninitialized);
    else
        out.resize(n);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    std::memcpy(to, m_buffer.constData() + m_at, bytes);
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        for (qsizetype i = 0; i < n; ++i)
            to[i] = qFromLittleEndian(to[i]);
    }
    m_at += qsizetype(bytes);
    return true;
}

// As the stream reads bytes: null for all ones and for none.
bool TableFileReader::readBytes(QByteArray &out)
{
    quint32 bytes = 0;
    if (!readRaw(bytes))
        return false;
    out = QByteArray();
    if (bytes == 0xFFFFFFFF || bytes == 0)
        return true;
    if (!need(qsizetype(bytes)))
        return false;
    out = QByteArray(m_buffer.constData() + m_at, qsizetype(bytes));
    m_at += qsizetype(bytes);
    return true;
}

// The row count of the header alone decides where the table ends; bytes after the last counted row
// are not read.
bool TableFileReader::beginRow()
{
    return m_read < m_rows;
}

// Throws for a row that could not be read completely. m_read counts finished rows, so adding 1
// names the broken one.
void TableFileReader::endRow(bool ok)
{
    if (!ok)
        throw EvlTableFileError(QStringLiteral("%1: row %2 of %3 is broken or missing.")
                                    .arg(m_file.fileName()).arg(m_read + 1).arg(m_rows));
    ++m_read;
}

// Reads one row as variants and returns false after the last. Decoding stops at the first value
// that fails, and endRow() then throws, so a half-filled list is never returned as a row.
bool TableFileReader::next(QList<QVariant> &values)
{
    if (!beginRow())
        return false;
    values.resize(m_fields.size());
    bool ok = true;
    for (qsizetype i = 0; ok && i < m_fields.size(); ++i) {
        quint8 isNull = 1;
        if (!(ok = readRaw(isNull)))
            break;
        if (isNull) {
            values[i] = QVariant();
            continue;
        }
        switch (m_fields.at(i).type) {
        case TableFileField::Integer:
        case TableFileField::AutoInc: {
            qint64 n = 0;
            ok = readRaw(n);
            values[i] = n;
            break;
        }
        case TableFileField::Boolean: {
            quint8 b = 0;
            ok = readRaw(b);
            values[i] = b != 0;
            break;
        }
        case TableFileField::Float: {
            quint64 bits = 0;
            ok = readRaw(bits);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            values[i] = d;
            break;
        }
        case TableFileField::Currency: {
            qint64 n = 0;
            ok = readRaw(n);
            // Exact four decimals as text, so that a numeric column takes the value unrounded.
            values[i] = currencyText(n);
            break;
        }
        case TableFileField::DateTime: {
            QString s;
            ok = readString(s);
            const QDateTime dt = QDateTime::fromString(s, kDateFormat);
            // Text that is no date-time is passed on as it stands, the counterpart of dateText()
            // keeping what it could not parse.
            values[i] = dt.isValid() ? QVariant(dt) : QVariant(s);
            break;
        }
        case TableFileField::Blob: {
            QByteArray b;
            ok = readBytes(b);
            values[i] = b;
            break;
        }
        default: {
            QString s;
            ok = readString(s);
            values[i] = s;
            break;
        }
        }
    }
    endRow(ok);
    return true;
}

// Reads the same rows without building variants. The caller should pass the same list each time,
// because its strings keep their buffers; kind alone says which member holds the value, and the
// others may still hold data of an earlier row.
bool TableFileReader::next(QList<TableFileValue> &values)
{
    if (!beginRow())
        return false;
    values.resize(m_fields.size());
    bool ok = true;
    for (qsizetype i = 0; ok && i < m_fields.size(); ++i) {
        TableFileValue &v = values[i];
        quint8 isNull = 1;
        if (!(ok = readRaw(isNull)))
            break;
        // Set before anything is read, so a null value cannot be mistaken for what this slot held
        // in the previous row.
        v.kind = TableFileValue::Null;
        if (isNull)
            continue;
        switch (m_fields.at(i).type) {
        case TableFileField::Integer:
        case TableFileField::AutoInc:
            ok = readRaw(v.integer);
            v.kind = TableFileValue::Integer;
            break;
        case TableFileField::Boolean: {
            quint8 b = 0;
            ok = readRaw(b);
            v.integer = b != 0 ? 1 : 0;
            v.kind = TableFileValue::Integer;
            break;
        }
        case TableFileField::Float: {
            quint64 bits = 0;
            ok = readRaw(bits);
            std::memcpy(&v.real, &bits, sizeof v.real);
            v.kind = TableFileValue::Float;
            break;
        }
        case TableFileField::Currency: {
            qint64 n = 0;
            ok = readRaw(n);
            v.text = currencyText(n);
            v.kind = TableFileValue::Text;
            break;
        }
        case TableFileField::DateTime:
            // Read into a separate string because boundDateTime() writes its result while still
            // reading its input.
            ok = readString(m_scratch);
            if (ok && !m_scratch.isNull()) {
                boundDateTime(m_scratch, v.text);
                v.kind = TableFileValue::Text;
            }
            break;
        case TableFileField::Blob:
            ok = readBytes(v.blob);
            // readBytes() gives a null array for length 0 as well, so an empty blob arrives as
            // Null, while an empty text below stays Text.
            if (!v.blob.isNull())
                v.kind = TableFileValue::Blob;
            break;
        default:
            ok = readString(v.text);
            if (!v.text.isNull())
                v.kind = TableFileValue::Text;
            break;
        }
    }
    endRow(ok);
    return true;
}

namespace {
// Blocks of about this many values each: small enough to stay in the caches, large enough that the
// threads seldom wait for each other.
constexpr size_t kPrefetchBlocks = 3;
constexpr size_t kPrefetchValues = 8192;
} // namespace

TableFilePrefetch::TableFilePrefetch(TableFileReader &reader) : m_reader(reader)
{
    for (size_t i = 0; i < kPrefetchBlocks; ++i) {
        m_blocks.push_back(std::make_unique<Block>());
        // A table with 20 fields gets 409 rows per block. The inner limit avoids dividing by zero
        // for a table without fields, the outer one gives very wide tables at least one row.
        m_blocks.back()->rows.resize(std::max<size_t>(1, kPrefetchValues / std::max<size_t>(1, size_t(reader.fields().size()))));
        m_free.push_back(m_blocks.back().get());
    }
    // Started last, since the thread uses the blocks and the free queue at once. From here on the
    // reader belongs to the thread and must outlive this object.
    m_thread = std::thread([this] { run(); });
}

// Can be called before all rows were taken. A block being filled is completed first, because the
// thread looks at m_stop only when it waits for a free block.
TableFilePrefetch::~TableFilePrefetch()
{
    {
        const std::lock_guard<std::mutex> l(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

// Takes a free block, fills it without holding the lock, and queues it as full. A block is in one
// queue or in the hands of one thread, which is why its rows need no lock of their own.
void TableFilePrefetch::run()
{
    for (;;) {
        Block *b = nullptr;
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_changed.wait(l, [this] { return m_stop || !m_free.empty(); });
            if (m_stop)
                return;
            b = m_free.front();
            m_free.pop_front();
        }
        b->count = 0;
        b->last = false;
        b->error = nullptr;
        try {
            while (b->count < b->rows.size() && m_reader.next(b->rows[b->count]))
                ++b->count;
            // A partly filled block marks the end. If the rows end exactly on a block boundary,
            // such as 818 rows in blocks of 409, a third block with no rows carries the mark.
            b->last = b->count < b->rows.size();
        } catch (...) {
            // The error is kept with the rows read before it, and the block counts as the last
            // one, so the thread ends after queueing it.
            b->error = std::current_exception();
            b->last = true;
        }
        {
            const std::lock_guard<std::mutex> l(m_lock);
            m_full.push_back(b);
        }
        m_changed.notify_all();
        if (b->last)
            return;
    }
}

// Returns the next row, or nullptr at the end. The row stays valid only until the next call, which
// may hand its block back to be refilled. Only one thread may call this.
const QList<TableFileValue> *TableFilePrefetch::next()
{
    for (;;) {
        if (m_current && m_at < m_current->count)
            return &m_current->rows[m_at++];
        if (m_current) {
            // Reached only once the rows of the block are used up. The last block stays current,
            // so calling again after the end or an error gives the same outcome instead of waiting
            // for a thread that has finished.
            if (m_current->error)
                std::rethrow_exception(m_current->error);
            if (m_current->last)
                return nullptr;
        }
        std::unique_lock<std::mutex> l(m_lock);
        if (m_current)
            m_free.push_back(m_current);
        m_current = nullptr;
        m_changed.notify_all();
        // This wait ends because the thread always queues a block marked last, even when reading
        // fails, before it stops by itself.
        m_changed.wait(l, [this] { return !m_full.empty(); });
        m_current = m_full.front();
        m_full.pop_front();
        m_at = 0;
    }
}

} // namespace wdorn
