#!/usr/bin/env python3
"""Draws Tavrel's application icon, a white funnel on a green rounded square, and writes it as
an .ico with five 32-bit images (256, 48, 32, 24 and 16 pixels square).

    make_icon.py OUTPUT.ico
"""
import struct
import sys

SIZES = (256, 48, 32, 24, 16)
TOP = (46, 139, 87)
BOTTOM = (22, 94, 56)
WHITE = (255, 255, 255)


def inside_rounded_square(x, y):
    inset, radius = 0.03, 0.2
    lo, hi = inset + radius, 1 - inset - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and inset <= x <= 1 - inset and inset <= y <= 1 - inset


def inside_funnel(x, y):
    # the cone narrows from the rim at the top to the neck, the stem runs on below it
    rim_top, neck, stem_bottom = 0.24, 0.54, 0.78
    if rim_top <= y <= neck:
        half = 0.30 - (y - rim_top) / (neck - rim_top) * 0.235
        return abs(x - 0.5) <= half
    if neck < y <= stem_bottom:
        return abs(x - 0.5) <= 0.065
    return False


def pixel(x, y, size):
    """Colour and coverage of one pixel, sampled on a grid inside it."""
    samples = 3 if size > 64 else 5
    square = funnel = 0
    for i in range(samples):
        for j in range(samples):
            u = (x + (i + 0.5) / samples) / size
            v = (y + (j + 0.5) / samples) / size
            if inside_rounded_square(u, v):
                square += 1
                if inside_funnel(u, v):
                    funnel += 1
    total = samples * samples
    if square == 0:
        return (0, 0, 0, 0)
    t = (y + 0.5) / size
    background = tuple(a + (b - a) * t for a, b in zip(TOP, BOTTOM))
    share = funnel / square
    colour = tuple(round(b + (w - b) * share) for b, w in zip(background, WHITE))
    return colour + (round(255 * square / total),)


def image(size):
    """A BITMAPINFOHEADER, BGRA rows bottom-up and the AND mask (set where transparent)."""
    rows = [[pixel(x, y, size) for x in range(size)] for y in range(size)]
    colour = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def main():
    images = [image(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        side = 0 if size == 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
