#!/usr/bin/env python3
"""Writes the small corrupt pictures of this folder. Each one reproduces one way a file can
lie about itself; the comment above each writer says which, and tests/imaging/
test_corrupt_fixtures.cpp says what reading it must give. Run from anywhere:
    python3 make_corrupt.py
The JPEG fixture patches a tiny picture made by ImageMagick's convert (/usr/bin/convert)."""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- BMP
def bmp(width, height, bits, compression=0, palette=b"", pixels=b"", offset=None, colors=0):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835, colors, 0)
    if offset is None:
        offset = 14 + len(info) + len(palette)
    size = 14 + len(info) + len(palette) + len(pixels)
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + info + palette + pixels


def bgrx(*colours):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in colours)


# Dimensions far beyond any real picture in a 54-byte file: 1,000,000 x 1,000,000 at 24 bits.
write("bmp-huge-dimensions.bmp", bmp(1000000, 1000000, 24))
# 32768 x 32768 at 32 bits: width * height * 4 = 2^32, which wraps to 0 in 32-bit arithmetic;
# each side alone is acceptable.
write("bmp-size-product-overflow.bmp", bmp(32768, 32768, 32))
# A width of 0.
write("bmp-zero-width.bmp", bmp(0, 4, 24, pixels=b"\0" * 16))
# RLE8, 8 x 2 pixels: a run of 200 pixels on an 8-pixel row, then a move of (250, 250) far out
# of the picture and a literal run there, then the end of the picture. Must be clipped: row 0
# (the bottom row) all index 1, row 1 untouched (index 0).
rle = bytes((200, 1, 0, 2, 250, 250, 0, 3, 1, 1, 1, 0, 0, 1))
write("bmp-rle8-run-past-row.bmp", bmp(8, 2, 8, 1, bgrx((0, 0, 0), (255, 0, 0)), rle, colors=2))
# RLE8 whose literal run announces 50 pixels when 3 bytes are left in the file.
write("bmp-rle8-literal-past-data.bmp", bmp(8, 2, 8, 1, bgrx((0, 0, 0), (255, 0, 0)), bytes((0, 50, 1, 1, 1)), colors=2))
# Pixel data said to start at offset 0x7fffff00 of a 70-byte file.
write("bmp-pixel-offset-out-of-file.bmp", bmp(4, 1, 24, pixels=b"\0" * 12, offset=0x7FFFFF00))
# The same lie in an RLE8 file, whose data has no size to check in advance.
write("bmp-rle8-offset-out-of-file.bmp",
      bmp(8, 2, 8, 1, bgrx((0, 0, 0), (255, 0, 0)), bytes((8, 1, 0, 0, 8, 1, 0, 1)), offset=0x7FFFFF00, colors=2))
# 8 bits per pixel, a palette of 2 colours (red, green), pixels using indexes 0, 1, 2 and 255.
write("bmp-palette-index-out-of-range.bmp",
      bmp(4, 1, 8, palette=bgrx((255, 0, 0), (0, 255, 0)), pixels=bytes((0, 1, 2, 255)), colors=2))


# ---------------------------------------------------------------- SGI
def sgi(storage, bpc, dimension, x, y, z, body=b""):
    header = struct.pack(">HBBHHHHII4s80sI", 474, storage, bpc, dimension, x, y, z, 0, 255, b"", b"", 0)
    return header + b"\0" * (512 - len(header)) + body


# An xsize of 0.
write("sgi-zero-dimensions.rgb", sgi(0, 1, 3, 0, 4, 3))
# RLE, 4 x 2 pixels, 1 channel: row 1's data is said to start at offset 100000.
row = bytes((0x84, 1, 2, 3, 4, 0))
starts = struct.pack(">II", 528, 100000)
lengths = struct.pack(">II", len(row), len(row))
write("sgi-rle-offset-out-of-file.rgb", sgi(1, 1, 3, 4, 2, 1, starts + lengths + row))
# RLE, 4 x 1 pixels, 1 channel: a repeat run of 20 samples in a 4-sample row.
row = bytes((20, 7, 0))
write("sgi-rle-run-past-row.rgb", sgi(1, 1, 3, 4, 1, 1, struct.pack(">II", 520, len(row)) + row))
# Verbatim 65535 x 65535, 4 channels of 16 bits (34 GB) in a file of 512 bytes; the product
# of the sizes overflows 32 bits.
write("sgi-size-product-overflow.rgb", sgi(0, 2, 3, 65535, 65535, 4))


# ---------------------------------------------------------------- PNG
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


# A compression bomb: 16000 x 16000 grey pixels (256 MB) declared by a file of about 70 bytes.
ihdr = struct.pack(">IIBBBBB", 16000, 16000, 8, 0, 0, 0, 0)
write("png-compression-bomb.png",
      b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- TIFF
def tiff(width, height):
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 8), (277, 3, 1, 1), (278, 4, 1, height), (279, 4, 1, 16)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHII", tag, kind, count, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, count, value, 0)
    ifd += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 24) + b"\0" * 16 + ifd


# 100000 x 100000 grey pixels, one 16-byte strip.
write("tiff-huge-dimensions.tif", tiff(100000, 100000))


# ---------------------------------------------------------------- JPEG
# A real 8 x 8 grey picture whose frame header is patched to say 65500 x 65500.
small = subprocess.run(["/usr/bin/convert", "-size", "8x8", "xc:gray50", "-strip", "jpg:-"], check=True,
                       capture_output=True).stdout
at = small.index(b"\xff\xc0")
patched = small[:at + 5] + struct.pack(">HH", 65500, 65500) + small[at + 9:]
write("jpeg-huge-dimensions.jpg", patched)
