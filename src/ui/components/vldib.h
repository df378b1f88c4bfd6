#pragma once
// TvlDib: a device-independent pixel buffer with an optional palette, used by the drawing library
// for its 8-bit palettised textures. Backed by a QImage: 1 bit -> Mono (2 palette entries),
// 4 and 8 bits -> Indexed8 (16 or 256 entries), 16 -> RGB555, 24 -> RGB888, 32 -> RGB32 (no palette).
// Rows are addressed top-down (y = 0 is the top row).
#include "ui/components/syscolors.h"
#include <QImage>

class QPainter;

namespace wdorn {

class TvlDib {
public:
    TvlDib() = default;
    virtual ~TvlDib();
    TvlDib(const TvlDib &) = delete;
    TvlDib &operator=(const TvlDib &) = delete;

    // Replaces the buffer; palette entries start black, pixels 0. False (and an empty buffer) when
    // the size is not positive, the bit count unsupported or the memory not available.
    bool Create(int width, int height, int bitsPerPixel);
    void Free();

    bool isEmpty() const { return m_image.isNull(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    int bitsPerPixel() const { return m_bpp; }
    int paletteEntries() const { return m_paletteEntries; }
    int PaletteBytes() const { return m_paletteEntries * 4; }
    // Bytes per stored row: ((width * bits + 31) / 32) * 4.
    int Stride() const { return m_stride; }
    int ImageSize() const { return m_stride * height(); }
    // Start of row y (top-down), null without a buffer or outside.
    uchar *scanLine(int y);
    const uchar *scanLine(int y) const;

    void SetPaletteEntry(int index, int red, int green, int blue);
    QRgb paletteEntry(int index) const;
    // Each entry moves toward colour by percent (above 100 counts as 100), truncating.
    void TintPalette(COLORREF color, unsigned percent);
    void Fill(quint8 value);
    // 8-bit buffers: writes the byte of (x, y); out-of-range coordinates are ignored.
    void SetPixel8(int x, int y, quint8 value);
    int pixel8(int x, int y) const;  // -1 outside or without palette

    // Draws the buffer with its current pixels and palette at (x, y).
    void Draw(QPainter &painter, int x, int y) const;
    // The picture as it would be drawn (palette applied).
    QImage toImage() const;

private:
    void syncPalette();

    QImage m_image;
    QVector<QRgb> m_palette;
    int m_bpp = 0;
    int m_paletteEntries = 0;
    int m_stride = 0;
};

} // namespace wdorn
