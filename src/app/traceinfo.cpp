/*
 * Writes the operation log as UTF-16LE text, with a line for a module's opening and one for its
 * closing. A TTraceInfo fixes its log path and module text on construction and appends the
 * entering line; its destructor appends the leaving line and then trims. The members pass the file
 * work to free functions that take any path and open the file anew on each call. One mutex orders
 * appends and trims within the process, another guards the replaceable source of the operator
 * name.
 */
#include "app/traceinfo.h"

#include "app/adminservices.h"
#include "app/vlappbase.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QVariant>

namespace wdorn {

namespace {

// Held for a whole append or trim: a line added between the trim's copying and its replacing of
// the log would be lost.
QMutex g_fileLock;
QMutex g_sourceLock;
TTraceInfo::OperatorSource g_operatorSource;

const char kBom[2] = {char(0xFF), char(0xFE)};

QByteArray toUtf16Le(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return bytes;
}

QString plainClassName(const QObject *owner)
{
    QString name = QString::fromLatin1(owner->metaObject()->className());
    const qsizetype sep = name.lastIndexOf(QStringLiteral("::"));
    return sep >= 0 ? name.mid(sep + 2) : name;
}

} // namespace

TTraceInfo::TTraceInfo(QObject *owner)
    : QObject(owner), m_hasOwner(owner != nullptr)
{
    setObjectName(QStringLiteral("TraceInfo"));
    m_logPath = DefaultLogPath();
    // Read once here, so a form needs its caption before this object is made. The leaving line
    // reuses the text, since by then the owner is being destroyed and its class name and title can
    // no longer be asked.
    m_moduleText = MakeModuleText(owner);
    AppendLine(MakeEnterLine());
}

TTraceInfo::~TTraceInfo()
{
    AppendLine(MakeExitLine());
    TrimLog(kTrimThreshold);
}

QString TTraceInfo::DefaultLogPath()
{
    const QString folder = vlApp ? vlApp->GetUserDataFolder() : folders::userDataFolder();
    // The program file's name with its extension replaced by ".log".
    return QDir(folder).filePath(QFileInfo(folders::programFilePath()).completeBaseName() + QStringLiteral(".log"));
}

void TTraceInfo::SetOperatorSource(OperatorSource source)
{
    QMutexLocker lock(&g_sourceLock);
    g_operatorSource = std::move(source);
}

QString TTraceInfo::OperatorColumn()
{
    QString name;
    {
        // The source runs under this lock, which is not recursive: it must not call
        // SetOperatorSource or make a TTraceInfo with an owner.
        QMutexLocker lock(&g_sourceLock);
        name = g_operatorSource ? g_operatorSource() : adminServices().LoginUserName();
    }
    name = name.trimmed();
    if (name.isEmpty())
        return QString(20, u'-');
    // "ann" gets 17 blanks and a comma; a name over 20 characters is kept whole.
    return name.leftJustified(20) + QLatin1Char(',');
}

QString TTraceInfo::MakeModuleText(const QObject *owner)
{
    if (!owner)
        return {};
    const QString kind = owner->property(kTraceKindProperty).toString();
    if (qobject_cast<const QCoreApplication *>(owner))
        return QStringLiteral("系统,").leftJustified(16) + (vlApp ? vlApp->GetTitle() : QString()) + QLatin1Char('.');
    // The kind is tested too, so that a widget marked as a report gets past this branch to its own
    // below.
    if (owner->isWidgetType() && kind.isEmpty())
        return QStringLiteral("窗口,").leftJustified(16) + owner->property("windowTitle").toString() + QLatin1Char('.');
    if (kind == u"dataModule")
        return QStringLiteral("数据模块.").leftJustified(16);
    if (kind == u"report")
        return QStringLiteral("报表模块,").leftJustified(16) + owner->property(kReportTitleProperty).toString()
            + QLatin1Char('.');
    return plainClassName(owner).leftJustified(16) + QStringLiteral(". ");
}

QString TTraceInfo::MakeEnterLine() const
{
    if (!m_hasOwner)
        return {};
    return AppDateTimeToText(QDateTime::currentDateTime()) + QStringLiteral(", ") + OperatorColumn()
        + QStringLiteral("进入") + m_moduleText;
}

QString TTraceInfo::MakeExitLine() const
{
    if (!m_hasOwner)
        return {};
    return AppDateTimeToText(QDateTime::currentDateTime()) + QStringLiteral(", ") + OperatorColumn()
        + QStringLiteral("退出") + m_moduleText;
}

void TTraceInfo::AppendLine(const QString &line) const
{
    AppendTraceLine(m_logPath, line);
}

void TTraceInfo::TrimLog(qint64 threshold) const
{
    TrimTraceLog(m_logPath, threshold);
}

void TTraceInfo::LoadLines(QStringList &lines) const
{
    lines = LoadTraceLines(m_logPath);
}

TTraceInfo *CreateTraceInfo(QObject *owner)
{
    return new TTraceInfo(owner);
}

TTraceInfo *CreateDataModuleTraceInfo(QObject *module)
{
    // Set first, as the constructor reads the property to build the module text.
    module->setProperty(kTraceKindProperty, QStringLiteral("dataModule"));
    return CreateTraceInfo(module);
}

void AppendTraceLine(const QString &logPath, const QString &line)
{
    QMutexLocker lock(&g_fileLock);
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QByteArray bytes;
    // An empty or new file gets the mark, in the same write as its first line.
    if (file.size() == 0)
        bytes.append(kBom, 2);
    bytes.append(toUtf16Le(line + QStringLiteral("\r\n")));
    file.write(bytes);
}

void TrimTraceLog(const QString &logPath, qint64 threshold)
{
    QMutexLocker lock(&g_fileLock);
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return;
    const qint64 size = log.size();
    if (size < threshold)
        return;

    // From an even offset at or just below the middle, skip to just after the next line feed.
    if (!log.seek(2 * (size / 4)))
        return;
    char unit[2];
    // Reading pairs from an even offset stays in step with the UTF-16 units, and testing both
    // bytes passes over U+010A, whose low byte is also 10. For 1,048,576 bytes the search starts
    // at 524,288.
    while (log.read(unit, 2) == 2) {
        if (unit[0] == 10 && unit[1] == 0)
            break;
    }

    const QString tmpPath = QFileInfo(logPath).absoluteDir().filePath(QStringLiteral("tmpLog.log"));
    // The file is opened for appending, so a leftover copy would end up in front of the new one.
    QFile::remove(tmpPath);
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // The copied half begins past the log's own mark, so a new one is written.
    bool ok = tmp.write(kBom, 2) == 2;
    QByteArray block;
    while (ok && !log.atEnd()) {
        block = log.read(TTraceInfo::kCopyBlock);
        if (block.isEmpty())
            break;
        ok = tmp.write(block) == block.size();
    }
    tmp.close();
    log.close();
    // The log is replaced only by a complete copy.
    if (ok && QFile::exists(tmpPath) && QFile::exists(logPath) && QFile::remove(logPath))
        QFile::rename(tmpPath, logPath);
}

QStringList LoadTraceLines(const QString &logPath)
{
    QStringList lines;
    QFile file(logPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return lines;
    const QByteArray bytes = file.readAll();
    QString pending;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        // Without uchar a byte of 0x80 or more could be sign-extended; the bytes FB 7C give
        // U+7CFB.
        const char16_t u = char16_t(uchar(bytes[i])) | char16_t(uchar(bytes[i + 1]) << 8);
        pending.append(QChar(u));
        if (u == u'\n') {
            lines.append(pending);
            pending.clear();
        }
    }
    return lines;
}

} // namespace wdorn
