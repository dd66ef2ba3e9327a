// The rules that come before and after the count, beside image.h's: how
// colour becomes gray, the median prefilter, the value ranges (the type's
// full range, percentiles), and each pixel's level for histograms and
// object masks. Like image.h: no allocation, no output, no exceptions; the
// caller gives the memory and checks the arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace pellwick::image {

// Gray rules: (wr R + wg G + wb B) / (wr + wg + wb), rounded half up, in
// integers (the same levels as Java's GrayRule, bit for bit).
enum class Gray { bt601, bt709, mean, red, green, blue };
struct GrayWeights {
  unsigned red, green, blue, sum;
};
GrayWeights weights_of(Gray rule);
// The rounded weighted sum of one pixel's channels (8 or 16 bits each).
inline unsigned gray_by(const GrayWeights& w, unsigned r, unsigned g, unsigned b) {
  const std::uint64_t x = std::uint64_t{w.red} * r + std::uint64_t{w.green} * g +
                          std::uint64_t{w.blue} * b;
  return static_cast<unsigned>((2 * x + w.sum) / (2 * std::uint64_t{w.sum}));
}

// What becomes of the samples before the value range is taken.
struct Treatment {
  Gray gray = Gray::bt601;
  bool median = false;  // 3x3, edges replicated, pixels without a level left out
};

// Whether the pixels must be rewritten first: colour by another rule than
// the one count_pairs applies itself (BT.601), or a median.
bool needs_treatment(const Pixels& pixels, const Treatment& t);

// Bytes of the block treat() writes into; 0 if the sizes overflow.
std::size_t treatment_bytes(const Pixels& pixels, const Treatment& t);

// The treated pixels in the block, planes and rows packed, the mask kept:
// colour as 8- or 16-bit gray (u8, u16), then the median if asked.
Pixels treat(const Pixels& pixels, const Treatment& t, void* block);

// The type's whole range (16-bit colour: its gray's, 0..65535), fixed;
// false for floating point, which has no range to bin over.
bool full_binning(Sample type, Binning& out);

// Samples that count (inside the mask, with a level): the number of them.
std::size_t counted_samples(const Pixels& pixels);

// The range between two percentiles (0 <= lo <= hi <= 100) of the samples
// that count: each the smallest value that at least that share of them do
// not exceed, by rank max(1, ceil(p / 100 * n)); 0..0 when none counts.
// `scratch` is room for counted_samples(pixels) doubles.
Binning percentile_binning(const Pixels& pixels, double lo, double hi, double* scratch);

// The level of pixel (x, y) of plane z, or -1 if it has none or lies
// outside the mask.
int level_at(const Pixels& pixels, const Binning& binning, std::size_t z, std::size_t x,
             std::size_t y);

// Pixels per level among those that count, added to counts[kLevels].
void histogram_of(const Pixels& pixels, const Binning& binning, std::int64_t* counts);

// 1 for pixels above `level` (bright) or at most `level` (dark), 0 for the
// rest and for pixels without a level or outside the mask; planes * height *
// width bytes.
void objects_of(const Pixels& pixels, const Binning& binning, int level, bool dark,
                std::uint8_t* out);

}  // namespace pellwick::image
