#!/usr/bin/python3
"""Writes the decode tests' files into files/: small good images of every
format and sample type, and hostile ones, each damaged in one way.

Run with Debian's Python (numpy, PIL, tifffile): /usr/bin/python3 make_files.py
"""
import io
import os
import struct
import sys
import zlib

import numpy as np
import tifffile
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "files")


def save(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


# PNG by hand, so that each chunk can be damaged on purpose.
def chunk(kind, data, crc=None):
    body = kind + data
    c = zlib.crc32(body) if crc is None else crc
    return struct.pack(">I", len(data)) + body + struct.pack(">I", c & 0xFFFFFFFF)


def png(width, height, depth, colour, raw, extra=b"", interlace=0, idat=None, after=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    data = zlib.compress(raw) if idat is None else idat
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", data) + after
            + chunk(b"IEND", b""))


def rows(samples, row_bytes):
    """Filter type 0 before each row of packed bytes."""
    return b"".join(b"\0" + samples[i:i + row_bytes] for i in range(0, len(samples), row_bytes))


RAMP = bytes(range(0, 240, 20))  # 12 levels: 3 x 4 gray
PHYS = chunk(b"pHYs", struct.pack(">IIB", 3780, 7560, 1))


def pngs():
    save("gray8.png", png(3, 4, 8, 0, rows(RAMP, 3), extra=PHYS))
    save("gray1.png", png(8, 1, 1, 0, rows(bytes([0b10100000]), 1)))
    save("gray2.png", png(4, 1, 2, 0, rows(bytes([0b00011011]), 1)))
    save("gray4.png", png(2, 1, 4, 0, rows(bytes([0x1F]), 1)))
    g16 = struct.pack(">4H", 1, 256, 4095, 65535)
    save("gray16.png", png(2, 2, 16, 0, rows(g16, 4)))
    save("graya8.png", png(2, 1, 8, 4, rows(bytes([10, 255, 200, 0]), 4)))
    save("graya16.png", png(1, 1, 16, 4, rows(struct.pack(">2H", 1000, 3), 4)))
    save("rgb8.png", png(2, 1, 8, 2, rows(bytes([1, 2, 3, 250, 251, 252]), 6),
                         extra=chunk(b"tRNS", struct.pack(">3H", 1, 2, 3))))
    save("rgba8.png", png(1, 1, 8, 6, rows(bytes([9, 8, 7, 0]), 4)))
    save("rgb16.png", png(1, 1, 16, 2, rows(struct.pack(">3H", 258, 772, 65535), 6)))
    save("rgba16.png", png(1, 1, 16, 6, rows(struct.pack(">4H", 1, 2, 3, 4), 8)))
    gray_plte = chunk(b"PLTE", bytes([0, 0, 0, 128, 128, 128, 255, 255, 255]))
    save("palette-gray.png", png(3, 1, 8, 3, rows(bytes([2, 1, 0]), 3), extra=gray_plte))
    plte = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0]))
    save("palette2.png", png(4, 1, 2, 3, rows(bytes([0b00010001]), 1), extra=plte))
    # Adam7: an 8 x 8 ramp written as its seven passes.
    img = np.arange(64, dtype=np.uint8).reshape(8, 8) * 3
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        sub = img[y0::dy, x0::dx]
        raw += rows(sub.tobytes(), sub.shape[1])
    save("interlaced.png", png(8, 8, 8, 0, raw, interlace=1))

    good = rows(RAMP, 3)
    z = zlib.compress(good)
    whole = bytearray(png(3, 4, 8, 0, good))
    whole[-13] ^= 1  # the IDAT chunk's CRC, before IEND's 12 bytes
    save("bad-crc.png", bytes(whole))
    save("bad-ihdr-crc.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 4, 8, 0, 0, 0, 0), 7)
         + chunk(b"IDAT", z) + chunk(b"IEND", b""))
    save("bad-adler.png", png(3, 4, 8, 0, good, idat=z[:-1] + bytes([z[-1] ^ 1])))
    save("short-data.png", png(3, 4, 8, 0, rows(RAMP[:9], 3)))
    save("long-data.png", png(3, 4, 8, 0, rows(RAMP + bytes(3), 3)))
    whole = png(3, 4, 8, 0, good)
    save("cut.png", whole[:len(whole) - 20])
    save("palette-past.png", png(3, 1, 8, 3, rows(bytes([0, 1, 2]), 3), extra=plte))
    save("bad-text-crc.png", png(3, 4, 8, 0, good, after=chunk(b"tEXt", b"a\0b", 5)))
    save("huge.png", png(20000, 20000, 8, 0, b"", idat=zlib.compress(b"")))
    # An sBIT of 4 bits for samples that use all 8.
    save("sbit.png", png(3, 4, 8, 0, good, extra=chunk(b"sBIT", bytes([4]))))


