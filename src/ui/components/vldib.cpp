/*
 * Holds a pixel buffer in a QImage and mirrors its palette in m_palette. Create starts from an
 * empty buffer and sets the fields together once the image exists, so a failed call leaves the
 * buffer empty. Palette changes go to m_palette first and then to the image's colour table, and
 * the two must stay in step because drawing reads the table while paletteEntry reads m_palette.
 */
#include "ui/components/vldib.h"

#include <QPainter>

namespace wdorn {

TvlDib::~TvlDib()
{
    Free();
}

void TvlDib::Free()
{
    m_image = QImage();
    m_palette.clear();
    m_bpp = 0;
    m_paletteEntries = 0;
    m_stride = 0;
}

bool TvlDib::Create(int width, int height, int bitsPerPixel)
{
    Free();
    if (width <= 0 || height <= 0)
        return false;
    QImage::Format format;
    int entries = 0;
    switch (bitsPerPixel) {
    case 1: format = QImage::Format_Mono; entries = 2; break;
    case 4: format = QImage::Format_Indexed8; entries = 16; break;
    case 8: format = QImage::Format_Indexed8; entries = 256; break;
    case 16: format = QImage::Format_RGB555; break;
    case 24: format = QImage::Format_RGB888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: return false;
    }
    // Worked out in 64 bits because width times bits can exceed an int. Ten pixels of 8 bits give
    // (80 + 31) / 32 = 3 words, so 12 bytes.
    const qint64 stride = ((qint64(width) * bitsPerPixel + 31) / 32) * 4;
    if (stride * height > qint64(1) << 30)  // more than a gigabyte: refuse like a failed allocation
        return false;
    QImage image(width, height, format);
    if (image.isNull())
        return false;
    m_image = image;
    m_bpp = bitsPerPixel;
    m_paletteEntries = entries;
    m_stride = int(stride);
    m_palette = QVector<QRgb>(entries, qRgb(0, 0, 0));
    if (entries)
        m_image.setColorTable(bitsPerPixel == 4 ? QVector<QRgb>(256, qRgb(0, 0, 0)) : m_palette);
    m_image.fill(0);
    return true;
}

uchar *TvlDib::scanLine(int y)
{
    if (m_image.isNull() || y < 0 || y >= m_image.height())
        return nullptr;
    return m_image.scanLine(y);
}

const uchar *TvlDib::scanLine(int y) const
{
    if (m_image.isNull() || y < 0 || y >= m_image.height())
        return nullptr;
    return m_image.constScanLine(y);
}

void TvlDib::syncPalette()
{
    if (m_bpp == 4) {
        QVector<QRgb> table = m_palette;
        // A 4-bit buffer stores whole bytes, so a pixel can hold 16 to 255; the black padding
        // gives those values a colour too.
        table.resize(256, qRgb(0, 0, 0));
        m_image.setColorTable(table);
    } else {
        m_image.setColorTable(m_palette);
    }
}

void TvlDib::SetPaletteEntry(int index, int red, int green, int blue)
{
    if (m_image.isNull() || m_paletteEntries == 0 || index < 0 || index >= m_paletteEntries)
        return;
    m_palette[index] = qRgb(red & 0xFF, green & 0xFF, blue & 0xFF);
    m_image.setColor(index, m_palette[index]);
}

QRgb TvlDib::paletteEntry(int index) const
{
    if (index < 0 || index >= m_paletteEntries)
        return 0;
    return m_palette[index];
}

void TvlDib::TintPalette(COLORREF color, unsigned percent)
{
    if (m_image.isNull() || m_paletteEntries == 0)
        return;
    const int p = int(qMin(percent, 100u));
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    // Moving 200 toward 100 by 25 percent gives (75 * 200 + 25 * 100) / 100 = 175.
    for (QRgb &e : m_palette)
        e = qRgb(((100 - p) * qRed(e) + p * r) / 100, ((100 - p) * qGreen(e) + p * g) / 100,
                 ((100 - p) * qBlue(e) + p * b) / 100);
    syncPalette();
}

void TvlDib::Fill(quint8 value)
{
    if (m_image.isNull())
        return;
    // Uses the image's own row length, not m_stride: a 4-bit buffer takes one byte per pixel, so
    // ten pixels occupy 12 bytes while m_stride is 8.
    for (int y = 0; y < m_image.height(); ++y)
        memset(m_image.scanLine(y), value, size_t(m_image.bytesPerLine()));
}

void TvlDib::SetPixel8(int x, int y, quint8 value)
{
    if (m_image.isNull() || m_paletteEntries == 0 || x < 0 || y < 0 || x >= m_image.width()
        || y >= m_image.height())
        return;
    if (m_image.format() == QImage::Format_Indexed8)
        m_image.scanLine(y)[x] = value;
}

int TvlDib::pixel8(int x, int y) const
{
    if (m_image.isNull() || m_image.format() != QImage::Format_Indexed8 || x < 0 || y < 0
        || x >= m_image.width() || y >= m_image.height())
        return -1;
    return m_image.constScanLine(y)[x];
}

QImage TvlDib::toImage() const
{
    if (m_image.isNull())
        return QImage();
    return m_image.convertToFormat(QImage::Format_RGB32);
}

void TvlDib::Draw(QPainter &painter, int x, int y) const
{
    if (m_image.isNull())
        return;
    painter.drawImage(QPoint(x, y), m_image);
}

} // namespace wdorn
