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

struct TiffPageTags {
  uint64_t offsets = 0;      // entries of StripOffsets or TileOffsets (0: absent)
  int64_t byte_counts = -1;  // entries of StripByteCounts or TileByteCounts (-1: absent)
};

// One entry a page, in order, up to where the chain ends: an offset of 0, a
// page of no entries, or the end of the file. Refused for a loop or too many pages.
void tiff_pages(const unsigned char *data, size_t size, size_t max_pages, std::vector<TiffPageTags> &pages);

}  // namespace decode_detail
}  // namespace pw
