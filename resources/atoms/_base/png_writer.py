"""A tiny PNG writer (zlib and struct only): the robot's screenshots."""
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode(width, height, pixel):
    """PNG bytes of an RGB image; `pixel(x, y)` gives (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + _chunk(b"IHDR", header)
        + _chunk(b"IDAT", zlib.compress(bytes(rows), 9))
        + _chunk(b"IEND", b"")
    )


def preview_shot(fields):
    """A picture of the site's preview page: a title bar and one bar per
    field, each bar's length and shade taken from the field's text, so two
    different previews give two different pictures."""
    width, height, bar = 360, 40 + 24 * max(1, len(fields)), 16
    lengths = []
    for text in fields:
        digest = zlib.crc32(text.encode("utf-8"))
        lengths.append((60 + len(text.encode("utf-8")) * 6 % 260, (digest & 0x7F) + 64))

    def pixel(x, y):
        if y < 28:
            return (0x2B, 0x4A, 0x8C)
        row, inside = divmod(y - 36, 24)
        if 0 <= row < len(lengths) and inside < bar and 12 <= x < 12 + lengths[row][0]:
            shade = lengths[row][1]
            return (shade, shade, 0xD0)
        return (0xFA, 0xFA, 0xFA)

    return encode(width, height, pixel)
