"""Helpers shared by the resource tools: text pixel maps, device-independent bitmaps for
cursors and icons, PNG writing and reading of the 32-bit .res format.

Standard library only: this runs at build time on every machine that builds the module.

A picture file is a header line, optional comment lines starting with ';', then one text
row per pixel row, top row first, one character per pixel:

    cursor 32x32 bpp 1 hotspot 12,9        or        icon 32x32 bpp 4

    .   transparent (AND mask bit set, colour index 0)
    #   black (index 0)
    o   white (index 1 in a 2-colour image, 15 in a 16-colour one)
    0-9 a-f   a palette index (16-colour images only)
"""

import struct
import zlib

# The standard 16-colour Windows palette, as (red, green, blue).
PALETTE_16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
PALETTE_2 = [(0, 0, 0), (255, 255, 255)]

TRANSPARENT = None  # a pixel of a Picture that shows what lies below


class PictureError(Exception):
    pass


class Picture:
    """A parsed pixel map: pixels[y][x] is a palette index or TRANSPARENT."""

    def __init__(self, kind, width, height, bpp, hotspot, pixels):
        self.kind, self.width, self.height, self.bpp = kind, width, height, bpp
        self.hotspot, self.pixels = hotspot, pixels

    @property
    def palette(self):
        return PALETTE_2 if self.bpp == 1 else PALETTE_16


def parse_picture(text, name="picture"):
    lines = [l.rstrip("\r\n") for l in text.splitlines()]
    lines = [l for l in lines if not l.startswith(";")]
    if not lines:
        raise PictureError(f"{name}: empty")
    words = lines[0].split()
    try:
        kind = words[0]
        width, height = (int(v) for v in words[1].split("x"))
        fields = dict(zip(words[2::2], words[3::2]))
        bpp = int(fields["bpp"])
        hotspot = tuple(int(v) for v in fields["hotspot"].split(",")) if "hotspot" in fields else None
    except (IndexError, KeyError, ValueError):
        raise PictureError(f"{name}: bad header line {lines[0]!r}")
    if kind not in ("cursor", "icon") or bpp not in (1, 4) or (kind == "cursor") != (hotspot is not None):
        raise PictureError(f"{name}: unsupported header {lines[0]!r}")
    rows = lines[1:]
    if len(rows) != height or any(len(r) != width for r in rows):
        raise PictureError(f"{name}: expected {height} rows of {width} characters")
    white = 1 if bpp == 1 else 15
    pixels = []
    for y, row in enumerate(rows):
        out = []
        for x, ch in enumerate(row):
            if ch == ".":
                out.append(TRANSPARENT)
            elif ch == "#":
                out.append(0)
            elif ch == "o":
                out.append(white)
            elif bpp == 4 and ch in "0123456789abcdef":
                out.append(int(ch, 16))
            else:
                raise PictureError(f"{name}: bad pixel {ch!r} at ({x}, {y})")
        pixels.append(out)
    return Picture(kind, width, height, bpp, hotspot, pixels)


def _pack_rows(rows, bpp):
    """Pack rows of small integers, bottom row first, each row padded to 4 bytes."""
    out = bytearray()
    for row in reversed(rows):
        bits = 0
        nbits = 0
        line = bytearray()
        for v in row:
            bits = (bits << bpp) | v
            nbits += bpp
            if nbits == 8:
                line.append(bits)
                bits = nbits = 0
        if nbits:
            line.append(bits << (8 - nbits))
        line.extend(b"\0" * (-len(line) % 4))
        out += line
    return bytes(out)


def picture_to_dib(pic):
    """The image as stored in a .cur/.ico file and in RT_ICON: header, palette, XOR, AND."""
    xor = _pack_rows([[0 if p is TRANSPARENT else p for p in row] for row in pic.pixels], pic.bpp)
    and_mask = _pack_rows([[1 if p is TRANSPARENT else 0 for p in row] for row in pic.pixels], 1)
    header = struct.pack("<IiiHHIIiiII", 40, pic.width, pic.height * 2, 1, pic.bpp, 0,
                         len(xor) + len(and_mask), 0, 0, 0, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in pic.palette)
    return header + palette + xor + and_mask


