/*
 * Keeps the look of the room-status board in two layers: built-in values first, then whatever the
 * FangTaiColor row supplies, field by field. Fonts are held as raw Windows font records and
 * decoded only when a getter asks. Default and stored pictures pass through the same glyph
 * conversion, so both end up at the same size and transparency. The picture source has to be
 * installed before a settings object is built, because the default glyphs are drawn once, in the
 * constructor.
 */
#include "hotel/fangtaicolor.h"

#include "app/vlappbase.h"
#include "db/dbintegrity.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/messagebox.h"
#include "platform/vlexception.h"

#include <QPainter>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtEndian>

namespace wdorn {

namespace {

RoomGlyphSource &glyphSource()
{
    // Starts as an empty function, which setDefaults tests for before calling it. Being local to
    // the function, it is built on first use, whatever the order of static initialisation.
    static RoomGlyphSource source;
    return source;
}

// LOGFONTW: five 32-bit values, eight bytes, then 32 UTF-16 characters of the face name.
constexpr int kWeightAt = 16;
// Five 32-bit values take bytes 0 to 19 and the eight single bytes 20 to 27, so the face name
// starts at 28; 28 + 32 * 2 gives the 92 bytes of kSize.
constexpr int kCharSetAt = 23;
constexpr int kOutPrecisionAt = 24;
constexpr int kQualityAt = 26;
constexpr int kFaceAt = 28;
constexpr int kFaceChars = 32;

} // namespace

TLogFont::TLogFont() : m_bytes(kSize, '\0')
{
    qToLittleEndian<qint32>(-12, m_bytes.data());
    m_bytes[kCharSetAt] = char(134);
    m_bytes[kOutPrecisionAt] = char(4);
    m_bytes[kQualityAt] = char(4);
    const QString face = QStringLiteral("宋体");
    // Stops one character short of the field, so the zero fill remains as the terminator that
    // FaceName looks for.
    for (int i = 0; i < face.size() && i < kFaceChars - 1; ++i)
        qToLittleEndian<quint16>(face.at(i).unicode(), m_bytes.data() + kFaceAt + 2 * i);
}

void TLogFont::CopyFrom(const QByteArray &bytes)
{
    // Overlays the front of the record and keeps the rest: a 28-byte value changes height, weight
    // and the single-byte settings but leaves the face name, and an empty one changes nothing.
    m_bytes.replace(0, int(std::min<qsizetype>(bytes.size(), kSize)), bytes.left(kSize));
    m_bytes.resize(kSize);
}

int TLogFont::Height() const
{
    return qFromLittleEndian<qint32>(m_bytes.constData());
}

int TLogFont::Weight() const
{
    return qFromLittleEndian<qint32>(m_bytes.constData() + kWeightAt);
}

int TLogFont::CharSet() const
{
    return quint8(m_bytes.at(kCharSetAt));
}

int TLogFont::OutPrecision() const
{
    return quint8(m_bytes.at(kOutPrecisionAt));
}

int TLogFont::Quality() const
{
    return quint8(m_bytes.at(kQualityAt));
}

QString TLogFont::FaceName() const
{
    QString face;
    for (int i = 0; i < kFaceChars; ++i) {
        const quint16 c = qFromLittleEndian<quint16>(m_bytes.constData() + kFaceAt + 2 * i);
        if (c == 0)
            break;
        face += QChar(c);
    }
    return face;
}

void SetRoomGlyphSource(RoomGlyphSource source)
{
    glyphSource() = std::move(source);
}

QImage MakeRoomGlyph(const QImage &picture)
{
    QImage glyph(16, 16, QImage::Format_ARGB32);
    glyph.fill(Qt::white);
    if (!picture.isNull()) {
        // The painter lives only in this block, so drawing has ended before the pixels are read.
        // The target rectangle scales a picture of another size to 16 x 16.
        QPainter p(&glyph);
        p.drawImage(QRect(0, 0, 16, 16), picture);
    }
    // Read once before the loop, which overwrites this very pixel. A null picture leaves the glyph
    // all white, so it comes out fully transparent.
    const QRgb corner = glyph.pixel(0, 15);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (glyph.pixel(x, y) == corner)
                glyph.setPixel(x, y, qRgba(0, 0, 0, 0));
    return glyph;
}

TFangTaiColor::TFangTaiColor()
{
    try {
        setDefaults();
        LoadFromDB();
    } catch (const std::exception &e) {
        // Read at start, before anything else touches the database: a damaged file is named here.
        const QString text = WithDatabaseAdvice(ExceptionMessage(e));
        if (vlApp)
            vlApp->ShowAppException(text);
        else
            showError(text);
    }
}

void TFangTaiColor::setDefaults()
{
    // Only the glyphs need work here; colours and fonts already have their defaults from the
    // member initialisers.
    const RoomGlyphSource &source = glyphSource();
    auto glyph = [&](int index) { return MakeRoomGlyph(source ? source(index) : QImage()); };
    ClockGlyph = glyph(kClockImage);
    NoLockGlyph = glyph(kNoLockImage);
    LockGlyph = glyph(kLockImage);
}

void TFangTaiColor::LoadFromDB()
{
    if (!dmConnect || !dmConnect->TableExists(QStringLiteral("FangTaiColor")))
        return;
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral(" select * from FangTaiColor "));
    if (!q.next())
        return;
    const QSqlRecord r = q.record();
    auto present = [&](const char *column) {
        const int i = r.indexOf(QLatin1String(column));
        return i >= 0 && !r.isNull(i);
    };
    auto colour = [&](const char *column, int &field) {
        // Going through 64 bits accepts a system colour stored either way: 4278190104 and
        // -16777192 both end as 0xFF000018.
        if (present(column))
            field = int(r.value(QLatin1String(column)).toLongLong());
    };
    for (const auto &[column, field] : {std::pair<const char *, int *>{"EmptyColor", &EmptyColor},
                                        {"SanKeColor", &SanKeColor},
                                        {"TuanDuiColor", &TuanDuiColor},
                                        {"WaitCleanColor", &WaitCleanColor},
                                        {"RepairColor", &RepairColor},
                                        {"ZiYongColor", &ZiYongColor}})
        colour(column, *field);
    // The first column speaks for its group: when EmptyFontColor is absent or null, the other five
    // font colours are not read even if they are filled. EmptyFont does the same for the fonts
    // below.
    if (present("EmptyFontColor"))
        for (const auto &[column, field] : {std::pair<const char *, int *>{"EmptyFontColor", &EmptyFontColor},
                                            {"SanKeFontColor", &SanKeFontColor},
                                            {"TuanDuiFontColor", &TuanDuiFontColor},
                                            {"WaitCleanFontColor", &WaitCleanFontColor},
                                            {"RepairFontColor", &RepairFontColor},
                                            {"ZiYongFontColor", &ZiYongFontColor}})
            colour(column, *field);
    if (present("EmptyFont"))
        for (const auto &[column, font] : {std::pair<const char *, TLogFont *>{"EmptyFont", &EmptyFont},
                                           {"SanKeFont", &SanKeFont},
                                           {"TuanDuiFont", &TuanDuiFont},
                                           {"WaitCleanFont", &WaitCleanFont},
                                           {"RepairFont", &RepairFont},
                                           {"ZiYongFont", &ZiYongFont}})
            if (present(column))
                font->CopyFrom(r.value(QLatin1String(column)).toByteArray());
    colour("BorderColor", BorderColor);
    colour("SelBorderColor", SelBorderColor);
    for (const auto &[column, glyph] : {std::pair<const char *, QImage *>{"ClockGlyph", &ClockGlyph},
                                        {"NoLockGlyph", &NoLockGlyph},
                                        {"LockGlyph", &LockGlyph}}) {
        if (!present(column))
            continue;
        // Decoded into a local first, so a bad picture leaves its glyph as it was. The exception
        // ends the load, while colours, fonts and glyphs assigned before it stay.
        QImage picture;
        if (!picture.loadFromData(r.value(QLatin1String(column)).toByteArray()))
            throw Exception(QStringLiteral("Bitmap image is not valid"));
        *glyph = MakeRoomGlyph(picture);
    }
}

} // namespace wdorn
