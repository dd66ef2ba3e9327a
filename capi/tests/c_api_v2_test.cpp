// Version 2 of the C interface: options, choices, histograms, objects and
// 64-bit matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pellwick.h"

namespace {

pellwick_image image_of(const void* pixels, int type, std::size_t w, std::size_t h,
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

pellwick_options options() {
  pellwick_options o;
  std::memset(&o, 0, sizeof o);
  o.size = sizeof o;
  return o;
}

pellwick_choice blank_choice() {
  pellwick_choice c;
  std::memset(&c, 0, sizeof c);
  c.size = sizeof c;
  return c;
}

// Dark background with a bright square.
std::vector<std::uint8_t> two_level_image(std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> px(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const bool bright = x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
      px[y * w + x] = std::uint8_t((bright ? 180 : 40) + (x * 7 + y * 13) % 23);
    }
  }
  return px;
}

// Two classes, levels 80 (left half) and 170, with Gaussian noise (Box-Muller
// on the generator's own numbers, the same on every platform).
std::vector<std::uint8_t> noisy_classes(std::size_t size, double sigma, unsigned seed) {
  std::mt19937 random(seed);
  const auto uniform = [&] { return (double(random()) + 0.5) / 4294967296.0; };
  std::vector<std::uint8_t> px(size * size);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const double noise = sigma * std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    const double v = std::round((i % size < size / 2 ? 80 : 170) + noise);
    px[i] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return px;
}

pellwick_choice chosen(const pellwick_image& im, const pellwick_options* o = nullptr) {
  pellwick_choice c = blank_choice();
  EXPECT_EQ(pellwick_choose(&im, o, &c, 1), PELLWICK_OK);
  return c;
}

TEST(CApiV2, DefaultOptionsGiveTheVersionOneResults) {
  const std::size_t w = 64, h = 48;
  const std::vector<std::uint8_t> gray = two_level_image(w, h);
  std::vector<std::uint16_t> deep(w * h);
  std::vector<float> floats(w * h);
  std::vector<std::uint8_t> rgb(3 * w * h), mask(w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    deep[i] = std::uint16_t(gray[i] * 37 + i % 5);
    floats[i] = i % 17 == 0 ? NAN : float(gray[i]) / 3;
    rgb[3 * i] = gray[i];
    rgb[3 * i + 1] = std::uint8_t(255 - gray[i]);
    rgb[3 * i + 2] = std::uint8_t(i);
    mask[i] = (i / 5) % 3 != 0;
  }
  struct Case {
    const char* what;
    pellwick_image image;
  };
  std::vector<Case> cases = {
      {"8-bit gray", image_of(gray.data(), PELLWICK_U8, w, h, w)},
      {"16-bit", image_of(deep.data(), PELLWICK_U16, w, h, 2 * w)},
      {"float with NaN", image_of(floats.data(), PELLWICK_F32, w, h, 4 * w)},
      {"RGB", image_of(rgb.data(), PELLWICK_RGB8, w, h, 3 * w)},
      {"a stack of two", image_of(deep.data(), PELLWICK_U16, w, h / 2, 2 * w)},
      {"fixed values", image_of(deep.data(), PELLWICK_U16, w, h, 2 * w)},
      {"masked", image_of(deep.data(), PELLWICK_U16, w, h, 2 * w)},
  };
  cases[4].image.planes = 2;
  cases[4].image.plane_stride = w * h;
  cases[5].image.fixed_values = 1;
  cases[5].image.values_lo = 1000;
  cases[5].image.values_hi = 7000;
  cases[6].image.mask = mask.data();
  for (const Case& c : cases) {
    pellwick_result v1;
    double scores[256];
    pellwick_values values;
    ASSERT_EQ(pellwick_threshold(&c.image, 0, 255, &v1, scores, &values), PELLWICK_OK) << c.what;
    pellwick_options zero = options();
    zero.size = 0;
    for (const pellwick_options* o : {static_cast<const pellwick_options*>(nullptr), static_cast<const pellwick_options*>(&zero)}) {
      const pellwick_choice v2 = chosen(c.image, o);
      EXPECT_EQ(v2.found, v1.found) << c.what;
      EXPECT_EQ(v2.level, v1.level) << c.what;
      EXPECT_EQ(v2.score, v1.score) << c.what;
      EXPECT_EQ(v2.value, v1.value) << c.what;
      EXPECT_EQ(std::memcmp(&v2.values, &values, sizeof values), 0) << c.what;
      EXPECT_EQ(std::memcmp(v2.scores, scores, sizeof scores), 0) << c.what;
      EXPECT_EQ(v2.reason, PELLWICK_FOUND) << c.what;
      EXPECT_LE(v2.plateau_lo, v2.level);
      EXPECT_GE(v2.plateau_hi, v2.level);
    }
    // The levels and the matrix under default options are version 1's.
    std::vector<std::uint8_t> levels(w * h), levels_with(w * h);
    const std::size_t n = c.image.height * c.image.width * (c.image.planes ? c.image.planes : 1);
    ASSERT_EQ(pellwick_levels(&c.image, levels.data(), n, nullptr), PELLWICK_OK);
    ASSERT_EQ(pellwick_levels_with(&c.image, nullptr, levels_with.data(), n, nullptr), PELLWICK_OK);
    EXPECT_EQ(levels, levels_with) << c.what;
    std::vector<std::int64_t> counts(65536), counts_with(65536);
    ASSERT_EQ(pellwick_cooccurrence(&c.image, counts.data(), nullptr), PELLWICK_OK);
    ASSERT_EQ(pellwick_cooccurrence_with(&c.image, nullptr, counts_with.data(), nullptr), PELLWICK_OK);
    EXPECT_EQ(counts, counts_with) << c.what;
  }
}

// The 16-bit gray of one pixel is its own range's min and max; an 8-bit
// gray is its one level.
TEST(CApiV2, GrayRulesRoundTheirWeightedSumsHalfUp) {
  struct Case {
    int rule;
    std::uint16_t r, g, b;
    int gray8;     // as 8-bit channels (-1: not 8-bit)
    double gray16;
  };
  const Case cases[] = {
      {PELLWICK_GRAY_BT601, 255, 0, 0, 76, 76},       // 76.245
      {PELLWICK_GRAY_BT709, 255, 0, 0, 54, 54},       // 54.213
      {PELLWICK_GRAY_MEAN, 255, 0, 0, 85, 85},
      {PELLWICK_GRAY_BT601, 65535, 0, 0, -1, 19595},  // 19594.965
      {PELLWICK_GRAY_BT709, 65535, 0, 0, -1, 13933},  // 13932.741
      {PELLWICK_GRAY_MEAN, 65535, 0, 0, -1, 21845},
      {PELLWICK_GRAY_BT601, 10, 200, 30, 124, 124},   // 123.81
      {PELLWICK_GRAY_BT709, 10, 200, 30, 147, 147},   // 147.332
      {PELLWICK_GRAY_MEAN, 10, 200, 30, 80, 80},      // 80
      {PELLWICK_GRAY_MEAN, 1, 1, 0, 1, 1},            // 0.667
      {PELLWICK_GRAY_MEAN, 1, 0, 0, 0, 0},            // 0.333
      {PELLWICK_GRAY_RED, 10, 200, 30, 10, 10},
      {PELLWICK_GRAY_GREEN, 10, 200, 30, 200, 200},
      {PELLWICK_GRAY_BLUE, 10, 200, 30, 30, 30},
      {PELLWICK_GRAY_BT709, 1000, 2000, 3001, -1, 1860},  // 1859.67
      {PELLWICK_GRAY_MEAN, 65535, 65535, 65534, -1, 65535},  // 65534.67
  };
  for (const Case& c : cases) {
    pellwick_options o = options();
    o.gray = c.rule;
    if (c.gray8 >= 0) {
      const std::uint8_t rgba[4] = {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 9};
      for (int type : {PELLWICK_RGB8, PELLWICK_RGBA8}) {
        const pellwick_image im = image_of(rgba, type, 1, 1, 4);
        std::int64_t counts[256];
        ASSERT_EQ(pellwick_histogram(&im, &o, counts, nullptr), PELLWICK_OK);
        EXPECT_EQ(counts[c.gray8], 1) << "rule " << c.rule << " on " << c.r << ", " << c.g << ", " << c.b;
      }
    }
    const std::uint16_t rgba16[4] = {c.r, c.g, c.b, 7};
    for (int type : {PELLWICK_RGB16, PELLWICK_RGBA16}) {
      const pellwick_image im = image_of(rgba16, type, 1, 1, 8);
      std::int64_t counts[256];
      pellwick_values v;
      ASSERT_EQ(pellwick_histogram(&im, &o, counts, &v), PELLWICK_OK);
      EXPECT_EQ(v.min, c.gray16) << "rule " << c.rule << " on " << c.r << ", " << c.g << ", " << c.b;
      EXPECT_EQ(v.max, c.gray16);
      EXPECT_TRUE(v.binned);
    }
  }
}

// 16-bit colour with equal channels is its channel as 16-bit gray: the
// same choice, directly and through the median's copy.
TEST(CApiV2, SixteenBitColourIsBinnedLikeSixteenBitGray) {
  const std::size_t w = 48, h = 40;
  const std::vector<std::uint8_t> gray = two_level_image(w, h);
  std::vector<std::uint16_t> deep(w * h), rgba(4 * w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    deep[i] = std::uint16_t(gray[i] * 211 + i % 7);
    for (int k = 0; k < 3; ++k) rgba[4 * i + k] = deep[i];
  }
  for (int median : {0, 3}) {
    pellwick_options o = options();
    o.median = median;
    const pellwick_choice g = chosen(image_of(deep.data(), PELLWICK_U16, w, h, 2 * w), &o);
    const pellwick_choice c = chosen(image_of(rgba.data(), PELLWICK_RGBA16, w, h, 8 * w), &o);
    EXPECT_EQ(c.level, g.level);
    EXPECT_EQ(c.value, g.value);
    EXPECT_EQ(std::memcmp(c.scores, g.scores, sizeof c.scores), 0);
  }
  pellwick_result v1;
  const pellwick_image im = image_of(rgba.data(), PELLWICK_RGBA16, w, h, 8 * w);
  ASSERT_EQ(pellwick_threshold(&im, 0, 255, &v1, nullptr, nullptr), PELLWICK_OK);
  EXPECT_EQ(v1.level, chosen(im).level);
}

TEST(CApiV2, ValueRangesOfEachMode) {
  // Ten values and a hot pixel; the mask leaves out 5000.
  const std::uint16_t px[12] = {300, 100, 60000, 200, 500, 400, 700, 600, 900, 800, 1000, 5000};
  const std::uint8_t mask[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  pellwick_image im = image_of(px, PELLWICK_U16, 12, 1, 24);
  im.mask = mask;
  struct Case {
    const char* what;
    int mode;
    double lo, hi;
    double min, max;
    int fixed;
  };
  const Case cases[] = {
      {"own", PELLWICK_VALUES_OWN, 0, 0, 100, 60000, 0},
      {"full", PELLWICK_VALUES_FULL, 0, 0, 0, 65535, 1},
      {"fixed", PELLWICK_VALUES_FIXED, 150, 950.5, 150, 950.5, 1},
      // 11 samples: rank max(1, ceil(0.1 * 11)) = 2 and ceil(0.9 * 11) = 10.
      {"p10..p90", PELLWICK_VALUES_PERCENTILES, 10, 90, 200, 1000, 1},
      {"p0..p100", PELLWICK_VALUES_PERCENTILES, 0, 100, 100, 60000, 1},
      // 30 / 100 * 11 = 3.3: rank 4; 50 / 100 * 11 = 5.5: rank 6.
      {"p30..p50", PELLWICK_VALUES_PERCENTILES, 30, 50, 400, 600, 1},
  };
  for (const Case& c : cases) {
    pellwick_options o = options();
    o.values = c.mode;
    o.values_lo = c.lo;
    o.values_hi = c.hi;
    pellwick_values v;
    std::int64_t counts[256];
    ASSERT_EQ(pellwick_histogram(&im, &o, counts, &v), PELLWICK_OK) << c.what;
    EXPECT_EQ(v.min, c.min) << c.what;
    EXPECT_EQ(v.max, c.max) << c.what;
    EXPECT_EQ(v.fixed, c.fixed) << c.what;
    EXPECT_EQ(chosen(im, &o).values.max, c.max) << c.what;
  }
  // The Java tool's double arithmetic: 28 / 100 * 25 is 7.000000000000001,
  // so rank 8 of 25, where 28 * 25 / 100 would give 7.
  std::uint16_t many[25];
  for (int i = 0; i < 25; ++i) many[i] = std::uint16_t(10 * (25 - i));
  pellwick_options o = options();
  o.values = PELLWICK_VALUES_PERCENTILES;
  o.values_lo = 28;
  o.values_hi = 28;
  pellwick_values v;
  std::int64_t counts[256];
  const pellwick_image im25 = image_of(many, PELLWICK_U16, 25, 1, 50);
  ASSERT_EQ(pellwick_histogram(&im25, &o, counts, &v), PELLWICK_OK);
  EXPECT_EQ(v.min, 80);
  // Full ranges of the other integer types; 8-bit gray keeps its levels.
  const std::int8_t small[2] = {-3, 9};
  o.values = PELLWICK_VALUES_FULL;
  const pellwick_image i8 = image_of(small, PELLWICK_I8, 2, 1, 2);
  ASSERT_EQ(pellwick_histogram(&i8, &o, counts, &v), PELLWICK_OK);
  EXPECT_EQ(v.min, -128);
  EXPECT_EQ(v.max, 127);
  const pellwick_image u8 = image_of(small, PELLWICK_U8, 2, 1, 2);
  ASSERT_EQ(pellwick_histogram(&u8, &o, counts, &v), PELLWICK_OK);
  EXPECT_FALSE(v.binned);
  EXPECT_EQ(counts[9], 1);
}

TEST(CApiV2, MedianTakesOutAHotPixelAndLeavesNaNOut) {
  // Every value below 256 with the range fixed at 0..256 is its own level.
  const float px[9] = {1, 2, 3, 4, 100, 6, 7, 8, NAN};
  const pellwick_image im = image_of(px, PELLWICK_F32, 3, 3, 12);
  pellwick_options o = options();
  o.median = 3;
  o.values = PELLWICK_VALUES_FIXED;
  o.values_lo = 0;
  o.values_hi = 256;
  std::uint8_t levels[9];
  ASSERT_EQ(pellwick_levels_with(&im, &o, levels, 9, nullptr), PELLWICK_OK);
  // Edges replicated; the NaN left out (the lower median of 8 at the centre).
  const std::uint8_t expected[9] = {2, 3, 3, 4, 4, 6, 7, 7, 0};
  EXPECT_EQ(std::memcmp(levels, expected, 9), 0);
  std::int64_t counts[256];
  ASSERT_EQ(pellwick_histogram(&im, &o, counts, nullptr), PELLWICK_OK);
  EXPECT_EQ(counts[0], 0);  // the NaN has no level
  // A hot pixel in a flat 16-bit image: gone, the image one value.
  std::vector<std::uint16_t> flat(25, 1000);
  flat[12] = 60000;
  pellwick_values v;
  o.values = PELLWICK_VALUES_OWN;
  const pellwick_image hot = image_of(flat.data(), PELLWICK_U16, 5, 5, 10);
  ASSERT_EQ(pellwick_histogram(&hot, &o, counts, &v), PELLWICK_OK);
  EXPECT_EQ(v.max, 1000);
  EXPECT_EQ(chosen(hot, &o).reason, PELLWICK_ONE_LEVEL);
}

TEST(CApiV2, ReasonsForNoThreshold) {
  const std::uint8_t flat[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  const std::uint8_t none[16] = {};
  const std::uint8_t diagonal[4] = {1, 0, 0, 1};
  const std::uint8_t apart[4] = {10, 99, 99, 200};
  const float nans[4] = {NAN, NAN, NAN, NAN};
  const std::vector<std::uint8_t> two = two_level_image(32, 32);
  struct Case {
    const char* what;
    pellwick_image image;
    int start, end;
    int reason;
  };
  std::vector<Case> cases = {
      {"two levels", image_of(two.data(), PELLWICK_U8, 32, 32, 32), 0, 255, PELLWICK_FOUND},
      {"an empty mask", image_of(flat, PELLWICK_U8, 4, 4, 4), 0, 255, PELLWICK_NO_PIXELS},
      {"all NaN", image_of(nans, PELLWICK_F32, 2, 2, 8), 0, 255, PELLWICK_NO_PIXELS},
      {"flat", image_of(flat, PELLWICK_U8, 4, 4, 4), 0, 255, PELLWICK_ONE_LEVEL},
      {"one pixel", image_of(flat, PELLWICK_U8, 1, 1, 1), 0, 255, PELLWICK_ONE_LEVEL},
      {"no neighbours inside", image_of(apart, PELLWICK_U8, 2, 2, 2), 0, 255, PELLWICK_NO_PAIRS},
      {"candidates above every level", image_of(two.data(), PELLWICK_U8, 32, 32, 32), 210, 255,
       PELLWICK_NO_SCORE},
  };
  cases[1].image.mask = none;
  cases[5].image.mask = diagonal;
  std::set<std::string> texts;
  for (const Case& c : cases) {
    pellwick_options o = options();
    o.levels_given = 1;
    o.start = c.start;
    o.end = c.end;
    const pellwick_choice choice = chosen(c.image, &o);
    EXPECT_EQ(choice.reason, c.reason) << c.what;
    EXPECT_EQ(choice.found, c.reason == PELLWICK_FOUND) << c.what;
    if (!choice.found) {
      EXPECT_EQ(choice.level, c.start) << c.what;
      EXPECT_EQ(choice.margin, 0) << c.what;
      EXPECT_FALSE(choice.fragile) << c.what;
    }
    texts.insert(pellwick_reason_text(c.reason));
  }
  EXPECT_EQ(texts.size(), 5u);
  EXPECT_STREQ(pellwick_reason_text(99), "unknown reason");
}

TEST(CApiV2, ObjectsOnEitherSideLeaveOutPixelsWithoutALevel) {
  const double px[8] = {0, 1, NAN, 3, HUGE_VAL, 5, -HUGE_VAL, 2};
  const std::uint8_t mask[8] = {1, 1, 1, 1, 1, 0, 1, 1};
  pellwick_image im = image_of(px, PELLWICK_F64, 4, 2, 32);
  im.mask = mask;
  const pellwick_values by_value = {1, 1, 0, 256};  // level = value
  struct Case {
    int side;
    int level;
    std::uint8_t expected[8];
  };
  const Case cases[] = {
      {PELLWICK_BRIGHT, 1, {0, 0, 0, 1, 0, 0, 0, 1}},
      {PELLWICK_DARK, 1, {1, 1, 0, 0, 0, 0, 0, 0}},
      {PELLWICK_BRIGHT, 0, {0, 1, 0, 1, 0, 0, 0, 1}},
      {PELLWICK_DARK, 255, {1, 1, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    pellwick_options o = options();
    o.side = c.side;
    std::uint8_t out[8];
    ASSERT_EQ(pellwick_objects(&im, &o, &by_value, c.level, out, 8), PELLWICK_OK);
    EXPECT_EQ(std::memcmp(out, c.expected, 8), 0) << "side " << c.side << ", level " << c.level;
  }
  // Colour by a gray rule, with the chosen range (values NULL: the options').
  const std::uint8_t rgb[6] = {200, 0, 0, 0, 200, 0};
  pellwick_options o = options();
  o.gray = PELLWICK_GRAY_RED;
  std::uint8_t out[2];
  const pellwick_image colour = image_of(rgb, PELLWICK_RGB8, 2, 1, 6);
  ASSERT_EQ(pellwick_objects(&colour, &o, nullptr, 100, out, 2), PELLWICK_OK);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
}

TEST(CApiV2, HistogramCountsThePixelsThatCount) {
  const std::uint8_t px[6] = {5, 5, 9, 200, 9, 5};
  const std::uint8_t mask[6] = {1, 1, 1, 0, 1, 1};
  pellwick_image im = image_of(px, PELLWICK_U8, 3, 2, 3);
  im.mask = mask;
  std::int64_t counts[256];
  ASSERT_EQ(pellwick_histogram(&im, nullptr, counts, nullptr), PELLWICK_OK);
  std::int64_t expected[256] = {};
  expected[5] = 3;
  expected[9] = 2;
  EXPECT_EQ(std::memcmp(counts, expected, sizeof counts), 0);
}

TEST(CApiV2, SixtyFourBitMatricesGiveTheThirtyTwoBitResults) {
  const std::vector<std::uint8_t> px = two_level_image(64, 48);
  std::vector<std::int64_t> wide(65536);
  ASSERT_EQ(pellwick_cooccurrence_u8(px.data(), 64, 48, 64, nullptr, wide.data()), PELLWICK_OK);
  wide[3 * 256 + 250] = -7;  // the scan takes what 32 bits hold
  const std::vector<std::int32_t> narrow(wide.begin(), wide.end());
  for (auto [start, end] : {std::pair{0, 255}, {100, 120}, {250, 255}}) {
    pellwick_result a, b;
    ASSERT_EQ(pellwick_select(narrow.data(), start, end, &a), PELLWICK_OK);
    ASSERT_EQ(pellwick_select64(wide.data(), start, end, &b), PELLWICK_OK);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  }
  double a[256], b[256];
  ASSERT_EQ(pellwick_scores(narrow.data(), a), PELLWICK_OK);
  ASSERT_EQ(pellwick_scores64(wide.data(), b), PELLWICK_OK);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  pellwick_result r;
  for (std::int64_t cell : {std::int64_t{1} << 31, -(std::int64_t{1} << 31) - 1}) {
    wide[65535] = cell;
    EXPECT_EQ(pellwick_select64(wide.data(), 0, 255, &r), PELLWICK_ERROR_TOO_MANY_PAIRS);
    EXPECT_EQ(pellwick_scores64(wide.data(), b), PELLWICK_ERROR_TOO_MANY_PAIRS);
  }
}

TEST(CApiV2, MarginMarksALevelInsideANoisyClass) {
  // Noise of sigma 20 puts the level inside a class, near 80 or 170.
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<std::uint8_t> noisy = noisy_classes(256, 20, seed);
    const pellwick_choice c = chosen(image_of(noisy.data(), PELLWICK_U8, 256, 256, 256));
    ASSERT_TRUE(c.found);
    EXPECT_TRUE(std::abs(c.level - 80) < 20 || std::abs(c.level - 170) < 20) << "seed " << seed;
    EXPECT_LT(c.margin, PELLWICK_FRAGILE_MARGIN) << "seed " << seed;
    EXPECT_TRUE(c.fragile) << "seed " << seed;
    EXPECT_LT(c.plateau_lo, c.plateau_hi) << "seed " << seed;
  }
  // Classes apart: the level is the dark class's last, and the empty levels
  // above it are the gap that the margin measures.
  const std::vector<std::uint8_t> clean = two_level_image(128, 128);
  const pellwick_choice c = chosen(image_of(clean.data(), PELLWICK_U8, 128, 128, 128));
  ASSERT_TRUE(c.found);
  EXPECT_EQ(c.level, 62);
  EXPECT_EQ(c.margin, 1.0);
  EXPECT_FALSE(c.fragile);
  // Two narrow classes with noise between them (a level where pixels are
  // few): decisive, not fragile.
  std::vector<std::uint8_t> bimodal = noisy_classes(128, 4, 9);
  for (std::size_t i = 0; i < bimodal.size(); i += 97) bimodal[i] = std::uint8_t(100 + i % 50);
  const pellwick_choice b = chosen(image_of(bimodal.data(), PELLWICK_U8, 128, 128, 128));
  ASSERT_TRUE(b.found);
  EXPECT_GT(b.margin, 0.6) << "level " << b.level;
  EXPECT_FALSE(b.fragile);
}

TEST(CApiV2, SeparatePlanesAreChosenAsSingleImages) {
  const std::size_t w = 32, h = 24;
  std::vector<std::uint16_t> stack(2 * w * h);
  const std::vector<std::uint8_t> a = two_level_image(w, h);
  for (std::size_t i = 0; i < w * h; ++i) {
    stack[i] = std::uint16_t(a[i] * 10);
    stack[w * h + i] = std::uint16_t(5000 + (i % w) * 40 + (i / w) % 3);
  }
  pellwick_image im = image_of(stack.data(), PELLWICK_U16, w, h, 2 * w);
  im.planes = 2;
  im.plane_stride = 2 * w * h;
  pellwick_options o = options();
  o.separate = 1;
  pellwick_choice out[2] = {blank_choice(), blank_choice()};
  EXPECT_EQ(pellwick_choose(&im, &o, out, 1), PELLWICK_ERROR_SIZE);
  ASSERT_EQ(pellwick_choose(&im, &o, out, 2), PELLWICK_OK);
  for (std::size_t z = 0; z < 2; ++z) {
    const pellwick_choice one = chosen(image_of(&stack[z * w * h], PELLWICK_U16, w, h, 2 * w));
    EXPECT_EQ(out[z].level, one.level) << "plane " << z;
    EXPECT_EQ(out[z].value, one.value) << "plane " << z;
    EXPECT_EQ(out[z].values.min, one.values.min) << "plane " << z;
  }
  // Frames counted with one fixed range add up to the stack's matrix.
  o.separate = 0;
  o.values = PELLWICK_VALUES_FIXED;
  o.values_lo = 0;
  o.values_hi = 10000;
  std::vector<std::int64_t> all(65536), sum(65536, 0), one(65536);
  ASSERT_EQ(pellwick_cooccurrence_with(&im, &o, all.data(), nullptr), PELLWICK_OK);
  for (std::size_t z = 0; z < 2; ++z) {
    const pellwick_image frame = image_of(&stack[z * w * h], PELLWICK_U16, w, h, 2 * w);
    ASSERT_EQ(pellwick_cooccurrence_with(&frame, &o, one.data(), nullptr), PELLWICK_OK);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
  }
  EXPECT_EQ(all, sum);
}

TEST(CApiV2, RecordsAreReadAndWrittenUpToTheirSize) {
  const std::vector<std::uint8_t> px = two_level_image(32, 32);
  const pellwick_image im = image_of(px.data(), PELLWICK_U8, 32, 32, 32);
  const pellwick_choice full = chosen(im);
  // An older, shorter options record: what lies past it is not read.
  pellwick_options o = options();
  o.size = offsetof(pellwick_options, gray);
  o.gray = 99;
  o.median = 5;
  EXPECT_EQ(chosen(im, &o).level, full.level);
  o.size = sizeof o + 8;
  pellwick_choice c = blank_choice();
  EXPECT_EQ(pellwick_choose(&im, &o, &c, 1), PELLWICK_ERROR_OPTIONS);
  // A shorter choice record: nothing written past it.
  std::vector<unsigned char> bytes(sizeof(pellwick_choice), 0xAB);
  const std::size_t short_size = offsetof(pellwick_choice, scores);
  std::memcpy(bytes.data(), &short_size, sizeof short_size);
  ASSERT_EQ(pellwick_choose(&im, nullptr, reinterpret_cast<pellwick_choice*>(bytes.data()), 1),
            PELLWICK_OK);
  pellwick_choice head;
  std::memcpy(&head, bytes.data(), short_size);
  EXPECT_EQ(head.level, full.level);
  EXPECT_EQ(head.size, short_size);
  for (std::size_t i = short_size; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xAB) << i;
  c.size = sizeof c + 1;
  EXPECT_EQ(pellwick_choose(&im, nullptr, &c, 1), PELLWICK_ERROR_OPTIONS);
}

TEST(CApiV2, RefusesEveryBadArgumentBeforeWriting) {
  const std::vector<std::uint8_t> px = two_level_image(8, 4);
  const float floats[4] = {1, 2, 3, 4};
  const pellwick_image im = image_of(px.data(), PELLWICK_U8, 8, 4, 8);
  const pellwick_image fl = image_of(floats, PELLWICK_F32, 2, 2, 8);
  pellwick_choice c = blank_choice();
  std::int64_t counts[256];
  std::vector<std::int64_t> matrix(65536);
  std::uint8_t out[32];
  pellwick_result r;
  const auto choose_with = [&](const pellwick_image& image, auto change) {
    pellwick_options o = options();
    change(o);
    std::memset(&c, 0x5A, sizeof c);
    c.size = sizeof c;
    const int status = pellwick_choose(&image, &o, &c, 1);
    EXPECT_EQ(c.level, 0x5A5A5A5A) << "written before a status " << status;
    return status;
  };
  const pellwick_values nan_values = {1, 0, NAN, 1};
  struct Case {
    const char* what;
    int status, expected;
  };
  const Case cases[] = {
      {"null image", pellwick_choose(nullptr, nullptr, &c, 1), PELLWICK_ERROR_NULL},
      {"null choice", pellwick_choose(&im, nullptr, nullptr, 1), PELLWICK_ERROR_NULL},
      {"no room", pellwick_choose(&im, nullptr, &c, 0), PELLWICK_ERROR_SIZE},
      {"unknown values mode", choose_with(im, [](pellwick_options& o) { o.values = 4; }), PELLWICK_ERROR_OPTIONS},
      {"unknown gray", choose_with(im, [](pellwick_options& o) { o.gray = 6; }), PELLWICK_ERROR_OPTIONS},
      {"negative gray", choose_with(im, [](pellwick_options& o) { o.gray = -1; }), PELLWICK_ERROR_OPTIONS},
      {"unknown side", choose_with(im, [](pellwick_options& o) { o.side = 2; }), PELLWICK_ERROR_OPTIONS},
      {"a 5x5 median", choose_with(im, [](pellwick_options& o) { o.median = 5; }), PELLWICK_ERROR_OPTIONS},
      {"separate 2", choose_with(im, [](pellwick_options& o) { o.separate = 2; }), PELLWICK_ERROR_OPTIONS},
      {"levels reversed", choose_with(im, [](pellwick_options& o) { o.levels_given = 1; o.start = 9; o.end = 8; }), PELLWICK_ERROR_RANGE},
      {"level 256", choose_with(im, [](pellwick_options& o) { o.levels_given = 1; o.end = 256; }), PELLWICK_ERROR_RANGE},
      {"NaN fixed range", choose_with(im, [](pellwick_options& o) { o.values = PELLWICK_VALUES_FIXED; o.values_lo = NAN; }), PELLWICK_ERROR_VALUES},
      {"reversed fixed range", choose_with(im, [](pellwick_options& o) { o.values = PELLWICK_VALUES_FIXED; o.values_lo = 2; o.values_hi = 1; }), PELLWICK_ERROR_VALUES},
      {"percentile 101", choose_with(im, [](pellwick_options& o) { o.values = PELLWICK_VALUES_PERCENTILES; o.values_hi = 101; }), PELLWICK_ERROR_VALUES},
      {"NaN percentile", choose_with(im, [](pellwick_options& o) { o.values = PELLWICK_VALUES_PERCENTILES; o.values_lo = NAN; o.values_hi = 5; }), PELLWICK_ERROR_VALUES},
      {"full range of floats", choose_with(fl, [](pellwick_options& o) { o.values = PELLWICK_VALUES_FULL; }), PELLWICK_ERROR_VALUES},
      {"histogram: null counts", pellwick_histogram(&im, nullptr, nullptr, nullptr), PELLWICK_ERROR_NULL},
      {"histogram: bad type", [&] { pellwick_image bad = im; bad.type = 13; return pellwick_histogram(&bad, nullptr, counts, nullptr); }(), PELLWICK_ERROR_SAMPLE_TYPE},
      {"objects: null out", pellwick_objects(&im, nullptr, nullptr, 9, nullptr, 32), PELLWICK_ERROR_NULL},
      {"objects: level 256", pellwick_objects(&im, nullptr, nullptr, 256, out, 32), PELLWICK_ERROR_RANGE},
      {"objects: level -1", pellwick_objects(&im, nullptr, nullptr, -1, out, 32), PELLWICK_ERROR_RANGE},
      {"objects: wrong size", pellwick_objects(&im, nullptr, nullptr, 9, out, 31), PELLWICK_ERROR_SIZE},
      {"objects: NaN values", pellwick_objects(&im, nullptr, &nan_values, 9, out, 32), PELLWICK_ERROR_VALUES},
      {"levels: wrong size", pellwick_levels_with(&im, nullptr, out, 33, nullptr), PELLWICK_ERROR_SIZE},
      {"levels: null", pellwick_levels_with(&im, nullptr, nullptr, 32, nullptr), PELLWICK_ERROR_NULL},
      {"matrix: null counts", pellwick_cooccurrence_with(&im, nullptr, nullptr, nullptr), PELLWICK_ERROR_NULL},
      {"select64: null", pellwick_select64(nullptr, 0, 255, &r), PELLWICK_ERROR_NULL},
      {"select64: null result", pellwick_select64(matrix.data(), 0, 255, nullptr), PELLWICK_ERROR_NULL},
      {"select64: range", pellwick_select64(matrix.data(), 5, 4, &r), PELLWICK_ERROR_RANGE},
      {"scores64: null", pellwick_scores64(matrix.data(), nullptr), PELLWICK_ERROR_NULL},
  };
  for (const Case& k : cases) EXPECT_EQ(k.status, k.expected) << k.what;
  EXPECT_STRNE(pellwick_strerror(PELLWICK_ERROR_OPTIONS), "unknown status");
}

}  // namespace
