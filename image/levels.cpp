#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "image/image.h"
#include "image/samples.h"

namespace pellwick::image {

using detail::Rgb8;
using detail::Rgba8;

std::size_t pixel_bytes(Sample type) {
  return detail::with_sample_type(type, [](auto t) -> std::size_t {
    using T = decltype(t);
    if constexpr (detail::kColour<T>) return T::channels * sizeof(typename T::channel);
    else return sizeof(T);
  });
}

int bin_of(double v, double min, double max) {
  if (max <= min || v <= min) return 0;
  // Java's (int) Math.min(255, x): a NaN (inf * 0 from a range too wide for
  // doubles) is 0.
  const double x = (v - min) * (256.0 / (max - min));
  if (x >= 255) return 255;
  return x == x ? static_cast<int>(x) : 0;
}

namespace {

// The smallest and largest 16-bit gray of a colour among the pixels that count.
template <class T>
Binning own_gray16_range(const Pixels& p) {
  const auto* base = static_cast<const std::uint8_t*>(p.data);
  unsigned lo = 65535, hi = 0;
  bool any = false;
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      const std::uint8_t* row = base + z * p.plane_stride + y * p.stride;
      for (std::size_t x = 0; x < p.width; ++x) {
        if (p.mask && !p.mask[y * p.width + x]) continue;
        const unsigned v = detail::gray16_of(row + x * 2 * T::channels);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        any = true;
      }
    }
  }
  Binning b;
  b.binned = true;
  b.min = any ? lo : 0.0;
  b.max = any ? hi : 0.0;
  return b;
}

// The smallest and largest sample with a level among the pixels that count.
template <class T>
Binning own_range(const Pixels& p) {
  const auto* base = static_cast<const std::uint8_t*>(p.data);
  T lo = std::numeric_limits<T>::max();
  T hi = std::numeric_limits<T>::lowest();
  bool any = false;
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      const std::uint8_t* row = base + z * p.plane_stride + y * p.stride;
      const std::uint8_t* inside = p.mask ? p.mask + y * p.width : nullptr;
      if (inside == nullptr && !detail::kFloating<T>) {
        // Every sample counts: a loop the compiler vectorises.
        for (std::size_t x = 0; x < p.width; ++x) {
          const T v = detail::load<T>(row + x * sizeof(T));
          lo = v < lo ? v : lo;
          hi = v > hi ? v : hi;
        }
        any = true;
        continue;
      }
      for (std::size_t x = 0; x < p.width; ++x) {
        const T v = detail::load<T>(row + x * sizeof(T));
        if ((inside && !inside[x]) || !detail::has_level(v)) continue;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        any = true;
      }
    }
  }
  Binning b;
  b.binned = true;
  b.min = any ? static_cast<double>(lo) : 0.0;
  b.max = any ? static_cast<double>(hi) : 0.0;
  return b;
}

// v held to lo..hi; NaN to lo.
double held(double v, double lo, double hi) { return !(v > lo) ? lo : !(v < hi) ? hi : v; }

// The samples' order as integers: for floats, the bits mapped so that
// integer order is the floats' order.
template <class T>
struct Order {
  using Key = std::int64_t;
  static double value(Key k) { return static_cast<double>(k); }
  static Key lowest() { return std::numeric_limits<T>::lowest(); }
  static Key highest() { return std::numeric_limits<T>::max(); }
  // The largest sample at or below v, held to the type's values.
  static Key at_or_below(double v) {
    return static_cast<Key>(std::floor(held(v, value(lowest()), value(highest()))));
  }
};

