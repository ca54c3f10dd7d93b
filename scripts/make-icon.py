#!/usr/bin/env python3
"""Draws the application icon (an upward arrow on a blue disc) and writes it
as a Windows .ico holding PNG images of 16, 32 and 48 pixels:
    make-icon.py [vSender.ico]
or as the larger PNG files of the desktop's icon theme, smoothed by drawing
each pixel from 4x4 samples (the arrow's edges would show steps otherwise):
    make-icon.py --hicolor data/icons      writes vsender-64/128/256.png"""
import struct, sys, zlib, math

def pixel(x, y, size):
    c = (size - 1) / 2.0
    r = size / 2.0 - 0.5
    d = math.hypot(x - c, y - c)
    if d > r:
        return (0, 0, 0, 0)
    alpha = 255 if d < r - 1 else int(255 * (r - d))
    u, v = (x - c) / r, (y - c) / r          # -1..1
    arrow_head = v < 0.05 and abs(u) < (0.05 - v) * 0.9 and v > -0.65
    arrow_shaft = 0.0 <= v < 0.6 and abs(u) < 0.18
    if arrow_head or arrow_shaft:
        return (255, 255, 255, alpha)
    shade = int(40 * (1 - d / r))
    return (30 + shade, 110 + shade, 200 + shade // 2, alpha)

def smooth_pixel(x, y, size, samples=4):
    # The mean of samples x samples points spread over the pixel, weighted
    # by their opacity so that the transparent outside does not darken it.
    step = 1.0 / samples
    points = [pixel(x - 0.5 + step * (i + 0.5), y - 0.5 + step * (j + 0.5), size)
              for i in range(samples) for j in range(samples)]
    alpha = sum(p[3] for p in points)
    if alpha == 0:
        return (0, 0, 0, 0)
    colour = tuple(round(sum(p[k] * p[3] for p in points) / alpha) for k in range(3))
    return colour + (round(alpha / len(points)),)

def png(size, draw=pixel):
    rows = b"".join(b"\0" + b"".join(bytes(draw(x, y, size)) for x in range(size)) for y in range(size))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")

if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
    for size in (64, 128, 256):
        open("%s/vsender-%d.png" % (sys.argv[2], size), "wb").write(png(size, smooth_pixel))
    sys.exit(0)

sizes = [16, 32, 48]
images = [png(s) for s in sizes]
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for s, data in zip(sizes, images):
    out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
out += b"".join(images)
open(sys.argv[1] if len(sys.argv) > 1 else "vSender.ico", "wb").write(out)
