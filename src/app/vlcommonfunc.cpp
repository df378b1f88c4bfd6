/*
 * Holds independent helpers for texts, files, processes, cross-thread calls, host data and help
 * topics. Most keep no state between calls. The deleting functions return quietly when there is
 * nothing to delete and throw EvlFailedFileOperation when a deletion is refused or fails. Two
 * pairs build on each other: GetLocalIpAddress collects addresses for PickLocalIpAddress to choose
 * from, and ParseHelpTopic produces the record that HelpPageResource turns into a resource path.
 */
#include "app/vlcommonfunc.h"

#include "platform/folders.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <memory>

namespace wdorn {

Q_LOGGING_CATEGORY(lcCommon, "wdorn.common")

QString &IncludeTrailingChar(QString &text, QChar c)
{
    if (text.isEmpty() || text.back() != c)
        text.append(c);
    return text;
}

QString &ExcludeTrailingChar(QString &text, QChar c)
{
    if (!text.isEmpty() && text.back() == c)
        text.chop(1);
    return text;
}

void AppendBackslashW(char16_t *buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return;
    int n = 0;
    // The search stops at capacity, so a buffer without a terminator is not read past its end; the
    // test below then leaves it unchanged.
    while (n < capacity && buffer[n])
        ++n;
    // Two places are needed, for the backslash and the new terminator. With capacity 4, "ab" gets
    // them at indexes 2 and 3, while "abc" has no room and stays as it is.
    if (n < capacity - 1 && (n == 0 || buffer[n - 1] != u'\\')) {
        buffer[n] = u'\\';
        buffer[n + 1] = 0;
    }
}

QString GetExeBaseName(const QString &programFile)
{
    return folders::exeBaseName(programFile);
}

QString GetExeBaseName()
{
    return folders::programBaseName();
}

QString UrlEscape(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() * 3);
    // Works on UTF-16 units, so a character outside the basic plane is written as two %u groups,
    // one for each surrogate.
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            out += qc;
        } else if (c >= 256) {
            out += QLatin1String("%u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(c >> shift) & 0xF]);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[(c >> 4) & 0xF]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

QString ByteSizeText(quint64 bytes)
{
    static const char *const units[] = {"  B", " KB", " MB", " GB", " TB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at the last unit, so larger values keep growing in TB: 2048 TB gives "2,048.00 TB".
    // 1536 bytes are divided once and give "1.50 KB".
    while (unit < 4 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    // Fixed separators: ',' groups of three, '.' decimal point.
    QString number = QString::asprintf("%.2f", value);
    const qsizetype point = number.indexOf(u'.');
    // Going left from the decimal point keeps the remaining positions valid after each insertion.
    // "1023.00" has its point at 4, so a comma goes in at 1; for "123.00" the start is 0 and none
    // is added.
    for (qsizetype i = point - 3; i > 0; i -= 3)
        number.insert(i, u',');
    return number + QLatin1String(units[unit]);
}

namespace {

// The reason goes only to the log; the exception text names just the folder.
[[noreturn]] void failFolder(const QString &folder, const char *reason)
{
    qCWarning(lcCommon, "folder %s not deleted: %s", qUtf8Printable(folder), reason);
    throw EvlFailedFileOperation(QStringLiteral("failed to delete directory: %1 .").arg(folder));
}

} // namespace

void ShellDeleteFolder(const QString &folder, const QString &confineTo)
{
    if (folder.isEmpty())
        return;
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir())
        return;
    // Links are resolved on both sides before comparing, so a link that leads out of confineTo is
    // judged by its target. canonicalFilePath returns an empty text for a path that does not
    // exist.
    const QString resolved = info.canonicalFilePath();
    const QString root = QFileInfo(confineTo).canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    if (resolved.isEmpty() || resolved == QLatin1String("/") || resolved == home)
        failFolder(folder, "the root or home folder is never deleted");
    // An empty root must be refused first, because the prefix would then be "/", which starts
    // every absolute path. The added '/' keeps "/data/app2" from passing as inside "/data/app" and
    // also refuses confineTo itself.
    if (root.isEmpty() || !resolved.startsWith(root + u'/'))
        failFolder(folder, "it lies outside the folder where deletion is allowed");
    if (!QDir(resolved).removeRecursively())
        failFolder(folder, "removal failed");
}

void ShellDeleteFile(const QString &file)
{
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    // exists() follows links and is false for a dangling one, so links are tested first.
    // QFile::remove then deletes the link, not its target, even when that is a folder.
    if (!info.isSymLink() && (!info.exists() || info.isDir()))
        return;
    if (!QFile::remove(file))
        throw EvlFailedFileOperation(QStringLiteral("failed to delete file: %1 .").arg(file));
}

bool RunElevated(const QString &program, const QStringList &arguments)
{
    // The override cursor needs a QGuiApplication and belongs to the main thread. Without an
    // application object the cast gives null and the thread comparison is not evaluated.
    const bool cursor = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QThread::currentThread()
        == QCoreApplication::instance()->thread();
    if (cursor)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool started = QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
    return started;
}

bool ShellOpen(const QString &target)
{
    if (target.isEmpty())
        return false;
    const QUrl asUrl(target);
    // A plain path such as "/tmp/a.txt" has no scheme and is therefore opened as a local file.
    const bool isAddress = asUrl.isValid() && asUrl.scheme().size() > 1;  // "C:" is no scheme
    const QUrl url = isAddress ? asUrl : QUrl::fromLocalFile(QDir::fromNativeSeparators(target));
    return QDesktopServices::openUrl(url);
}

// Queues the call on the receiver's thread and waits on a semaphore. The stage, guarded by the
// mutex, goes from Pending through Running to Finished, or from Pending to Abandoned when the wait
// runs out first.
bool SendMessageWithTimeout(QObject *receiver, std::function<void()> call, int timeoutMs)
{
    if (!receiver || !call)
        return false;
    // Waiting here for a call queued to this same thread would block the event loop that has to
    // run it.
    if (receiver->thread() == QThread::currentThread()) {
        call();
        return true;
    }
    struct State {
        QMutex mutex;
        QSemaphore done;
        enum { Pending, Running, Finished, Abandoned } stage = Pending;
    };
    // Shared ownership, because the caller may return on a time-out while the queued lambda still
    // needs the state.
    auto state = std::make_shared<State>();
    const bool posted = QMetaObject::invokeMethod(
        receiver,
        [state, call = std::move(call)] {
            {
                QMutexLocker lock(&state->mutex);
                // Testing for Abandoned and switching to Running happen under one lock, so a call
                // reported as dropped cannot start afterwards.
                if (state->stage == State::Abandoned)
                    return;
                state->stage = State::Running;
            }
            // Runs without the mutex, so a caller whose wait has ended can read the stage without
            // waiting for the call to finish.
            call();
            {
                QMutexLocker lock(&state->mutex);
                state->stage = State::Finished;
            }
            state->done.release();
        },
        Qt::QueuedConnection);
    if (!posted)
        return false;
    // QSemaphore takes a negative time-out as waiting forever; qMax turns it into no wait at all.
    if (state->done.tryAcquire(1, qMax(0, timeoutMs)))
        return true;
    QMutexLocker lock(&state->mutex);
    // The call may have finished between the end of the wait and taking the lock; that still
    // counts as success.
    if (state->stage == State::Finished)
        return true;
    // A call that is already Running cannot be taken back: the result is false, yet it goes on to
    // its end.
    if (state->stage == State::Pending)
        state->stage = State::Abandoned;
    return false;
}

QString GetComputerNameText()
{
    return QSysInfo::machineHostName();
}

QString PickLocalIpAddress(const QList<QHostAddress> &hostAddresses, const QList<QHostAddress> &interfaceAddresses)
{
    const auto ipv4 = [](const QHostAddress &a) { return a.protocol() == QAbstractSocket::IPv4Protocol; };
    for (const QList<QHostAddress> *list : {&hostAddresses, &interfaceAddresses})
        for (const QHostAddress &a : *list)
            if (ipv4(a) && !a.isLoopback())
                return a.toString().trimmed();
    // Reached when neither list has a non-loopback IPv4 address. Only the host name's addresses
    // count here, so a loopback address known just from the interfaces gives an empty text.
    for (const QHostAddress &a : hostAddresses)
        if (ipv4(a))
            return a.toString().trimmed();
    return {};
}

QString GetLocalIpAddress()
{
    // Host names usually resolve to a loopback address here: the interfaces' first real address
    // is shown instead.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    // A failed lookup becomes an empty list, which leaves the choice to the interfaces. The lookup
    // itself blocks the calling thread.
    const QList<QHostAddress> host = info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
    return PickLocalIpAddress(host, QNetworkInterface::allAddresses());
}

TvlOsVersion::TvlOsVersion()
    : m_success(true), m_productName(QSysInfo::prettyProductName()), m_kernelVersion(QSysInfo::kernelVersion())
{
}

// Splits at the first "::". "help/Dorn.CHM::/sub/a.htm#top" gives set "dorn", page "sub/a.htm" and
// anchor "top". The result is cleared first, so it is empty whenever false is returned.
bool ParseHelpTopic(const QString &topic, TvlHelpTopic &result)
{
    result = {};
    const qsizetype sep = topic.indexOf(QLatin1String("::"));
    // Covers both a missing "::" (-1) and one with no file name before it (0).
    if (sep <= 0)
        return false;
    QString file = topic.left(sep).trimmed();
    file = QDir::fromNativeSeparators(file).section(u'/', -1);
    if (file.endsWith(QLatin1String(".chm"), Qt::CaseInsensitive))
        file.chop(4);
    QString rest = topic.mid(sep + 2).trimmed();
    while (rest.startsWith(u'/') || rest.startsWith(u'\\'))
        rest.remove(0, 1);
    const qsizetype hash = rest.indexOf(u'#');
    QString page = hash < 0 ? rest : rest.left(hash);
    // The page later becomes part of a resource path, so one containing ".." is rejected.
    if (file.isEmpty() || page.isEmpty() || page.contains(QLatin1String("..")))
        return false;
    result.helpSet = file.toLower();
    result.page = QDir::fromNativeSeparators(page);
    result.anchor = hash < 0 ? QString() : rest.mid(hash + 1);
    return true;
}

QString HelpPageResource(const TvlHelpTopic &topic)
{
    if (topic.helpSet.isEmpty() || topic.page.isEmpty())
        return {};
    const QString folder = QStringLiteral(":/help/") + topic.helpSet;
    const qsizetype slash = topic.page.lastIndexOf(u'/');
    // Page "sub/a.htm" of set "dorn" is looked up as "a.htm" in ":/help/dorn/sub". Without a slash
    // the position is -1, so mid(0) below takes the whole page.
    const QString dir = slash < 0 ? folder : folder + u'/' + topic.page.left(slash);
    return folders::findFileNoCase(dir, topic.page.mid(slash + 1));
}

} // namespace wdorn
