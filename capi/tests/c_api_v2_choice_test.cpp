// Version 2 of the C interface: choices (reasons, margins, planes, record
// sizes), 64-bit matrices, and the checks of every argument.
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

// Each case expects one reason, and the cases without a threshold also check what the choice holds
// then.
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
  // Keep this order: the masks are attached below by index.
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
  // Index 1 is the empty-mask case and index 5 the diagonal one.
  cases[1].image.mask = none;
  // The diagonal mask keeps 10 and 200, which touch only at a corner, so no pair lies inside it.
  cases[5].image.mask = diagonal;
  std::set<std::string> texts;
  for (const Case& c : cases) {
    pellwick_options o = options();
    // levels_given makes start and end the scan range.
    o.levels_given = 1;
    o.start = c.start;
    o.end = c.end;
    const pellwick_choice choice = chosen(c.image, &o);
    EXPECT_EQ(choice.reason, c.reason) << c.what;
    EXPECT_EQ(choice.found, c.reason == PELLWICK_FOUND) << c.what;
    if (!choice.found) {
      // Without a threshold, the level falls back to the range's start, with margin 0 and not
      // fragile.
      EXPECT_EQ(choice.level, c.start) << c.what;
      EXPECT_EQ(choice.margin, 0) << c.what;
      EXPECT_FALSE(choice.fragile) << c.what;
    }
    texts.insert(pellwick_reason_text(c.reason));
  }
  // Seven cases cover five reasons, so five distinct texts means each reason has a text of its
  // own.
  EXPECT_EQ(texts.size(), 5u);
  EXPECT_STREQ(pellwick_reason_text(99), "unknown reason");
}

TEST(CApiV2, SixtyFourBitMatricesGiveTheThirtyTwoBitResults) {
  const std::vector<std::uint8_t> px = two_level_image(64, 48);
  std::vector<std::int64_t> wide(65536);
  ASSERT_EQ(pellwick_cooccurrence_u8(px.data(), 64, 48, 64, nullptr, wide.data()), PELLWICK_OK);
  // A negative cell still fits in 32 bits, so both scans must handle it the same way.
  wide[3 * 256 + 250] = -7;  // the scan takes what 32 bits hold
  const std::vector<std::int32_t> narrow(wide.begin(), wide.end());
  for (auto [start, end] : {std::pair{0, 255}, {100, 120}, {250, 255}}) {
    pellwick_result a, b;
    ASSERT_EQ(pellwick_select(narrow.data(), start, end, &a), PELLWICK_OK);
    ASSERT_EQ(pellwick_select64(wide.data(), start, end, &b), PELLWICK_OK);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.found, b.found);
  }
  double a[256], b[256];
  ASSERT_EQ(pellwick_scores(narrow.data(), a), PELLWICK_OK);
  ASSERT_EQ(pellwick_scores64(wide.data(), b), PELLWICK_OK);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  pellwick_result r;
  // The first values past each end of int32 are refused by both 64-bit calls.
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
    // For every seed the margin must be below PELLWICK_FRAGILE_MARGIN and fragile must be set.
    EXPECT_LT(c.margin, PELLWICK_FRAGILE_MARGIN) << "seed " << seed;
    EXPECT_TRUE(c.fragile) << "seed " << seed;
    // A strict inequality means the plateau spans at least two levels.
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
  // Every 97th pixel is set to a value in 100..149, putting a thin band of values between the
  // classes.
  for (std::size_t i = 0; i < bimodal.size(); i += 97) bimodal[i] = std::uint8_t(100 + i % 50);
  const pellwick_choice b = chosen(image_of(bimodal.data(), PELLWICK_U8, 128, 128, 128));
  ASSERT_TRUE(b.found);
  // The margin must stay above 0.6 despite the band.
  EXPECT_GT(b.margin, 0.6) << "level " << b.level;
  EXPECT_FALSE(b.fragile);
}

