#!/usr/bin/env python3
"""Draws the Wrenby emblem (a wren on a terracotta tile) as a 256x256 PNG.

Standard library only, so the logo can be redrawn on any build machine:
    python3 tools/make-logo.py public/logo.png shell/logo.png
Shapes are signed-distance functions sampled 4x4 per pixel for smooth edges.
"""
import math
import struct
import sys
import zlib

SIZE = 256
SUB = 4
TILE = (0xC9, 0x64, 0x42)
PAPER = (0xFA, 0xF9, 0xF5)
SHADE = (0xB5, 0x54, 0x36)


def rounded_box(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - hw + r
    qy = abs(y - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def ellipse(x, y, cx, cy, rx, ry, angle=0.0):
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = x - cx, y - cy
    u, v = dx * c + dy * s, -dx * s + dy * c
    k = math.hypot(u / rx, v / ry)
    return (k - 1.0) * min(rx, ry)


def circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def triangle(x, y, pts):
    # Negative inside; the distance is only needed near the edge.
    d = float("inf")
    sign = 1.0
    n = len(pts)
    for i in range(n):
        (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        d = min(d, math.hypot(wx - ex * t, wy - ey * t))
        if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
            sign = -sign
    return sign * d


def bird(x, y):
    body = ellipse(x, y, 122, 150, 64, 46, -0.18)
    head = circle(x, y, 170, 108, 31)
    tail = ellipse(x, y, 66, 92, 15, 46, -0.62)
    return min(body, head, tail)


def wing(x, y):
    outer = ellipse(x, y, 112, 146, 40, 24, -0.35)
    inner = ellipse(x, y, 120, 136, 40, 22, -0.35)
    return max(outer, -inner)


def colour_at(x, y):
    if rounded_box(x, y, 128, 128, 120, 120, 56) > 0:
        return None
    if triangle(x, y, [(196, 98), (226, 110), (196, 118)]) < 0:
        return SHADE
    if circle(x, y, 178, 102, 5.5) < 0:
        return TILE
    if bird(x, y) < 0:
        if wing(x, y) < 0:
            return SHADE
        return PAPER
    if rounded_box(x, y, 128, 206, 70, 3, 3) < 0:
        return PAPER
    return TILE


def render():
    rows = []
    step = 1.0 / SUB
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    c = colour_at(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row += bytes((r // a, g // a, b // a, a * 255 // (SUB * SUB)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    data = png(render())
    for path in sys.argv[1:]:
        with open(path, "wb") as out:
            out.write(data)
