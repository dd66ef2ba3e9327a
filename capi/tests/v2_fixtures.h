// Images and records that the tests of version 2 share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pellwick.h"

namespace pellwick_v2_tests {


// Every field is zeroed first, so mask, planes and fixed values stay off unless a test sets them.
inline pellwick_image image_of(const void* pixels, int type, std::size_t w, std::size_t h,
                        std::size_t stride) {
  pellwick_image im;
  std::memset(&im, 0, sizeof im);
  im.pixels = pixels;
  im.type = type;
  im.width = w;
  im.height = h;
  im.stride = stride;
  return im;
}

// The size is set to the struct's own size and every other field is 0, which the tests treat as
// the defaults.
inline pellwick_options options() {
  pellwick_options o;
  std::memset(&o, 0, sizeof o);
  o.size = sizeof o;
  return o;
}

inline pellwick_choice blank_choice() {
  pellwick_choice c;
  std::memset(&c, 0, sizeof c);
  c.size = sizeof c;
  return c;
}

// Dark background with a bright square.
inline std::vector<std::uint8_t> two_level_image(std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> px(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const bool bright = x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
      // The term (x * 7 + y * 13) % 23 adds 0..22, so dark pixels take 40..62 and bright pixels
      // 180..202.
      px[y * w + x] = std::uint8_t((bright ? 180 : 40) + (x * 7 + y * 13) % 23);
    }
  }
  return px;
}

// Two classes, levels 80 (left half) and 170, with Gaussian noise (Box-Muller
// on the generator's own numbers, the same on every platform).
inline std::vector<std::uint8_t> noisy_classes(std::size_t size, double sigma, unsigned seed) {
  std::mt19937 random(seed);
  // (r + 0.5) / 2^32 lies strictly between 0 and 1, which keeps the log below finite.
  const auto uniform = [&] { return (double(random()) + 0.5) / 4294967296.0; };
  std::vector<std::uint8_t> px(size * size);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const double noise = sigma * std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    // Columns left of size / 2 centre on 80; clamping to 0..255 keeps the byte cast in range.
    const double v = std::round((i % size < size / 2 ? 80 : 170) + noise);
    px[i] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return px;
}

// EXPECT_EQ records a failure without aborting, so the caller still gets a choice back.
inline pellwick_choice chosen(const pellwick_image& im, const pellwick_options* o = nullptr) {
  pellwick_choice c = blank_choice();
  EXPECT_EQ(pellwick_choose(&im, o, &c, 1), PELLWICK_OK);
  return c;
}

}  // namespace pellwick_v2_tests
