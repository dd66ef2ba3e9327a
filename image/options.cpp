/*
 * Prepares images under the caller's options: colour becomes gray by a chosen weighting, a 3x3
 * median can smooth the samples, value ranges can be the type's full range or two percentiles, and
 * each pixel's level feeds a histogram or an object mask. A caller sizes one block with
 * treatment_bytes, has treat fill it, and then works on the returned Pixels, which point into that
 * block, so the block must outlive them. The copies are packed: rows and planes follow each other
 * with no padding, and the mask still applies. Nothing here allocates.
 */
#include "image/options.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "image/samples.h"

namespace pellwick::image {

using detail::kColour;
using detail::kColour16;
using detail::kFloating;

GrayWeights weights_of(Gray rule) {
  switch (rule) {
    case Gray::bt601: return {kRedWeight, kGreenWeight, kBlueWeight, 1000};
    case Gray::bt709: return {2126, 7152, 722, 10000};
    case Gray::mean: return {1, 1, 1, 3};
    case Gray::red: return {1, 0, 0, 1};
    case Gray::green: return {0, 1, 0, 1};
    case Gray::blue: return {0, 0, 1, 1};
  }
  // Reached only by a value outside the enumeration; it falls back to BT.601.
  return {kRedWeight, kGreenWeight, kBlueWeight, 1000};
}

namespace {

bool is_colour16(Sample type) { return type == Sample::rgb16 || type == Sample::rgba16; }

// Colour turns into its gray here (rather than in count_pairs) unless it is
// BT.601 and nothing else is asked.
bool gray_copied(const Pixels& p, const Treatment& t) {
  // BT.601 alone is already done inside count_pairs. A median needs a gray copy of colour first,
  // so median_copy never sees colour.
  return is_colour(p.type) && (t.gray != Gray::bt601 || t.median);
}

Sample gray_type(Sample type) { return is_colour16(type) ? Sample::u16 : Sample::u8; }

std::size_t round_up(std::size_t n) { return (n + 63) / 64 * 64; }

// Bytes of one packed copy of the pixels as `type`; 0 on overflow.
std::size_t copy_bytes(const Pixels& p, Sample type) {
  const std::size_t bytes = pixel_bytes(type);
  // Halving the limit lets treatment_bytes add two copies without overflow.
  const std::size_t max = std::numeric_limits<std::size_t>::max() / 2 - 64;
  if (p.width > max / p.height || p.width * p.height > max / p.planes ||
      p.width * p.height * p.planes > max / bytes) {
    return 0;
  }
  // Rounding to 64 bytes makes treat's second copy start at a multiple of 64 from the block's
  // start.
  return round_up(p.width * p.height * p.planes * bytes);
}

Pixels packed(const Pixels& from, Sample type, void* data) {
  Pixels p = from;
  p.type = type;
  p.data = data;
  // Packed: a row is width pixels, a plane is height rows, with no padding.
  p.stride = p.width * pixel_bytes(type);
  p.plane_stride = p.stride * p.height;
  return p;
}

const std::uint8_t* pixel_of(const Pixels& p, std::size_t z, std::size_t x, std::size_t y) {
  return static_cast<const std::uint8_t*>(p.data) + z * p.plane_stride + y * p.stride +
         x * pixel_bytes(p.type);
}

// Colour as gray by the rule, into `out` packed (u8 or u16).
template <class T>
void gray_copy(const Pixels& p, const GrayWeights& w, std::uint8_t* out) {
  using C = typename T::channel;
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      for (std::size_t x = 0; x < p.width; ++x, out += sizeof(C)) {
        const std::uint8_t* c = pixel_of(p, z, x, y);
        const C gray = static_cast<C>(gray_by(w, detail::load<C>(c), detail::load<C>(c + sizeof(C)),
                                              detail::load<C>(c + 2 * sizeof(C))));
        std::memcpy(out, &gray, sizeof gray);
      }
    }
  }
}