template <class F, class U>
struct FloatOrder {
  using Key = std::int64_t;
  static Key key(F f) {
    U bits;
    std::memcpy(&bits, &f, sizeof bits);
    constexpr U sign = U{1} << (sizeof(U) * 8 - 1);
    // Negative floats order backwards: flip them below the positive ones.
    return (bits & sign) ? -static_cast<Key>(bits & ~sign) - 1 : static_cast<Key>(bits);
  }
  static double value(Key k) {
    constexpr U sign = U{1} << (sizeof(U) * 8 - 1);
    const U bits = k < 0 ? (static_cast<U>(-(k + 1)) | sign) : static_cast<U>(k);
    F f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f);
  }
  static Key lowest() { return key(std::numeric_limits<F>::lowest()); }
  static Key highest() { return key(std::numeric_limits<F>::max()); }
  // The largest finite sample at or below v (held to the type's values
  // first, so that the conversion to F stays in range).
  static Key at_or_below(double v) {
    const double h = held(v, std::numeric_limits<F>::lowest(), std::numeric_limits<F>::max());
    F f = static_cast<F>(h);
    if (f > h) f = std::nextafter(f, -std::numeric_limits<F>::infinity());
    return key(f);
  }
};
template <>
struct Order<float> : FloatOrder<float, std::uint32_t> {};
template <>
struct Order<double> : FloatOrder<double, std::uint64_t> {};

// The largest sample of the type whose level is at most `level`, by
// bisection (levels only grow with the value); one below the type when
// even its lowest value is binned higher. Not above max unless the range is
// fixed: an image's own range has no sample above it. Every value of the
// type below min is at level 0, so the search starts at the type's lowest,
// and any finite range (one beyond the type's values too) is sound.
template <class T>
double last_value(const Binning& b, int level) {
  using O = Order<T>;
  typename O::Key lo = O::lowest();
  typename O::Key hi = b.fixed ? O::highest() : O::at_or_below(b.max);
  const auto level_at = [&](typename O::Key k) { return bin_of(O::value(k), b.min, b.max); };
  if (level_at(hi) <= level) return O::value(hi);
  if (level_at(lo) > level) {
    if constexpr (detail::kFloating<T>) return std::nextafter(O::value(lo), -HUGE_VAL);
    return O::value(lo) - 1;
  }
  // level_at(lo) <= level < level_at(hi); the keys' distance as unsigned,
  // which the full range of doubles needs.
  const auto gap = [&] { return static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo); };
  while (gap() > 1) {
    const auto mid = static_cast<typename O::Key>(static_cast<std::uint64_t>(lo) + gap() / 2);
    (level_at(mid) <= level ? lo : hi) = mid;
  }
  return O::value(lo);
}

}  // namespace

Binning binning_of(const Pixels& pixels) {
  return detail::with_sample_type(pixels.type, [&](auto t) -> Binning {
    using T = decltype(t);
    if constexpr (std::is_same_v<T, Rgb8> || std::is_same_v<T, Rgba8> ||
                  std::is_same_v<T, std::uint8_t>) {
      return Binning{};
    } else if constexpr (detail::kColour16<T>) {
      return own_gray16_range<T>(pixels);
    } else {
      return own_range<T>(pixels);
    }
  });
}

Binning fixed_binning(Sample type, double lo, double hi) {
  if (!is_binned(type)) return Binning{};
  Binning b;
  b.binned = true;
  b.min = lo;
  b.max = hi;
  b.fixed = true;
  return b;
}

int level_of_value(const Binning& binning, double value) {
  if (value != value) return 0;
  if (binning.binned) return bin_of(value, binning.min, binning.max);
  return value <= 0 ? 0 : value >= 255 ? 255 : static_cast<int>(value);
}

double value_of_level(Sample type, const Binning& binning, int level) {
  if (!binning.binned) return level;
  return detail::with_sample_type(type, [&](auto t) -> double {
    using T = decltype(t);
    if constexpr (std::is_same_v<T, Rgb8> || std::is_same_v<T, Rgba8>) {
      return level;
    } else if constexpr (detail::kColour16<T>) {
      return last_value<std::uint16_t>(binning, level);
    } else {
      return last_value<T>(binning, level);
    }
  });
}

}  // namespace pellwick::image
