// One input's work on small pictures made by hand: levels in the image's
// units, --range, --stack, --mask and the reasons, checked against the
// pixels themselves.
#include <gtest/gtest.h>

#include <cstring>

#include "tool/pipeline.h"

namespace pw {
namespace {

// Copies the values' bytes as they lie in memory into the page; type must name T's sample type,
// since nothing here checks that the two agree.
template <typename T>
Page page_of(size_t width, size_t height, int type, const std::vector<T> &values) {
  Page p;
  p.width = width;
  p.height = height;
  p.type = type;
  p.samples.resize(values.size() * sizeof(T));
  std::memcpy(p.samples.data(), values.data(), p.samples.size());
  return p;
}

// Columns of `left` then of `right` (split at the middle), with a seam of `mid`.
template <typename T>
std::vector<T> halves(size_t width, size_t height, T left, T mid, T right) {
  std::vector<T> v(width * height);
  for (size_t y = 0; y < height; ++y) {
    // For width 16, columns 0..7 take left, column 8 mid and 9..15 right, so a 16 x 8 picture has
    // 64, 8 and 56 pixels of the three values.
    for (size_t x = 0; x < width; ++x) v[y * width + x] = x < width / 2 ? left : x == width / 2 ? mid : right;
  }
  return v;
}

Picture picture_of(std::vector<Page> pages) {
  Picture picture;
  picture.pages = std::move(pages);
  return picture;
}

// Runs one threshold and returns the Refused message, or "accepted" when it ran through; the Work
// is thrown away.
std::string refusal(const Picture &picture, const Settings &s, const Mask *mask = nullptr) {
  Work work;
  try {
    threshold_picture(picture, s, mask, work);
  } catch (const Refused &e) {
    return e.what();
  }
  return "accepted";
}

// The mask marks exactly the pixels above the level (bright objects).
template <typename T>
void expect_objects_above(const Mask &mask, const std::vector<T> &values, double level) {
  // The size is asserted first, so a mask of the wrong length stops the check before any pixel is
  // indexed.
  ASSERT_EQ(mask.objects.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(mask.objects[i], values[i] > level ? 1 : 0) << "pixel " << i;
  }
}

// Eight-bit samples are not binned: level equals bin and the range is the type's 0..255, not the
// image's 40..200.
TEST(Pipeline, EightBitLevelsAndMask) {
  const auto values = halves<uint8_t>(16, 8, 40, 120, 200);
  const Picture picture = picture_of({page_of(16, 8, PELLWICK_U8, values)});
  Work work;
  threshold_picture(picture, Settings(), nullptr, work);
  ASSERT_EQ(work.outcomes.size(), 1u);
  const Outcome &o = work.outcomes[0];
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.page, 0);
  EXPECT_FALSE(o.binned);
  EXPECT_EQ(o.level, o.bin);
  EXPECT_EQ(o.min, 0);
  EXPECT_EQ(o.max, 255);
  EXPECT_GE(o.level, 40);
  EXPECT_LT(o.level, 200);
  expect_objects_above(work.masks.at(0), values, o.level);
  std::vector<std::vector<uint8_t>> shown;
  comparison_levels(picture, Settings(), work, shown);
  EXPECT_EQ(shown.at(0), values);  // the comparison shows the input's levels
  EXPECT_EQ(work.plot.choice.level, o.bin);
  // 64 + 8 + 56 = 128, the 16 x 8 pixels: every pixel lands in one of the three bins.
  EXPECT_EQ(work.plot.histogram[40] + work.plot.histogram[120] + work.plot.histogram[200], 128u);

