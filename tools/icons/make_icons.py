#!/usr/bin/env python3
"""Draws the application icon set into icons/ (run by hand; the files are committed).

The icon is an orange (255, 107, 53) rounded square with a soft edge and a white capital "Q".
Geometry is given on a 32-unit grid and scaled to each size:
  - the square's opaque core spans units 3..29 with corners rounded at radius 5;
  - outside the core the alpha falls off with distance in pixels: 250 half a pixel out, 30 at
    one and a half, 0 at two and a half (so the outermost pixel row of the 32 px icon is clear;
    larger sizes keep the same crisp edge);
  - the "Q" is an elliptical ring with a diagonal tail, inside units x 10..22, y 9..23.
Coverage of the letter is supersampled; all files are plain 8-bit RGBA PNGs, and the .icns and
.ico containers wrap PNG images.

Usage: make_icons.py [output-directory]   (default: the repository's icons/ folder)
"""
import math
import os
import struct
import sys
import zlib

ORANGE = (255, 107, 53)
WHITE = (255, 255, 255)

CORE_LO, CORE_HI, RADIUS = 3.0, 29.0, 5.0
# (distance outside the core in pixels, alpha), linearly interpolated.
FALLOFF = [(0.0, 255.0), (0.5, 250.0), (1.5, 30.0), (2.5, 0.0)]

RING_CX, RING_CY = 16.0, 15.0
RING_RX, RING_RY = 5.6, 5.8  # outer radii
RING_WIDTH = 2.0
TAIL_A, TAIL_B, TAIL_R = (17.4, 17.4), (20.6, 21.6), 1.0

LETTER_BOX = (10.0, 9.0, 22.0, 23.0)  # x0, y0, x1, y1 in grid units
SUPERSAMPLE = 8


def rounded_square_distance(x, y):
    """Signed distance (grid units) from the core's rounded square; negative inside."""
    c = (CORE_LO + CORE_HI) / 2.0
    half = (CORE_HI - CORE_LO) / 2.0 - RADIUS
    qx = abs(x - c) - half
    qy = abs(y - c) - half
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - RADIUS


def edge_alpha(d):
    if d <= FALLOFF[0][0]:
        return FALLOFF[0][1]
    for (d0, a0), (d1, a1) in zip(FALLOFF, FALLOFF[1:]):
        if d <= d1:
            return a0 + (a1 - a0) * (d - d0) / (d1 - d0)
    return 0.0


def in_letter(x, y):
    # Elliptical ring: inside the outer ellipse, outside the inner one.
    ox = (x - RING_CX) / RING_RX
    oy = (y - RING_CY) / RING_RY
    ix = (x - RING_CX) / (RING_RX - RING_WIDTH)
    iy = (y - RING_CY) / (RING_RY - RING_WIDTH)
    if ox * ox + oy * oy <= 1.0 and ix * ix + iy * iy >= 1.0:
        return True
    # Tail: a capsule from TAIL_A to TAIL_B.
    ax, ay = TAIL_A
    bx, by = TAIL_B
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= TAIL_R


def render(size):
    """Returns the RGBA bytes of the icon at size x size pixels, rows from the top."""
    scale = size / 32.0
    out = bytearray()
    n = SUPERSAMPLE
    for py in range(size):
        for px in range(size):
            # Alpha from the pixel centre's distance to the square.
            gx = (px + 0.5) / scale
            gy = (py + 0.5) / scale
            alpha = edge_alpha(rounded_square_distance(gx, gy) * scale)
            # Letter coverage from n x n samples inside the pixel (none far from the letter).
            hits = 0
            near = LETTER_BOX[0] - 1 <= gx <= LETTER_BOX[2] + 1 and \
                LETTER_BOX[1] - 1 <= gy <= LETTER_BOX[3] + 1
            for sy in range(n if near else 0):
                for sx in range(n):
                    if in_letter((px + (sx + 0.5) / n) / scale, (py + (sy + 0.5) / n) / scale):
                        hits += 1
            cover = hits / (n * n)
            rgb = [round(o + (w - o) * cover) for o, w in zip(ORANGE, WHITE)]
            out += bytes(rgb + [int(round(alpha))])
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def icns(images):
    """Apple icon container: 'icns', total length, then (type, length, PNG data) entries."""
    kinds = [(b"ic11", 32), (b"ic12", 64), (b"ic07", 128), (b"ic13", 256), (b"ic08", 256),
             (b"ic14", 512), (b"ic09", 512)]
    body = b"".join(k + struct.pack(">I", 8 + len(images[s])) + images[s] for k, s in kinds)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(images):
    """Windows icon container with PNG-compressed entries."""
    sizes = [16, 24, 32, 48, 64, 128, 256]
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(header) + 16 * len(sizes)
    entries = b""
    data = b""
    for s in sizes:
        d = images[s]
        dim = 0 if s >= 256 else s
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(d), offset + len(data))
        data += d
    return header + entries + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "icons")
    os.makedirs(out_dir, exist_ok=True)
    images = {s: png(s, render(s)) for s in (16, 24, 32, 48, 64, 128, 256, 512)}
    files = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.icns": icns(images),
        "icon.ico": ico(images),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
