// TIFF through libtiff, from memory, every page: gray of any unsigned depth
// up to 16 bits, signed and floating-point gray, palette, RGB(A) of 8 and
// 16 bits, in strips or tiles, planes together or apart. libtiff's errors
// and warnings are caught per file and never printed; every error is a
// refusal, and so is a warning while pixels are decoded.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "decode/limits.h"
#include "decode/tiff_chain.h"

namespace pw {
namespace decode_detail {
namespace {

struct Memory {
  const unsigned char *data;
  size_t size;
  uint64_t at = 0;
  bool errors = false, warnings = false, no_memory = false;
};

tmsize_t read_bytes(thandle_t h, void *to, tmsize_t n) {
  auto *m = static_cast<Memory *>(h);
  if (n < 0 || m->at >= m->size) return 0;
  const size_t take = std::min<uint64_t>(static_cast<uint64_t>(n), m->size - m->at);
  std::memcpy(to, m->data + m->at, take);
  m->at += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t write_bytes(thandle_t, void *, tmsize_t) { return -1; }
toff_t seek(thandle_t h, toff_t offset, int whence) {
  auto *m = static_cast<Memory *>(h);
  const uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
  m->at = base + offset;  // past the end is allowed; reads there give nothing
  return m->at;
}
int close_file(thandle_t) { return 0; }
toff_t file_size(thandle_t h) { return static_cast<Memory *>(h)->size; }
int map_file(thandle_t h, void **base, toff_t *size) {
  auto *m = static_cast<Memory *>(h);
  *base = const_cast<unsigned char *>(m->data);  // read only: opened with "r"
  *size = m->size;
  return 1;
}
void unmap_file(thandle_t, void *, toff_t) {}

int on_error(TIFF *, void *user, const char *, const char *format, va_list) {
  auto *m = static_cast<Memory *>(user);
  m->errors = true;
  // libtiff's allocation failures all say so ("Out of memory", "Cannot allocate memory ...").
  if (format && std::strstr(format, "emory")) m->no_memory = true;
  return 1;  // handled: libtiff prints nothing
}
int on_warning(TIFF *, void *user, const char *, const char *, va_list) {
  static_cast<Memory *>(user)->warnings = true;
  return 1;
}

struct Tiff {
  TIFFOpenOptions *options = nullptr;
  TIFF *tif = nullptr;
  ~Tiff() {
    if (tif) TIFFClose(tif);
    if (options) TIFFOpenOptionsFree(options);
  }
};

// What one page holds and how its samples become the page's.
struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  int type = PELLWICK_U8;
  int channels = 1;  // samples taken a pixel: 1 gray or palette, 3 RGB, 4 RGBA
  bool invert = false, palette = false, stretch = false;
};

std::string where(size_t page, size_t pages) {
  return pages > 1 ? " in page " + std::to_string(page + 1) : "";
}

[[noreturn]] void refuse(size_t page, size_t pages, const std::string &reason) {
  throw Refused("damaged image data" + where(page, pages) + " (" + reason + ")");
}

// After libtiff failed: out of memory, or else damaged data.
[[noreturn]] void failed(const Memory &memory, size_t page, size_t pages, const std::string &reason) {
  if (memory.no_memory) throw std::bad_alloc();
  refuse(page, pages, reason);
}

std::string format_name(uint16_t format, uint16_t bits) {
  const char *kind = format == SAMPLEFORMAT_INT ? "signed " : format == SAMPLEFORMAT_IEEEFP ? "floating-point "
                                                                                             : "";
  return std::to_string(bits) + "-bit " + kind;
}

template <typename T>
T field(TIFF *tif, ttag_t tag, T fallback) {
  T value = fallback;
  TIFFGetFieldDefaulted(tif, tag, &value);
  return value;
}

Layout layout_of(TIFF *tif) {
  Layout l;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  l.bits = field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
  l.samples = field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  l.format = field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  l.planar = field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) damaged("no photometric interpretation");
  const uint16_t compression = field<uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (!TIFFIsCODECConfigured(compression))
    throw Refused("a TIFF compression this tool does not read (" + std::to_string(compression) + ")");
  const bool uint = l.format == SAMPLEFORMAT_UINT;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (l.samples != 1 && l.samples != 2) unsupported(std::to_string(l.samples) + " samples a gray pixel");
      l.invert = l.photometric == PHOTOMETRIC_MINISWHITE;
      if (uint && l.bits >= 1 && l.bits < 8) {
        l.type = PELLWICK_U8;
        l.stretch = true;
      } else if (uint && l.bits == 8) {
        l.type = PELLWICK_U8;
      } else if (uint && l.bits > 8 && l.bits <= 16) {
        l.type = PELLWICK_U16;
      } else if (uint && l.bits == 32) {
        l.type = PELLWICK_U32;
      } else if (l.format == SAMPLEFORMAT_INT && (l.bits == 8 || l.bits == 16 || l.bits == 32)) {
        l.type = l.bits == 8 ? PELLWICK_I8 : l.bits == 16 ? PELLWICK_I16 : PELLWICK_I32;
      } else if (l.format == SAMPLEFORMAT_IEEEFP && (l.bits == 32 || l.bits == 64)) {
        l.type = l.bits == 32 ? PELLWICK_F32 : PELLWICK_F64;
      } else {
        unsupported(format_name(l.format, l.bits) + "gray samples");
      }
      if (l.invert && !uint) unsupported(format_name(l.format, l.bits) + "gray samples, white at zero");
      return l;
    case PHOTOMETRIC_PALETTE:
      if (!uint || l.samples != 1 || l.bits > 8) unsupported(format_name(l.format, l.bits) + "palette indices");
      l.palette = true;
      return l;
    case PHOTOMETRIC_YCBCR:
      if (compression != COMPRESSION_JPEG) unsupported("YCbCr colour");
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // libjpeg converts, as for a JPEG file
      l.photometric = PHOTOMETRIC_RGB;
      [[fallthrough]];
    case PHOTOMETRIC_RGB:
      if (!uint || (l.bits != 8 && l.bits != 16)) unsupported(format_name(l.format, l.bits) + "colour samples");
      if (l.samples != 3 && l.samples != 4) unsupported(std::to_string(l.samples) + " samples an RGB pixel");
      l.channels = l.samples;
      l.type = l.bits == 8 ? (l.samples == 3 ? PELLWICK_RGB8 : PELLWICK_RGBA8)
                           : (l.samples == 3 ? PELLWICK_RGB16 : PELLWICK_RGBA16);
      return l;
    default:
      unsupported(std::string(l.photometric == PHOTOMETRIC_SEPARATED ? "CMYK colour" : "non-RGB colour") + " (" +
                  std::to_string(l.samples) + " components of " + std::to_string(l.bits) + " bits)");
  }
}

// Reads `count` samples of `bits` bits from a row, starting at sample `first`,
// every `step` samples, into the page's samples of `size` bytes each.
void unpack(const unsigned char *row, const Layout &l, size_t first, size_t step, size_t count,
            unsigned char *to, size_t to_step) {
  const size_t size = bytes_per_pixel(l.type) / (l.channels);
  if (l.bits % 8 == 0) {
    const size_t bytes = l.bits / 8;
    for (size_t i = 0; i < count; ++i) std::memcpy(to + i * to_step, row + (first + i * step) * bytes, bytes);
    return;
  }
  const uint32_t top = (1u << l.bits) - 1;
  for (size_t i = 0; i < count; ++i) {
    uint64_t bit = static_cast<uint64_t>(first + i * step) * l.bits;
    uint32_t v = 0;
    for (unsigned b = 0; b < l.bits; ++b, ++bit) v = v << 1 | (row[bit / 8] >> (7 - bit % 8) & 1);
    if (size == 1) {
      // 1 to 7 bits stretched to 0..255, rounded (exact for 1, 2 and 4 bits); indices as they are.
      to[i * to_step] = static_cast<unsigned char>(l.stretch ? (v * 255u * 2 + top) / (2 * top) : v);
    } else {
      const uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(to + i * to_step, &w, 2);
    }
  }
}

// The page's samples from its strips or tiles.
void read_pixels(TIFF *tif, const Layout &l, Page &page, std::vector<unsigned char> &buffer, Memory &memory,
                 size_t index, size_t pages) {
  const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
  const size_t pixel = bytes_per_pixel(l.type), sample = pixel / l.channels;
  const size_t planes = separate ? static_cast<size_t>(l.channels) : 1;
  const size_t raw_step = separate ? 1 : l.samples;  // samples a pixel in one piece's rows
  const bool tiled = TIFFIsTiled(tif);
  uint32_t piece_w = l.width, piece_h = 0;
  uint64_t row_bytes = 0, piece_bytes = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &piece_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &piece_h);
    row_bytes = TIFFTileRowSize64(tif);
    piece_bytes = TIFFTileSize64(tif);
  } else {
    piece_h = field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, l.height);
    if (piece_h > l.height) piece_h = l.height;
    row_bytes = TIFFScanlineSize64(tif);
    piece_bytes = TIFFStripSize64(tif);
  }
  if (memory.errors || piece_w == 0 || piece_h == 0 || row_bytes == 0)
    refuse(index, pages, "pieces of image data without a size");
  // A tile may pass the page's edge, not hold many times the page.
  const uint64_t page_bytes = static_cast<uint64_t>(l.width) * l.height * pixel;
  if (piece_bytes > std::max<uint64_t>(uint64_t{1} << 20, 4 * page_bytes) ||
      static_cast<uint64_t>(piece_h) * row_bytes > piece_bytes)
    refuse(index, pages, "pieces of image data far larger than the page");
  const size_t stride = l.width * pixel;
  // Strips whose rows are the page's rows are decoded in place, not copied.
  const bool direct = !tiled && !separate && l.bits % 8 == 0 && l.samples == l.channels && row_bytes == stride;
  buffer.resize(direct ? 0 : piece_bytes);
  for (size_t plane = 0; plane < planes; ++plane) {
    for (uint32_t y0 = 0; y0 < l.height; y0 += piece_h) {
      for (uint32_t x0 = 0; x0 < l.width; x0 += piece_w) {
        const uint32_t rows = std::min(piece_h, l.height - y0), across = std::min(piece_w, l.width - x0);
        tmsize_t got;
        uint64_t want;
        if (tiled) {
          got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, static_cast<uint16_t>(plane)),
                                    buffer.data(), static_cast<tmsize_t>(piece_bytes));
          want = piece_bytes;
        } else {
          got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, static_cast<uint16_t>(plane)),
                                     direct ? page.samples.data() + y0 * stride : buffer.data(),
                                     static_cast<tmsize_t>(rows * row_bytes));
          want = rows * row_bytes;
        }
        if (memory.errors || memory.warnings || got < 0 || static_cast<uint64_t>(got) < want)
          failed(memory, index, pages, "pixel data that cannot be decoded or ends early");
        if (direct) continue;
        for (uint32_t r = 0; r < rows; ++r) {
          unsigned char *to = page.samples.data() + (y0 + r) * stride + x0 * pixel;
          const unsigned char *from = buffer.data() + r * row_bytes;
          if (separate) {
            unpack(from, l, 0, 1, across, to + plane * sample, pixel);
          } else {
            for (int c = 0; c < l.channels; ++c) unpack(from, l, c, raw_step, across, to + c * sample, pixel);
          }
        }
      }
    }
  }
}

