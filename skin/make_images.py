#!/usr/bin/env python3
"""Draws the skin's six PNG images into a folder (default: img/ beside this script).

Only the standard library: pixels are plain lists, PNGs are written with zlib.
Output is deterministic, so running it again gives the same bytes.
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels, alpha):
    """pixels: list of rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a)) if alpha else bytes((r, g, b))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def rgb(hex_colour, a=255):
    v = int(hex_colour.lstrip("#"), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, a)


def canvas(w, h, colour):
    return [[colour] * w for _ in range(h)]


def background():
    # Dark navy with faint line-art: a few rings and a crossing of lines in the upper right.
    # The bottom band (y >= 280) stays plain so the squeezed picture shows its base colour there.
    w, h = 500, 340
    base = rgb("#0D1825")
    line = rgb("#15263A")
    px = canvas(w, h, base)
    rings = [(420, 110, 46), (420, 110, 30), (80, 230, 22), (300, 250, 14)]
    for y in range(h):
        for x in range(w):
            for cx, cy, r in rings:
                if abs(math.hypot(x - cx, y - cy) - r) < 0.7:
                    px[y][x] = line
    for t in range(0, 160):
        for x, y in ((340 + t, 40 + t // 2), (340 + t, 190 - t // 2)):
            if 0 <= x < w and 0 <= y < 270:
                px[y][x] = line
    return w, h, px, False


def logo():
    # Orange diamond with a notch: the "Z" mark.
    w = h = 16
    px = canvas(w, h, (0, 0, 0, 0))
    orange = rgb("#F18400")
    for y in range(h):
        for x in range(w):
            if abs(x - 7.5) + abs(y - 7.5) <= 7.5 and not (5 <= x <= 10 and 6 <= y <= 9 and x - 5 != 9 - y):
                px[y][x] = orange
    return w, h, px, True


def close_icon():
    # Two 28 x 28 frames: an x-shaped cross over pixels 6..21, grey (normal) and red (hot).
    w, h = 56, 28
    px = canvas(w, h, (0, 0, 0, 0))
    for frame, colour in ((0, rgb("#717E8D")), (1, rgb("#D63B3F"))):
        for y in range(6, 22):
            for x in range(6, 22):
                if abs(x - y) <= 1 or abs(x + y - 27) <= 1:
                    px[y][frame * 28 + x] = colour
    return w, h, px, True


def scrollbar_thumb():
    w, h = 12, 60
    px = [[rgb("#687385", 0x80)] * 6 + [rgb("#687385", 0xF0)] * 6 for _ in range(h)]
    return w, h, px, True


def button(normal, hot, pushed):
    # Three 120 x 36 frames stacked; the corner pixels are clear so the corners look rounded.
    w, h = 120, 108
    px = canvas(w, h, (0, 0, 0, 0))
    for frame, colour in enumerate((normal, hot, pushed)):
        for y in range(36):
            for x in range(w):
                cx = min(x, w - 1 - x)
                cy = min(y, 35 - y)
                if cx + cy >= 2:
                    px[frame * 36 + y][x] = rgb(colour)
    return w, h, px, True


IMAGES = {
    "pic_bg.png": background,
    "icon_logo1.png": logo,
    "icon_close.png": close_icon,
    "icon_vscrollbar.png": scrollbar_thumb,
    "buttonA.png": lambda: button("#2BA2F9", "#4BB0FA", "#268EDB"),
    "buttonB.png": lambda: button("#798A9C", "#8EA3B9", "#687787"),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "img")
    os.makedirs(out, exist_ok=True)
    for name, make in IMAGES.items():
        w, h, px, alpha = make()
        write_png(os.path.join(out, name), w, h, px, alpha)


if __name__ == "__main__":
    main()
