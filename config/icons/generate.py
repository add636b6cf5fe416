#!/usr/bin/env python3
"""Draws the application icon and writes every icon file of config/icons/.

A rounded square in a blue-to-teal gradient with a woven lattice of light strands. Run it from
anywhere; the files land beside this script. Only the standard library is used.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def pixel(x, y, size):
    """RGBA of the pixel centre (x, y) of a size × size icon, with 4× supersampling."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(2):
        for sx in range(2):
            u = (x + (sx + 0.5) / 2) / size
            v = (y + (sy + 0.5) / 2) / size
            r, g, b, a = shade(u, v)
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    alpha = acc[3] / 4
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(c / acc[3] * 255)) for c in acc[:3]) + (int(round(alpha * 255)),)


def shade(u, v):
    # Rounded square with a margin of 6 % and corners of radius 22 %.
    m, rad = 0.06, 0.22
    dx = max(abs(u - 0.5) - (0.5 - m - rad), 0)
    dy = max(abs(v - 0.5) - (0.5 - m - rad), 0)
    if math.hypot(dx, dy) > rad:
        return (0, 0, 0, 0)
    t = (u + v) / 2
    base = (0.13 + 0.05 * t, 0.38 + 0.30 * t, 0.80 - 0.22 * t)
    # Two families of diagonal strands, over and under each other like a weave.
    period = 0.16
    a = ((u + v) / period) % 1.0
    b = ((u - v) / period) % 1.0
    strand_a = abs(a - 0.5) < 0.17
    strand_b = abs(b - 0.5) < 0.17
    cell = int(math.floor((u + v) / period)) + int(math.floor((u - v) / period))
    on_top_a = cell % 2 == 0
    light = None
    if strand_a and (on_top_a or not strand_b):
        light = 0.92
    elif strand_b:
        light = 0.80
    if light is None:
        return base + (1.0,)
    return tuple(c * (1 - light) + light for c in base) + (1.0,)


def rgba(size):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            row.extend(pixel(x, y, size))
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, png bytes); PNG-compressed entries are valid in ICO files."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(images):
    """images: list of (OSType, png bytes)."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    cache = {}

    def picture(size):
        if size not in cache:
            cache[size] = rgba(size)
        return cache[size]

    pngs = {s: png(picture(s), s) for s in (32, 128, 256, 512)}
    write("32x32.png", pngs[32])
    write("128x128.png", pngs[128])
    write("128x128@2x.png", pngs[256])
    write("icon.png", pngs[512])
    write("icon.ico", ico([(32, pngs[32]), (128, pngs[128]), (256, pngs[256])]))
    write("icon.icns", icns([(b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512])]))
    # The default window icon: 256 × 256, 4 bytes a pixel, rows from the top.
    write("default_256x256.rgba", b"".join(picture(256)))


if __name__ == "__main__":
    main()
