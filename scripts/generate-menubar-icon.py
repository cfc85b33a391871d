#!/usr/bin/env python3
"""Draws the tray logo into resources/<bundle>/menubar-icon.png (22 px) and
menubar-icon@2x.png (44 px): a teal disc crossed by a white brook (a wave band). The same
drawing at 256 px is the application's icon, app-icon.png (the About window, window icons,
the desktop entry's "wendelbrook" icon once installed).

Standard library only, so it runs anywhere the repository is checked out:
    python3 scripts/generate-menubar-icon.py
Edges are anti-aliased by sampling each pixel 8 x 8 times.
"""

import math
import pathlib
import struct
import zlib

TEAL = (13, 148, 136)
WHITE = (255, 255, 255)
SAMPLES = 8


def coverage(size, px, py, inside):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            hits += inside(x, y)
    return hits / (SAMPLES * SAMPLES)


# Shapes in unit coordinates (0..1, y down).
def in_disc(x, y):
    return (x - 0.5) ** 2 + (y - 0.5) ** 2 <= 0.47 ** 2


def in_brook(x, y):
    # One and a half waves across the disc, a little below the middle.
    centre = 0.56 + 0.09 * math.sin((x - 0.08) * 2 * math.pi * 1.25)
    return abs(y - centre) <= 0.085


def in_stone(x, y):
    # A small round stone above the water, off-centre, so the mark reads one way up.
    return (x - 0.36) ** 2 + (y - 0.3) ** 2 <= 0.075 ** 2


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            disc = coverage(size, px, py, in_disc)
            mark = coverage(size, px, py, lambda x, y: in_disc(x, y) and (in_brook(x, y) or in_stone(x, y)))
            alpha = disc
            if alpha <= 0:
                row += bytes(4)
                continue
            # Straight (not premultiplied) colour: the white share of the covered area.
            w = mark / alpha
            rgb = [round(TEAL[i] * (1 - w) + WHITE[i] * w) for i in range(3)]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    bundle = root / "resources" / "WendelbrookMac_WendelbrookMac.bundle"
    for name, size in (("menubar-icon.png", 22), ("menubar-icon@2x.png", 44), ("app-icon.png", 256)):
        (bundle / name).write_bytes(png(size, render(size)))
        print(bundle / name)


if __name__ == "__main__":
    main()
