#!/usr/bin/env python3
"""Writes samples/sample.bmp: a small 24-bit bitmap with visible structure.

61 x 40 pixels (61 is odd, so every stored row carries 1 pad byte): a sky
that darkens towards the top, a sun, hills, and a checked field at the
bottom. Only the Python standard library is used, and the output is the same
on every run:

    python3 samples/make_sample.py            # writes samples/sample.bmp
    python3 samples/make_sample.py out.bmp    # writes elsewhere
"""
import os
import struct
import sys

WIDTH, HEIGHT = 61, 40


def pixel(x, y):
    """(red, green, blue) of the pixel at column x, row y (row 0 at the top)."""
    # Sun: a disc with a softer rim.
    sun_x, sun_y = 44, 10
    distance2 = (x - sun_x) ** 2 + (y - sun_y) ** 2
    if distance2 <= 36:
        return (255, 230, 60)
    if distance2 <= 49:
        return (255, 170, 40)
    # Hills: two sine-like humps drawn with integer arithmetic.
    hill = 24 + abs(((x * 3) % 40) - 20) // 4
    if y >= 32:
        # Checked field: 4 x 4 squares.
        dark = ((x // 4) + (y // 4)) % 2 == 0
        return (40, 120, 30) if dark else (90, 170, 60)
    if y >= hill:
        shade = 60 + (y - hill) * 12
        return (30, min(shade, 200), 40)
    # Sky: lighter towards the horizon, a faint diagonal band.
    red = 70 + y * 3
    green = 120 + y * 3
    blue = 255 - y
    if (x + y) % 17 == 0:
        red, green = red + 25, green + 20
    return (min(red, 255), min(green, 255), max(blue, 0))


def bitmap_bytes():
    pad = (4 - (3 * WIDTH) % 4) % 4
    rows = []
    for y in range(HEIGHT - 1, -1, -1):  # stored bottom row first
        row = bytearray()
        for x in range(WIDTH):
            red, green, blue = pixel(x, y)
            row += bytes((blue, green, red))
        row += bytes(pad)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                  "sample.bmp")
    with open(target, "wb") as out:
        out.write(bitmap_bytes())


if __name__ == "__main__":
    main()
