#pragma once
// How one exchange command becomes bytes on the wire: byte templates (blank-separated integer
// tokens, the low 8 bits of each sent one byte at a time with a measured pause after every byte)
// and text templates (the command's GB18030 bytes).
#include "platform/vlexception.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>

#include <exception>

namespace wdorn {

class IvlSerial;

// One token: [sign] decimal, or [sign] hexadecimal with "0x", "x" or "$" (either case), fitting
// 32 bits. False for anything else.
bool ParseTemplateToken(QStringView token, qint32 &value);
// The bytes of a byte template; false when it is blank or one token cannot be read (bytes then
// empty). blank is set when the trimmed text is empty.
bool ParseByteTemplate(const QString &command, QByteArray &bytes, bool *blank = nullptr);
// Bytes up to and including the blank removed at both ends.
QByteArray TrimAnsi(const QByteArray &bytes);
// Waits until ms milliseconds passed since startNs (steady clock, ns); sleeps most of it and
// spins the last millisecond. ms <= 0 does not wait.
void WaitPauseSince(qint64 startNs, int ms);
qint64 SteadyNowNs();

// Byte template on a serial port: purge pending output, per byte one transmit and the pause.
bool SendByteCommand(IvlSerial &port, const QString &command, int pauseMs);
// Text template on a serial port: purge, trim, one write.
bool SendTextCommand(IvlSerial &port, const QByteArray &ansiText);
// Byte template on one socket connection; sendByte writes one byte (and says whether the
// connection was still there). No purge; the result is true once the template was valid.
bool SendSocketByteCommand(const std::function<bool(char)> &sendByte, const QString &command, int pauseMs);

} // namespace wdorn
