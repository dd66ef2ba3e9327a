// Reading samples of each type from unaligned bytes, and the one table that
// sends a Sample to the code for its C++ type.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "image/image.h"

namespace pellwick::image::detail {

template <class T>
inline T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
constexpr bool kFloating = std::numeric_limits<T>::is_iec559;

// Whether a sample has a level at all.
template <class T>
inline bool has_level(T v) {
  if constexpr (kFloating<T>) {
    return std::isfinite(v);
  } else {
    return true;
  }
}

struct Rgb8 {};
struct Rgba8 {};

// Calls f(T{}) with the sample type's C++ type (Rgb8/Rgba8 for colour).
template <class F>
decltype(auto) with_sample_type(Sample type, F&& f) {
  switch (type) {
    case Sample::u8: return f(std::uint8_t{});
    case Sample::u16: return f(std::uint16_t{});
    case Sample::i16: return f(std::int16_t{});
    case Sample::u32: return f(std::uint32_t{});
    case Sample::i32: return f(std::int32_t{});
    case Sample::f32: return f(float{});
    case Sample::f64: return f(double{});
    case Sample::rgb8: return f(Rgb8{});
    case Sample::rgba8: return f(Rgba8{});
  }
  return f(std::uint8_t{});
}

}  // namespace pellwick::image::detail