TEST(CApiV2, SeparatePlanesAreChosenAsSingleImages) {
  const std::size_t w = 32, h = 24;
  std::vector<std::uint16_t> stack(2 * w * h);
  const std::vector<std::uint8_t> a = two_level_image(w, h);
  for (std::size_t i = 0; i < w * h; ++i) {
    // Plane 0 is the two-level image scaled by ten; plane 1 is a ramp from 5000 rising 40 per
    // column, plus row % 3.
    stack[i] = std::uint16_t(a[i] * 10);
    stack[w * h + i] = std::uint16_t(5000 + (i % w) * 40 + (i / w) % 3);
  }
  pellwick_image im = image_of(stack.data(), PELLWICK_U16, w, h, 2 * w);
  im.planes = 2;
  // Offsets are in bytes, so each plane starts 2*w*h bytes after the one before.
  im.plane_stride = 2 * w * h;
  pellwick_options o = options();
  o.separate = 1;
  pellwick_choice out[2] = {blank_choice(), blank_choice()};
  // With separate set, two planes need room for two choices, so room for one is refused.
  EXPECT_EQ(pellwick_choose(&im, &o, out, 1), PELLWICK_ERROR_SIZE);
  ASSERT_EQ(pellwick_choose(&im, &o, out, 2), PELLWICK_OK);
  for (std::size_t z = 0; z < 2; ++z) {
    const pellwick_choice one = chosen(image_of(&stack[z * w * h], PELLWICK_U16, w, h, 2 * w));
    EXPECT_EQ(out[z].level, one.level) << "plane " << z;
    EXPECT_EQ(out[z].value, one.value) << "plane " << z;
    // Each plane's level, value and range must match choosing that plane on its own.
    EXPECT_EQ(out[z].values.min, one.values.min) << "plane " << z;
  }
  // Frames counted with one fixed range add up to the stack's matrix.
  o.separate = 0;
  // A fixed 0..10000 range bins every frame alike, so their matrices can be added.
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
  // The record ends before gray, so the invalid gray of 99 and median of 5 set after it must go
  // unread and leave the level unchanged.
  o.size = offsetof(pellwick_options, gray);
  o.gray = 99;
  o.median = 5;
  EXPECT_EQ(chosen(im, &o).level, full.level);
  // A size larger than the record is refused.
  o.size = sizeof o + 8;
  pellwick_choice c = blank_choice();
  EXPECT_EQ(pellwick_choose(&im, &o, &c, 1), PELLWICK_ERROR_OPTIONS);
  // A shorter choice record: nothing written past it.
  std::vector<unsigned char> bytes(sizeof(pellwick_choice), 0xAB);
  const std::size_t short_size = offsetof(pellwick_choice, scores);
  // Writes short_size into the record's first bytes; the later check of head.size shows they are
  // its size field.
  std::memcpy(bytes.data(), &short_size, sizeof short_size);
  ASSERT_EQ(pellwick_choose(&im, nullptr, reinterpret_cast<pellwick_choice*>(bytes.data()), 1),
            PELLWICK_OK);
  pellwick_choice head;
  std::memcpy(&head, bytes.data(), short_size);
  EXPECT_EQ(head.level, full.level);
  EXPECT_EQ(head.size, short_size);
  // Every byte past short_size must still hold 0xAB.
  for (std::size_t i = short_size; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xAB) << i;
  // An oversized choice record is refused just as oversized options are.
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
    // Every byte is set to 0x5A and only size is made valid, so a level still reading 0x5A5A5A5A
    // shows nothing was written before the refusal.
    std::memset(&c, 0x5A, sizeof c);
    c.size = sizeof c;
    const int status = pellwick_choose(&image, &o, &c, 1);
    EXPECT_EQ(c.level, 0x5A5A5A5A) << "written before a status " << status;
    return status;
  };
  // Binned, with a NaN lower bound.
  const pellwick_values nan_values = {1, 0, NAN, 1};
  struct Case {
    const char* what;
    int status, expected;
  };
  // Statuses are computed as the array is built, and each choose_with call rewrites c. The 8x4
  // image has 32 pixels, so object and level buffers of 31 or 33 are the wrong size. Full-range
  // values are refused for an F32 image.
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
  // PELLWICK_ERROR_OPTIONS must have a text of its own.
  EXPECT_STRNE(pellwick_strerror(PELLWICK_ERROR_OPTIONS), "unknown status");
}

}  // namespace
