// BMP, which none of the libraries reads, by hand and bounded: a
// BITMAPINFOHEADER (or its V2..V5 extensions), 1, 4 and 8-bit palettes
// (also RLE8 and RLE4), 24 bits, and 32 bits (plain or with byte-wide
// colour masks), bottom-up or top-down. Everything else is refused; so is
// a file cut short, and RLE data that leaves any pixel unset.
#include <algorithm>
#include <cstring>

#include "decode/limits.h"

namespace pw {
namespace decode_detail {
namespace {

uint32_t u16(const unsigned char *p) { return p[0] | p[1] << 8; }
uint32_t u32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

enum { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3 };

// The byte of a 32-bit pixel a colour mask selects, or -1 when it is not one whole byte.
int mask_byte(uint32_t mask) {
  for (int b = 0; b < 4; ++b)
    if (mask == 0xffu << (8 * b)) return b;
  return -1;
}

// RLE8 or RLE4 into one index a byte, rows as stored (bottom-up), every pixel set once.
void run_lengths(const unsigned char *p, const unsigned char *end, bool four, size_t width, size_t height,
                 unsigned char *to) {
  size_t x = 0, y = 0, set = 0;
  auto put = [&](unsigned index) {
    if (x >= width || y >= height) damaged("RLE data past the image's rows");
    to[y * width + x++] = static_cast<unsigned char>(index);
    ++set;
  };
  while (true) {
    if (end - p < 2) damaged("the file ends early");
    const unsigned count = p[0], value = p[1];
    p += 2;
    if (count > 0) {  // a run
      for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // a jump: it leaves pixels unset
      damaged("RLE data that leaves pixels unset");
    } else {  // literal indices, padded to 16 bits
      const size_t bytes = four ? (value + 1) / 2 : value;
      if (static_cast<size_t>(end - p) < bytes + bytes % 2) damaged("the file ends early");
      for (unsigned i = 0; i < value; ++i) put(four ? (i % 2 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
      p += bytes + bytes % 2;
    }
  }
  if (set != width * height) damaged("RLE data that leaves pixels unset");
}

}  // namespace

void decode_bmp(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out) {
  if (size < 18) damaged("the file ends early");
  const uint32_t pixels_at = u32(data + 10), header = u32(data + 14);
  if (header != 40 && header != 52 && header != 56 && header != 108 && header != 124)
    throw Refused("a BMP header of " + std::to_string(header) + " bytes, which this tool does not read");
  if (size < 14 + static_cast<uint64_t>(header)) damaged("the file ends early");
  const unsigned char *h = data + 14;
  const int32_t w = static_cast<int32_t>(u32(h + 4)), sh = static_cast<int32_t>(u32(h + 8));
  const uint32_t planes = u16(h + 12), bits = u16(h + 14), compression = u32(h + 16);
  const bool top_down = sh < 0;
  if (w <= 0 || sh == 0 || sh == INT32_MIN) damaged("no image size");
  const size_t width = static_cast<uint32_t>(w), height = top_down ? -static_cast<int64_t>(sh) : sh;
  if (planes != 1) damaged("a plane count other than 1");
  const bool palette = bits == 1 || bits == 4 || bits == 8;
  const bool rle = compression == kRle8 || compression == kRle4;
  if (!(palette && compression == kRgb) && !(bits == 8 && compression == kRle8) &&
      !(bits == 4 && compression == kRle4) && !(bits == 24 && compression == kRgb) &&
      !(bits == 32 && (compression == kRgb || compression == kBitfields)))
    unsupported(std::to_string(bits) + "-bit BMP pixels of compression " + std::to_string(compression));
  if (rle && top_down) damaged("top-down RLE data");
  uint64_t total = 0;
  count_pixels(width, height, 1, total, limits);

  // 32-bit pixels: which byte is red, green and blue.
  int red = 2, green = 1, blue = 0;
  if (compression == kBitfields) {
    // The masks follow a 40-byte header, or are inside a longer one.
    if (size < 14 + 40 + 12) damaged("the file ends early");
    red = mask_byte(u32(h + 40));
    green = mask_byte(u32(h + 44));
    blue = mask_byte(u32(h + 48));
    if (red < 0 || green < 0 || blue < 0) unsupported("32-bit BMP colour masks other than whole bytes");
  }
  Palette colours;
  if (palette) {
    const uint32_t used = u32(h + 32);
    const uint32_t most = 1u << bits;
    if (used > most) damaged("a palette of " + std::to_string(used) + " colours for " + std::to_string(bits) +
                             "-bit pixels");
    colours.size = static_cast<int>(used ? used : most);
    const uint64_t at = 14 + static_cast<uint64_t>(header);
    if (at + 4 * static_cast<uint64_t>(colours.size) > size) damaged("the file ends early");
    for (int i = 0; i < colours.size; ++i) {
      const unsigned char *c = data + at + 4 * i;
      colours.rgb[i][0] = c[2];
      colours.rgb[i][1] = c[1];
      colours.rgb[i][2] = c[0];
    }
  }
  if (pixels_at >= size) damaged("the file ends early");
  const unsigned char *p = data + pixels_at, *end = data + size;

  set_page_count(out, 1);
  Resolution resolution;
  const uint32_t ppm_x = u32(h + 24), ppm_y = u32(h + 28);
  if (ppm_x > 0 && ppm_y > 0 && ppm_x < 0x80000000u && ppm_y < 0x80000000u) {
    resolution.unit = Resolution::kCentimetre;
    resolution.x = ppm_x / 100.0;
    resolution.y = ppm_y / 100.0;
  }
  if (rle) {
    Page &page = set_page(out, 0, width, height, PELLWICK_U8);
    run_lengths(p, end, compression == kRle4, width, height, page.samples.data());
    // Stored bottom-up: put the rows in order.
    for (size_t y = 0; y < height / 2; ++y)
      std::swap_ranges(page.samples.begin() + y * width, page.samples.begin() + (y + 1) * width,
                       page.samples.begin() + (height - 1 - y) * width);
    apply_palette(page, colours);
    out.resolution = resolution;
    return;
  }
  const size_t row_bytes = (width * bits + 31) / 32 * 4;
  if (static_cast<uint64_t>(end - p) < static_cast<uint64_t>(row_bytes) * height) damaged("the file ends early");
  Page &page = set_page(out, 0, width, height, palette ? PELLWICK_U8 : PELLWICK_RGB8);
  unsigned char *to = page.samples.data();
  for (size_t y = 0; y < height; ++y) {
    const unsigned char *row = p + (top_down ? y : height - 1 - y) * row_bytes;
    unsigned char *o = to + y * width * bytes_per_pixel(page.type);
    if (palette) {
      const unsigned per = 8 / bits, top = (1u << bits) - 1;
      for (size_t x = 0; x < width; ++x)
        o[x] = static_cast<unsigned char>(row[x / per] >> (8 - bits * (x % per + 1)) & top);
    } else {
      const size_t step = bits / 8;
      for (size_t x = 0; x < width; ++x, row += step, o += 3) {
        o[0] = row[red];
        o[1] = row[green];
        o[2] = row[blue];
      }
    }
  }
  if (palette) apply_palette(page, colours);
  out.resolution = resolution;
}

}  // namespace decode_detail
}  // namespace pw
