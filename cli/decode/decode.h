// Image files to pixels, through the well-kept decoders (libpng, libjpeg-turbo,
// libtiff, giflib, libwebp; BMP, which none of them reads, by hand). Every
// size is bounded from the header before anything is allocated, damaged data
// is refused rather than filled in, and files and standard input take one
// route: bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pellwick.h"

namespace pw {

// An input the tool cannot use. what() is one line in the tool's own words,
// without the input's name (the caller puts that in front); never a
// decoder's own message.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Pixels per unit, as the file states them; carried over to the outputs.
struct Resolution {
  enum Unit { kNone, kInch, kCentimetre };  // kNone: an aspect ratio only
  Unit unit = kNone;
  double x = 0, y = 0;  // 0: not stated
  bool known() const { return x > 0 && y > 0; }
};

// One page: rows packed one after another (no padding), samples in the
// machine's byte order, in the layout pellwick_image takes for `type`.
struct Page {
  size_t width = 0, height = 0;
  int type = PELLWICK_U8;  // a pellwick_sample_type
  std::vector<unsigned char> samples;

  // The page as the C interface takes it (stride = width * bytes a pixel).
  pellwick_image image() const;
};

struct Picture {
  const char *format = "";  // "png", "jpeg", "tiff", "gif", "bmp", "webp"
  std::vector<Page> pages;  // one, or a multi-page TIFF's pages in order
  Resolution resolution;    // the first page's
};

struct DecodeLimits {
  uint64_t max_pixels = 100000000;  // all pages together, checked from the headers
  size_t max_pages = 65536;
};

// The format the bytes begin with, or nullptr when none of the readable ones.
const char *sniff_format(const unsigned char *data, size_t size);

// Decodes `size` bytes into `out` (whose buffers are reused: a thread keeps
// one Picture for all its inputs). Throws Refused, or std::bad_alloc when
// memory runs out.
void decode_image(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out);

// Bytes a pixel of `type` takes (0 for an unknown type).
size_t bytes_per_pixel(int type);

}  // namespace pw