  // The median filters what is thresholded; the comparison shows the input.
  auto speck = values;
  // Row 2, column 2 lies among the 40s, so the 3 x 3 median puts it back to 40: no 255 in the
  // histogram and no object there, while the comparison still shows the speck.
  speck[2 * 16 + 2] = 255;
  Settings median;
  median.options.median = 3;
  Work filtered;
  const Picture specked = picture_of({page_of(16, 8, PELLWICK_U8, speck)});
  threshold_picture(specked, median, nullptr, filtered);
  comparison_levels(specked, median, filtered, shown);
  EXPECT_EQ(shown.at(0), speck);
  EXPECT_EQ(filtered.plot.histogram[255], 0u);
  EXPECT_EQ(filtered.masks[0].objects[2 * 16 + 2], 0);

  Settings dark;
  dark.options.side = PELLWICK_DARK;
  Work inverse;
  threshold_picture(picture, dark, nullptr, inverse);
  // --dark gives the exact complement pixel by pixel, so no pixel lies on both sides or on
  // neither.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(inverse.masks[0].objects[i], 1 - work.masks[0].objects[i]);
}

// Sixteen-bit samples are binned between the image's own 1000 and 4000, and the level is reported
// in those units rather than as the bin index, so it differs from bin.
TEST(Pipeline, BinnedLevelsInTheImagesUnits) {
  const auto values = halves<uint16_t>(16, 8, 1000, 2500, 4000);
  const Picture picture = picture_of({page_of(16, 8, PELLWICK_U16, values)});
  Work work;
  threshold_picture(picture, Settings(), nullptr, work);
  const Outcome &o = work.outcomes[0];
  ASSERT_TRUE(o.found);
  EXPECT_TRUE(o.binned);
  EXPECT_EQ(o.min, 1000);
  EXPECT_EQ(o.max, 4000);
  EXPECT_GE(o.level, 1000);
  EXPECT_LT(o.level, 4000);
  EXPECT_NE(o.level, o.bin);
  expect_objects_above(work.masks[0], values, o.level);

  const std::vector<float> real = halves<float>(16, 8, -0.5f, 0.25f, 0.75f);
  Work floats;
  threshold_picture(picture_of({page_of(16, 8, PELLWICK_F32, real)}), Settings(), nullptr, floats);
  ASSERT_TRUE(floats.outcomes[0].found);
  // Floats keep their own minimum, -0.5, exactly.
  EXPECT_EQ(floats.outcomes[0].min, -0.5);
  expect_objects_above(floats.masks[0], real, floats.outcomes[0].level);
}

TEST(Pipeline, RangeInValues) {
  // Three plateaus: a free choice takes one edge, --range forces the other.
  std::vector<uint16_t> values(30 * 8);
  // Each row of 30 has ten columns of each value, 80 pixels apiece over the 8 rows.
  for (size_t i = 0; i < values.size(); ++i) values[i] = i % 30 < 10 ? 1000 : i % 30 < 20 ? 2000 : 4000;
  const Picture picture = picture_of({page_of(30, 8, PELLWICK_U16, values)});
  const struct {
    double start, end;
  } ranges[] = {{1000, 1999}, {2000, 4000}, {0, 1500}, {3000, 65535}};
  for (const auto &r : ranges) {
    Settings s;
    s.range_given = true;
    s.start = r.start;
    s.end = r.end;
    Work work;
    threshold_picture(picture, s, nullptr, work);
    const Outcome &o = work.outcomes[0];
    ASSERT_TRUE(o.found) << r.start;
    // The level's bin lies between the bins of START and END (values past
    // the image's go to its end bins).
    pellwick_values v{1, 0, 1000, 4000};
    // lo and hi are the bins START and END fall in for the image's 1000..4000, found with the
    // library's own mapping, so the check does not depend on how bins are computed.
    int lo, hi;
    pellwick_level_of_value(&v, r.start, &lo);
    pellwick_level_of_value(&v, r.end, &hi);
    EXPECT_GE(o.bin, lo) << r.start;
    EXPECT_LE(o.bin, hi) << r.start;
    expect_objects_above(work.masks[0], values, o.level);
  }
}

// Refused only when the range misses the values entirely: 255..400 and 0..1000 touch them at one
// value and run; 8-bit values are taken as the type's 0..255, 16-bit ones as the image's
// 1000..4000.
TEST(Pipeline, RangeOutsideTheValuesIsTheInputsError) {
  const Picture eight = picture_of({page_of(16, 8, PELLWICK_U8, halves<uint8_t>(16, 8, 40, 120, 200))});
  const Picture sixteen = picture_of({page_of(16, 8, PELLWICK_U16, halves<uint16_t>(16, 8, 1000, 2500, 4000))});
  const struct {
    const Picture &picture;
    double start, end;
    const char *expected;
  } cases[] = {
      {eight, 300, 400, "--range 300..400 lies outside the values 0..255"},
      {eight, 256, 65535, "--range 256..65535 lies outside the values 0..255"},
      {sixteen, 0, 999, "--range 0..999 lies outside the values 1000..4000"},
      {sixteen, 4001, 5000, "--range 4001..5000 lies outside the values 1000..4000"},
      {eight, 255, 400, "accepted"},
      {sixteen, 0, 1000, "accepted"},
  };
  for (const auto &c : cases) {
    Settings s;
    s.range_given = true;
    s.start = c.start;
    s.end = c.end;
    EXPECT_EQ(refusal(c.picture, s), c.expected) << c.start << ".." << c.end;
  }
}

// Several pages are numbered from 1, while a single page reports page 0; each page gets its own
// min and max.
TEST(Pipeline, PagesAndStack) {
  const auto low = halves<uint16_t>(16, 8, 0, 500, 1000);
  const auto high = halves<uint16_t>(16, 8, 3000, 3500, 4000);
  const Picture picture = picture_of({page_of(16, 8, PELLWICK_U16, low), page_of(16, 8, PELLWICK_U16, high)});
  Work pages;
  threshold_picture(picture, Settings(), nullptr, pages);
  ASSERT_EQ(pages.outcomes.size(), 2u);
  EXPECT_EQ(pages.outcomes[0].page, 1);
  EXPECT_EQ(pages.outcomes[1].page, 2);
  EXPECT_EQ(pages.outcomes[0].max, 1000);  // each page its own values
  EXPECT_EQ(pages.outcomes[1].min, 3000);
  expect_objects_above(pages.masks[1], high, pages.outcomes[1].level);

  // With separate 0 the pages are pooled: one outcome with page 0 and one range 0..4000, but still
  // a mask per page.
  Settings stack;
  stack.options.separate = 0;
  Work pooled;
  threshold_picture(picture, stack, nullptr, pooled);
  ASSERT_EQ(pooled.outcomes.size(), 1u);
  ASSERT_EQ(pooled.masks.size(), 2u);
  const Outcome &o = pooled.outcomes[0];
  EXPECT_EQ(o.page, 0);
  EXPECT_EQ(o.min, 0);  // one range for the stack
  EXPECT_EQ(o.max, 4000);
  ASSERT_TRUE(o.found);
  expect_objects_above(pooled.masks[0], low, o.level);
  expect_objects_above(pooled.masks[1], high, o.level);
  uint64_t counted = 0;
  for (uint64_t n : pooled.plot.histogram) counted += n;
  // The plot's histogram holds both pages, 2 x 128 = 256 pixels.
  EXPECT_EQ(counted, 256u);  // the plot's histogram is the stack's

}

TEST(Pipeline, StackOfPagesOfDifferentSizes) {
  // A page's matrix is its transpose's (each pixel's right neighbour
  // becomes its lower one), so a stack with one page turned must choose
  // exactly as the stack of planes does: pairs stay within pages, the
  // range covers them all.
  std::vector<uint16_t> a(24 * 6), b(24 * 6), b_turned(24 * 6);
  for (size_t i = 0; i < a.size(); ++i) {
    // a splits at column 9 and b at row 2, each with a small spread of values, so turning b
    // changes which direction its split runs.
    a[i] = static_cast<uint16_t>(i % 24 < 9 ? 500 + (i * 7) % 23 : 2500 + (i * 5) % 31);
    b[i] = static_cast<uint16_t>(i / 24 < 2 ? 900 + (i * 3) % 17 : 3000 + (i * 11) % 29);
  }
  for (size_t y = 0; y < 6; ++y) {
    // Transposes b from 24 x 6 to 6 x 24: pixel x 3, y 1, index 27 in b, lands at 3 * 6 + 1 = 19.
    for (size_t x = 0; x < 24; ++x) b_turned[x * 6 + y] = b[y * 24 + x];
  }
  Settings stack;
  stack.options.separate = 0;
  Work planes, rows;
  threshold_picture(picture_of({page_of(24, 6, PELLWICK_U16, a), page_of(24, 6, PELLWICK_U16, b)}), stack, nullptr,
                    planes);
  const std::vector<Page> pages = {page_of(24, 6, PELLWICK_U16, a), page_of(6, 24, PELLWICK_U16, b_turned)};
  threshold_picture(picture_of(pages), stack, nullptr, rows);
  ASSERT_EQ(rows.outcomes.size(), 1u);
  const Outcome &o = rows.outcomes[0], &expected = planes.outcomes[0];
  ASSERT_TRUE(o.found);
  // Everything the choice yields must match to the bit, score and histogram included, not only the
  // level.
  EXPECT_EQ(o.bin, expected.bin);
  EXPECT_EQ(o.level, expected.level);
  EXPECT_EQ(o.min, expected.min);
  EXPECT_EQ(o.max, expected.max);
  EXPECT_EQ(o.margin, expected.margin);
  EXPECT_EQ(rows.plot.choice.score, planes.plot.choice.score);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(rows.plot.histogram[i], planes.plot.histogram[i]) << i;
  ASSERT_EQ(rows.masks.size(), 2u);
  EXPECT_EQ(rows.masks[1].width, 6u);
  expect_objects_above(rows.masks[0], a, o.level);
  expect_objects_above(rows.masks[1], b_turned, o.level);

  Settings median = stack;
  median.options.median = 3;
  // Pages of unlike sizes are pooled for a plain --stack, but a median over the stack is refused.
  EXPECT_EQ(refusal(picture_of(pages), median), "--stack --median needs pages of one size");
  Mask mask{24, 6, std::vector<unsigned char>(144, 1)};
  // The mask fits page 1 but not page 2, and the message names the size it fails against, 6 x 24.
  EXPECT_EQ(refusal(picture_of(pages), stack, &mask), "the mask is 24 x 6 pixels, the image 6 x 24");
  // 1000 x 1 and 1 x 1000 are refused although both hold 1000 pixels: the message gives 1000
  // pixels wide against 2000 in all.
  const Picture unlike = picture_of({page_of(1000, 1, PELLWICK_U16, std::vector<uint16_t>(1000, 1)),
                                     page_of(1, 1000, PELLWICK_U16, std::vector<uint16_t>(1000, 2))});
  EXPECT_EQ(refusal(unlike, stack),
            "--stack: the pages' sizes differ too much to pool (1000 pixels wide, 2000 pixels in all)");
  // Pages must share one sample type; page 2 here is 8-bit against page 1's 16-bit.
  const Picture types = picture_of({pages[0], page_of(2, 2, PELLWICK_U8, std::vector<uint8_t>(4, 1))});
  EXPECT_EQ(refusal(types, stack), "--stack needs pages of one sample type; page 2 has another than page 1");
}

// The reason cases: the left mask covers only 40s; the empty and one-pixel masks leave no pair;
// pixels 0 and 15 of one row are not neighbours, so no pair either; a 1 x 1 page has none; a flat
// 3 x 3 page has one gray level; and 0..10 overlaps 0..255, so it is not refused but scores
// nothing.
TEST(Pipeline, MaskAndReasons) {
  const auto values = halves<uint8_t>(16, 8, 40, 120, 200);
  const Picture picture = picture_of({page_of(16, 8, PELLWICK_U8, values)});
  Mask left{16, 8, std::vector<unsigned char>(128, 0)};
  for (size_t i = 0; i < 128; ++i) left.objects[i] = i % 16 < 4;  // only level 40 counts
  Mask empty{16, 8, std::vector<unsigned char>(128, 0)};
  Mask single{16, 8, std::vector<unsigned char>(128, 0)};
  single.objects[0] = 1;
  Mask apart{16, 8, std::vector<unsigned char>(128, 0)};
  apart.objects[0] = apart.objects[15] = 1;  // levels 40 and 200, no pair
  Settings narrow;
  narrow.range_given = true;
  narrow.start = 0;
  narrow.end = 10;
  const struct {
    std::vector<Page> pages;
    const Mask *mask;
    const Settings &settings;
    const char *reason;
  } cases[] = {
      {{page_of(16, 8, PELLWICK_U8, values)}, &left, Settings(), "one gray level"},
      {{page_of(16, 8, PELLWICK_U8, values)}, &empty, Settings(), "no pairs of pixels"},
      {{page_of(16, 8, PELLWICK_U8, values)}, &single, Settings(), "no pairs of pixels"},
      {{page_of(16, 8, PELLWICK_U8, values)}, &apart, Settings(), "no pairs of pixels"},
      {{page_of(1, 1, PELLWICK_U8, std::vector<uint8_t>{7})}, nullptr, Settings(), "no pairs of pixels"},
      {{page_of(3, 3, PELLWICK_U8, std::vector<uint8_t>(9, 7))}, nullptr, Settings(), "one gray level"},
      {{page_of(16, 8, PELLWICK_U8, values)}, nullptr, narrow, "no level in 0..10 scores above zero"},
  };
  for (const auto &c : cases) {
    Work work;
    threshold_picture(picture_of(c.pages), c.settings, c.mask, work);
    const Outcome &o = work.outcomes.at(0);
    EXPECT_FALSE(o.found) << c.reason;
    EXPECT_EQ(o.reason, c.reason);
    // When no threshold is found, every pixel of the mask is background.
    for (unsigned char m : work.masks[0].objects) ASSERT_EQ(m, 0) << c.reason;  // all background
  }
  // Inside the mask only: the objects outside it are background.
  Mask right{16, 8, std::vector<unsigned char>(128, 0)};
  // Columns 6..15 count: two of 40s, the seam and the 200s; objects appear only inside this mask.
  for (size_t i = 0; i < 128; ++i) right.objects[i] = i % 16 >= 6;
  Work masked;
  threshold_picture(picture, Settings(), &right, masked);
  ASSERT_TRUE(masked.outcomes[0].found);
  for (size_t i = 0; i < 128; ++i) {
    EXPECT_EQ(masked.masks[0].objects[i], right.objects[i] && values[i] > masked.outcomes[0].level) << i;
  }
  Mask small{8, 8, std::vector<unsigned char>(64, 1)};
  // A mask of another size than the page is refused, not cropped or scaled.
  EXPECT_EQ(refusal(picture, Settings(), &small), "the mask is 8 x 8 pixels, the image 16 x 8");
}

// Only --values full is refused for floats, with the other forms named in the message.
TEST(Pipeline, FullValuesOfFloatsIsRefused) {
  Settings full;
  full.options.values = PELLWICK_VALUES_FULL;
  const Picture real = picture_of({page_of(16, 8, PELLWICK_F32, halves<float>(16, 8, 0.f, .5f, 1.f))});
  EXPECT_EQ(refusal(real, full),
            "--values full has no meaning for floating-point samples; give LO..HI or pLO..pHI");
}

}  // namespace
}  // namespace pw
