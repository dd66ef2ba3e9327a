/*
 * Drives the C interface end to end with gtest. It covers each bad argument's status, the status
 * texts, and agreement between the one-call threshold functions and counting followed by scanning
 * a matrix. It also covers flat or pairless images, plane stacks, value and level conversions, and
 * counts too large for 32 bits. two_level_image builds the dark image with a bright square that
 * most tests use, and image_of fills a zeroed pellwick_image for the general calls. The two
 * huge-image tests map anonymous pages that are never written, so they run only on Linux x86-64.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "pellwick.h"
#include "testing/capture.h"

#if defined(__linux__) && defined(__x86_64__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// Set under GCC's sanitizer flag or Clang's feature test; only the wide-row test reads it, to skip
// itself.
#define PELLWICK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLWICK_TEST_ASAN 1
#endif
#endif

namespace {

// Products formed with kMax / 4 or kMax / 2 overflow size_t, which the overflow cases below depend
// on.
constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

// Dark background with a bright square: a threshold between the two.
std::vector<std::uint8_t> two_level_image(std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> px(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // Bright pixels lie strictly inside the middle half on both axes; for w = 8 that means
      // columns 3 to 5.
      const bool bright = x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
      // (x*7 + y*13) % 23 adds 0 to 22, so dark pixels span 40..62 and bright ones 180..202, with
      // empty levels between the two.
      px[y * w + x] = std::uint8_t((bright ? 180 : 40) + (x * 7 + y * 13) % 23);
    }
  }
  return px;
}

pellwick_image image_of(const void* pixels, pellwick_sample_type type, std::size_t w,
                        std::size_t h, std::size_t stride) {
  pellwick_image im;
  // Zeroing leaves planes at 0 (read as one plane), no mask, mask_size 0 and no fixed range, so
  // only the fields set below matter.
  std::memset(&im, 0, sizeof im);
  im.pixels = pixels;
  im.type = type;
  im.width = w;
  im.height = h;
  im.stride = stride;
  return im;
}

TEST(CApi, RefusesEveryBadArgumentWithItsStatus) {
  const std::vector<std::uint8_t> px = two_level_image(8, 4);
  const std::uint8_t* p = px.data();
  pellwick_result r;
  std::vector<std::int64_t> counts(65536);
  std::vector<std::int32_t> matrix(65536);
  double scores[256];
  int level = 0;
  struct Case {
    const char* what;
    int status;
    int expected;
  };
  // Starts from a valid 8x4 u8 image and applies one change, so each case fails on that field
  // alone.
  const auto general = [&](auto change) {
    pellwick_image im = image_of(p, PELLWICK_U8, 8, 4, 8);
    change(im);
    return pellwick_threshold(&im, 0, 255, &r, nullptr, nullptr);
  };
  // Each status is computed as the array is built. Some worked sizes: an f64 row of kMax/4 pixels
  // at 8 bytes each overflows; kMax/4 rows of stride 8 overflow (height - 1) * stride; width
  // kMax/2 passes the row checks, but three rows of it overflow width * height; an rgb8 row of 2
  // pixels with 3 channels needs 6 bytes, more than a stride of 5.
  const Case cases[] = {
      {"null pixels", pellwick_threshold_u8(nullptr, 8, 4, 8, nullptr, &r), PELLWICK_ERROR_NULL},
      {"null result", pellwick_threshold_u8(p, 8, 4, 8, nullptr, nullptr), PELLWICK_ERROR_NULL},
      {"null counts", pellwick_cooccurrence_u8(p, 8, 4, 8, nullptr, nullptr), PELLWICK_ERROR_NULL},
      {"null image", pellwick_threshold(nullptr, 0, 255, &r, nullptr, nullptr), PELLWICK_ERROR_NULL},
      {"null matrix", pellwick_select(nullptr, 0, 255, &r), PELLWICK_ERROR_NULL},
      {"null scores", pellwick_scores(matrix.data(), nullptr), PELLWICK_ERROR_NULL},
      {"null printed matrix", pellwick_select_printed(nullptr, 0, 255, &level), PELLWICK_ERROR_NULL},
      {"null printed level", pellwick_select_printed(matrix.data(), 0, 255, nullptr), PELLWICK_ERROR_NULL},
      {"zero width", pellwick_threshold_u8(p, 0, 4, 8, nullptr, &r), PELLWICK_ERROR_SIZE},
      {"zero height", pellwick_threshold_u8(p, 8, 0, 8, nullptr, &r), PELLWICK_ERROR_SIZE},
      {"a negative width", pellwick_threshold_u8(p, size_t(-8), 4, 8, nullptr, &r), PELLWICK_ERROR_SIZE},
      {"a negative height", pellwick_threshold_u8(p, 8, size_t(-1), 8, nullptr, &r), PELLWICK_ERROR_SIZE},
      {"a short stride", pellwick_threshold_u8(p, 8, 4, 7, nullptr, &r), PELLWICK_ERROR_STRIDE},
      {"a short 16-bit stride", pellwick_threshold_u16(reinterpret_cast<const std::uint16_t*>(p), 4, 4, 7, nullptr, &r), PELLWICK_ERROR_STRIDE},
      {"a short colour stride", pellwick_threshold_rgb8(p, 2, 4, 5, 3, nullptr, &r), PELLWICK_ERROR_STRIDE},
      {"row bytes overflow", pellwick_threshold_f64(reinterpret_cast<const double*>(p), kMax / 4, 1, kMax, nullptr, &r), PELLWICK_ERROR_SIZE},
      {"rows overflow", pellwick_threshold_u8(p, 8, kMax / 4, 8, nullptr, &r), PELLWICK_ERROR_SIZE},
      {"pixels overflow", pellwick_threshold_u8(p, kMax / 2, 3, kMax / 2, nullptr, &r), PELLWICK_ERROR_SIZE},
      {"two channels", pellwick_threshold_rgb8(p, 2, 4, 8, 2, nullptr, &r), PELLWICK_ERROR_CHANNELS},
      {"five channels", pellwick_threshold_rgb8(p, 1, 4, 8, 5, nullptr, &r), PELLWICK_ERROR_CHANNELS},
      {"start below 0", pellwick_select(matrix.data(), -1, 255, &r), PELLWICK_ERROR_RANGE},
      {"end above 255", pellwick_select(matrix.data(), 0, 256, &r), PELLWICK_ERROR_RANGE},
      {"start above end", pellwick_select(matrix.data(), 9, 8, &r), PELLWICK_ERROR_RANGE},
      {"an image's range reversed", [&] { pellwick_image im = image_of(p, PELLWICK_U8, 8, 4, 8);
                                           // The scan range 200..100 is reversed, which gives a
                                           // range error rather than a values error.
                                           return pellwick_threshold(&im, 200, 100, &r, nullptr, nullptr); }(), PELLWICK_ERROR_RANGE},
      {"unknown type", general([](pellwick_image& im) { im.type = 42; }), PELLWICK_ERROR_SAMPLE_TYPE},
      {"short plane stride", general([](pellwick_image& im) { im.type = PELLWICK_U8; im.height = 2; im.planes = 2; im.plane_stride = 15; }), PELLWICK_ERROR_STRIDE},
      {"planes overflow", general([](pellwick_image& im) { im.height = 1; im.planes = kMax / 4; im.plane_stride = 8; }), PELLWICK_ERROR_SIZE},
      {"mask of another size", general([&](pellwick_image& im) { im.mask = p; im.mask_size = 31; }), PELLWICK_ERROR_MASK},
      {"NaN value range", general([](pellwick_image& im) { im.type = PELLWICK_U16; im.width = 4; im.fixed_values = 1; im.values_lo = NAN; im.values_hi = 9; }), PELLWICK_ERROR_VALUES},
      {"infinite value range", general([](pellwick_image& im) { im.type = PELLWICK_F32; im.width = 2; im.fixed_values = 1; im.values_lo = 0; im.values_hi = HUGE_VAL; }), PELLWICK_ERROR_VALUES},
      {"reversed value range", general([](pellwick_image& im) { im.type = PELLWICK_U16; im.width = 4; im.fixed_values = 1; im.values_lo = 10; im.values_hi = 9; }), PELLWICK_ERROR_VALUES},
      {"levels of the wrong size", [&] { pellwick_image im = image_of(p, PELLWICK_U8, 8, 4, 8);
                                         std::uint8_t levels[32];
                                         // The 8x4 image has 32 pixels, so a levels buffer
                                         // declared as 31 is refused.
                                         return pellwick_levels(&im, levels, 31, nullptr); }(), PELLWICK_ERROR_SIZE},
      {"a level outside 0..255", [&] { pellwick_values v{1, 0, 0, 10}; double out;
                                       // Level 256 is refused even though the range itself is
                                       // valid.
                                       return pellwick_value_of_level(PELLWICK_U16, &v, 256, &out); }(), PELLWICK_ERROR_RANGE},
      {"scores of a null matrix", pellwick_scores(nullptr, scores), PELLWICK_ERROR_NULL},
      {"a value of a NaN range", [&] { pellwick_values v{1, 0, NAN, 10}; double out;
                                       // A binned range with a NaN bound is refused before any
                                       // level is converted.
                                       return pellwick_value_of_level(PELLWICK_F32, &v, 3, &out); }(), PELLWICK_ERROR_VALUES},
      {"a level over a NaN range", [&] { pellwick_values v{1, 0, 0, NAN}; int out;
                                         return pellwick_level_of_value(&v, 3, &out); }(), PELLWICK_ERROR_VALUES},
      {"a level over an infinite range", [&] { pellwick_values v{1, 1, -HUGE_VAL, 10}; int out;
                                               // An infinite bound is refused even when the range
                                               // is flagged fixed.
                                               return pellwick_level_of_value(&v, 3, &out); }(), PELLWICK_ERROR_VALUES},
      {"a level over a reversed range", [&] { pellwick_values v{1, 0, 10, 9}; int out;
                                              return pellwick_level_of_value(&v, 3, &out); }(), PELLWICK_ERROR_VALUES},
  };
  // Each failing case is reported with its own name.
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
}

TEST(CApi, StatusesHaveTextsOfTheirOwn) {
  std::set<std::string> texts;
  // Assumes the statuses run without gaps from PELLWICK_OK down to PELLWICK_ERROR_OPTIONS. The set
  // keeps one entry per distinct text, so a full-size set means no two statuses share a text.
  for (int status = PELLWICK_OK; status >= PELLWICK_ERROR_OPTIONS; --status) {
    texts.insert(pellwick_strerror(status));
  }
  EXPECT_EQ(texts.size(), std::size_t(1 - PELLWICK_ERROR_OPTIONS));
  // Codes on either side of that span fall back to the same generic text.
  EXPECT_STREQ(pellwick_strerror(-1000), "unknown status");
  EXPECT_STREQ(pellwick_strerror(5), "unknown status");
  EXPECT_EQ(pellwick_abi(), PELLWICK_ABI);
  EXPECT_NE(std::string(pellwick_version()), "");
}

TEST(CApi, ThresholdIsTheScanOfTheImagesMatrix) {
  const std::size_t w = 64, h = 48, stride = 80;
  const std::vector<std::uint8_t> dense = two_level_image(w, h);
  // Padding bytes are 255, far from both classes, so reading past a row's width would shift the
  // level.
  std::vector<std::uint8_t> padded(stride * h, 255);
  for (std::size_t y = 0; y < h; ++y) std::memcpy(&padded[y * stride], &dense[y * w], w);
  std::vector<std::uint8_t> mask(w * h);
  // Drops a run of three pixels in every fifteen, so the masked pass counts different pairs.
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = (i / 3) % 5 != 0;

  for (const std::uint8_t* m : {static_cast<const std::uint8_t*>(nullptr), static_cast<const std::uint8_t*>(mask.data())}) {
    std::vector<std::int64_t> counts(65536);
    ASSERT_EQ(pellwick_cooccurrence_u8(padded.data(), w, h, stride, m, counts.data()), PELLWICK_OK);
    // This small image's cells fit in 32 bits, so the copy narrows exactly.
    std::vector<std::int32_t> matrix(counts.begin(), counts.end());
    pellwick_result selected, direct;
    ASSERT_EQ(pellwick_select(matrix.data(), 0, 255, &selected), PELLWICK_OK);
    ASSERT_EQ(pellwick_threshold_u8(padded.data(), w, h, stride, m, &direct), PELLWICK_OK);
    EXPECT_EQ(direct.level, selected.level);
    EXPECT_EQ(direct.score, selected.score);
    // For u8 pixels the threshold value equals the level.
    EXPECT_EQ(direct.value, direct.level);
    EXPECT_TRUE(direct.found);
    EXPECT_GT(direct.level, 40);
    EXPECT_LT(direct.level, 180);
    double scores[256];
    ASSERT_EQ(pellwick_scores(matrix.data(), scores), PELLWICK_OK);
    EXPECT_EQ(scores[direct.level], direct.score);
    // Every level's scores from the threshold's own scan, over a narrower range.
    pellwick_image whole = image_of(padded.data(), PELLWICK_U8, w, h, stride);
    whole.mask = m;
    double from_threshold[256];
    pellwick_result narrow, narrow_selected;
    ASSERT_EQ(pellwick_threshold(&whole, 30, 100, &narrow, from_threshold, nullptr), PELLWICK_OK);
    ASSERT_EQ(pellwick_select(matrix.data(), 30, 100, &narrow_selected), PELLWICK_OK);
    EXPECT_EQ(narrow.level, narrow_selected.level);
    EXPECT_EQ(narrow.score, narrow_selected.score);
    // memcmp compares bit patterns, so all 256 scores, including any NaN, must match exactly.
    EXPECT_EQ(std::memcmp(from_threshold, scores, sizeof scores), 0);

    // The same pixels as RGBA with gray channels, and as 16 bits over a
    // fixed 0..255 range, give the same level.
    std::vector<std::uint8_t> rgba(w * h * 4);
    std::vector<std::uint16_t> deep(w * h);
    for (std::size_t i = 0; i < w * h; ++i) {
      std::memset(&rgba[4 * i], dense[i], 3);
      // Alpha varies from pixel to pixel, and the level must not depend on it.
      rgba[4 * i + 3] = std::uint8_t(i);
      deep[i] = dense[i];
    }
    pellwick_result colour;
    ASSERT_EQ(pellwick_threshold_rgb8(rgba.data(), w, h, 4 * w, 4, m, &colour), PELLWICK_OK);
    EXPECT_EQ(colour.level, direct.level);
    pellwick_image im = image_of(deep.data(), PELLWICK_U16, w, h, 2 * w);
    im.mask = m;
    // mask_size 0 leaves the mask size unchecked, which is what the pass without a mask needs.
    im.mask_size = m ? w * h : 0;
    im.fixed_values = 1;
    im.values_lo = 0;
    // A 0..256 range makes each of the 256 levels one unit wide, so every 8-bit value keeps its
    // own level and the value equals the level.
    im.values_hi = 256;
    pellwick_result fixed;
    pellwick_values values;
    ASSERT_EQ(pellwick_threshold(&im, 0, 255, &fixed, nullptr, &values), PELLWICK_OK);
    EXPECT_EQ(fixed.level, direct.level);
    EXPECT_EQ(fixed.value, direct.level);
    EXPECT_TRUE(values.binned && values.fixed);
  }
}

TEST(CApi, FlatImagesAndImagesWithoutPairsFindNoThreshold) {
  pellwick_result r;
  const std::uint16_t flat[6] = {1234, 1234, 1234, 1234, 1234, 1234};
  // Three u16 pixels take 6 bytes, so the stride is exactly one row with no padding.
  ASSERT_EQ(pellwick_threshold_u16(flat, 3, 2, 6, nullptr, &r), PELLWICK_OK);
  EXPECT_FALSE(r.found);
  // When no threshold is found, the level is 0 while value still reports the image's one value.
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(r.value, 1234);  // the image's one value

  const std::uint8_t one = 77;
  ASSERT_EQ(pellwick_threshold_u8(&one, 1, 1, 1, nullptr, &r), PELLWICK_OK);
  EXPECT_FALSE(r.found);

  const float nans[4] = {NAN, NAN, 1.5f, NAN};
  // A 2x2 float image with an 8-byte stride. The NaN pixels are left out, which leaves one value
  // and no pairs.
  ASSERT_EQ(pellwick_threshold_f32(nans, 2, 2, 8, nullptr, &r), PELLWICK_OK);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.value, 1.5);

  const std::uint8_t px[4] = {0, 255, 255, 0};
  const std::uint8_t outside[4] = {0, 0, 0, 0};
  std::vector<std::int64_t> counts(65536, 99);
  // With an all-zero mask every pixel is outside, so counts that started at 99 must all come back
  // zero.
  ASSERT_EQ(pellwick_cooccurrence_u8(px, 2, 2, 2, outside, counts.data()), PELLWICK_OK);
  EXPECT_EQ(counts, std::vector<std::int64_t>(65536, 0));
}

TEST(CApi, StacksSumTheirPlanesPairs) {
  const std::size_t w = 40, h = 30;
  std::vector<std::uint16_t> planes(3 * w * h);
  for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = std::uint16_t(500 + (i * 37) % 3000);
  pellwick_image stack = image_of(planes.data(), PELLWICK_U16, w, h, 2 * w);
  stack.planes = 3;
  // The planes lie back to back, each w*h u16 pixels, or 2*w*h bytes.
  stack.plane_stride = 2 * w * h;
  std::vector<std::int64_t> all(65536), sum(65536, 0), one(65536);
  pellwick_values range;
  ASSERT_EQ(pellwick_cooccurrence(&stack, all.data(), &range), PELLWICK_OK);
  for (std::size_t z = 0; z < 3; ++z) {
    pellwick_image plane = image_of(&planes[z * w * h], PELLWICK_U16, w, h, 2 * w);
    plane.fixed_values = 1;  // binned over the stack's range, as the stack is
    plane.values_lo = range.min;
    plane.values_hi = range.max;
    ASSERT_EQ(pellwick_cooccurrence(&plane, one.data(), nullptr), PELLWICK_OK);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
  }
  // Equality shows the stack adds no pairs between neighbouring planes.
  EXPECT_EQ(all, sum);
}

TEST(CApi, ValuesAndLevelsConvertByTheImagesRange) {
  const std::uint16_t px[4] = {1024, 4095, 2007, 3000};
  pellwick_image im = image_of(px, PELLWICK_U16, 2, 2, 4);
  pellwick_values v;
  ASSERT_EQ(pellwick_values_of(&im, &v), PELLWICK_OK);
  EXPECT_EQ(v.min, 1024);
  EXPECT_EQ(v.max, 4095);
  double value;
  ASSERT_EQ(pellwick_value_of_level(PELLWICK_U16, &v, 81, &value), PELLWICK_OK);
  // 2007 gives (2007 - 1024) * 256 / 3071 ≈ 81.94 and 2008 gives ≈ 82.03, so 2007 is the largest
  // value at level 81.
  EXPECT_EQ(value, 2007);
  int level;
  ASSERT_EQ(pellwick_level_of_value(&v, 2007, &level), PELLWICK_OK);
  EXPECT_EQ(level, 81);
  std::uint8_t levels[4];
  ASSERT_EQ(pellwick_levels(&im, levels, 4, nullptr), PELLWICK_OK);
  EXPECT_EQ(levels[0], 0);
  // The range's maximum maps to level 255, not 256.
  EXPECT_EQ(levels[1], 255);
  EXPECT_EQ(levels[2], 81);
}

// A range given by the caller that no image of the type has still gives
// values of the type: U16 values are all at level 127 of -1e30..1e30
// (1e30 * (256 / 2e30) rounds below 128), so levels below 127 have every
// pixel above them (-1) and the others none (65535); a range below the
// type's values has every pixel at level 255.
TEST(CApi, ValuesOfLevelsOverRangesBeyondTheType) {
  struct Case {
    pellwick_values values;
    int type, level;
    double value;
  };
  // Beyond the U16 rows explained above, level 0 of a range far wider than i32 holds no i32 value,
  // which gives -2147483649, one below the least i32. Level 255 of an F32 range wider than float
  // gives the largest float.
  const Case cases[] = {
      {{1, 0, -1e30, 1e30}, PELLWICK_U16, 126, -1},
      {{1, 0, -1e30, 1e30}, PELLWICK_U16, 127, 65535},
      {{1, 1, -1e30, 1e30}, PELLWICK_I32, 0, -2147483649.0},
      {{1, 0, -10, -5}, PELLWICK_U16, 254, -1},
      {{1, 0, 1e6, 2e6}, PELLWICK_U16, 0, 65535},
      {{1, 0, -1e300, 1e300}, PELLWICK_F32, 255, std::numeric_limits<float>::max()},
  };
  for (const Case& c : cases) {
    double value = 0;
    // The value is a double, so -1 and -2147483649 are both representable.
    ASSERT_EQ(pellwick_value_of_level(c.type, &c.values, c.level, &value), PELLWICK_OK);
    EXPECT_EQ(value, c.value) << c.values.min << ".." << c.values.max << ", level " << c.level;
  }
}

// Counts are exact however wide a row: a flat image of two rows of 2^32 +
// 64 pixels puts more than 2^32 pairs into one cell within a row (pages of
// zeros that are never written, 8 GB of addresses; huge pages where the
// system gives them, which Linux does for a writable mapping only, make
// reading them five times as fast, and where it refuses to map that much
// as writable, the pages are mapped read-only).
TEST(CApi, CountsRowsOfMoreThanTwoToTheThirtyTwoPixels) {
#if defined(PELLWICK_TEST_ASAN)
  GTEST_SKIP() << "its 8 GB of reads take a minute under AddressSanitizer (the image tests "
                  "hold the flushing of wide rows against the plain count)";
#elif defined(__linux__) && defined(__x86_64__)
  // 2^32 + 64 pixels per row; two rows make 8 GB plus 128 bytes.
  const std::size_t w = (std::size_t{1} << 32) + 64, h = 2;
  void* zeros = MAP_FAILED;
  // Tries a writable mapping first, and maps read-only only if that attempt failed.
  for (int access : {PROT_READ | PROT_WRITE, PROT_READ}) {
    if (zeros == MAP_FAILED) {
      zeros = mmap(nullptr, w * h, access, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
  }
  ASSERT_NE(zeros, MAP_FAILED);
  // This is a hint only, and its result is not checked.
  madvise(zeros, w * h, MADV_HUGEPAGE);
  std::vector<std::int64_t> counts(65536);
  EXPECT_EQ(pellwick_cooccurrence_u8(static_cast<const std::uint8_t*>(zeros), w, h, w, nullptr,
                                     counts.data()),
            PELLWICK_OK);
  // A flat image has h*(w-1) pairs along its rows plus w*(h-1) down its columns, which is h*(w-1)
  // + w for h = 2. A single row alone gives 2^32 + 63 pairs.
  EXPECT_EQ(counts[0], std::int64_t(h * (w - 1) + w));
  munmap(zeros, w * h);
#else
  GTEST_SKIP() << "needs an 8 GB read-only mapping of zeros (Linux x86-64 only)";
#endif
}

// A cell may hold 2147483647 pairs and no more: a flat image of 32769 x
// 32768 has exactly that many, one more row has more. The pixels are pages
// of zeros that are never written.
TEST(CApi, ACellPastTheScansLimitIsAnError) {
#if defined(__linux__) && defined(__x86_64__)
  const std::size_t w = 32769, h = 32769;
  void* zeros = mmap(nullptr, w * h, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  const auto* px = static_cast<const std::uint8_t*>(zeros);
  pellwick_result r;
  // With 32768 rows: 32768 * 32768 + 32769 * 32767 = 2147483647 pairs, exactly the largest int32.
  EXPECT_EQ(pellwick_threshold_u8(px, w, h - 1, w, nullptr, &r), PELLWICK_OK);
  // One more row gives 2 * 32769 * 32768 = 2147549184 pairs, which the 32-bit scan cannot take.
  EXPECT_EQ(pellwick_threshold_u8(px, w, h, w, nullptr, &r), PELLWICK_ERROR_TOO_MANY_PAIRS);
  std::vector<std::int64_t> counts(65536);
  // The 64-bit count has no such limit and succeeds on the same image.
  EXPECT_EQ(pellwick_cooccurrence_u8(px, w, h, w, nullptr, counts.data()), PELLWICK_OK);
  // Since w equals h, h*(w-1) + w*(h-1) reduces to 2*w*(h-1).
  EXPECT_EQ(counts[0], std::int64_t(2) * w * (h - 1));
  munmap(zeros, w * h);
#else
  GTEST_SKIP() << "needs a 1 GB read-only mapping of zeros (Linux x86-64 only)";
#endif
}

}  // namespace

// The compatible Java entry point's scan: pellwick_select's level, with a
// progress line per candidate and the clearing string, over any range.
TEST(CApi, PrintedScanChoosesAsTheQuietOneAndTakesAnyRange) {
  const std::vector<std::uint8_t> px = two_level_image(16, 16);
  std::vector<std::int64_t> counts(65536);
  ASSERT_EQ(pellwick_cooccurrence_u8(px.data(), 16, 16, 16, nullptr, counts.data()), PELLWICK_OK);
  const std::vector<std::int32_t> matrix(counts.begin(), counts.end());
  const struct {
    int start, end, quiet_start, quiet_end, lines;
  } cases[] = {{0, 255, 0, 255, 256}, {30, 100, 30, 100, 71}, {-3, 300, 0, 255, 304}, {9, 8, 9, 9, 0}};
  for (const auto& c : cases) {
    int level = -1;
    const std::string out = pellwick::testing::captured_stdout(
        [&] { ASSERT_EQ(pellwick_select_printed(matrix.data(), c.start, c.end, &level), PELLWICK_OK); });
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    pellwick_result quiet;
    ASSERT_EQ(pellwick_select(matrix.data(), c.quiet_start, c.quiet_end, &quiet), PELLWICK_OK);
    EXPECT_EQ(level, c.start > c.end ? c.start : quiet.level);
    std::size_t lines = 0;
    // Counts every occurrence of the progress prefix, resuming one byte past each match.
    for (std::size_t at = out.find("-> buscando threshold: (nivel gris: "); at != std::string::npos;
         at = out.find("-> buscando threshold: (nivel gris: ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, std::size_t(c.lines));
    // The output must end with 77 spaces, preceded by a carriage return whenever any progress line
    // was printed.
    const std::string tail = (c.lines > 0 ? "\r" : "") + std::string(77, ' ');
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  }
}
