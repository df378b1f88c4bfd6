/*
 * Converts between QString and GB18030 bytes, using the system locale's encoding when Qt offers no
 * such converter.
 */
#include "platform/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace wdorn {

namespace {
constexpr const char *kCodec = "GB18030";
}

QByteArray toGb18030(const QString &text)
{
    QStringEncoder encoder(kCodec);
    if (!encoder.isValid())
        return text.toLocal8Bit();
    return encoder.encode(text);
}

QString fromGb18030(const QByteArray &bytes)
{
    QStringDecoder decoder(kCodec);
    if (!decoder.isValid())
        return QString::fromLocal8Bit(bytes);
    return decoder.decode(bytes);
}

QString decodeLocalText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error, instead of being held back
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromGb18030(bytes);
}

} // namespace wdorn