// The 3x3 median of every pixel with a level, over its neighbours with one
// (edges replicated), into `out` packed; pixels without a level are copied.
template <class T>
void median_copy(const Pixels& p, std::uint8_t* out) {
  // Edge replication: a step off either end stays on the edge pixel.
  const auto clamp = [](std::size_t i, int d, std::size_t n) -> std::size_t {
    if (d < 0) return i == 0 ? 0 : i - 1;
    if (d > 0) return i + 1 == n ? i : i + 1;
    return i;
  };
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      for (std::size_t x = 0; x < p.width; ++x, out += sizeof(T)) {
        T v = detail::load<T>(pixel_of(p, z, x, y));
        if (detail::has_level(v)) {
          T near[9];
          int n = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const T u = detail::load<T>(
                  pixel_of(p, z, clamp(x, dx, p.width), clamp(y, dy, p.height)));
              if (detail::has_level(u)) near[n++] = u;
            }
          }
          // Insertion sort: at most nine values.
          for (int i = 1; i < n; ++i) {
            for (int j = i; j > 0 && near[j] < near[j - 1]; --j) std::swap(near[j], near[j - 1]);
          }
          // Median by rank (n - 1) / 2. With nine values that is the fifth; with four valid
          // neighbours (for example NaNs around) it is the lower middle one. The centre has a
          // level, so n is at least 1.
          v = near[(n - 1) / 2];
        }
        std::memcpy(out, &v, sizeof v);
      }
    }
  }
}

// The sample's value for value ranges (16-bit colour: its BT.601 gray), or
// false if it has no level.
bool value_at(const Pixels& p, std::size_t z, std::size_t x, std::size_t y, double& v) {
  const std::uint8_t* s = pixel_of(p, z, x, y);
  return detail::with_sample_type(p.type, [&](auto t) -> bool {
    using T = decltype(t);
    // For colour the value is its gray, so ranges of colour are ranges of gray.
    if constexpr (kColour16<T>) {
      v = detail::gray16_of(s);
      return true;
    } else if constexpr (kColour<T>) {
      v = gray_of(s[0], s[1], s[2]);
      return true;
    } else {
      const T sample = detail::load<T>(s);
      v = static_cast<double>(sample);
      // The value is stored even when the sample has no level; only the result says whether it
      // counts.
      return detail::has_level(sample);
    }
  });
}

}  // namespace

bool needs_treatment(const Pixels& p, const Treatment& t) {
  return gray_copied(p, t) || t.median;
}

std::size_t treatment_bytes(const Pixels& p, const Treatment& t) {
  std::size_t bytes = 0;
  const Sample after_gray = gray_copied(p, t) ? gray_type(p.type) : p.type;
  if (gray_copied(p, t)) {
    // Both copies have the gray type, since the median runs on the gray copy.
    bytes = copy_bytes(p, after_gray);
    if (bytes == 0) return 0;
  }
  if (t.median) {
    const std::size_t more = copy_bytes(p, after_gray);
    if (more == 0) return 0;
    bytes += more;
  }
  // One byte when no copy is needed, so that 0 always means overflow.
  return bytes == 0 ? 1 : bytes;
}

Pixels treat(const Pixels& p, const Treatment& t, void* block) {
  auto* next = static_cast<std::uint8_t*>(block);
  Pixels now = p;
  if (gray_copied(p, t)) {
    const GrayWeights w = weights_of(t.gray);
    detail::with_sample_type(p.type, [&](auto s) {
      using T = decltype(s);
      if constexpr (kColour<T>) gray_copy<T>(p, w, next);
    });
    now = packed(p, gray_type(p.type), next);
    // The median copy follows the gray copy in the same order and size that treatment_bytes
    // summed.
    next += copy_bytes(p, now.type);
  }
  if (t.median) {
    detail::with_sample_type(now.type, [&](auto s) {
      using T = decltype(s);
      // now.type is never colour here, because gray_copied holds whenever colour meets a median.
      // The test only keeps the template compilable.
      if constexpr (!kColour<T>) median_copy<T>(now, next);
    });
    now = packed(now, now.type, next);
  }
  return now;
}

