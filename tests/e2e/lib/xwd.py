"""Screenshots of the X11 screen for the end-to-end scripts: takes the screen as an X window dump,
reads such dumps (24- and 32-bit TrueColor, ZPixmap) and writes them as PNG, without libraries
beyond Python's own and libX11.

    python3 xwd.py grab OUT.xwd                       # the screen of $DISPLAY as a window dump
    python3 xwd.py grab-popup OUT.xwd SECONDS         # the same once a new hint or menu shows;
                                                      # prints its place and size "x y w h"
                                                      # (OUT.xwd.watching appears once it watches)
    python3 xwd.py png SHOT.xwd OUT.png [x y w h]     # the screen, or a part of it, as PNG

The grab reads the root window's pixels in one GetImage request. `xwd -root` does not: it cuts the
screen into regions by visual and colormap and reads them apart, and a Qt top-level (Qt gives its
windows a colormap of their own) that lies wholly inside another comes out black, although the
screen shows it.
"""
import ctypes
import struct
import sys
import time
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

    def rgb_rows(self, x, y, w, h):
        """The rectangle, clipped to the screen, as rows of packed RGB bytes."""
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        rows = []
        if self._bpp == 4 and self._lsb and tuple(self._masks) == (0xFF0000, 0xFF00, 0xFF):
            # The usual layout, blue green red pad: moved a colour at a time.
            for j in range(y0, y1):
                line = self._pixels[j * self._stride + x0 * 4: j * self._stride + x1 * 4]
                out = bytearray((x1 - x0) * 3)
                out[0::3] = line[2::4]
                out[1::3] = line[1::4]
                out[2::3] = line[0::4]
                rows.append(bytes(out))
            return rows
        return [bytes(c for px in row for c in px) for row in self.region(x, y, w, h)]

    def save_png(self, path, x=0, y=0, w=None, h=None):
        rows = self.rgb_rows(x, y, self.width if w is None else w, self.height if h is None else h)
        write_png(path, rows)


def write_png(path, rows):
    """Rows of packed RGB bytes as a PNG file."""
    height = len(rows)
    width = len(rows[0]) // 3 if rows else 0
    raw = b"".join(b"\0" + row for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _Display:
    """The connection to $DISPLAY, through libX11."""

    def __init__(self):
        x = self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window that goes between the query and its attributes is no error worth ending for.
        self._on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self._on_error)
        self.d = x.XOpenDisplay(None)
        if not self.d:
            raise OSError("cannot open the display")
        self.root = x.XDefaultRootWindow(self.d)

    def popups(self):
        """The mapped override-redirect windows on the root (hints, menus), as {id: (x, y, w, h)}."""
        x = self.x
        root, parent, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(self.d, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(n)):
            return {}
        ids = [children[i] for i in range(n.value)]
        if children:
            x.XFree(children)
        found = {}
        for w in ids:
            a = _XWindowAttributes()
            if x.XGetWindowAttributes(self.d, w, ctypes.byref(a)) and a.override_redirect and a.map_state == 2 \
                    and a.width > 3 and a.height > 3:
                found[w] = (a.x, a.y, a.width, a.height)
        return found

    def write_screen(self, path):
        """Writes the whole screen to path ("-": standard output) as an X window dump (version 7, ZPixmap)."""
        x = self.x
        screen = x.XDefaultScreen(self.d)
        width, height = x.XDisplayWidth(self.d, screen), x.XDisplayHeight(self.d, screen)
        image = x.XGetImage(self.d, self.root, 0, 0, width, height, 0xFFFFFFFF, 2)
        if not image:
            raise OSError("GetImage of the screen failed")
        i = image.contents
        pixels = ctypes.string_at(i.data, i.bytes_per_line * i.height)
        name = b"screen\0"
        header = struct.pack(">25I", 100 + len(name), 7, 2, i.depth, i.width, i.height, 0, i.byte_order,
                             i.bitmap_unit, i.bitmap_bit_order, i.bitmap_pad, i.bits_per_pixel, i.bytes_per_line,
                             4, i.red_mask, i.green_mask, i.blue_mask, 8, 256, 0, i.width, i.height, 0, 0, 0)
        if path == "-":
            sys.stdout.buffer.write(header + name + pixels)
            sys.stdout.buffer.flush()
        else:
            with open(path, "wb") as f:
                f.write(header + name + pixels)


def grab(path):
    """Writes the screen of $DISPLAY to path as an X window dump."""
    _Display().write_screen(path)


def grab_popup(path, seconds):
    """Waits until an override-redirect window (a hint, a menu) that was not there at the start is
    mapped, lets it paint, writes the screen to path and prints the window's place and size as
    "x y w h". Returns False when none came within the time. Creates path + ".watching" once it
    watches, so that a caller can wait for that before it moves the mouse."""
    display = _Display()
    before = set(display.popups())
    open(path + ".watching", "w").close()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        new = {w: g for w, g in display.popups().items() if w not in before}
        if new:
            time.sleep(0.25)
            if not all(w in display.popups() for w in new):
                before = set(display.popups())
                continue
            display.write_screen(path)
            print(*max(new.values(), key=lambda g: g[2] * g[3]))
            return True
        before &= set(display.popups())
        time.sleep(0.05)
    return False


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "grab":
        grab(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "grab-popup":
        sys.exit(0 if grab_popup(sys.argv[2], float(sys.argv[3])) else 1)
    elif len(sys.argv) >= 4 and sys.argv[1] == "png":
        shot = Shot(sys.argv[2])
        box = [int(v) for v in sys.argv[4:8]]
        shot.save_png(sys.argv[3], *box)
    else:
        sys.exit(__doc__)
