// Version 2 of the C interface: its rules (gray, value ranges, median,
// objects, histograms) and their defaults, which are version 1's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "capi/tests/v2_fixtures.h"
#include "pellwick.h"

namespace {

using namespace pellwick_v2_tests;

// Seven images of different types and options go through version 1's pellwick_threshold and
// through pellwick_choose, once with null options and once with options of size 0. Every reported
// field, the 256 scores byte for byte, the levels and the co-occurrence counts must agree, so both
// forms of absent options mean version 1's behaviour.
TEST(CApiV2, DefaultOptionsGiveTheVersionOneResults) {
  const std::size_t w = 64, h = 48;
  const std::vector<std::uint8_t> gray = two_level_image(w, h);
  std::vector<std::uint16_t> deep(w * h);
  std::vector<float> floats(w * h);
  std::vector<std::uint8_t> rgb(3 * w * h), mask(w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    // Values stay within 16 bits: the largest gray from two_level_image is 202, and 202 * 37 + 4 =
    // 7478.
    deep[i] = std::uint16_t(gray[i] * 37 + i % 5);
    // Every 17th sample, starting with the first, is NaN, so the float case includes samples
    // without a value.
    floats[i] = i % 17 == 0 ? NAN : float(gray[i]) / 3;
    // The three channels differ, so the colour case depends on the default gray rule rather than
    // on one channel.
    rgb[3 * i] = gray[i];
    rgb[3 * i + 1] = std::uint8_t(255 - gray[i]);
    rgb[3 * i + 2] = std::uint8_t(i);
    // The mask runs in groups of five pixels and leaves out every third group, starting with
    // pixels 0 to 4.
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
  // A plane stride of w * h equals h / 2 rows of the 2 * w row stride, so the two half-height
  // planes together span deep.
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
    // Version 1 with a level range of 0..255 fills the reference result, scores and value range.
    ASSERT_EQ(pellwick_threshold(&c.image, 0, 255, &v1, scores, &values), PELLWICK_OK) << c.what;
    pellwick_options zero = options();
    zero.size = 0;
    // Each of the two forms must fall back to the defaults.
    for (const pellwick_options* o : {static_cast<const pellwick_options*>(nullptr), static_cast<const pellwick_options*>(&zero)}) {
      const pellwick_choice v2 = chosen(c.image, o);
      EXPECT_EQ(v2.found, v1.found) << c.what;
      EXPECT_EQ(v2.level, v1.level) << c.what;
      EXPECT_EQ(v2.score, v1.score) << c.what;
      EXPECT_EQ(v2.value, v1.value) << c.what;
      EXPECT_EQ(v2.values.binned, values.binned) << c.what;
      EXPECT_EQ(v2.values.fixed, values.fixed) << c.what;
      EXPECT_EQ(v2.values.min, values.min) << c.what;
      EXPECT_EQ(v2.values.max, values.max) << c.what;
      EXPECT_EQ(std::memcmp(v2.scores, scores, sizeof scores), 0) << c.what;
      EXPECT_EQ(v2.reason, PELLWICK_FOUND) << c.what;
      // The plateau reported around the chosen level must contain it.
      EXPECT_LE(v2.plateau_lo, v2.level);
      EXPECT_GE(v2.plateau_hi, v2.level);
    }
    // The levels and the matrix under default options are version 1's.
    std::vector<std::uint8_t> levels(w * h), levels_with(w * h);
    // A planes field of 0 counts as one plane, so the stack needs w * (h / 2) * 2 = w * h bytes,
    // the size of both buffers.
    const std::size_t n = c.image.height * c.image.width * (c.image.planes ? c.image.planes : 1);
    ASSERT_EQ(pellwick_levels(&c.image, levels.data(), n, nullptr), PELLWICK_OK);
    ASSERT_EQ(pellwick_levels_with(&c.image, nullptr, levels_with.data(), n, nullptr), PELLWICK_OK);
    EXPECT_EQ(levels, levels_with) << c.what;
    // 65536 entries hold a 256 by 256 table of level pairs.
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
  // The trailing comments give the unrounded weighted sums, which show the half-up rounding.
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
    // The 8-bit types are tried only where the channels fit a byte; gray8 = -1 marks the
    // 16-bit-only cases.
    if (c.gray8 >= 0) {
      // The fourth byte is alpha, read only as RGBA8. With one pixel the stride of 4 serves both
      // types, and both must give the same level.
      const std::uint8_t rgba[4] = {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 9};
      for (int type : {PELLWICK_RGB8, PELLWICK_RGBA8}) {
        const pellwick_image im = image_of(rgba, type, 1, 1, 4);
        std::int64_t counts[256];
        ASSERT_EQ(pellwick_histogram(&im, &o, counts, nullptr), PELLWICK_OK);
        EXPECT_EQ(counts[c.gray8], 1) << "rule " << c.rule << " on " << c.r << ", " << c.g << ", " << c.b;
      }
    }
    // The same pixel with 16-bit channels and alpha 7; 8 bytes hold four 16-bit samples.
    const std::uint16_t rgba16[4] = {c.r, c.g, c.b, 7};
    for (int type : {PELLWICK_RGB16, PELLWICK_RGBA16}) {
      const pellwick_image im = image_of(rgba16, type, 1, 1, 8);
      std::int64_t counts[256];
      pellwick_values v;
      ASSERT_EQ(pellwick_histogram(&im, &o, counts, &v), PELLWICK_OK);
      EXPECT_EQ(v.min, c.gray16) << "rule " << c.rule << " on " << c.r << ", " << c.g << ", " << c.b;
      EXPECT_EQ(v.max, c.gray16);
      // Even a single 16-bit colour pixel is binned over its range.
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
    // 202 * 211 + 6 = 42628 still fits in 16 bits; the i % 7 term varies values within each band.
    deep[i] = std::uint16_t(gray[i] * 211 + i % 7);
    for (int k = 0; k < 3; ++k) rgba[4 * i + k] = deep[i];
  }
  // With and without the 3-wide median, colour and gray must agree on level, value and all scores.
  for (int median : {0, 3}) {
    pellwick_options o = options();
    o.median = median;
    const pellwick_choice g = chosen(image_of(deep.data(), PELLWICK_U16, w, h, 2 * w), &o);
    const pellwick_choice c = chosen(image_of(rgba.data(), PELLWICK_RGBA16, w, h, 8 * w), &o);
    EXPECT_EQ(c.level, g.level);
    EXPECT_EQ(c.value, g.value);
    EXPECT_EQ(std::memcmp(c.scores, g.scores, sizeof c.scores), 0);
  }
  // Version 1's threshold call on the same colour image must pick the level pellwick_choose picks
  // under default options.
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
  // Own spans the hot pixel, full gives the type's range, and fixed echoes the bounds; of these
  // cases only own reports fixed as 0.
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
    // pellwick_choose must use the same range as pellwick_histogram.
    EXPECT_EQ(chosen(im, &o).values.max, c.max) << c.what;
  }
  // The double arithmetic the Java tool used: 28 / 100 * 25 is 7.000000000000001,
  // so rank 8 of 25, where 28 * 25 / 100 would give 7.
  std::uint16_t many[25];
  // The values run from 250 down to 10 in steps of 10, so rank 8 in ascending order is 80.
  for (int i = 0; i < 25; ++i) many[i] = std::uint16_t(10 * (25 - i));
  pellwick_options o = options();
  o.values = PELLWICK_VALUES_PERCENTILES;
  o.values_lo = 28;
  // With both percentiles equal, only the low end, v.min, is checked.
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
  // Full mode leaves 8-bit gray unbinned, so each byte is its own bin and the 9 lands in bin 9.
  EXPECT_FALSE(v.binned);
  EXPECT_EQ(counts[9], 1);
}

TEST(CApiV2, MedianTakesOutAHotPixelAndLeavesNaNOut) {
  // Every value below 256 with the range fixed at 0..256 is its own level.
  const float px[9] = {1, 2, 3, 4, 100, 6, 7, 8, NAN};
  // The 100 is an outlier at the centre, and the NaN sits in the last corner.
  const pellwick_image im = image_of(px, PELLWICK_F32, 3, 3, 12);
  pellwick_options o = options();
  o.median = 3;
  o.values = PELLWICK_VALUES_FIXED;
  o.values_lo = 0;
  o.values_hi = 256;
  std::uint8_t levels[9];
  // Top left with edges replicated sees 1, 1, 2, 1, 1, 2, 4, 4, 100, whose median is 2. The
  // centre's eight numbers 1, 2, 3, 4, 6, 7, 8, 100 give the lower median 4.
  ASSERT_EQ(pellwick_levels_with(&im, &o, levels, 9, nullptr), PELLWICK_OK);
  // Edges replicated; the NaN left out (the lower median of 8 at the centre).
  const std::uint8_t expected[9] = {2, 3, 3, 4, 4, 6, 7, 7, 0};
  EXPECT_EQ(std::memcmp(levels, expected, 9), 0);
  std::int64_t counts[256];
  ASSERT_EQ(pellwick_histogram(&im, &o, counts, nullptr), PELLWICK_OK);
  EXPECT_EQ(counts[0], 0);  // the NaN has no level
  // A hot pixel in a flat 16-bit image: gone, the image one value.
  std::vector<std::uint16_t> flat(25, 1000);
  // Each 3 x 3 window holds at most one 60000 among 1000s, so every median is 1000.
  flat[12] = 60000;
  pellwick_values v;
  o.values = PELLWICK_VALUES_OWN;
  const pellwick_image hot = image_of(flat.data(), PELLWICK_U16, 5, 5, 10);
  ASSERT_EQ(pellwick_histogram(&hot, &o, counts, &v), PELLWICK_OK);
  EXPECT_EQ(v.max, 1000);
  // Only one value remains, so pellwick_choose reports PELLWICK_ONE_LEVEL as its reason.
  EXPECT_EQ(chosen(hot, &o).reason, PELLWICK_ONE_LEVEL);
}

TEST(CApiV2, ObjectsOnEitherSideLeaveOutPixelsWithoutALevel) {
  // 0, 1, 3 and 2 get levels; NaN and both infinities get none, and the mask drops the 5.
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
  // Bright marks values above the level and dark those at or below it. At level 1, 0 and 1 are
  // dark while 3 and 2 are bright. NaN, the infinities and the masked 5 are 0 on either side.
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
  // The red rule gives 200 and 0, and at level 100 only the 200 pixel is marked under the default
  // side.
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
  // Null options keep 8-bit levels; without the masked 200 that leaves three 5s and two 9s.
  ASSERT_EQ(pellwick_histogram(&im, nullptr, counts, nullptr), PELLWICK_OK);
  std::int64_t expected[256] = {};
  expected[5] = 3;
  expected[9] = 2;
  EXPECT_EQ(std::memcmp(counts, expected, sizeof counts), 0);
}

}  // namespace
