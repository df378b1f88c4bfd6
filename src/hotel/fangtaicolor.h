#pragma once
// The room-status board's display settings: per room state a colour, a font colour and a font, the
// border colours and three glyphs; built-in defaults, overridden by the one row of FangTaiColor.
// Colours are Windows colour values (blue in the high byte; system colours with the top byte set).
#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>

namespace wdorn {

// A Windows logical-font record in its 92-byte wide-character form.
class TLogFont {
public:
    static constexpr int kSize = 92;
    TLogFont();  // height -12, weight 0, GB2312, output precision 4, quality 4, "宋体"

    // Copies at most kSize bytes over the record.
    void CopyFrom(const QByteArray &bytes);
    QByteArray Bytes() const { return m_bytes; }

    int Height() const;
    int Weight() const;
    int CharSet() const;
    int OutPrecision() const;
    int Quality() const;
    QString FaceName() const;

private:
    QByteArray m_bytes;
};

class TFangTaiColor {
public:
    static constexpr int clInfoBk = int(0xFF000018u);

    // Defaults, then the table; an error is shown in the program's exception box and the values
    // reached stand.
    TFangTaiColor();

    // Reads the first row of FangTaiColor when the table exists; absent or null columns of the
    // optional groups keep their values.
    void LoadFromDB();

    int EmptyColor = 0xF0CAA6;
    int SanKeColor = 0x0000FF;
    int TuanDuiColor = 0xFF00FF;
    int WaitCleanColor = 0x008000;
    int RepairColor = 0x00FFFF;
    int ZiYongColor = clInfoBk;
    int EmptyFontColor = 0x800000;
    int SanKeFontColor = 0x800000;
    int TuanDuiFontColor = 0x800000;
    int WaitCleanFontColor = clInfoBk;
    int RepairFontColor = 0x800000;
    int ZiYongFontColor = 0x800000;
    TLogFont EmptyFont, SanKeFont, TuanDuiFont, WaitCleanFont, RepairFont, ZiYongFont;
    int BorderColor = 0x808080;
    int SelBorderColor = 0xF0F0F0;
    QImage ClockGlyph, NoLockGlyph, LockGlyph;  // 16 x 16, transparent where the corner colour is

    // The default glyphs' numbers in the program's 16-pixel menu pictures.
    static constexpr int kClockImage = 80;
    static constexpr int kNoLockImage = 49;
    static constexpr int kLockImage = 81;

private:
    void setDefaults();
};

// The program's 16-pixel menu picture of a number (installed by the program; without one the
// default glyphs stay blank).
using RoomGlyphSource = std::function<QImage(int index)>;
void SetRoomGlyphSource(RoomGlyphSource source);

// A glyph as the board draws it: 16 x 16, transparent where its bottom-left colour is.
QImage MakeRoomGlyph(const QImage &picture);

} // namespace wdorn
