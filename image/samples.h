// Reading samples of each type from unaligned bytes, and the one table that
// sends a Sample to the code for its C++ type.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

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

// Colour: 8 or 16 bits a channel, 3 or 4 channels, interleaved R, G, B[, A].
template <class Channel, int kChannels>
struct Colour {
  using channel = Channel;
  static constexpr int channels = kChannels;
};
using Rgb8 = Colour<std::uint8_t, 3>;
using Rgba8 = Colour<std::uint8_t, 4>;
using Rgb16 = Colour<std::uint16_t, 3>;
using Rgba16 = Colour<std::uint16_t, 4>;

template <class T>
constexpr bool kColour = false;
template <class Channel, int kChannels>
constexpr bool kColour<Colour<Channel, kChannels>> = true;
template <class T>
constexpr bool kColour16 = kColour<T> && !std::is_same_v<T, Rgb8> && !std::is_same_v<T, Rgba8>;

// BT.601 gray of a 16-bit colour pixel at c, rounded half up (gray_of's
// rule at 16 bits).
inline std::uint16_t gray16_of(const std::uint8_t* c) {
  const std::uint64_t sum = std::uint64_t{kRedWeight} * load<std::uint16_t>(c) +
                            std::uint64_t{kGreenWeight} * load<std::uint16_t>(c + 2) +
                            std::uint64_t{kBlueWeight} * load<std::uint16_t>(c + 4);
  return static_cast<std::uint16_t>((sum + 500) / 1000);
}

// The one table of sample types: calls f(T{}) with the type's C++ type
// (a Colour for colour); bytes, channels and binning follow from T.
template <class F>
decltype(auto) with_sample_type(Sample type, F&& f) {
  switch (type) {
    case Sample::u8: return f(std::uint8_t{});
    case Sample::i8: return f(std::int8_t{});
    case Sample::u16: return f(std::uint16_t{});
    case Sample::i16: return f(std::int16_t{});
    case Sample::u32: return f(std::uint32_t{});
    case Sample::i32: return f(std::int32_t{});
    case Sample::f32: return f(float{});
    case Sample::f64: return f(double{});
    case Sample::rgb8: return f(Rgb8{});
    case Sample::rgba8: return f(Rgba8{});
    case Sample::rgb16: return f(Rgb16{});
    case Sample::rgba16: return f(Rgba16{});
  }
  return f(std::uint8_t{});
}

}  // namespace pellwick::image::detail
