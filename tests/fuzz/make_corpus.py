#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: tiny valid bitmaps and plane
files, and a few of each that are wrong in the ways the readers must take.

    python3 tests/fuzz/make_corpus.py     # rewrites tests/fuzz/corpus/

Each seed is one file, named after what it holds. Plain Python, no imaging
library: the bitmaps are built byte by byte.
"""
import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"


def pad_of(width):
    return 4 if width == 0 else (4 - 3 * width % 4) % 4


def bitmap(width, height, rows, *, stored_height=None, bit_count=24, compression=0, offset=54,
           info_size=40, extra=b"", pad=b"\0"):
    """A 40-byte-info-header bitmap; rows bottom first, each 3 * width bytes."""
    row_bytes = 3 * width + pad_of(width)
    pixels = b"".join(row + pad * pad_of(width) for row in rows)
    height_field = height if stored_height is None else stored_height
    header = b"BM" + struct.pack("<IHHI", 54 + len(extra) + len(pixels), 0, 0, offset)
    header += struct.pack("<IiiHHIIiiII", info_size, width, height_field, 1, bit_count, compression,
                          height * row_bytes, 0, 0, 0, 0)
    return header + extra + pixels


def core_bitmap(width, height, rows):
    """The OS/2 form: a 12-byte core header, 26 header bytes in all."""
    pixels = b"".join(row + b"\0" * pad_of(width) for row in rows)
    header = b"BM" + struct.pack("<IHHI", 26 + len(pixels), 0, 0, 26)
    header += struct.pack("<IHHHH", 12, width, height, 1, 24)
    return header + pixels


def short_os2_bitmap(width, height, rows):
    """The OS/2 2.x form cut to 16 bytes: the 40-byte layout up to the bit
    count, 30 header bytes in all, no compression field."""
    pixels = b"".join(row + b"\0" * pad_of(width) for row in rows)
    header = b"BM" + struct.pack("<IHHI", 30 + len(pixels), 0, 0, 30)
    header += struct.pack("<IiiHH", 16, width, height, 1, 24)
    return header + pixels


def pixel_rows(width, height, seed):
    return [bytes((seed * 7 + row * 31 + i * 13) % 256 for i in range(3 * width)) for row in range(height)]


def bitmaps():
    two_by_two = [bytes([0, 128, 255, 10, 20, 30]), bytes([255, 255, 255, 1, 2, 3])]
    five_by_one = [bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 100, 150, 200])]
    seeds = {
        "2x2": bitmap(2, 2, two_by_two),
        "5x1": bitmap(5, 1, five_by_one),
        "0x3": bitmap(0, 3, [b"", b"", b""]),
        "3x0": bitmap(3, 0, []),
        "4x2": bitmap(4, 2, pixel_rows(4, 2, 1)),
        "3x3-top-row-first": bitmap(3, 3, pixel_rows(3, 3, 2), stored_height=-3),
        "2x2-top-row-first": bitmap(2, 2, two_by_two, stored_height=-2),
        "1x2-top-row-first": bitmap(1, 2, pixel_rows(1, 2, 5), stored_height=-2),
        "2x2-colour-table": bitmap(2, 2, two_by_two, offset=58, extra=b"\1\2\3\0"),
        "2x1-v5-header": bitmap(2, 1, pixel_rows(2, 1, 3), info_size=124, offset=138, extra=bytes(84)),
        "2x1-v5-offset-0": bitmap(2, 1, pixel_rows(2, 1, 6), info_size=124, offset=0, extra=bytes(84)),
        "2x2-os2": core_bitmap(2, 2, pixel_rows(2, 2, 4)),
        "3x2-os2-16-byte-header": short_os2_bitmap(3, 2, pixel_rows(3, 2, 7)),
        "2x2-pads-set": bitmap(2, 2, two_by_two, pad=b"\xff"),
        "8-bit": bitmap(2, 2, two_by_two, bit_count=8),
        "32-bit": bitmap(2, 2, two_by_two, bit_count=32),
        "compressed": bitmap(2, 2, two_by_two, compression=4),
    }
    whole = seeds["5x1"]
    seeds["truncated-in-header"] = whole[:40]
    seeds["truncated-in-row"] = seeds["4x2"][:54 + 12 + 5]
    seeds["truncated-in-last-pad"] = whole[:-1]
    return seeds


def plane_files():
    return {
        "2x2-blue": b"2,2\r\n0,10\r\n255,1\r\n",
        "2x2-green": b"2,2\r\n128,20\r\n255,2\r\n",
        "2x2-red": b"2,2\r\n255,30\r\n255,3\r\n",
        "5x1-red": b"5,1\r\n0,0,0,255,200\r\n",
        "lf-blank-lines": b"3,2\n\n1,2,3\n\n  4,5,6  \n",
        "byte-order-mark": b"\xef\xbb\xbf2,1\r\n7,8\r\n",
        "text-end": b"2,2\r\n1,2\r\n\x1a3,4\r\n",
        "loose-cells": b"6,1\r\n+7,12.7,12abc,,-1,4294967553\r\n",
        "signs-in-size": b"-1,+2\r\n1\r\n",
        "size-wraps": b"70000,65537\r\n9\r\n",
        "no-comma": b"12\r\n3\r\n",
        "spaces-in-row": b"3,1\r\n1, 2, 3\r\n",
        "zero-width": b"0,3\r\n0\r\n0\r\n0\r\n",
    }


def join_inputs(planes):
    joined = lambda *files: b"|".join(files)
    return {
        "2x2": joined(planes["2x2-blue"], planes["2x2-green"], planes["2x2-red"]),
        "5x1": joined(b"5,1\r\n0,255,0,0,100\r\n", b"5,1\r\n0,0,255,0,150\r\n", planes["5x1-red"]),
        "fewer-rows-and-cells": joined(b"3,3\r\n1,2,3\r\n", b"x\r\n4\r\n", b"3,3\r\n7,8\r\n9\r\n"),
        "only-red-size": joined(b"", b"  \r\n", b"2,1\r\n1,2\r\n"),
        "zero-width": joined(planes["zero-width"], planes["zero-width"], planes["zero-width"]),
        "zero-height": joined(b"4,0\r\n", b"4,0\r\n", b"4,0\r\n"),
        "byte-order-mark": joined(planes["byte-order-mark"], planes["byte-order-mark"], planes["byte-order-mark"]),
        "size-unreadable": joined(b"2,2\r\n", b"2,2\r\n", b"width,height\r\n"),
        "large-size": joined(b"1,1\r\n", b"1,1\r\n", b"65535,65535\r\n1,2,3\r\n"),
        "no-red-file": joined(b"1,1\r\n1\r\n", b"1,1\r\n1\r\n"),
    }


def write(target, seeds):
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def main():
    planes = plane_files()
    write("plane_reader", planes)
    write("bitmap_header", bitmaps())
    write("join_run", join_inputs(planes))
    write("part_run", bitmaps())


if __name__ == "__main__":
    main()
