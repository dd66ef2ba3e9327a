// PNG through libpng, strict: every chunk's CRC and the zlib checksum are
// checked, libpng's "benign" errors are errors, the image data must fill
// exactly the header's rows, and libpng's own words never reach the user.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "decode/limits.h"

namespace pw {
namespace decode_detail {
namespace {

struct Reader {
  const unsigned char *data;
  size_t size, at;
  bool short_read = false;
  std::string error;  // libpng's message, only ever translated
};

void read_bytes(png_structp png, png_bytep to, png_size_t n) {
  auto *r = static_cast<Reader *>(png_get_io_ptr(png));
  if (n > r->size - r->at) {
    r->short_read = true;
    png_error(png, "short read");
  }
  std::memcpy(to, r->data + r->at, n);
  r->at += n;
}

void on_error(png_structp png, png_const_charp message) {
  static_cast<Reader *>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}  // only benign notes remain as warnings

// libpng's message in this tool's words.
std::string reason(const Reader &r) {
  const std::string &m = r.error;
  if (r.short_read) return "the file ends early";
  if (m.size() > 6 && m.compare(4, 2, ": ") == 0 && m.find("CRC error") != std::string::npos)
    return "the " + m.substr(0, 4) + " chunk's CRC does not match its data";
  if (m.find("incorrect data check") != std::string::npos) return "the image data fails its zlib checksum";
  if (m.find("Not enough image data") != std::string::npos) return "the image data ends before its last row";
  if (m.find("Too much image data") != std::string::npos || m.find("Extra compressed data") != std::string::npos ||
      m.find("Too many IDATs") != std::string::npos)
    return "more image data than the header's rows";
  if (m.find("palette index") != std::string::npos) return "a palette index beyond the palette";
  if (m.find("IHDR") != std::string::npos)
    return "a bad PNG header";
  return "unreadable PNG data";
}

// Chunks that cannot change the samples this tool takes: skipped unparsed
// (their CRC still checked), so that a quirk in one is no refusal.
const png_byte kIgnored[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0sCAL\0sPLT\0sRGB\0"
                            "sBIT\0tEXt\0tIME\0tRNS\0zTXt";

struct Png {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Png() { png_destroy_read_struct(&png, &info, nullptr); }
};

}  // namespace

void decode_png(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out) {
  Reader reader{data, size, 0, false, {}};
  Png p;
  p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error, on_warning);
  if (!p.png) throw std::bad_alloc();
  p.info = png_create_info_struct(p.png);
  if (!p.info) throw std::bad_alloc();
  std::vector<png_bytep> rows;
  // libpng's errors jump back here: between here and the last libpng call
  // only objects without destructors are made, so the jump skips none.
  if (setjmp(png_jmpbuf(p.png))) {
    if (reader.error.find("emory") != std::string::npos) throw std::bad_alloc();  // "Out of memory", "Insufficient memory"
    damaged(reason(reader));
  }
  png_set_read_fn(p.png, &reader, read_bytes);
  png_set_crc_action(p.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(p.png, 0);
  png_set_check_for_invalid_index(p.png, 0);  // checked below, naming the index
  png_set_keep_unknown_chunks(p.png, PNG_HANDLE_CHUNK_NEVER, kIgnored, sizeof kIgnored / 5);
  png_set_user_limits(p.png, 0x7fffffff, 0x7fffffff);
  png_read_info(p.png, p.info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(p.png, p.info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  // Thrown here, not inside libpng: no C frame is crossed.
  uint64_t total = 0;
  count_pixels(w, h, 1, total, limits);
  const size_t width = w, height = h;
  int type = PELLWICK_U8;
  bool palette = false;
  const bool deep = depth == 16;
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY:
      type = deep ? PELLWICK_U16 : PELLWICK_U8;
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(p.png);  // 1, 2, 4 bits: v * 255 / (2^depth - 1)
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      type = deep ? PELLWICK_U16 : PELLWICK_U8;
      png_set_strip_alpha(p.png);
      break;
    case PNG_COLOR_TYPE_RGB: type = deep ? PELLWICK_RGB16 : PELLWICK_RGB8; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: type = deep ? PELLWICK_RGBA16 : PELLWICK_RGBA8; break;
    default:  // palette: indices as bytes, looked up below
      palette = true;
      if (depth < 8) png_set_packing(p.png);
      break;
  }
  if (deep) {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    if (first) png_set_swap(p.png);  // PNG is big-endian; pages are in the machine's order
  }
  png_set_interlace_handling(p.png);
  png_read_update_info(p.png, p.info);

  Resolution resolution;
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  if (png_get_pHYs(p.png, p.info, &rx, &ry, &unit)) {
    resolution.unit = unit == PNG_RESOLUTION_METER ? Resolution::kCentimetre : Resolution::kNone;
    resolution.x = unit == PNG_RESOLUTION_METER ? rx / 100.0 : rx;
    resolution.y = unit == PNG_RESOLUTION_METER ? ry / 100.0 : ry;
  }
  Palette colours;
  if (palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (!png_get_PLTE(p.png, p.info, &entries, &count)) png_error(p.png, "no palette");
    colours.size = count;
    for (int i = 0; i < count; ++i) {
      colours.rgb[i][0] = entries[i].red;
      colours.rgb[i][1] = entries[i].green;
      colours.rgb[i][2] = entries[i].blue;
    }
  }
  set_page_count(out, 1);
  Page *page = &set_page(out, 0, width, height, type);
  const size_t stride = width * bytes_per_pixel(type);
  if (png_get_rowbytes(p.png, p.info) != stride) png_error(p.png, "row size");
  rows.resize(height);  // a vector created before setjmp: no destructor skipped
  for (size_t y = 0; y < height; ++y) rows[y] = page->samples.data() + y * stride;
  png_read_image(p.png, rows.data());
  png_read_end(p.png, nullptr);  // the rest of the stream, its checksum and every later chunk's CRC
  out.resolution = resolution;
  if (palette) apply_palette(*page, colours);
}

}  // namespace decode_detail
}  // namespace pw
