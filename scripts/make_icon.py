#!/usr/bin/env python3
"""Draws the vellmaris icon and writes it as a Windows .ico file.

usage: make_icon.py <output.ico>

Ten images: 256x256 at 32 bits per pixel, and 48x48, 32x32 and 16x16 each at
4, 8 and 32 bits per pixel. The mark is a white "V" on a rounded square with
a blue-to-teal gradient, drawn with 4x4 supersampling. The 4- and 8-bit images
use fixed palettes (the 16 standard VGA colours; a 6x6x6 colour cube with
grays) and an AND mask for transparency; the 256 image is PNG-compressed, as
Windows expects for that size.
"""
import struct
import sys
import zlib


def coverage_of_mark(x, y):
    """Colour of the design at (x, y) in unit coordinates, as RGBA floats."""
    # Rounded square with corner radius 0.2.
    margin, radius = 0.04, 0.2
    lo, hi = margin, 1.0 - margin
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2 or not (lo <= x <= hi and lo <= y <= hi):
        return (0.0, 0.0, 0.0, 0.0)
    # Gradient from deep blue (top left) to teal (bottom right).
    t = (x + y) / 2.0
    base = (0.10 + 0.00 * t, 0.28 + 0.40 * t, 0.62 + 0.05 * t)
    # The "V": two strokes meeting at the bottom.
    def distance_to_segment(px, py, ax, ay, bx, by):
        vx, vy = bx - ax, by - ay
        k = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
        return ((px - ax - k * vx) ** 2 + (py - ay - k * vy) ** 2) ** 0.5
    stroke = 0.085
    d = min(distance_to_segment(x, y, 0.26, 0.24, 0.5, 0.78),
            distance_to_segment(x, y, 0.74, 0.24, 0.5, 0.78))
    if d < stroke:
        return (1.0, 1.0, 1.0, 1.0)
    return base + (1.0,)


def render(size):
    """RGBA bytes rows, top row first, 4x4 supersampled."""
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = coverage_of_mark((px + (sx + 0.5) / samples) / size,
                                                  (py + (sy + 0.5) / samples) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                color = [min(255, round(acc[i] / acc[3] * 255)) for i in range(3)]
            else:
                color = [0, 0, 0]
            row += bytes(color + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128),
         (128, 0, 128), (0, 128, 128), (192, 192, 192), (128, 128, 128),
         (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
         (0, 255, 255), (255, 255, 255)]


def palette256():
    colors = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    colors += [(v, v, v) for v in range(8, 248, 10)][:256 - len(colors)]
    while len(colors) < 256:
        colors.append((0, 0, 0))
    return colors


def nearest(palette, rgb):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][c] - rgb[c]) ** 2 for c in range(3)))


def padded(row_bytes):
    return row_bytes + b"\0" * ((4 - len(row_bytes) % 4) % 4)


def dib(rows, size, bits):
    """BITMAPINFOHEADER, palette, XOR bitmap and AND mask, bottom-up."""
    palette = {4: VGA16, 8: palette256()}.get(bits, [])
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         len(palette), 0)
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    xor = bytearray()
    mask = bytearray()
    cache = {}
    for row in reversed(rows):
        pixels = [row[i:i + 4] for i in range(0, len(row), 4)]
        if bits == 32:
            line = b"".join(bytes((p[2], p[1], p[0], p[3])) for p in pixels)
        else:
            indices = []
            for p in pixels:
                key = (p[0], p[1], p[2]) if p[3] >= 128 else None
                if key not in cache:
                    cache[key] = 0 if key is None else nearest(palette, key)
                indices.append(cache[key])
            if bits == 8:
                line = bytes(indices)
            else:
                line = bytes((indices[i] << 4) | (indices[i + 1] if i + 1 < len(indices) else 0)
                             for i in range(0, len(indices), 2))
        xor += padded(line)
        # AND mask: 1 where transparent.
        bitsrow = bytearray((size + 7) // 8)
        for i, p in enumerate(pixels):
            if p[3] < 128:
                bitsrow[i // 8] |= 0x80 >> (i % 8)
        mask += padded(bytes(bitsrow))
    return header + pal + bytes(xor) + bytes(mask)


def png(rows, size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = []
    renders = {}
    for size, bits in [(256, 32), (48, 4), (48, 8), (48, 32), (32, 4), (32, 8),
                       (32, 32), (16, 4), (16, 8), (16, 32)]:
        rows = renders.setdefault(size, render(size))
        data = png(rows, size) if size == 256 else dib(rows, size, bits)
        colors = {4: 16, 8: 0}.get(bits, 0)
        images.append((size, bits, colors, data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, bits, colors, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colors, 0, 1,
                               bits, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(header + entries + b"".join(d for *_, d in images))


if __name__ == "__main__":
    main()
