/*
 * Helpers every format reader shares: `damaged` and `unsupported` throw `Refused` with fixed
 * wording, `count_pixels` keeps a running pixel total across a file's pages and refuses it against
 * `limits.max_pixels`, and `set_page_count` and `set_page` size the caller's `Picture`, keeping
 * its vectors' storage through `resize`. The JPEG and PNG readers call `count_pixels` on header
 * sizes before `set_page`, so no buffer is sized from an unchecked header. `apply_palette` runs
 * after a reader has filled a page with one-byte indices, checking every index before it rewrites
 * any of them.
 */
#include "decode/limits.h"

#include <cstring>

namespace pw {
namespace decode_detail {

void damaged(const std::string &reason) { throw Refused("damaged image data (" + reason + ")"); }

void unsupported(const std::string &what) { throw Refused("unsupported pixels: " + what); }

void count_pixels(uint64_t width, uint64_t height, size_t pages, uint64_t &total,
                  const DecodeLimits &limits) {
  if (width == 0 || height == 0) damaged("no image size");
  // Each factor fits 32 bits in every format read here, so neither sum nor
  // product can wrap before the comparison.
  if (width > UINT32_MAX || height > UINT32_MAX) damaged("an image size past any format's limit");
  // The limit is tested against the total after each page is added: with a 4 x 3, a 1 x 1 and a 3
  // x 2 page, the total reads 12, 13, then 19, so a limit of 18 refuses only at the third page.
  total += width * height;
  if (total > limits.max_pixels) {
    // The wording follows the page count passed in. A single page is named by its sides, "20000 x
    // 20000 pixels", because 400,000,000 exceeds 100,000,000. Several pages are named by the
    // running total, "19 pixels in 3 pages".
    std::string what = pages > 1 ? std::to_string(total) + " pixels in " + std::to_string(pages) + " pages"
                                 : std::to_string(width) + " x " + std::to_string(height) + " pixels";
    throw Refused(what + " exceed the limit of " + std::to_string(limits.max_pixels) + " (--max-pixels)");
  }
}

// Shrinking drops the trailing pages and their buffers, while the pages that stay keep their
// vectors' storage.
void set_page_count(Picture &out, size_t count) { out.pages.resize(count); }

Page &set_page(Picture &out, size_t index, size_t width, size_t height, int type) {
  Page &page = out.pages[index];
  page.width = width;
  page.height = height;
  page.type = type;
  // A type for which `bytes_per_pixel` gives 0 leaves `samples` empty.
  page.samples.resize(width * height * bytes_per_pixel(type));
  return page;
}

// An empty palette counts as gray, since the loop never runs.
bool Palette::gray() const {
  for (int i = 0; i < size; ++i)
    if (rgb[i][0] != rgb[i][1] || rgb[i][1] != rgb[i][2]) return false;
  return true;
}

void apply_palette(Page &page, const Palette &palette) {
  std::vector<unsigned char> &s = page.samples;
  const size_t n = page.width * page.height;
  // Every index is checked before any is rewritten, so a refusal leaves the indices as they were.
  for (size_t i = 0; i < n; ++i)
    if (s[i] >= palette.size)
      damaged("palette index " + std::to_string(s[i]) + " beyond the palette's " +
              std::to_string(palette.size) + " colours");
  if (palette.gray()) {
    // A gray palette maps each index to the palette entry's first channel in the same byte, so the
    // page stays U8 at its size.
    for (size_t i = 0; i < n; ++i) s[i] = palette.rgb[s[i]][0];
    return;
  }
  page.type = PELLWICK_RGB8;
  s.resize(n * 3);
  // This runs from the last pixel so that pixel i's three bytes, at 3i..3i+2, land only on indices
  // already read. With two pixels, i = 1 fills bytes 3..5 from `s[1]`, then i = 0 reads `s[0]`
  // before filling bytes 0..2.
  for (size_t i = n; i-- > 0;) std::memcpy(&s[i * 3], palette.rgb[s[i]], 3);  // backwards: in place
}

}  // namespace decode_detail
}  // namespace pw
