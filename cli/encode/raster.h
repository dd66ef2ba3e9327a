// The encode layer's own parts: the raster every writer takes, the writers,
// and the digest that ties the tool's mark to the data it marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encode/encode.h"

namespace pw {

// One image to write: rows packed one after another, row_bytes() each;
// bits 1 (gray, most significant bit first, 0 black) or 8 (gray, or RGB when
// channels is 3).
struct Raster {
  size_t width = 0, height = 0;
  int bits = 8;
  int channels = 1;
  std::vector<unsigned char> data;

  size_t row_bytes() const { return (width * channels * bits + 7) / 8; }
};

// Each writer marks what it writes where its format can hold a mark; the
// resolution is carried when known.
Bytes write_png(const Raster &raster, const Resolution &resolution);
Bytes write_tiff(const std::vector<Raster> &pages, const Resolution &resolution);
Bytes write_bmp(const Raster &raster);
Bytes write_gif(const Raster &raster);
// Refuses no pages, and more than one in any format but TIFF.
void check_page_count(Format format, size_t pages);
Bytes write_format(Format format, const std::vector<Raster> &pages, const Resolution &resolution);

// The resolution in pixels per inch, or 0 when the file states none in a
// unit (an aspect ratio alone is not carried).
double per_inch_x(const Resolution &resolution);
double per_inch_y(const Resolution &resolution);

// FNV-1a, 64 bits: not a secret (anyone may compute it), only a check that
// a mark belongs to the data beside it, so that a mark copied into another
// file, or a file edited after the tool wrote it, no longer counts.
class Digest {
 public:
  void add(const unsigned char *data, size_t size) {
    for (size_t i = 0; i < size; i++) state_ = (state_ ^ data[i]) * 0x100000001b3ULL;
  }
  // "fnv1a64 " and 16 lowercase hex digits.
  std::string text() const;

 private:
  uint64_t state_ = 0xcbf29ce484222325ULL;
};

// The PNG tEXt keyword and the TIFF ImageDescription prefix of the digest.
inline constexpr const char *kDigestKeyword = "Digest";

// Adds the digest of every byte before it as a tEXt chunk just before
// IEND. `png` is a whole file as libpng wrote it.
void seal_png(Bytes &png);

// Every page of a TIFF is written with this ImageDescription; seal_tiff
// then puts the file's digest in place of its zeros.
std::string tiff_digest_placeholder();
void seal_tiff(Bytes &tiff);
bool tiff_marked(const unsigned char *data, size_t size);

// An SVG's first lines: the XML declaration and the Software comment.
std::string svg_header();
// An SVG's text with its marks in front: the header, then a comment with
// the digest of `body`, then `body`.
Bytes seal_svg(const std::string &body);

}  // namespace pw
