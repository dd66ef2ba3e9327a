#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <random>
#include <vector>

#include "image/image.h"
#include "image/options.h"

namespace pellwick::image {
namespace {

using Counts = std::vector<std::int64_t>;

TEST(BinOf, FollowsTheRuleInDoubleArithmetic) {
  struct Case {
    double v, min, max;
    int level;
  };
  const Case cases[] = {
      {1024, 1024, 4095, 0},   {4095, 1024, 4095, 255},  {2007, 1024, 4095, 81},
      {2008, 1024, 4095, 82},   {5, 5, 5, 0},
      {7, 5, 5, 0},            {3, 5, 9, 0},             {9, 5, 9, 255},
      {100, 5, 9, 255},        {6, 5, 9, 64},            {256, 0, 256, 255},
      {255, 0, 256, 255},      {128, 0, 256, 128},       {0.5f, 0, 1, 128},
      {-HUGE_VAL, 0, 1, 0},    {HUGE_VAL, 0, 1, 255},
      // A range too wide for doubles: (v - min) * 0, or inf * 0 = NaN, is level 0.
      {1e308, -1.7e308, 1.7e308, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bin_of(c.v, c.min, c.max), c.level) << c.v << " over " << c.min << ".." << c.max;
  }
}

TEST(GrayOf, RoundsTheWeightedSumHalfUp) {
  EXPECT_EQ(gray_of(0, 0, 0), 0);
  EXPECT_EQ(gray_of(255, 255, 255), 255);
  EXPECT_EQ(gray_of(255, 0, 0), 76);   // 76.245
  EXPECT_EQ(gray_of(0, 255, 0), 150);  // 149.685
  EXPECT_EQ(gray_of(0, 0, 255), 29);   // 29.07
  EXPECT_EQ(gray_of(1, 1, 0), 1);      // 0.886
  EXPECT_EQ(gray_of(0, 0, 5), 1);      // 0.57
  EXPECT_EQ(gray_of(0, 0, 4), 0);      // 0.456

  // The image step's own conversion (levels_of) gives gray_of's level for
  // every colour.
  const std::size_t side = 4096;
  std::vector<std::uint8_t> rgb(3 * side * side);
  for (std::size_t c = 0; c < side * side; ++c) {
    rgb[3 * c] = std::uint8_t(c >> 16);
    rgb[3 * c + 1] = std::uint8_t(c >> 8);
    rgb[3 * c + 2] = std::uint8_t(c);
  }
  Pixels p;
  p.data = rgb.data();
  p.type = Sample::rgb8;
  p.width = side;
  p.height = side;
  p.stride = 3 * side;
  std::vector<std::uint8_t> valid(side), levels(side * side);
  levels_of(p, Binning{}, valid.data(), levels.data());
  std::size_t wrong = 0;
  for (std::size_t c = 0; c < side * side; ++c) {
    wrong += levels[c] != gray_of(unsigned(c >> 16), (c >> 8) & 0xFF, c & 0xFF);
  }
  EXPECT_EQ(wrong, 0u);
}

// An image of any sample type in a buffer of its own, with padding after
// each row and between planes.
struct TestImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> mask;
  Pixels pixels;

  TestImage(Sample type, std::size_t width, std::size_t height, std::size_t planes,
            std::size_t padding, std::mt19937& random, bool masked, bool smooth) {
    pixels.type = type;
    pixels.width = width;
    pixels.height = height;
    pixels.planes = planes;
    pixels.stride = width * pixel_bytes(type) + padding;
    pixels.plane_stride = pixels.stride * height + 3 * padding;
    bytes.assign(pixels.plane_stride * planes, 0xA5);
    for (std::size_t z = 0; z < planes; ++z) {
      for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = &bytes[z * pixels.plane_stride + y * pixels.stride];
        for (std::size_t x = 0; x < width; ++x) {
          put(row + x * pixel_bytes(type), type, x + y, random, smooth);
        }
      }
    }
    if (masked) {
      mask.resize(width * height);
      for (auto& m : mask) m = random() % 4 ? std::uint8_t(1 + random() % 255) : 0;
      pixels.mask = mask.data();
    }
    pixels.data = bytes.data();
  }

