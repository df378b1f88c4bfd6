#include "admin/tablefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <QDateTime>

namespace wdorn {

namespace {

constexpr char kMagic[4] = {'V', 'L', 'T', 'F'};
constexpr quint16 kVersion = 1;
const QString kDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

void prepare(QDataStream &s)
{
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
}

QString dateText(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0)).toString(kDateFormat);
    if (v.metaType().id() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime()).toString(kDateFormat);
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(kDateFormat);
    // Stored text ("yyyy-MM-dd HH:mm:ss" or ISO): kept as the same wall-clock moment.
    QString text = v.toString().trimmed();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt.isValid() ? dt.toString(kDateFormat) : text;
}

} // namespace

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
    : m_file(path), m_fields(fields)
{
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
    m_countPos = m_file.pos();
    m_out << quint64(0);
}

TableFileWriter::~TableFileWriter() = default;

void TableFileWriter::writeRow(const QList<QVariant> &values)
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const QVariant v = i < values.size() ? values.at(i) : QVariant();
        if (!v.isValid() || v.isNull()) {
            m_out << quint8(1);
            continue;
        }
        m_out << quint8(0);
        switch (m_fields.at(i).type) {
        case TableFileField::Integer:
        case TableFileField::AutoInc:
            m_out << v.toLongLong();
            break;
        case TableFileField::Boolean:
            m_out << quint8(v.toBool() ? 1 : 0);
            break;
        case TableFileField::Float:
            m_out << v.toDouble();
            break;
        case TableFileField::Currency:
            m_out << qint64(qRound64(v.toDouble() * 10000.0));
            break;
        case TableFileField::DateTime:
            m_out << dateText(v);
            break;
        case TableFileField::Blob:
            m_out << v.toByteArray();
            break;
        default:  // String, Decimal, WideString
            m_out << v.toString();
            break;
        }
    }
    ++m_rows;
    if (m_out.status() != QDataStream::Ok)
        throw EvlTableFileError(QStringLiteral("Failed to write file %1: %2").arg(m_file.fileName(), m_file.errorString()));
}

void TableFileWriter::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    const bool ok = m_out.status() == QDataStream::Ok && m_file.seek(m_countPos) && (m_out << m_rows, true)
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
        if (f.type < TableFileField::String || f.type > TableFileField::Blob)
            m_in.setStatus(QDataStream::ReadCorruptData);
        m_fields << f;
    }
    m_in >> m_rows;
    if (m_in.status() != QDataStream::Ok)
        throw EvlTableFileError(QStringLiteral("%1: the table file's header is broken.").arg(path));
}

int TableFileReader::indexOf(const QString &field) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool TableFileReader::next(QList<QVariant> &values)
{
    if (m_read >= m_rows)
        return false;
    values.resize(m_fields.size());
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        quint8 isNull = 1;
        m_in >> isNull;
        if (isNull) {
            values[i] = QVariant();
            continue;
        }
        switch (m_fields.at(i).type) {
        case TableFileField::Integer:
        case TableFileField::AutoInc: {
            qint64 n = 0;
            m_in >> n;
            values[i] = n;
            break;
        }
        case TableFileField::Boolean: {
            quint8 b = 0;
            m_in >> b;
            values[i] = b != 0;
            break;
        }
        case TableFileField::Float: {
            double d = 0;
            m_in >> d;
            values[i] = d;
            break;
        }
        case TableFileField::Currency: {
            qint64 n = 0;
            m_in >> n;
            // Exact four decimals as text, so that a numeric column takes the value unrounded.
            const QString sign = n < 0 ? QStringLiteral("-") : QString();
            const quint64 a = n < 0 ? quint64(-(n + 1)) + 1 : quint64(n);
            values[i] = QString(sign + QString::number(a / 10000) + QLatin1Char('.')
                + QStringLiteral("%1").arg(a % 10000, 4, 10, QLatin1Char('0')));
            break;
        }
        case TableFileField::DateTime: {
            QString s;
            m_in >> s;
            const QDateTime dt = QDateTime::fromString(s, kDateFormat);
            values[i] = dt.isValid() ? QVariant(dt) : QVariant(s);
            break;
        }
        case TableFileField::Blob: {
            QByteArray b;
            m_in >> b;
            values[i] = b;
            break;
        }
        default: {
            QString s;
            m_in >> s;
            values[i] = s;
            break;
        }
        }
    }
    if (m_in.status() != QDataStream::Ok)
        throw EvlTableFileError(QStringLiteral("%1: row %2 of %3 is broken or missing.")
                                    .arg(m_file.fileName()).arg(m_read + 1).arg(m_rows));
    ++m_read;
    return true;
}

} // namespace wdorn
