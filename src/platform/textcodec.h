#pragma once
// The "ANSI code page" of the original is GB18030 here.
#include <QByteArray>
#include <QString>

namespace wdorn {

QByteArray toGb18030(const QString &text);
QString fromGb18030(const QByteArray &bytes);
// UTF-8 when the bytes are valid UTF-8, else GB18030.
QString decodeLocalText(const QByteArray &bytes);

} // namespace wdorn
