"""Image files for the cases: good ones made with PIL and tifffile, hostile
ones made byte by byte (bombs, damage, loops), and reading the masks back."""

import io
import struct
import zlib

import numpy as np
import tifffile
from PIL import Image

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def noise(width, height, seed, colour=False):
    shape = (height, width, 3) if colour else (height, width)
    return np.random.default_rng(seed).integers(0, 256, shape, dtype=np.uint8)


def scene(size, seed):
    """A bright square on noise, its edge moved by the seed: levels that differ."""
    a = noise(size, size, seed) // 2
    a[:, size // 4: size // 2 + seed % 7] = 200 + np.arange(size // 2 + seed % 7 - size // 4) % 50
    return a


def save(path, array, **options):
    """An image file of these pixels, the format by the extension (PIL's writers)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    Image.fromarray(array).save(path, **options)
    return path.name


def tiff(path, pages, **options):
    """A TIFF of these pages (one array, or a list of pages)."""
    with tifffile.TiffWriter(path) as tiff_file:
        for page in [pages] if isinstance(pages, np.ndarray) else pages:
            tiff_file.write(page, photometric="minisblack", **options)
    return path.name


def pages_of(path):
    """Every page of an image file, as arrays."""
    with Image.open(path) as image:
        out = []
        for k in range(getattr(image, "n_frames", 1)):
            image.seek(k)
            out.append(np.array(image.convert("L") if image.mode in ("1", "P") else image))
        return out


def objects(path):
    """Each page of a mask: True for an object pixel, whatever values the file holds."""
    return [p > 0 for p in pages_of(path)]


def software(path):
    """The Software text a PNG or TIFF holds (the tool's mark), or None."""
    with Image.open(path) as image:
        if image.format == "TIFF":
            return image.tag_v2.get(305)
        return image.info.get("Software")


# --- PNG chunks ---------------------------------------------------------------------------------

def chunk(kind, data):
    body = kind.encode("ascii") + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def chunks(png):
    """A PNG's chunks after its signature: (type, data) in order."""
    out, at = [], 8
    while at + 12 <= len(png):
        (length,) = struct.unpack(">I", png[at:at + 4])
        out.append((png[at + 4:at + 8].decode("ascii"), png[at + 8:at + 8 + length]))
        at += 12 + length
    return out


def png(parts):
    """A PNG of these (type, data) chunks, every CRC right."""
    return PNG_SIGNATURE + b"".join(chunk(k, v) for k, v in parts)


def edited_png(original, kind, edit):
    """A PNG with one chunk's data changed, every CRC made right again."""
    return png([(k, edit(bytearray(v)) if k == kind else v) for k, v in chunks(original)])


def gray_png(width, height, rows, depth=8, colour=0, extra=()):
    """A PNG by hand: IHDR, extra chunks, and rows (filter byte 0 added) deflated."""
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return png([("IHDR", ihdr), *extra, ("IDAT", zlib.compress(raw)), ("IEND", b"")])


def png_bomb(width, height):
    """A 1-bit PNG that declares width x height pixels and holds a few bytes of data."""
    ihdr = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return png([("IHDR", ihdr), ("IDAT", bytes.fromhex("789c030000000001")), ("IEND", b"")])


def palette_beyond():
    """A 4 x 1 palette PNG of two colours whose pixels index colours 0, 1, 5 and 7."""
    return gray_png(4, 1, [[0, 1, 5, 7]], colour=3, extra=[("PLTE", bytes([0, 0, 0, 255, 255, 255]))])


def with_software(original, text):
    """A PNG given a tEXt Software chunk right after its header."""
    parts = chunks(original)
    return png(parts[:1] + [("tEXt", b"Software\0" + text.encode("latin-1"))] + parts[1:])


# --- GIF ----------------------------------------------------------------------------------------

def sparse_gif(width, height):
    """A two-colour GIF of width x height whose image data holds one pixel and ends."""
    size = struct.pack("<HH", width, height)
    return (b"GIF89a" + size + bytes([0x80, 0, 0, 0, 0, 0, 255, 255, 255]) + b"\x2c\0\0\0\0" + size
            + bytes([0, 2, 2, 0x44, 0x01, 0, 0x3B]))


def gif_past_its_table():
    """A 64 x 48 GIF whose image data indexes colours 0 to 3 of a two-colour table."""
    image = Image.fromarray(((np.arange(64) // 16) % 4).astype(np.uint8)[None, :].repeat(48, 0), "P")
    image.putpalette([0, 0, 0, 255, 255, 255, 128, 128, 128, 64, 64, 64])
    buffer = io.BytesIO()
    image.save(buffer, "GIF")
    gif = buffer.getvalue()
    packed = gif[10]
    entries = 1 << ((packed & 7) + 1)
    assert entries >= 4, "PIL wrote a table of fewer than four colours"
    return gif[:10] + bytes([packed & ~7]) + gif[11:13] + gif[13:13 + 6] + gif[13 + 3 * entries:]


# --- TIFF by hand -------------------------------------------------------------------------------

def _ifd(entries, next_ifd):
    """One directory, each entry (tag, type, value): type 3 a short, 4 a long."""
    out = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        out += struct.pack("<HHI", tag, kind, 1)
        out += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
    return out + struct.pack("<I", next_ifd)


def tiff_chain(pages, back):
    """An 8 x 8 gray TIFF of `pages` pages, the left half dark, whose last page
    leads back to page `back` (1 the first; 0: the chain ends there)."""
    size = 2 + 8 * 12 + 4
    data = 8 + pages * size
    out = b"II*\0" + struct.pack("<I", 8)
    for p in range(pages):
        following = 8 + (p + 1) * size if p + 1 < pages else (8 + (back - 1) * size if back else 0)
        out += _ifd([(256, 3, 8), (257, 3, 8), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, data),
                     (278, 3, 8), (279, 4, 64)], following)
    return out + bytes(20 if i % 8 < 4 else 200 for i in range(64))


def tiff_pages_of_one_pixel(pages):
    """A TIFF of `pages` 1 x 1 pages, all of one shared byte of data."""
    size = 2 + 8 * 12 + 4
    data = 8 + pages * size
    out = bytearray(b"II*\0" + struct.pack("<I", 8))
    for p in range(pages):
        out += _ifd([(256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, data),
                     (278, 3, 1), (279, 4, 1)], 8 + (p + 1) * size if p + 1 < pages else 0)
    return bytes(out + b"\x80")


def tiff_without_rows_per_strip():
    """A 2 x 2 8-bit gray TIFF whose RowsPerStrip is 0."""
    entries = [(256, 3, 2), (257, 3, 2), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 122),
               (277, 3, 1), (278, 3, 0), (279, 4, 4)]
    return b"II*\0" + struct.pack("<I", 8) + _ifd(entries, 0) + bytes([10, 20, 30, 40])


def tiff_missing_tiles():
    """A 32 x 32 gray TIFF of 16 x 16 tiles that gives the offset of one tile of its four."""
    entries = [(256, 3, 32), (257, 3, 32), (258, 3, 8), (259, 3, 1), (262, 3, 1), (277, 3, 1),
               (322, 3, 16), (323, 3, 16), (324, 4, 134), (325, 4, 256)]
    return (b"II*\0" + struct.pack("<I", 8) + _ifd(entries, 0)
            + bytes(40 if i % 16 < 8 else 200 for i in range(256)))


def damaged_lzw_tiff(path):
    """A gray LZW TIFF (libtiff's writer, through PIL) whose strip data is garbled."""
    Image.fromarray(noise(64, 64, 3)).save(path, compression="tiff_lzw")
    data = bytearray(path.read_bytes())
    with Image.open(path) as image:
        start, count = image.tag_v2[273][0], image.tag_v2[279][0]
    for i in range(start + 8, start + count - 8):
        data[i] = 0xFF
    path.write_bytes(bytes(data))
    return path.name


def truncated(path, fmt):
    """A valid image file cut to half its bytes."""
    buffer = io.BytesIO()
    Image.fromarray(noise(64, 64, 1, colour=True)).save(buffer, fmt)
    path.write_bytes(buffer.getvalue()[:len(buffer.getvalue()) // 2])
    return path.name