  static void put(std::uint8_t* at, Sample type, std::size_t xy, std::mt19937& random,
                  bool smooth) {
    const double base = smooth ? double(xy % 200) : 0.0;
    const std::uint32_t noise = random();
    switch (type) {
      case Sample::u8: *at = std::uint8_t(smooth ? std::uint32_t(base) + noise % 8 : noise); break;
      case Sample::rgb8:
      case Sample::rgba8:
        for (int k = 0; k < (type == Sample::rgb8 ? 3 : 4); ++k) at[k] = std::uint8_t(random());
        break;
      case Sample::i8: *at = std::uint8_t(smooth ? std::uint32_t(base) + noise % 8 : noise); break;
      case Sample::rgb16:
      case Sample::rgba16:
        for (int k = 0; k < (type == Sample::rgb16 ? 3 : 4); ++k) {
          const std::uint16_t v =
              smooth ? std::uint16_t(300 * base + random() % 500) : std::uint16_t(random());
          std::memcpy(at + 2 * k, &v, 2);
        }
        break;
      case Sample::u16: {
        const std::uint16_t v = std::uint16_t(1000 + base * 10 + noise % 3000);
        std::memcpy(at, &v, 2);
        break;
      }
      case Sample::i16: {
        const std::int16_t v = std::int16_t(int(noise % 60000) - 30000);
        std::memcpy(at, &v, 2);
        break;
      }
      case Sample::u32: {
        const std::uint32_t v = noise;
        std::memcpy(at, &v, 4);
        break;
      }
      case Sample::i32: {
        const std::int32_t v = std::int32_t(noise);
        std::memcpy(at, &v, 4);
        break;
      }
      case Sample::f32: {
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), HUGE_VALF, -HUGE_VALF};
        const float v = noise % 16 == 0 ? specials[noise % 3] : float(base) + float(noise % 1000) / 7;
        std::memcpy(at, &v, 4);
        break;
      }
      case Sample::f64: {
        const double v = noise % 16 == 0 ? std::nan("") : -1e3 + double(noise % 100000) / 3;
        std::memcpy(at, &v, 8);
        break;
      }
    }
  }
};

Counts counted(const Pixels& p, const Binning& b, std::uint64_t table_limit = kTableLimit) {
  Counts counts(kCells, 0);
  std::vector<std::uint8_t> space(count_space_bytes(p));
  count_pairs(p, b, carve_count_space(space.data(), p), counts.data(), table_limit);
  return counts;
}

Counts counted_plainly(const Pixels& p, const Binning& b) {
  Counts counts(kCells, 0);
  count_pairs_plainly(p, b, counts.data());
  return counts;
}

std::int64_t total(const Counts& c) {
  std::int64_t sum = 0;
  for (std::int64_t n : c) sum += n;
  return sum;
}

TEST(CountPairs, PlainlyCountsRightAndLowerNeighbours) {
  // 3 x 2:  1 2 2
  //         3 1 2
  const std::uint8_t levels[] = {1, 2, 2, 3, 1, 2};
  Pixels p;
  p.data = levels;
  p.width = 3;
  p.height = 2;
  p.stride = 3;
  Counts expected(kCells, 0);
  for (auto [a, b] : {std::pair{1, 2}, {2, 2}, {3, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}}) {
    ++expected[a * kLevels + b];
  }
  EXPECT_EQ(counted_plainly(p, Binning{}), expected);
  EXPECT_EQ(counted(p, Binning{}), expected);

  // With the middle column outside the mask, only the lower pairs of the
  // outer columns remain.
  const std::uint8_t inside[] = {1, 0, 255, 7, 0, 1};
  p.mask = inside;
  Counts masked(kCells, 0);
  ++masked[1 * kLevels + 3];
  ++masked[2 * kLevels + 2];
  EXPECT_EQ(counted_plainly(p, Binning{}), masked);
  EXPECT_EQ(counted(p, Binning{}), masked);
}

