// A TIFF's chain of pages walked over the bytes themselves, before libtiff
// reads any page: a chain that leads back to an earlier page is refused (and
// so is one of more pages than the limit), and each page's pieces of image
// data are counted as the file states them, which libtiff would pad or
// guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/decode.h"

namespace pw {
namespace decode_detail {

// One tag's array of numbers as the file holds it.
struct TiffArray {
  bool present = false;
  uint16_t type = 0;    // 3 SHORT, 4 LONG, 16 LONG8
  uint64_t count = 0;
  uint64_t at = 0;      // where its first value is
};

struct TiffPageTags {
  uint64_t width = 0, height = 0;  // ImageWidth, ImageLength (0: absent)
  TiffArray offsets;      // StripOffsets or TileOffsets
  TiffArray byte_counts;  // StripByteCounts or TileByteCounts
};

// Value `index` of `array`; false when it lies past the file or is not a whole number.
bool tiff_value(const unsigned char *data, size_t size, const TiffArray &array, uint64_t index, uint64_t &value);

// One entry a page, in order, up to where the chain ends: an offset of 0, a
// page of no entries, or the end of the file. Refused for a loop or too many pages.
void tiff_pages(const unsigned char *data, size_t size, size_t max_pages, std::vector<TiffPageTags> &pages);

}  // namespace decode_detail
}  // namespace pw
