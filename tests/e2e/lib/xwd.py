"""Screenshots of the X11 screen for the end-to-end scripts: reads what `xwd -root` writes (24- and
32-bit TrueColor, ZPixmap) and writes it as PNG, without libraries beyond Python's own.

    python3 xwd.py png SHOT.xwd OUT.png [x y w h]     # the screen, or a part of it, as PNG
"""
import struct
import sys
import zlib


class Shot:
    """One screenshot: width, height and rgb(x, y)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        fields = struct.unpack(">25I", data[:100])
        header_size, _version, pixmap_format, depth, width, height = fields[:6]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        ncolors = fields[19]
        if pixmap_format != 2 or bits_per_pixel not in (24, 32) or depth < 24:
            raise ValueError("unsupported xwd: format %d, depth %d, %d bpp" % (pixmap_format, depth, bits_per_pixel))
        self.width, self.height = width, height
        self._bpp = bits_per_pixel // 8
        self._stride = bytes_per_line
        self._lsb = byte_order == 0
        self._masks = fields[14:17]
        start = header_size + ncolors * 12
        self._pixels = data[start:start + bytes_per_line * height]

    def rgb(self, x, y):
        o = y * self._stride + x * self._bpp
        raw = self._pixels[o:o + self._bpp]
        v = int.from_bytes(raw, "little" if self._lsb else "big")
        out = []
        for m in self._masks:
            shift = (m & -m).bit_length() - 1
            out.append((v & m) >> shift)
        return tuple(out)

    def region(self, x, y, w, h):
        """The pixels of a rectangle, clipped to the screen, row by row."""
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return [[self.rgb(i, j) for i in range(x0, x1)] for j in range(y0, y1)]

    def save_png(self, path, x=0, y=0, w=None, h=None):
        rows = self.region(x, y, self.width if w is None else w, self.height if h is None else h)
        write_png(path, rows)


def write_png(path, rows):
    height = len(rows)
    width = len(rows[0]) if rows else 0
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "png":
        shot = Shot(sys.argv[2])
        box = [int(v) for v in sys.argv[4:8]]
        shot.save_png(sys.argv[3], *box)
    else:
        sys.exit(__doc__)