TEST(CountPairs, EqualsThePlainCountForEveryTypeShapeAndMask) {
  struct Shape {
    std::size_t width, height, planes;
  };
  // Small ones count straight into the output, large ones through tables.
  const Shape shapes[] = {{1, 1, 1}, {1, 7, 1}, {9, 1, 1}, {2, 2, 1}, {17, 5, 3},
                          {301, 240, 1}, {97, 211, 4}};
  const Sample types[] = {Sample::u8,  Sample::u16, Sample::i16, Sample::u32, Sample::i32,
                          Sample::f32, Sample::f64, Sample::rgb8, Sample::rgba8,
                          Sample::i8,  Sample::rgb16, Sample::rgba16};
  std::mt19937 random(7);
  for (const Shape& s : shapes) {
    for (Sample type : types) {
      for (bool masked : {false, true}) {
        for (bool smooth : {false, true}) {
          const TestImage im(type, s.width, s.height, s.planes, masked ? 5 : 0, random, masked,
                             smooth);
          const Binning b = binning_of(im.pixels);
          EXPECT_EQ(b.binned, is_binned(type));
          const Counts fast = counted(im.pixels, b);
          ASSERT_EQ(fast, counted_plainly(im.pixels, b))
              << "type " << int(type) << ", " << s.width << " x " << s.height << " x " << s.planes
              << (masked ? ", masked" : "") << (smooth ? ", smooth" : "");
          if (!masked && type != Sample::f32 && type != Sample::f64) {
            const auto w = std::int64_t(s.width), h = std::int64_t(s.height);
            EXPECT_EQ(total(fast), std::int64_t(s.planes) * ((w - 1) * h + w * (h - 1)));
          }
        }
      }
    }
  }
}

// The 32-bit tables are added into the counts before any cell can pass the
// limit, within a row too (a row of 2^32 pixels would otherwise wrap them):
// with small limits, rows split into spans at odd and even columns and
// inside the fast path's blocks of eight, and flushes fall within rows and
// between rows and planes.
TEST(CountPairs, FlushesItsTablesBeforeAnyCellPassesTheLimit) {
  struct Case {
    std::size_t width, height, planes;
    std::uint64_t limit;
  };
  // A flush adds up 1 MB of tables: a few hundred an image at most.
  const Case cases[] = {{1500, 44, 1, 701}, {1000, 70, 1, 333}, {2001, 33, 1, 2000},
                        {300, 250, 1, 1000}, {130, 260, 2, 400}};
  const Sample types[] = {Sample::u8, Sample::u16, Sample::f32, Sample::rgb8};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    for (Sample type : types) {
      for (bool masked : {false, true}) {
        for (bool smooth : {false, true}) {
          const TestImage im(type, c.width, c.height, c.planes, 0, random, masked, smooth);
          const Binning b = binning_of(im.pixels);
          ASSERT_EQ(counted(im.pixels, b, c.limit), counted_plainly(im.pixels, b))
              << "type " << int(type) << ", " << c.width << " x " << c.height << " x "
              << c.planes << ", limit " << c.limit << (masked ? ", masked" : "")
              << (smooth ? ", smooth" : "");
        }
      }
    }
  }
}

TEST(BinningOf, RangesOverThePixelsThatCount) {
  const std::uint16_t values[] = {500, 9, 700, 65535, 1200, 40};
  const std::uint8_t inside[] = {1, 0, 1, 0, 1, 1};
  Pixels p;
  p.data = values;
  p.type = Sample::u16;
  p.width = 3;
  p.height = 2;
  p.stride = 6;
  Binning b = binning_of(p);
  EXPECT_EQ(b.min, 9);
  EXPECT_EQ(b.max, 65535);
  p.mask = inside;
  b = binning_of(p);
  EXPECT_EQ(b.min, 40);
  EXPECT_EQ(b.max, 1200);

  // NaN and infinities have no level; no finite value at all is 0..0.
  const float floats[] = {NAN, -2.5f, HUGE_VALF, 4, -HUGE_VALF, NAN};
  p = Pixels{};
  p.data = floats;
  p.type = Sample::f32;
  p.width = 6;
  p.height = 1;
  p.stride = sizeof floats;
  b = binning_of(p);
  EXPECT_EQ(b.min, -2.5);
  EXPECT_EQ(b.max, 4);
  const float none[] = {NAN, HUGE_VALF};
  p.data = none;
  p.width = 2;
  b = binning_of(p);
  EXPECT_TRUE(b.binned);
  EXPECT_EQ(b.min, 0);
  EXPECT_EQ(b.max, 0);
}