bool full_binning(Sample type, Binning& out) {
  return detail::with_sample_type(type, [&](auto t) -> bool {
    using T = decltype(t);
    if constexpr (kFloating<T>) {
      // Floating types have no full range to bin over, so the caller must choose another.
      return false;
    } else {
      using V = std::conditional_t<kColour16<T>, std::uint16_t,
                                   std::conditional_t<kColour<T>, std::uint8_t, T>>;
      // For 8-bit gray and colour, fixed_binning returns the plain, unbinned binning. For 16-bit
      // colour the range is 0..65535 of its 16-bit gray.
      out = fixed_binning(type, std::numeric_limits<V>::lowest(), std::numeric_limits<V>::max());
      return true;
    }
  });
}

std::size_t counted_samples(const Pixels& p) {
  std::size_t n = 0;
  double v;
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      for (std::size_t x = 0; x < p.width; ++x) {
        if (p.mask && !p.mask[y * p.width + x]) continue;
        // Counts the pixels inside the mask that have a value: every colour pixel, and each other
        // sample for which has_level holds.
        n += value_at(p, z, x, y, v);
      }
    }
  }
  return n;
}

Binning percentile_binning(const Pixels& p, double lo, double hi, double* scratch) {
  std::size_t n = 0;
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      for (std::size_t x = 0; x < p.width; ++x) {
        if (p.mask && !p.mask[y * p.width + x]) continue;
        // n grows only for samples with a level, so scratch[0..n) holds the counted values in scan
        // order.
        n += value_at(p, z, x, y, scratch[n]);
      }
    }
  }
  // Nearest rank, in the double arithmetic the Java tool used: its results stand.
  const auto value_at_percent = [&](double percent) -> double {
    if (n == 0) return 0;
    // Nearest rank, ceil(percent / 100 * n), at least 1. With n = 10, 25 percent gives ceil(2.5) =
    // 3, the third smallest, and 0 percent gives the smallest.
    const auto rank = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(percent / 100 * static_cast<double>(n))));
    // nth_element reorders scratch, but the second call still finds its rank among the same
    // values.
    std::nth_element(scratch, scratch + (rank - 1), scratch + n);
    return scratch[rank - 1];
  };
  const double low = value_at_percent(lo);
  const double high = value_at_percent(hi);
  // Without counted pixels both ends are 0.
  return fixed_binning(p.type, low, high);
}

int level_at(const Pixels& p, const Binning& b, std::size_t z, std::size_t x, std::size_t y) {
  // -1 marks a pixel that has no level: outside the mask, or with a sample that has none.
  if (p.mask && !p.mask[y * p.width + x]) return -1;
  // 8-bit gray samples are their levels, read directly.
  if (p.type == Sample::u8) return *pixel_of(p, z, x, y);
  double v;
  if (!value_at(p, z, x, y, v)) return -1;
  return level_of_value(b, v);
}

void histogram_of(const Pixels& p, const Binning& b, std::int64_t* counts) {
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      for (std::size_t x = 0; x < p.width; ++x) {
        const int level = level_at(p, b, z, x, y);
        // Adds to counts[256] without clearing it first, so the caller zeroes it or sums images.
        if (level >= 0) ++counts[level];
      }
    }
  }
}

void objects_of(const Pixels& p, const Binning& b, int level, bool dark, std::uint8_t* out) {
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      for (std::size_t x = 0; x < p.width; ++x) {
        // One byte per pixel for every plane. With dark, objects are the levels at or below the
        // level; otherwise they are those above it. Pixels without a level are 0.
        const int l = level_at(p, b, z, x, y);
        *out++ = l >= 0 && (dark ? l <= level : l > level);
      }
    }
  }
}

}  // namespace pellwick::image
