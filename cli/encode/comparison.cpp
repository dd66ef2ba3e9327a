// The comparison image: the input's gray levels and its mask side by side,
// 8 columns of mid-gray between them.
#include <limits>

#include "encode/raster.h"

namespace pw {
namespace {

constexpr size_t kBand = 8;

Raster beside(const std::vector<uint8_t> &levels, const Mask &mask) {
  const size_t w = mask.width, h = mask.height;
  // Both 2 * w + kBand and its product with h must fit in size_t; w = 100 gives a width of 208.
  if (w > (std::numeric_limits<size_t>::max() - kBand) / 2 || (w != 0 && h > std::numeric_limits<size_t>::max() / (2 * w + kBand))) {
    throw Refused("the comparison is too large to write");
  }
  if (mask.objects.size() != w * h || levels.size() != w * h) {
    throw Refused("the comparison's image and mask differ in size");
  }
  Raster r;
  r.width = 2 * w + kBand;
  r.height = h;
  // Filled with 128 first, so the band's 8 columns keep that gray while each row overwrites only
  // the two images.
  r.data.assign(r.width * h, 128);
  for (size_t y = 0; y < h; y++) {
    unsigned char *row = r.data.data() + y * r.width;
    for (size_t x = 0; x < w; x++) {
      row[x] = levels[y * w + x];
      // The mask starts after the levels and the band, at column w + kBand; any nonzero object
      // becomes 255.
      row[w + kBand + x] = mask.objects[y * w + x] ? 255 : 0;
    }
  }
  return r;
}

}  // namespace

Bytes encode_comparisons(Format format, const std::vector<std::vector<uint8_t>> &levels,
                         const std::vector<Mask> &pages, const Resolution &resolution) {
  if (levels.size() != pages.size()) throw Refused("the comparison's image and mask differ in pages");
  check_page_count(format, pages.size());
  std::vector<Raster> rasters;
  rasters.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); i++) rasters.push_back(beside(levels[i], pages[i]));
  return write_format(format, rasters, resolution);
}

Bytes encode_comparison(const std::vector<uint8_t> &levels, const Mask &mask) {
  // A single PNG page, with a default Resolution.
  return encode_comparisons(Format::kPng, {levels}, {mask}, Resolution{});
}

}  // namespace pw
