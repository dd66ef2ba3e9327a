// What every format's reader shares: the size bounds checked from headers
// before any pixel buffer exists, the words of a refusal, and filling the
// caller's reused pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/decode.h"

namespace pw {
namespace decode_detail {

// "damaged image data (REASON)": data the file's own header contradicts.
[[noreturn]] void damaged(const std::string &reason);

// "unsupported pixels: WHAT": a well-formed file whose samples this tool does not take.
[[noreturn]] void unsupported(const std::string &what);

// Adds a page of width x height to `total` and refuses when the pages so
// far (`pages` of them) pass limits.max_pixels. Zero sizes are refused.
void count_pixels(uint64_t width, uint64_t height, size_t pages, uint64_t &total,
                  const DecodeLimits &limits);

// Makes `out` hold `count` pages, keeping buffers the caller had already.
void set_page_count(Picture &out, size_t count);

// Sizes one page, reusing its buffer when it is big enough.
Page &set_page(Picture &out, size_t index, size_t width, size_t height, int type);

// A palette's colours: gray when every entry has equal channels.
struct Palette {
  unsigned char rgb[256][3];
  int size = 0;
  bool gray() const;
};

// The page from one-byte palette indices (already in the page as U8):
// indices past the palette refused, then expanded in place to gray U8 or RGB8.
void apply_palette(Page &page, const Palette &palette);

// The readers, one a format.
void decode_png(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out);
void decode_jpeg(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out);
void decode_tiff(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out);
void decode_gif(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out);
void decode_webp(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out);
void decode_bmp(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out);

}  // namespace decode_detail
}  // namespace pw