// value_of_level(level) is the largest value of the type whose level is at
// most `level`: the next value up is binned higher.
TEST(ValueOfLevel, IsTheLastValueOfTheLevelForEveryType) {
  struct Range {
    double min, max;
  };
  const Range ranges[] = {{1024, 4095}, {0, 65535}, {5, 5}, {7, 8}, {0, 300}, {1032, 3047}};
  for (const Range& r : ranges) {
    Binning b;
    b.binned = true;
    b.min = r.min;
    b.max = r.max;
    for (int level = 0; level < 256; ++level) {
      const double v = value_of_level(Sample::u16, b, level);
      ASSERT_EQ(v, std::floor(v));
      ASSERT_GE(v, r.min);
      ASSERT_LE(v, r.max);
      ASSERT_LE(bin_of(v, r.min, r.max), level);
      if (v < r.max) {
      ASSERT_GT(bin_of(v + 1, r.min, r.max), level) << v << " of " << level;
      }
    }
    EXPECT_EQ(value_of_level(Sample::u16, b, 255), r.max);
  }

  Binning f;
  f.binned = true;
  f.min = -2.5;
  f.max = 1e6;
  for (int level = 0; level < 255; ++level) {
    const double v = value_of_level(Sample::f32, f, level);
    ASSERT_EQ(double(float(v)), v);
    ASSERT_LE(bin_of(v, f.min, f.max), level);
    ASSERT_GT(bin_of(std::nextafter(float(v), HUGE_VALF), f.min, f.max), level);
  }
  for (int level = 0; level < 255; ++level) {
    const double v = value_of_level(Sample::f64, f, level);
    ASSERT_LE(bin_of(v, f.min, f.max), level);
    ASSERT_GT(bin_of(std::nextafter(v, HUGE_VAL), f.min, f.max), level);
  }

  // A fixed range: samples beyond it lie in the end levels, so 255 is the
  // type's largest value, and a range above every value puts them all at 0.
  const Binning fixed = fixed_binning(Sample::u16, 1500, 2500);
  EXPECT_EQ(value_of_level(Sample::u16, fixed, 255), 65535);
  EXPECT_EQ(value_of_level(Sample::u16, fixed, 0), 1503);
  const Binning below = fixed_binning(Sample::i16, -40000, -30000);
  EXPECT_EQ(value_of_level(Sample::i16, below, 200), -32149);
  EXPECT_EQ(value_of_level(Sample::i16, below, 0), -32769);  // every sample is above level 0
  EXPECT_EQ(value_of_level(Sample::u16, fixed_binning(Sample::u16, 2, 2), 0), 65535);

  // Not binned: the level.
  EXPECT_EQ(value_of_level(Sample::u8, Binning{}, 17), 17);
  EXPECT_EQ(value_of_level(Sample::rgb8, Binning{}, 200), 200);
}

// Ranges that no image of the type has (beyond its values, huge, with
// bounds between its values) still give the value that value_of_level
// promises: one of the type whose level is at most the level while the next
// value up (up to the range's max held to the type, if not fixed) is higher;
// or one below the type when its lowest value is binned higher.
TEST(ValueOfLevel, HoldsForRangesBeyondTheType) {
  struct Case {
    Sample type;
    double min, max;
    bool fixed;
  };
  constexpr double kF32Max = std::numeric_limits<float>::max();
  constexpr double kF64Max = std::numeric_limits<double>::max();
  const Case cases[] = {
      {Sample::u16, -1e30, 1e30, false}, {Sample::u16, -10, -5, false},
      {Sample::u16, 1e6, 2e6, false},    {Sample::u16, 0.5, 100.7, false},
      {Sample::u16, -70000, 30, true},   {Sample::i16, -3.5, -3.25, false},
      {Sample::u32, -1e12, 1e12, false}, {Sample::i32, -1e300, 1e300, false},
      {Sample::i32, 1e10, 1e10, false},  {Sample::f32, -1e300, 1e300, false},
      {Sample::f32, -1e300, 0.1, false}, {Sample::f32, 0.1, 0.1, false},
      {Sample::f64, -kF64Max, kF64Max, false}, {Sample::f64, -1, 1e-300, true},
      {Sample::f32, -kF32Max, -kF32Max, false},
  };
  for (const Case& c : cases) {
    Binning b;
    b.binned = true;
    b.fixed = c.fixed;
    b.min = c.min;
    b.max = c.max;
    // The type's lowest and highest values, the value below the lowest,
    // whether a double is a value of the type, and the next value up.
    double lowest = 0, highest = 0, below = -1;
    std::function<bool(double)> fits = [](double v) { return v == std::floor(v); };
    std::function<double(double)> up = [](double v) { return v + 1; };
    switch (c.type) {
      case Sample::u16: highest = 65535; break;
      case Sample::i16: lowest = -32768, highest = 32767, below = -32769; break;
      case Sample::u32: highest = 4294967295.0; break;
      case Sample::i32: lowest = -2147483648.0, highest = 2147483647, below = -2147483649.0; break;
      case Sample::f32:
        lowest = -kF32Max, highest = kF32Max, below = std::nextafter(lowest, -HUGE_VAL);
        fits = [](double v) { return double(float(v)) == v; };
        up = [](double v) { return double(std::nextafter(float(v), HUGE_VALF)); };
        break;
      default:
        lowest = -kF64Max, highest = kF64Max, below = -HUGE_VAL;
        fits = [](double) { return true; };
        up = [](double v) { return std::nextafter(v, HUGE_VAL); };
    }
    const double top = c.fixed ? highest : std::min(highest, std::max(lowest, c.max));
    for (int level = 0; level < 256; ++level) {
      const double v = value_of_level(c.type, b, level);
      const std::string what = "type " + std::to_string(int(c.type)) + ", " +
                               std::to_string(c.min) + ".." + std::to_string(c.max) +
                               ", level " + std::to_string(level) + ": " + std::to_string(v);
      if (v < lowest) {
        ASSERT_EQ(v, below) << what;
        ASSERT_GT(bin_of(lowest, c.min, c.max), level) << what;
        continue;
      }
      ASSERT_TRUE(fits(v)) << what;
      ASSERT_LE(v, top) << what;
      ASSERT_LE(bin_of(v, c.min, c.max), level) << what;
      if (up(v) <= top) {
        ASSERT_GT(bin_of(up(v), c.min, c.max), level) << what;
      }
    }
  }
}

