// PNG through libpng, in memory: gray at 1 or 8 bits, or RGB; the Software
// text and the resolution before the image data, the digest after it.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <limits>
#include <new>
#include <utility>

#include "encode/raster.h"

namespace pw {
namespace {

struct Sink {
  Bytes bytes;
  bool out_of_memory = false;
};

// No exception may cross libpng's C frames: out of memory becomes libpng's
// error, and is told apart afterwards.
void append(png_structp png, png_bytep data, size_t size) {
  auto *sink = static_cast<Sink *>(png_get_io_ptr(png));
  try {
    sink->bytes.insert(sink->bytes.end(), data, data + size);
  } catch (const std::bad_alloc &) {
    sink->out_of_memory = true;
    png_error(png, "out of memory");
  }
}

void flush(png_structp) {}

// libpng's own messages never reach the user; the failure is reported below.
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

uint32_t per_metre(double per_inch) {
  double v = std::round(per_inch / 0.0254);
  return v >= 2147483647.0 ? 2147483647u : static_cast<uint32_t>(v);
}

// Everything libpng touches is set up before setjmp, so that a longjmp
// skips no destructor.
bool write(png_structp png, png_infop info, const Raster &r, const Resolution &resolution,
           png_bytepp rows, png_textp text) {
  if (setjmp(png_jmpbuf(png))) return false;
  // libpng's default limit (a million pixels a side) is for reading strangers' files.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, static_cast<png_uint_32>(r.width), static_cast<png_uint_32>(r.height), r.bits,
               r.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Filters do not pay on one bit a pixel.
  if (r.bits == 1) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  double x = per_inch_x(resolution), y = per_inch_y(resolution);
  if (x > 0 && y > 0) png_set_pHYs(png, info, per_metre(x), per_metre(y), PNG_RESOLUTION_METER);
  png_set_text(png, info, text, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Bytes write_png(const Raster &r, const Resolution &resolution) {
  if (r.width > 0x7fffffff || r.height > 0x7fffffff) {
    throw Refused("is too large for a PNG file; name a .tif file");
  }
  Sink sink;
  std::vector<png_bytep> rows(r.height);
  for (size_t y = 0; y < r.height; y++) rows[y] = const_cast<png_bytep>(r.data.data() + y * r.row_bytes());
  std::string software = software_text();
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<png_charp>("Software");
  text.text = const_cast<png_charp>(software.c_str());
  text.text_length = software.size();

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  png_set_write_fn(png, &sink, append, flush);
  bool done = write(png, info, r, resolution, rows.data(), &text);
  png_destroy_write_struct(&png, &info);
  if (sink.out_of_memory) throw std::bad_alloc();
  if (!done) throw Refused("cannot be encoded as PNG");
  seal_png(sink.bytes);
  return std::move(sink.bytes);
}

}  // namespace pw