def encoded(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def jpegs():
    gradient = np.tile(np.arange(0, 256, 16, dtype=np.uint8), (16, 1))
    save("gray.jpg", encoded(Image.fromarray(gradient), "JPEG", quality=95, dpi=(300, 150)))
    rgb = np.dstack([gradient, gradient.T, np.full_like(gradient, 128)])
    save("rgb.jpg", encoded(Image.fromarray(rgb), "JPEG", quality=90))
    save("progressive.jpg", encoded(Image.fromarray(rgb), "JPEG", quality=90, progressive=True))
    save("cmyk.jpg", encoded(Image.new("CMYK", (8, 8), (10, 20, 30, 40)), "JPEG"))
    whole = encoded(Image.fromarray(rgb), "JPEG", quality=90)
    save("cut.jpg", whole[:len(whole) // 2])
    # A byte of the entropy-coded data changed into a marker: corrupt data.
    broken = bytearray(whole)
    broken[len(broken) - 30:len(broken) - 28] = b"\xff\xd3"
    save("corrupt.jpg", bytes(broken))


def tiff(array, **options):
    out = io.BytesIO()
    tifffile.imwrite(out, array, **options)
    return out.getvalue()


def tiffs():
    ramp = np.arange(12, dtype=np.uint8).reshape(3, 4) * 20
    save("u8.tif", tiff(ramp, resolution=(72, 36), resolutionunit="INCH"))
    save("u16.tif", tiff(ramp.astype(np.uint16) * 257, byteorder=">"))
    save("i8.tif", tiff(np.array([[-128, 0, 127]], np.int8)))
    save("i16.tif", tiff(np.array([[-300, 7]], np.int16)))
    save("u32.tif", tiff(np.array([[70000, 1]], np.uint32)))
    save("i32.tif", tiff(np.array([[-70000, 1]], np.int32)))
    save("f32.tif", tiff(np.array([[0.5, -2.0]], np.float32)))
    save("f64.tif", tiff(np.array([[0.25, 1e300]], np.float64), byteorder=">"))
    save("white-is-zero.tif", tiff(ramp, photometric="miniswhite"))
    save("white-is-zero16.tif", tiff(np.array([[0, 1000]], np.uint16), photometric="miniswhite"))
    rgb = np.zeros((2, 3, 3), np.uint8)
    rgb[..., 0], rgb[..., 1], rgb[..., 2] = 10, 20, 30
    rgb[1, 2] = (200, 100, 50)
    save("rgb8.tif", encoded(Image.fromarray(rgb), "TIFF", compression="tiff_lzw"))
    save("rgb16.tif", tiff(rgb.astype(np.uint16) * 256, photometric="rgb"))
    save("rgba8.tif", tiff(np.dstack([rgb, np.full((2, 3), 255, np.uint8)]), photometric="rgb",
                           extrasamples=["unassalpha"]))
    save("planar.tif", tiff(np.moveaxis(rgb, 2, 0), photometric="rgb", planarconfig="separate"))
    big = np.arange(40 * 40, dtype=np.uint16).reshape(40, 40)
    save("tiled.tif", tiff(big, tile=(16, 16), compression="zlib"))
    save("strips.tif", tiff(big, rowsperstrip=7, predictor=True, compression="zlib"))
    out = io.BytesIO()
    with tifffile.TiffWriter(out) as w:
        w.write(ramp)
        w.write(np.array([[1.5]], np.float32))
        w.write(rgb, photometric="rgb")
    save("pages.tif", out.getvalue())
    save("bits1.tif", encoded(Image.frombytes("1", (10, 1), bytes([0b10110000, 0b01000000])), "TIFF"))
    p = Image.frombytes("P", (3, 1), bytes([0, 1, 2]))
    p.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255])
    save("palette.tif", encoded(p, "TIFF"))
    save("cmyk.tif", encoded(Image.new("CMYK", (2, 2), (1, 2, 3, 4)), "TIFF"))
    save("f16.tif", tiff(np.array([[0.5]], np.float16)))
    colours = np.zeros((40, 50, 3), np.uint8)
    colours[..., 0] = np.arange(50) * 5
    colours[..., 1] = 100
    colours[..., 2] = np.arange(40)[:, None] * 6
    save("jpeg-ycbcr.tif", encoded(Image.fromarray(colours), "TIFF", compression="jpeg", quality=95))
    save("group4.tif", encoded(Image.fromarray(colours[..., 0] > 100), "TIFF", compression="group4"))
    save("group3.tif", encoded(Image.fromarray(colours[..., 0] > 100), "TIFF", compression="group3"))
    save("bits12.tif", tiff_by_hand(3, 1, 12, [1, 2048, 4095]))
    save("bits3-white-is-zero.tif", tiff_by_hand(3, 1, 3, [0, 3, 7], photometric=0))

    # Hostile: each damaged in one way.
    good = tiff(ramp)  # one strip, uncompressed, little-endian, first IFD at 8
    save("cut.tif", good[:-5])
    save("loop.tif", tiff_loop(ramp))
    save("strip-past-end.tif", patch_tag(good, 279, 10_000_000))
    save("strip-count.tif", strip_count(ramp))
    save("unknown-compression.tif", patch_tag(good, 259, 60000))


def ifd_entries(data):
    """(offset of first IFD, byte order) of a classic TIFF."""
    order = "<" if data[:2] == b"II" else ">"
    return struct.unpack(order + "I", data[4:8])[0], order


def patch_tag(data, tag, value):
    """Sets a one-value SHORT or LONG tag of the first page."""
    data = bytearray(data)
    at, order = ifd_entries(data)
    n = struct.unpack(order + "H", data[at:at + 2])[0]
    for i in range(n):
        e = at + 2 + 12 * i
        t, kind, count = struct.unpack(order + "HHI", data[e:e + 8])
        if t == tag:
            data[e + 8:e + 12] = struct.pack(order + ("H2x" if kind == 3 else "I"), value)
            return bytes(data)
    raise SystemExit("tag %d not found" % tag)


def tiff_loop(array):
    """Two pages, the second leading back to the first."""
    out = io.BytesIO()
    with tifffile.TiffWriter(out) as w:
        w.write(array, contiguous=False)
        w.write(array, contiguous=False)
    data = bytearray(out.getvalue())
    first, order = ifd_entries(data)
    n = struct.unpack(order + "H", data[first:first + 2])[0]
    second = struct.unpack(order + "I", data[first + 2 + 12 * n:first + 6 + 12 * n])[0]
    m = struct.unpack(order + "H", data[second:second + 2])[0]
    data[second + 2 + 12 * m:second + 6 + 12 * m] = struct.pack(order + "I", first)
    return bytes(data)


def tiff_by_hand(width, height, bits, values, photometric=1):
    """One strip of `values` packed at `bits` bits, rows padded to bytes."""
    packed = b""
    for y in range(height):
        row, n = 0, 0
        for v in values[y * width:(y + 1) * width]:
            row, n = row << bits | v, n + bits
        row <<= -n % 8
        packed += row.to_bytes((n + 7) // 8, "big")
    entries = [(256, 4, width), (257, 4, height), (258, 3, bits), (259, 3, 1), (262, 3, photometric),
               (273, 4, 8), (277, 3, 1), (278, 4, height), (279, 4, len(packed))]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHI", t, k, 1) + (struct.pack("<H2x", v) if k == 3 else struct.pack("<I", v))
        for t, k, v in entries) + struct.pack("<I", 0)
    at = 8 + len(packed) + len(packed) % 2
    return b"II*\0" + struct.pack("<I", at) + packed + bytes(len(packed) % 2) + ifd


def strip_count(array):
    """Three strips needed, StripOffsets says two."""
    data = tiff(array, rowsperstrip=1)
    data = bytearray(data)
    at, order = ifd_entries(data)
    n = struct.unpack(order + "H", data[at:at + 2])[0]
    for i in range(n):
        e = at + 2 + 12 * i
        if struct.unpack(order + "H", data[e:e + 2])[0] == 273:
            data[e + 4:e + 8] = struct.pack(order + "I", 2)
    return bytes(data)


def gifs():
    p = Image.frombytes("P", (4, 2), bytes([0, 1, 2, 3, 3, 2, 1, 0]))
    p.putpalette([0, 0, 0, 80, 80, 80, 160, 160, 160, 255, 255, 255])
    save("gray.gif", encoded(p, "GIF"))
    c = Image.frombytes("P", (2, 8), bytes(range(16)))
    c.putpalette([v for i in range(16) for v in (i * 16, 255 - i * 16, 7)])
    save("interlaced.gif", encoded(c, "GIF", interlace=True))
    frames = [Image.new("L", (2, 2), v) for v in (10, 200)]
    save("animated.gif", encoded(frames[0], "GIF", save_all=True, append_images=frames[1:]))
    whole = encoded(p, "GIF")
    save("cut.gif", whole[:len(whole) - 6])
    save("palette-past.gif", gif_by_hand(index=5))
    save("outside.gif", gif_by_hand(index=1, left=1))


def gif_by_hand(index, left=0):
    """A 2 x 1 image of a 4-colour table (2 bits), with LZW codes of 8 bits so
    that an index past the table can be written."""
    screen = struct.pack("<HHBBB", 2, 1, 0x81, 0, 0) + bytes([0, 0, 0, 255, 255, 255, 9, 9, 9, 1, 1, 1])
    desc = b"\x2c" + struct.pack("<HHHHB", left, 0, 2, 1, 0)
    # LZW with a code size of 8: clear (256), index, index, end (257), 9-bit codes.
    codes = [256, index, index, 257]
    bits, n = 0, 0
    for i, code in enumerate(codes):
        bits |= code << n
        n += 9
    data = bits.to_bytes((n + 7) // 8, "little")
    return b"GIF89a" + screen + desc + bytes([8, len(data)]) + data + b"\0;"


def webps():
    rgb = np.zeros((4, 4, 3), np.uint8)
    rgb[..., 0] = 200
    rgb[2, 2] = (0, 50, 100)
    save("lossless.webp", encoded(Image.fromarray(rgb), "WEBP", lossless=True))
    save("alpha.webp", encoded(Image.fromarray(np.dstack([rgb, np.full((4, 4), 128, np.uint8)])), "WEBP",
                               lossless=True))
    save("lossy.webp", encoded(Image.fromarray(rgb), "WEBP", quality=90))
    frames = [Image.new("RGB", (2, 2), (v, v, v)) for v in (10, 200)]
    save("animated.webp", encoded(frames[0], "WEBP", save_all=True, append_images=frames[1:]))
    whole = encoded(Image.fromarray(rgb), "WEBP", quality=90)
    save("cut.webp", whole[:len(whole) - 10])


def bmp(width, height, bits, pixels, palette=b"", compression=0, header=40, ppm=(0, 0), used=0, masks=b""):
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, len(pixels), ppm[0], ppm[1],
                       used, 0)
    info += masks + bytes(header - len(info) - len(masks)) if header > 40 else masks
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def bmps():
    gray4 = b"".join(bytes([v, v, v, 0]) for v in (0, 100, 200, 255))
    # 3 x 2, bottom-up: the file's first row is the image's last.
    save("p8.bmp", bmp(3, 2, 8, bytes([3, 2, 1, 0, 0, 1, 2, 0]), gray4, used=4, ppm=(3780, 3780)))
    save("p1.bmp", bmp(9, 1, 1, bytes([0b10000000, 0b10000000, 0, 0]),
                       bytes([0, 0, 0, 0, 255, 255, 255, 0])))
    colour = b"".join(bytes([b, g, r, 0]) for r, g, b in ((255, 0, 0), (0, 0, 255)))
    save("p4.bmp", bmp(3, -1, 4, bytes([0x01, 0x00, 0, 0]), colour + bytes(14 * 4)))
    save("rgb24.bmp", bmp(2, -1, 24, bytes([3, 2, 1, 30, 20, 10, 0, 0])))
    save("rgb32.bmp", bmp(1, 1, 32, bytes([3, 2, 1, 0])))
    save("v5-bitfields.bmp", bmp(1, 1, 32, bytes([1, 2, 3, 4]), compression=3, header=124,
                                 masks=struct.pack("<III", 0xFF, 0xFF00, 0xFF0000)))
    # RLE8: a run of 2 (index 1), a run of 1 (index 2), end of line; a literal of 0, 3, 2; end of bitmap.
    rle8 = bytes([2, 1, 1, 2, 0, 0, 0, 3, 0, 3, 2, 0, 0, 1])
    save("rle8.bmp", bmp(3, 2, 8, rle8, gray4, compression=1, used=4))
    # RLE4: a run of 3 (1, 2, 1), end of line; a literal of 3, 0, 0, end of line; end of bitmap.
    rle4 = bytes([3, 0x12, 0, 0, 0, 3, 0x30, 0, 0, 0, 0, 1])
    save("rle4.bmp", bmp(3, 2, 4, rle4, gray4, compression=2, used=4))
    save("rle8-gap.bmp", bmp(3, 2, 8, bytes([2, 1, 0, 0, 3, 0, 0, 1]), gray4, compression=1, used=4))
    save("cut.bmp", bmp(3, 2, 8, bytes([3, 2, 1, 0]), gray4, used=4))
    save("palette-past.bmp", bmp(3, 1, 8, bytes([0, 1, 7, 0]), gray4, used=4))
    save("rgb16.bmp", bmp(1, 1, 16, bytes([0, 0, 0, 0])))
    save("core.bmp", b"BM" + struct.pack("<IHHI", 30, 0, 0, 26) + struct.pack("<IHHHH", 12, 1, 1, 1, 24)
         + bytes(4))


def main():
    os.makedirs(OUT, exist_ok=True)
    pngs()
    jpegs()
    tiffs()
    gifs()
    webps()
    bmps()
    save("text.txt", b"not an image\n")


if __name__ == "__main__":
    sys.exit(main())
