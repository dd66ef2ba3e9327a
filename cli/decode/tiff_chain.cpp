/*
 * Walks a TIFF's chain of pages over its raw bytes, gathering for each page its width, height and
 * the arrays of piece offsets and byte counts. Bytes reads 2-, 4- or 8-byte integers,
 * bounds-checked, in the byte order the first byte names ('M' big-endian, otherwise little).
 * tiff_pages reads the header, then follows each page's link to the next, refusing a loop or more
 * than max_pages pages, and records where each array lies. tiff_value later reads single values
 * from those recorded arrays.
 */
#include "decode/tiff_chain.h"

#include <string>
#include <unordered_map>

#include "decode/limits.h"

namespace pw {
namespace decode_detail {
namespace {

struct Bytes {
  const unsigned char *data;
  size_t size;
  bool big;
  // Reads n (2, 4 or 8) bytes at `at`; false past the end.
  bool get(uint64_t at, int n, uint64_t &value) const {
    if (at > size || size - at < static_cast<uint64_t>(n)) return false;
    value = 0;
    // Big-endian takes bytes in file order, little-endian in reverse: bytes 01 02 with n = 2 give
    // 0x0102 big and 0x0201 little.
    for (int i = 0; i < n; ++i) value |= static_cast<uint64_t>(data[at + (big ? i : n - 1 - i)]) << (8 * (n - 1 - i));
    return true;
  }
};

// A 0 marks any type other than SHORT, LONG or LONG8, which tiff_value then refuses.
int type_size(uint64_t type) { return type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0; }

}  // namespace

bool tiff_value(const unsigned char *data, size_t size, const TiffArray &array, uint64_t index, uint64_t &value) {
  const int n = type_size(array.type);
  if (n == 0 || index >= array.count) return false;
  return Bytes{data, size, data[0] == 'M'}.get(array.at + index * n, n, value);
}

void tiff_pages(const unsigned char *data, size_t size, size_t max_pages, std::vector<TiffPageTags> &pages) {
  pages.clear();
  Bytes in{data, size, size > 0 && data[0] == 'M'};
  uint64_t version = 0, offset = 0;
  if (!in.get(2, 2, version)) return;
  const bool big = version == 43;
  // Version 43 is BigTIFF: 8-byte offsets and counts and 20-byte entries, against classic TIFF's
  // 4-byte offsets, 2-byte count and 12-byte entries.
  const int word = big ? 8 : 4, count_size = big ? 8 : 2, entry_size = big ? 20 : 12;
  if (!in.get(big ? 8 : 4, word, offset)) return;
  std::unordered_map<uint64_t, size_t> seen;  // a page's offset: its number
  while (offset != 0) {
    const size_t page = pages.size() + 1;
    // emplace fails on an offset already seen; the message names page - 1, the page whose link led
    // here.
    auto earlier = seen.emplace(offset, page);
    if (!earlier.second)
      damaged("page " + std::to_string(page - 1) + " leads back to " +
              (earlier.first->second == page - 1 ? std::string("itself")
                                                 : "page " + std::to_string(earlier.first->second)));
    uint64_t entries = 0;
    if (!in.get(offset, count_size, entries) || entries == 0) return;
    if (entries > (size - offset) / entry_size) return;  // where libtiff's count ends too
    TiffPageTags tags;
    for (uint64_t e = 0; e < entries; ++e) {
      const uint64_t at = offset + count_size + e * entry_size;
      uint64_t tag = 0, type = 0;
      TiffArray array;
      in.get(at, 2, tag);
      in.get(at + 2, 2, type);
      in.get(at + 4, word, array.count);
      array.present = true;
      array.type = static_cast<uint16_t>(type);
      array.at = at + 4 + word;  // the value itself when it fits, else where it is
      const uint64_t n = type_size(type);
      // A value too big for the entry's own field is stored elsewhere and the field holds its
      // offset: in classic TIFF 2 SHORTs fit, 3 do not. An unreadable offset becomes size, so
      // every later tiff_value on it fails.
      if (n > 0 && array.count > static_cast<uint64_t>(word) / n && !in.get(array.at, word, array.at)) array.at = size;
      if (tag == 256 && !tiff_value(data, size, array, 0, tags.width)) tags.width = 0;
      if (tag == 257 && !tiff_value(data, size, array, 0, tags.height)) tags.height = 0;
      if (tag == 273 || tag == 324) tags.offsets = array;
      if (tag == 279 || tag == 325) tags.byte_counts = array;
    }
    // A page whose entries and link can be read is a page; the chain ends before one that cannot.
    if (!in.get(offset + count_size + entries * entry_size, word, offset)) return;
    // Checked before the push, so exactly max_pages pages are kept and one more throws.
    if (pages.size() == max_pages)
      throw Refused("more than " + std::to_string(max_pages) + " pages, the most this tool reads");
    pages.push_back(tags);
  }
}

}  // namespace decode_detail
}  // namespace pw