void invert(Page &page, uint16_t bits) {
  auto &s = page.samples;
  if (page.type == PELLWICK_U8) {
    for (auto &v : s) v = static_cast<unsigned char>(255 - v);
  } else if (page.type == PELLWICK_U16) {
    const uint16_t top = static_cast<uint16_t>((1u << bits) - 1);
    for (size_t i = 0; i < s.size(); i += 2) {
      uint16_t v;
      std::memcpy(&v, &s[i], 2);
      v = static_cast<uint16_t>(top - v);
      std::memcpy(&s[i], &v, 2);
    }
  } else {  // U32
    for (auto &v : s) v = static_cast<unsigned char>(~v);
  }
}

// A 16-bit colour map's entries to 8 bits, as the Java tool's reader maps them.
unsigned char map8(uint16_t v) { return static_cast<unsigned char>(v * 255u / 65535u); }

}  // namespace

void decode_tiff(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out) {
  std::vector<TiffPageTags> tags;
  tiff_pages(data, size, limits.max_pages, tags);
  if (tags.empty()) damaged("no page");
  const size_t pages = tags.size();

  Memory memory{data, size};
  Tiff t;
  t.options = TIFFOpenOptionsAlloc();
  if (!t.options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(t.options, on_error, &memory);
  TIFFOpenOptionsSetWarningHandlerExtR(t.options, on_warning, &memory);
  // "c": strips as the file holds them, not chopped into smaller ones by libtiff.
  t.tif = TIFFClientOpenExt("input", "rc", &memory, read_bytes, write_bytes, seek, close_file, file_size, map_file,
                            unmap_file, t.options);
  if (!t.tif || memory.errors) failed(memory, 0, 1, "unreadable TIFF data");
  TIFF *tif = t.tif;

  // Every page's size, as the file states it, bounded before any pixel buffer.
  uint64_t total = 0;
  for (size_t i = 0; i < pages; ++i) count_pixels(tags[i].width, tags[i].height, i + 1, total, limits);

  Resolution resolution;
  float rx = 0, ry = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry)) {
    const uint16_t unit = field<uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    resolution.unit = unit == RESUNIT_INCH ? Resolution::kInch
                      : unit == RESUNIT_CENTIMETER ? Resolution::kCentimetre : Resolution::kNone;
    resolution.x = rx;
    resolution.y = ry;
  }

  set_page_count(out, pages);
  std::vector<unsigned char> buffer;  // one piece's samples, for all pages
  for (size_t i = 0; i < pages; ++i) {
    if (i > 0 && (!TIFFReadDirectory(tif) || memory.errors)) failed(memory, i, pages, "unreadable tags");
    const Layout l = layout_of(tif);
    if (l.width != tags[i].width || l.height != tags[i].height) refuse(i, pages, "unreadable tags");
    // Pieces as the file states them: as many as the page needs, each inside the file.
    const uint64_t needed = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const TiffArray &offsets = tags[i].offsets, &counts = tags[i].byte_counts;
    if (offsets.count != needed)
      refuse(i, pages, std::to_string(offsets.count) + " pieces of image data where its size needs " +
                           std::to_string(needed));
    if (counts.present && counts.count != needed)
      refuse(i, pages, std::to_string(counts.count) + " byte counts for " + std::to_string(needed) +
                           " pieces of image data");
    for (uint64_t p = 0; counts.present && p < needed; ++p) {
      uint64_t at = 0, n = 0;
      if (!tiff_value(data, size, offsets, p, at) || !tiff_value(data, size, counts, p, n))
        refuse(i, pages, "unreadable tags");
      if (at > size || n > size - at) refuse(i, pages, "a piece of image data past the end of the file");
    }
    memory.warnings = false;  // a warning about tags is no damage; one about the pixels is
    Page &page = set_page(out, i, l.width, l.height, l.palette ? PELLWICK_U8 : l.type);
    read_pixels(tif, l, page, buffer, memory, i, pages);
    if (l.invert) invert(page, l.bits);
    if (l.palette) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) refuse(i, pages, "a palette image without its palette");
      Palette colours;
      colours.size = 1 << l.bits;
      for (int c = 0; c < colours.size; ++c) {
        colours.rgb[c][0] = map8(r[c]);
        colours.rgb[c][1] = map8(g[c]);
        colours.rgb[c][2] = map8(b[c]);
      }
      apply_palette(page, colours);
    }
  }
  out.resolution = resolution;
}

}  // namespace decode_detail
}  // namespace pw