def decode_dib(data):
    """Decode an icon/cursor DIB (1, 4 or 8 bits per pixel) into (width, height, bpp, rows).

    rows[y][x] is (r, g, b) for an opaque pixel, None for a transparent one and the string
    'invert' for a pixel that inverts the screen (AND bit and a non-black XOR colour)."""
    size, width, height2, planes, bpp = struct.unpack_from("<IiiHH", data, 0)
    if bpp not in (1, 4, 8):
        raise ValueError(f"unsupported {bpp} bits per pixel")
    height = height2 // 2
    ncolours = struct.unpack_from("<I", data, 32)[0] or (1 << bpp)
    pal_at = size
    palette = [struct.unpack_from("BBB", data, pal_at + 4 * i)[::-1] for i in range(ncolours)]
    xor_at = pal_at + 4 * ncolours
    xor_stride = (width * bpp + 31) // 32 * 4
    and_at = xor_at + xor_stride * height
    and_stride = (width + 31) // 32 * 4
    if and_at + and_stride * height > len(data):
        raise ValueError("bitmap shorter than its masks")

    def bit(at, stride, bits, x, y):
        row = at + (height - 1 - y) * stride
        pos = x * bits
        byte = data[row + pos // 8]
        return (byte >> (8 - bits - pos % 8)) & ((1 << bits) - 1)

    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            index = bit(xor_at, xor_stride, bpp, x, y)
            colour = palette[index]
            if bit(and_at, and_stride, 1, x, y):
                row.append(None if colour == (0, 0, 0) else "invert")
            else:
                row.append(colour)
        rows.append(row)
    return width, height, bpp, rows


def cursor_file(pic):
    dib = picture_to_dib(pic)
    hx, hy = pic.hotspot
    return (struct.pack("<HHH", 0, 2, 1)
            + struct.pack("<BBBBHHII", pic.width, pic.height, 2, 0, hx, hy, len(dib), 22) + dib)


def icon_file(pics):
    dibs = [picture_to_dib(p) for p in pics]
    out = struct.pack("<HHH", 0, 1, len(pics))
    offset = 6 + 16 * len(pics)
    for p, dib in zip(pics, dibs):
        out += struct.pack("<BBBBHHII", p.width, p.height, 1 << p.bpp, 0, 1, p.bpp, len(dib), offset)
        offset += len(dib)
    return out + b"".join(dibs)


# ---- PNG ----

def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_rgba(width, height, rows, total_size=None):
    """An 8-bit RGBA PNG from rows of bytes (4 per pixel). With total_size, a private ancillary
    'paDd' chunk of zero bytes pads the file to exactly that size."""
    raw = b"".join(b"\1" + _sub_filter(bytes(r)) for r in rows)
    head = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    body = png_chunk(b"IDAT", zlib.compress(raw, 9))
    tail = png_chunk(b"IEND", b"")
    if total_size is not None:
        pad = total_size - len(head) - len(body) - len(tail) - 12
        if pad < 0:
            raise ValueError(f"PNG needs {-pad} bytes more than {total_size}")
        body += png_chunk(b"paDd", b"\0" * pad)
    return head + body + tail


def _sub_filter(row):
    return bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 0xFF for i in range(len(row)))


# ---- .res files ----

RT_CURSOR, RT_ICON, RT_STRING, RT_GROUP_CURSOR, RT_GROUP_ICON = 1, 3, 6, 12, 14


def _res_name(data, at):
    """A type or name field: 0xFFFF + ordinal, or a NUL-terminated UTF-16 string."""
    first = struct.unpack_from("<H", data, at)[0]
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def read_res(data):
    """Parse a 32-bit .res file into {(type, name, language): bytes}. Types and names are ints
    (ordinals) or strings."""
    out = {}
    at = 0
    while at + 8 <= len(data):
        data_size, header_size = struct.unpack_from("<II", data, at)
        if header_size < 24 or at + header_size + data_size > len(data):
            raise ValueError(f"broken resource header at offset {at}")
        rtype, p = _res_name(data, at + 8)
        name, p = _res_name(data, p)
        p += -(p - at) % 4
        _, _, language = struct.unpack_from("<IHH", data, p)
        body = data[at + header_size: at + header_size + data_size]
        if not (rtype == 0 and name == 0 and data_size == 0):  # the leading empty entry
            out[(rtype, name, language)] = body
        at += header_size + data_size
        at += -at % 4
    return out


def group_entries(group, is_cursor):
    """Entries of an RT_GROUP_CURSOR / RT_GROUP_ICON: list of dicts."""
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    entries = []
    for i in range(count):
        at = 6 + 14 * i
        if is_cursor:
            w, h, planes, bits, size, rid = struct.unpack_from("<HHHHIH", group, at)
            entries.append(dict(width=w, height=h, planes=planes, bits=bits, bytes=size, id=rid))
        else:
            w, h, colours, _, planes, bits, size, rid = struct.unpack_from("<BBBBHHIH", group, at)
            entries.append(dict(width=w, height=h, colours=colours, planes=planes, bits=bits,
                                bytes=size, id=rid))
    return entries