TEST(LevelOfValue, IsTheBinOrTheHeldValue) {
  Binning b;
  b.binned = true;
  b.min = 1024;
  b.max = 4095;
  EXPECT_EQ(level_of_value(b, 2007), 81);
  EXPECT_EQ(level_of_value(b, 0), 0);
  EXPECT_EQ(level_of_value(b, 70000), 255);
  EXPECT_EQ(level_of_value(Binning{}, 17.9), 17);
  EXPECT_EQ(level_of_value(Binning{}, -3), 0);
  EXPECT_EQ(level_of_value(Binning{}, 300), 255);
  EXPECT_EQ(level_of_value(Binning{}, NAN), 0);
}

TEST(LevelsOf, GivesEveryPixelsLevelAndZeroForNaN) {
  const float values[] = {0, 1, NAN, 0.5f, 1, 0.25f};
  Pixels p;
  p.data = values;
  p.type = Sample::f32;
  p.width = 3;
  p.height = 2;
  p.stride = 12;
  std::uint8_t valid[3];
  std::uint8_t levels[6];
  levels_of(p, binning_of(p), valid, levels);
  const std::uint8_t expected[] = {0, 255, 0, 128, 255, 64};
  EXPECT_EQ(std::vector<std::uint8_t>(levels, levels + 6),
            std::vector<std::uint8_t>(expected, expected + 6));
}

}  // namespace
}  // namespace pellwick::image

namespace pellwick::image {
namespace {

// The Java front end's arithmetic for the same rules (a multiply by a
// rounded-up reciprocal and a shift instead of the division): the levels of
// every 8-bit colour on a grid must be equal.
TEST(GrayRules, EqualJavasReciprocalArithmetic) {
  for (Gray rule : {Gray::bt601, Gray::bt709, Gray::mean, Gray::red, Gray::green, Gray::blue}) {
    const GrayWeights w = weights_of(rule);
    const std::uint64_t reciprocal = (std::uint64_t{1} << 40) / (2 * std::uint64_t{w.sum}) + 1;
    for (unsigned r = 0; r < 256; r += 3) {
      for (unsigned g = 0; g < 256; g += 1) {
        for (unsigned b = 0; b < 256; b += 5) {
          const std::uint64_t x = 2 * (std::uint64_t{w.red} * r + std::uint64_t{w.green} * g +
                                       std::uint64_t{w.blue} * b) + w.sum;
          ASSERT_EQ(gray_by(w, r, g, b), (x * reciprocal) >> 40)
              << "rule " << int(rule) << " on " << r << ", " << g << ", " << b;
        }
      }
    }
  }
  // BT.601 is the rule count_pairs applies to colour itself.
  const GrayWeights bt601 = weights_of(Gray::bt601);
  for (unsigned v = 0; v < 256; ++v) {
    EXPECT_EQ(gray_by(bt601, v, 255 - v, v / 2), gray_of(v, 255 - v, v / 2));
  }
}

}  // namespace
}  // namespace pellwick::image
