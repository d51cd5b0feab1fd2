"""The stand-in's PDFs: a one-page text PDF, the pages of a case's files as
PDF pages and a PDF made of such pages, for the material splits. Standard
library only, so only what this package writes can be read: PDFs of the
stand-in's own writer (one text page each), and images (JPEG, 8-bit grey or
RGB PNG), which make one page.
"""

import re
import struct

from atoms._base import causes
from atoms._base import whole_files


class PageError(Exception):
    pass


def _png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise PageError("不是 PNG 文件")
    at, head, idat = 8, None, b""
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + size]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    if not head:
        raise PageError("PNG 缺少 IHDR")
    width, height, depth, colour, _c, _f, interlace = head
    if depth != 8 or colour not in (0, 2) or interlace:
        raise PageError("仅支持 8 位灰度或 RGB 的 PNG")
    colours = 1 if colour == 0 else 3
    return (
        "image",
        width,
        height,
        "/DeviceGray" if colours == 1 else "/DeviceRGB",
        b"/FlateDecode",
        f"/DecodeParms << /Predictor 15 /Colors {colours} /BitsPerComponent 8 /Columns {width} >>".encode(),
        idat,
    )


def _jpeg(data):
    for m in re.finditer(rb"\xff[\xc0\xc1\xc2](..)(.)(..)(..)(.)", data, re.S):
        height, width = struct.unpack(">H", m.group(3))[0], struct.unpack(">H", m.group(4))[0]
        space = {1: "/DeviceGray", 3: "/DeviceRGB", 4: "/DeviceCMYK"}.get(m.group(5)[0])
        if space:
            return ("image", width, height, space, b"/DCTDecode", b"", data)
    raise PageError("无法读取 JPEG 尺寸")


def pages_of(path):
    """The pages of a file, first to last."""
    try:
        with whole_files.open_read(path) as f:
            data = f.read()
    except OSError as exc:
        raise PageError(f"读取失败：{causes.cause_of(exc)}")
    lower = path.lower()
    if lower.endswith(".png"):
        return [_png(data)]
    if lower.endswith((".jpg", ".jpeg")):
        return [_jpeg(data)]
    if lower.endswith(".pdf"):
        streams = re.findall(rb"/Length \d+ >>\nstream\n(.*?)\nendstream", data, re.S)
        if b"/STSong-Light" not in data or b"/Count 1 " not in data or len(streams) != 1:
            raise PageError("无法读取该 PDF 的页面（仅支持本系统生成的 PDF）")
        return [("text", streams[0])]
    raise PageError("只能拆分 PDF 或图片")


def pick(pages, numbers, name):
    out = []
    for n in numbers:
        if not isinstance(n, int) or n < 1 or n > len(pages):
            raise PageError(f"页码超出范围：{name} 共 {len(pages)} 页，没有第 {n} 页")
        out.append(pages[n - 1])
    return out


def pdf_bytes(pages):
    """A PDF of `pages`; text pages share the one font of the stand-in's writer."""
    objects = [
        b"",
        b"",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
        b"/DescendantFonts [4 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> /FontDescriptor 5 0 R >>",
        b"<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] "
        b"/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>",
    ]
    kids = []
    for page in pages:
        if page[0] == "text":
            objects.append(
                b"<< /Length " + str(len(page[1])).encode() + b" >>\nstream\n" + page[1] + b"\nendstream"
            )
            content = len(objects)
            resources = b"<< /Font << /F1 3 0 R >> >>"
        else:
            _k, width, height, space, flt, parms, body = page
            objects.append(
                f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} "
                f"/ColorSpace {space} /BitsPerComponent 8 /Filter ".encode()
                + flt
                + b" "
                + parms
                + b" /Length "
                + str(len(body)).encode()
                + b" >>\nstream\n"
                + body
                + b"\nendstream"
            )
            image = len(objects)
            scale = min(515 / width, 762 / height)
            draw = f"q {width * scale:.2f} 0 0 {height * scale:.2f} 40 40 cm /Im1 Do Q".encode()
            objects.append(
                b"<< /Length " + str(len(draw)).encode() + b" >>\nstream\n" + draw + b"\nendstream"
            )
            content = len(objects)
            resources = f"<< /XObject << /Im1 {image} 0 R >> >>".encode()
        objects.append(
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources "
            + resources
            + f" /Contents {content} 0 R >>".encode()
        )
        kids.append(len(objects))
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = (
        f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] " f"/Count {len(kids)} >>"
    ).encode()
    return assemble(objects)


def assemble(objects):
    """A PDF file of `objects` (object 1 the catalogue), with its cross-reference table."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, obj in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{n} 0 obj\n".encode() + obj + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def write_pdf(path, title, lines):
    """A one-page PDF in the viewer's built-in Chinese font (nothing embedded)."""

    def hexs(text):
        safe = "".join(ch if ord(ch) < 0x10000 else "?" for ch in text)
        return "<" + safe.encode("utf-16-be").hex().upper() + ">"

    ops = ["BT", "/F1 16 Tf", "72 770 Td", hexs(title) + " Tj", "/F1 10.5 Tf", "0 -30 Td"]
    for line in lines[:48]:
        ops += [hexs(line) + " Tj", "0 -15 Td"]
    ops.append("ET")
    stream = "\n".join(ops).encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
        b"/DescendantFonts [6 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> "
        b"/FontDescriptor 7 0 R >>",
        b"<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 "
        b"/FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 "
        b"/CapHeight 880 /StemV 93 >>",
    ]

    whole_files.write_bytes(path, assemble(objects))
