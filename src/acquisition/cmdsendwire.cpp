/*
 * Turns the text of an exchange command into bytes and writes them to a serial port or a socket.
 * Byte templates go through ParseByteTemplate, which reads the whole command before the first byte
 * is sent, so an unreadable token means that nothing goes out. The bytes then leave one by one,
 * each timed from the moment before its transmission by SteadyNowNs and WaitPauseSince. Text
 * commands are only trimmed and written in one piece.
 */
#include "acquisition/cmdsendwire.h"

#include "acquisition/serialcomm.h"
#include "app/shellservices.h"
#include "formats/cmdopt.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"

#include <QStringList>

#include <chrono>
#include <ctime>

namespace wdorn {

namespace {

const QString kHintTitle = QStringLiteral("消息窗口提示");

// Gives -1 for a character that is no hex digit. Letters count as 10 to 15, and the caller refuses
// them in a decimal token by comparing with the base.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

bool ParseTemplateToken(QStringView token, qint32 &value)
{
    token = token.trimmed();
    if (token.isEmpty())
        return false;
    bool negative = false;
    if (token.front() == u'-' || token.front() == u'+') {
        negative = token.front() == u'-';
        token = token.mid(1);
    }
    int base = 10;
    if (token.startsWith(u'$')) {
        base = 16;
        token = token.mid(1);
    } else if (token.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        token = token.mid(2);
    } else if (token.startsWith(u'x', Qt::CaseInsensitive)) {
        base = 16;
        token = token.mid(1);
    }
    // A sign or a prefix with no digits after it, such as "-" or "$", is refused.
    if (token.isEmpty())
        return false;
    quint64 magnitude = 0;
    for (QChar c : token) {
        const int d = hexDigit(c);
        if (d < 0 || d >= base)
            return false;
        magnitude = magnitude * quint64(base) + quint64(d);
        // Checked after each digit, so the 64-bit magnitude cannot overflow however long the token
        // is.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16) {
        const qint32 v = qint32(quint32(magnitude));   // 8 hex digits: "$FFFFFFFF" is -1
        // Negated in unsigned arithmetic, because the negative of the smallest 32-bit integer does
        // not fit the signed type.
        value = negative ? qint32(0u - quint32(v)) : v;
        return true;
    }
    const qint64 signedValue = negative ? -qint64(magnitude) : qint64(magnitude);
    // Decimal tokens must fit the signed range: 4294967295 passes the check above and is refused
    // here, although "$FFFFFFFF" is accepted.
    if (signedValue < -2147483648LL || signedValue > 2147483647LL)
        return false;
    value = qint32(signedValue);
    return true;
}

// "0x41 13 -1" gives the bytes 41, 0D and FF in hex. A value above 255 is cut to its low byte, so
// 300 is sent as 2C.
bool ParseByteTemplate(const QString &command, QByteArray &bytes, bool *blank)
{
    bytes.clear();
    const QString text = TrimControls(command);
    if (blank)
        *blank = text.isEmpty();
    if (text.isEmpty())
        return false;
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QByteArray out;
    for (const QString &token : tokens) {
        qint32 v = 0;
        if (!ParseTemplateToken(TrimControls(token), v))
            return false;
        out.append(char(quint32(v) & 0xFF));
    }
    // Assigned only after the last token was read; a failure part-way leaves the caller's array
    // empty.
    bytes = out;
    return true;
}

QByteArray TrimAnsi(const QByteArray &bytes)
{
    qsizetype from = 0;
    qsizetype to = bytes.size();
    // Compared as unsigned: the high bytes of GB18030 text would be negative as signed char and
    // would be cut off as blanks.
    while (from < to && quint8(bytes[from]) <= 0x20)
        ++from;
    while (to > from && quint8(bytes[to - 1]) <= 0x20)
        --to;
    return bytes.mid(from, to - from);
}

qint64 SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The pause is measured from startNs, so the time spent sending counts towards it. With a pause of
// 10 ms and a send that took 3, about 7 remain: 6 slept and 1 spun.
void WaitPauseSince(qint64 startNs, int ms)
{
    if (ms <= 0)
        return;
    const qint64 deadline = startNs + qint64(ms) * 1000000;
    for (;;) {
        const qint64 left = deadline - SteadyNowNs();
        if (left <= 0)
            return;
        if (left > 1000000) {
            const qint64 sleepNs = left - 1000000;
            // A sleep cut short by a signal does no harm, as the loop works out the remaining time
            // again.
            timespec ts{time_t(sleepNs / 1000000000), long(sleepNs % 1000000000)};
            ::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
        }
        // The last millisecond is spun for precision.
    }
}

bool SendByteCommand(IvlSerial &port, const QString &command, int pauseMs)
{
    if (!port.IsOpen())
        return false;
    // Pending output is discarded before the command is parsed, so this happens for a blank or
    // unreadable one too.
    port.Purge(IvlSerial::PURGE_TXCLEAR);
    QByteArray bytes;
    bool blank = false;
    if (!ParseByteTemplate(command, bytes, &blank)) {
        // A blank command fails silently; only one that cannot be read is shown to the user.
        if (!blank)
            shellServices().ShowTrayMsgHint(kHintTitle,
                                            QStringLiteral("交换机指令格式设置有误.\r\n指令为:%1").arg(command), 20000);
        return false;
    }
    bool allSent = true;
    for (char b : std::as_const(bytes)) {
        const qint64 start = SteadyNowNs();
        // The transmit stands left of the && so that the remaining bytes are still sent after one
        // fails, while the result keeps the failure.
        allSent = port.TransmitChar(b) && allSent;
        WaitPauseSince(start, pauseMs);
    }
    return allSent;
}

bool SendTextCommand(IvlSerial &port, const QByteArray &ansiText)
{
    if (!port.IsOpen())
        return false;
    port.Purge(IvlSerial::PURGE_TXCLEAR);
    const QByteArray text = TrimAnsi(ansiText);
    if (text.isEmpty())
        return false;
    quint32 written = 0;
    // A partial write counts as a failure.
    return port.Write(text.constData(), quint32(text.size()), written) && written == quint32(text.size());
}

// The result tells whether the command could be read, not whether it was delivered.
bool SendSocketByteCommand(const std::function<bool(char)> &sendByte, const QString &command, int pauseMs)
{
    QByteArray bytes;
    bool blank = false;
    if (!ParseByteTemplate(command, bytes, &blank)) {
        if (!blank)
            shellServices().ShowTrayMsgHint(kHintTitle,
                                            QStringLiteral("交换机指令格式设置有误.\r\n指令为: %1 ").arg(command), 20000);
        return false;
    }
    for (char b : std::as_const(bytes)) {
        const qint64 start = SteadyNowNs();
        if (!sendByte(b))
            return true;   // the connection went away: the rest of the command is skipped
        WaitPauseSince(start, pauseMs);
    }
    return true;
}

} // namespace wdorn
