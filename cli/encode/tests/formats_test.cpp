/*
 * Tests that file names map to the right image format and that masks written as PNG, TIFF, BMP or
 * GIF read back to the same pixels, bit depth, palette, Software text and resolution. Each case
 * encodes through the library and decodes with the `test::decode_*` readers. `fixture` supplies a
 * 13 by 7 mask, and `refusal` turns a `Refused` into its message so refusals can be compared as
 * strings. The later cases cover exact BMP and GIF bytes, a PNG row too wide for a default reader,
 * size mismatches, and the side-by-side comparison image.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>

#include "decoded.h"
#include "encode/encode.h"

namespace pw {
namespace {

using test::Decoded;

// 13 x 7: rows of two bytes, the last one padded; two background pixels.
Mask fixture(int page = 0) {
  // All 91 pixels start as 1. Pixel 0 (top left) and row 6, column 8 are then cleared.
  Mask m{13, 7, std::vector<unsigned char>(13 * 7, 1)};
  m.objects[0] = 0;
  m.objects[6 * 13 + 8] = 0;
  if (page == 1) {
    // Page 1 overwrites everything, including the two cleared pixels: indices 0, 3, …, 90 are on,
    // which is 31 of 91 pixels.
    for (size_t i = 0; i < m.objects.size(); i++) m.objects[i] = (i % 3) == 0;
  }
  return m;
}

// Any other exception escapes and fails the test. The sentinel string makes a missing refusal show
// up in the comparison.
std::string refusal(const std::function<void()> &f) {
  try {
    f();
  } catch (const Refused &e) {
    return e.what();
  }
  return "(not refused)";
}

TEST(FormatOfName, ExtensionsInAnyCase) {
  const std::pair<const char *, Format> cases[] = {
      {"mask.png", Format::kPng},   {"MASK.PNG", Format::kPng}, {"a/b.tif", Format::kTiff},
      {"b.TiFf", Format::kTiff},    {"c.bmp", Format::kBmp},    {"d.Gif", Format::kGif},
      {"no-extension", Format::kPng}, {"/dev/null", Format::kPng}, {".png", Format::kPng},
      {"dir.tif/name", Format::kPng},
  };
  // The extension is matched without regard to case, and only in the last path component:
  // "dir.tif/name" has none, so it falls to PNG like "no-extension".
  for (auto &[name, format] : cases) EXPECT_EQ(format_of_name(name), format) << name;
}

TEST(FormatOfName, RefusesLossyAndUnknown) {
  const std::string lossy = "JPEG is lossy and would blur the two levels; name a .png, .tif, .bmp or .gif file";
  // All four JPEG spellings give one message. The unknown case shows the extension echoed in lower
  // case.
  for (const char *name : {"x.jpg", "x.JPEG", "x.jpe", "x.jfif"}) {
    EXPECT_EQ(refusal([&] { format_of_name(name); }), lossy) << name;
  }
  EXPECT_EQ(refusal([] { format_of_name("x.Foo"); }),
            "unknown image extension .foo; name a .png, .tif, .bmp or .gif file");
}

Decoded decode(Format format, const Bytes &bytes) {
  switch (format) {
    case Format::kPng: return test::decode_png(bytes);
    case Format::kTiff: return test::decode_tiff(bytes);
    case Format::kBmp: return test::decode_bmp(bytes);
    case Format::kGif: return test::decode_gif(bytes);
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

TEST(EncodeMasks, RoundTripsEveryFormatValuesAndPages) {
  const Format formats[] = {Format::kPng, Format::kTiff, Format::kBmp, Format::kGif};
  const MaskValues values[] = {MaskValues::kBits, MaskValues::kZeroOne, MaskValues::kZero255};
  for (Format format : formats) {
    for (MaskValues v : values) {
      // The loops run 4 formats × 3 value kinds × 1 or 2 pages, so 24 cases. Two pages are
      // accepted only by TIFF; the others must refuse with the page count in the message.
      for (size_t count : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "format " << int(format) << " values " << int(v) << " pages " << count);
        std::vector<Mask> pages = {fixture(0), fixture(1)};
        // A count of 1 drops page 1, leaving only the fixture with two background pixels.
        pages.resize(count);
        if (count > 1 && format != Format::kTiff) {
          EXPECT_EQ(refusal([&] { encode_masks(format, pages, v, Resolution{}); }),
                    "the input has 2 pages, which only a TIFF holds; name a .tif file");
          continue;
        }
        Decoded d = decode(format, encode_masks(format, pages, v, Resolution{}));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.bits, v == MaskValues::kBits ? 1 : 8);
        ASSERT_EQ(d.pages.size(), count);
        EXPECT_EQ(d.width, 13u);
        EXPECT_EQ(d.height, 7u);
        // PNG's reader gives one bit as 0 and 255; the others give what is stored.
        const unsigned char on = v == MaskValues::kZero255 || (v == MaskValues::kBits && format == Format::kPng) ? 255 : 1;
        for (size_t p = 0; p < count; p++) {
          for (size_t i = 0; i < pages[p].objects.size(); i++) {
            ASSERT_EQ(d.pages[p][i], pages[p].objects[i] ? on : 0) << "page " << p << " pixel " << i;
          }
        }
        if (format == Format::kBmp || format == Format::kGif) {
          // A palette of grays, black first: the stored 1 is white for one bit a pixel.
          ASSERT_EQ(d.palette.size(), v == MaskValues::kBits ? 2u : 256u);
          EXPECT_EQ(d.palette.front(), "000000");
          EXPECT_EQ(d.palette.back(), "ffffff");
        }
        // BMP and GIF carry no Software text, so it is checked only for PNG and TIFF.
        if (format == Format::kPng || format == Format::kTiff) {
          EXPECT_EQ(d.software, software_text());
        }
      }
    }
  }
}

// Byte for byte as the Java tool writes the fixture as one-bit BMP and GIF.
TEST(EncodeMasks, BmpAndGifAsTheJavaToolWritesThem) {
  const Bytes java = {
      0x42, 0x4d, 0x5a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3e, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,
      0x0d, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1c, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x78, 0x00, 0x00, 0xff, 0xf8, 0x00, 0x00, 0xff, 0xf8,
      0x00, 0x00, 0xff, 0xf8, 0x00, 0x00, 0xff, 0xf8, 0x00, 0x00, 0xff, 0xf8, 0x00, 0x00, 0x7f, 0xf8, 0x00, 0x00};
  // The output must equal these bytes exactly, headers and padding included, not just decode to
  // the same pixels.
  EXPECT_EQ(encode_masks(Format::kBmp, {fixture()}, MaskValues::kBits, Resolution{}), java);
  const Bytes gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x0d, 0x00, 0x07, 0x00, 0x70, 0x00, 0x00, 0x21, 0xf9,
                     0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x07, 0x00,
                     0xc0, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x02, 0x0a, 0x44, 0x8e, 0xa9, 0xcb, 0xed, 0x61,
                     0x9e, 0x9c, 0xae, 0x00, 0x00, 0x3b};
  EXPECT_EQ(encode_masks(Format::kGif, {fixture()}, MaskValues::kBits, Resolution{}), gif);
}

// Wider than libpng lets a reader take by default (so read here by zlib).
TEST(EncodeMasks, WidePng) {
  // A single row 1000001 pixels wide, with only the last pixel on.
  Mask wide{1000001, 1, std::vector<unsigned char>(1000001)};
  wide.objects.back() = 1;
  Bytes png = encode_masks(Format::kPng, {wide}, MaskValues::kBits, Resolution{});
  Bytes idat;
  for (auto &[type, body] : test::png_chunks(png)) {
    if (type == "IHDR") {
      EXPECT_EQ(test::be32(body.data()), 1000001u);
    }
    if (type == "IDAT") idat.insert(idat.end(), body.begin(), body.end());
  }
  // The row is one filter byte plus ceil(1000001 / 8) = 125001 data bytes. The IDAT bodies are
  // joined because together they form one zlib stream.
  Bytes row(1 + 125001);
  uLongf size = row.size();
  ASSERT_EQ(uncompress(row.data(), &size, idat.data(), idat.size()), Z_OK);
  ASSERT_EQ(size, row.size());
  EXPECT_EQ(row[0], 0);  // no filter
  // The last pixel is pixel 1000000, which is byte 125000, bit 0 from the high end, so that byte
  // is 0x80.
  EXPECT_EQ(row.back(), 0x80);
  EXPECT_TRUE(bears_mark(png.data(), png.size()));
}

TEST(EncodeMasks, CarriesTheResolution) {
  struct Case {
    // A centimetre resolution is converted to per inch: 100 and 50 per cm become 254 and 127 per
    // inch.
    Resolution given;
    double x, y;  // per inch in the file; 0: none stated
  } cases[] = {
      {{Resolution::kInch, 300, 150}, 300, 150},
      {{Resolution::kCentimetre, 100, 50}, 254, 127},
      {{Resolution::kNone, 2, 1}, 0, 0},  // an aspect ratio alone is not carried
      {{}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    Decoded png = test::decode_png(encode_masks(Format::kPng, {fixture()}, MaskValues::kBits, c.given));
    Decoded tif = test::decode_tiff(encode_masks(Format::kTiff, {fixture()}, MaskValues::kBits, c.given));
    ASSERT_TRUE(png.ok && tif.ok);
    EXPECT_EQ(png.unit, c.x > 0 ? 1 : 0);
    // PNG stores whole pixels per metre, hence the tolerance: 300 per inch is 11811.02 per metre,
    // rounded to 11811, which reads back as about 299.9995.
    EXPECT_NEAR(png.x_res, c.x, 0.02);  // whole pixels per metre
    EXPECT_NEAR(png.y_res, c.y, 0.02);
    // Without one, 1 a unit of none, as the Java tool's TIFFs say.
    EXPECT_EQ(tif.unit, c.x > 0 ? RESUNIT_INCH : RESUNIT_NONE);
    // With no resolution, the TIFF still states 1 by 1, with unit RESUNIT_NONE.
    EXPECT_NEAR(tif.x_res, c.x > 0 ? c.x : 1, 0.001);
    EXPECT_NEAR(tif.y_res, c.y > 0 ? c.y : 1, 0.001);
  }
}

TEST(EncodeMasks, RefusesAMaskThatIsNotItsSize) {
  Mask m = fixture();
  // 90 objects for a 13 × 7 = 91 pixel size.
  m.objects.pop_back();
  EXPECT_EQ(refusal([&] { encode_masks(Format::kPng, {m}, MaskValues::kBits, Resolution{}); }),
            "the mask does not match its size");
  EXPECT_EQ(refusal([] { encode_masks(Format::kPng, {Mask{}}, MaskValues::kBits, Resolution{}); }),
            "an empty image cannot be written");
  // 70000 exceeds GIF's 16-bit width field. The message is checked from "is", as the file name is
  // not part of it.
  EXPECT_EQ(refusal([] { encode_masks(Format::kGif, {Mask{70000, 1, std::vector<unsigned char>(70000)}},
                                      MaskValues::kBits, Resolution{}); }),
            "is too large for a GIF file (at most 65535 pixels a side); name a .png or .tif file");
}

std::vector<uint8_t> levels_of(size_t n, int offset) {
  std::vector<uint8_t> levels(n);
  // Values wrap through uint8_t: at 91 pixels with offset 1, the last is 90 × 3 + 1 = 271, stored
  // as 15.
  for (size_t i = 0; i < n; i++) levels[i] = static_cast<uint8_t>(i * 3 + offset);
  return levels;
}

TEST(Comparison, LevelsThenABandThenTheMask) {
  const Mask masks[] = {fixture(0), fixture(1)};
  const std::vector<uint8_t> levels[] = {levels_of(13 * 7, 0), levels_of(13 * 7, 1)};
  Decoded png = test::decode_png(encode_comparison(levels[0], masks[0]));
  // Two pages at 72 per inch, one image-and-mask pair per page.
  Decoded tif = test::decode_tiff(encode_comparisons(Format::kTiff, {levels[0], levels[1]}, {masks[0], masks[1]},
                                                     Resolution{Resolution::kInch, 72, 72}));
  ASSERT_TRUE(png.ok && tif.ok);
  ASSERT_EQ(tif.pages.size(), 2u);
  EXPECT_EQ(tif.x_res, 72);
  for (const Decoded *d : {&png, &tif}) {
    EXPECT_EQ(d->bits, 8);
    // Each row is 13 level pixels, an 8-pixel band, then the 13-pixel mask: 2 × 13 + 8 = 34.
    ASSERT_EQ(d->width, 2 * 13 + 8u);
    ASSERT_EQ(d->height, 7u);
    for (size_t p = 0; p < d->pages.size(); p++) {
      for (size_t y = 0; y < 7; y++) {
        for (size_t x = 0; x < d->width; x++) {
          // For example, x 5 gives the level at (5, y); x 13 to 20 give 128; x 21 reads mask pixel
          // 0 of the row, which on page 0, row 0 is background and so 0.
          int want = x < 13 ? levels[p][y * 13 + x] : x < 21 ? 128 : masks[p].objects[y * 13 + x - 21] ? 255 : 0;
          ASSERT_EQ(d->pages[p][y * d->width + x], want) << "page " << p << " x " << x << " y " << y;
        }
      }
    }
  }
  // Five levels against a 91-pixel mask must be refused.
  EXPECT_EQ(refusal([&] { encode_comparison(levels_of(5, 0), masks[0]); }),
            "the comparison's image and mask differ in size");
}

}  // namespace
}  // namespace pw
