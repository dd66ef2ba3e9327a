// The mark of the tool's TIFFs: every page's Software is this version's,
// and its ImageDescription holds one digest of the whole file, taken with
// the digests' own digits as zeros. Read by hand, every offset checked
// against the size, directories only forward (as libtiff writes them), so
// that no loop can form.
#include <algorithm>
#include <cstring>

#include "encode/raster.h"

namespace pw {
namespace {

constexpr size_t kDigits = 16;

struct Reader {
  const unsigned char *data;
  size_t size;
  bool little;

  bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  uint32_t u16(uint64_t at) const {
    const unsigned char *p = data + at;
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
  }
  uint32_t u32(uint64_t at) const {
    const unsigned char *p = data + at;
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }

  // Where an ASCII entry's text is when it is `count` bytes long (with its
  // NUL) and within the file, or 0.
  uint64_t text_at(uint64_t entry, uint64_t count) const {
    if (u16(entry + 2) != 2 || u32(entry + 4) != count) return 0;
    uint64_t at = count <= 4 ? entry + 8 : u32(entry + 8);
    return has(at, count) && data[at + count - 1] == 0 ? at : 0;
  }
};

std::string placeholder() { return std::string(kDigestKeyword) + " fnv1a64 " + std::string(kDigits, '0'); }

// Where each page's digest digits are, when every page has this version's
// Software and a description of the digest's form; else false.
bool digest_places(const unsigned char *data, size_t size, std::vector<uint64_t> &places) {
  places.clear();
  if (!data || size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) return false;
  const Reader t{data, size, data[0] == 'I'};
  if (t.u16(2) != 42) return false;
  const std::string software = software_text(), form = placeholder();
  const size_t prefix = form.size() - kDigits;
  uint64_t ifd = t.u32(4), previous = 0;
  while (ifd != 0) {
    if (ifd <= previous || !t.has(ifd, 2)) return false;
    uint32_t entries = t.u16(ifd);
    if (!t.has(ifd + 2, 12ull * entries + 4)) return false;
    uint64_t software_at = 0, description_at = 0;
    for (uint32_t i = 0; i < entries; i++) {
      uint64_t e = ifd + 2 + 12ull * i;
      uint32_t tag = t.u16(e);
      if (tag == 305) software_at = t.text_at(e, software.size() + 1);
      if (tag == 270) description_at = t.text_at(e, form.size() + 1);
    }
    if (!software_at || std::memcmp(data + software_at, software.data(), software.size()) != 0) return false;
    if (!description_at || std::memcmp(data + description_at, form.data(), prefix) != 0) return false;
    places.push_back(description_at + prefix);
    previous = ifd;
    ifd = t.u32(ifd + 2 + 12ull * entries);
  }
  return !places.empty();
}

// The digest of the file with the digits at `places` read as '0'.
std::string file_digest(const unsigned char *data, size_t size, std::vector<uint64_t> places) {
  std::sort(places.begin(), places.end());
  static const unsigned char zeros[kDigits] = {'0', '0', '0', '0', '0', '0', '0', '0',
                                               '0', '0', '0', '0', '0', '0', '0', '0'};
  Digest digest;
  uint64_t at = 0;
  for (uint64_t place : places) {
    if (place < at) return std::string();  // overlapping digits: not the tool's layout
    digest.add(data + at, place - at);
    digest.add(zeros, kDigits);
    at = place + kDigits;
  }
  digest.add(data + at, size - at);
  return digest.text();
}

}  // namespace

std::string tiff_digest_placeholder() { return placeholder(); }

void seal_tiff(Bytes &tiff) {
  std::vector<uint64_t> places;
  if (!digest_places(tiff.data(), tiff.size(), places)) throw Refused("cannot be encoded as TIFF");
  std::string text = file_digest(tiff.data(), tiff.size(), places);
  for (uint64_t place : places) std::memcpy(tiff.data() + place, text.data() + text.size() - kDigits, kDigits);
}

bool tiff_marked(const unsigned char *data, size_t size) {
  std::vector<uint64_t> places;
  if (!digest_places(data, size, places)) return false;
  std::string text = file_digest(data, size, places);
  if (text.empty()) return false;
  for (uint64_t place : places) {
    if (std::memcmp(data + place, text.data() + text.size() - kDigits, kDigits) != 0) return false;
  }
  return true;
}

}  // namespace pw
