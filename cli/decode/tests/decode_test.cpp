// The decode layer on small files of every format and sample type (written
// by make_files.py, beside this file) and on hostile ones, each damaged in
// one way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "decode/decode.h"

namespace {

// The name is relative to the `DECODE_FILES` directory, which comes from the build.
std::vector<unsigned char> file(const std::string &name) {
  std::ifstream in(std::string(DECODE_FILES) + "/" + name, std::ios::binary);
  // A missing file is reported but not fatal: the empty vector that follows is then refused or
  // fails its own checks.
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sample `i` of a page (channels counted one by one), as a double.
double sample(const pw::Page &page, size_t i) {
  const unsigned char *p = page.samples.data();
  // The lambda's argument is only a default value whose type sets the width read. `memcpy` reads
  // sample `i` from byte offset `i * sizeof v` whatever the buffer's alignment.
  auto get = [&](auto v) {
    std::memcpy(&v, p + i * sizeof v, sizeof v);
    return static_cast<double>(v);
  };
  switch (page.type) {
    case PELLWICK_I8: return get(int8_t{});
    case PELLWICK_U16: case PELLWICK_RGB16: case PELLWICK_RGBA16: return get(uint16_t{});
    case PELLWICK_I16: return get(int16_t{});
    case PELLWICK_U32: return get(uint32_t{});
    case PELLWICK_I32: return get(int32_t{});
    case PELLWICK_F32: return get(float{});
    case PELLWICK_F64: return get(double{});
    // U8, RGB8 and RGBA8, and any type not listed, read one byte a sample.
    default: return get(uint8_t{});
  }
}

// Each call decodes into a fresh `Picture`, so no buffer is carried over from an earlier file.
pw::Picture decode(const std::vector<unsigned char> &bytes, pw::DecodeLimits limits = {}) {
  pw::Picture picture;
  pw::decode_image(bytes.data(), bytes.size(), limits, picture);
  return picture;
}

struct Good {
  const char *name;
  const char *format;
  int type;
  size_t width, height;
  // The index counts channels, not pixels. In `rgb8.png`, 2 x 1 RGB8, index 5 is the second
  // pixel's blue.
  std::vector<std::pair<size_t, double>> samples;  // sample index: value
  // With a tolerance of 0, `EXPECT_NEAR` demands an exact value.
  double tolerance = 0;                             // lossy formats
};

// The low-depth gray values follow the scaling to 8 bits. For 2 bits, v * 255 / 3 gives 0, 85, 170
// and 255. For 4 bits, the value 1 gives 255 / 15 = 17. In the 8 x 8 `interlaced.png`, index 9 is
// row 1, column 1.
const Good kGood[] = {
    {"gray8.png", "png", PELLWICK_U8, 3, 4, {{0, 0}, {1, 20}, {11, 220}}},
    {"gray1.png", "png", PELLWICK_U8, 8, 1, {{0, 255}, {1, 0}, {2, 255}, {7, 0}}},
    {"gray2.png", "png", PELLWICK_U8, 4, 1, {{0, 0}, {1, 85}, {2, 170}, {3, 255}}},
    {"gray4.png", "png", PELLWICK_U8, 2, 1, {{0, 17}, {1, 255}}},
    {"gray16.png", "png", PELLWICK_U16, 2, 2, {{0, 1}, {1, 256}, {2, 4095}, {3, 65535}}},
    {"graya8.png", "png", PELLWICK_U8, 2, 1, {{0, 10}, {1, 200}}},
    {"graya16.png", "png", PELLWICK_U16, 1, 1, {{0, 1000}}},
    {"rgb8.png", "png", PELLWICK_RGB8, 2, 1, {{0, 1}, {2, 3}, {5, 252}}},
    {"rgba8.png", "png", PELLWICK_RGBA8, 1, 1, {{0, 9}, {3, 0}}},
    {"rgb16.png", "png", PELLWICK_RGB16, 1, 1, {{0, 258}, {1, 772}, {2, 65535}}},
    {"rgba16.png", "png", PELLWICK_RGBA16, 1, 1, {{0, 1}, {3, 4}}},
    {"palette-gray.png", "png", PELLWICK_U8, 3, 1, {{0, 255}, {1, 128}, {2, 0}}},
    {"palette2.png", "png", PELLWICK_RGB8, 4, 1, {{0, 255}, {1, 0}, {3, 0}, {4, 255}, {6, 255}}},
    {"interlaced.png", "png", PELLWICK_U8, 8, 8, {{0, 0}, {9, 27}, {36, 108}, {63, 189}}},
    // sBIT declares 4 bits; the samples are taken as the 8 bits they are.
    {"sbit.png", "png", PELLWICK_U8, 3, 4, {{1, 20}, {11, 220}}},
    {"gray.jpg", "jpeg", PELLWICK_U8, 16, 16, {{0, 0}, {15, 240}, {255, 240}}, 4},
    {"rgb.jpg", "jpeg", PELLWICK_RGB8, 16, 16, {{0, 0}, {1, 0}, {2, 128}, {24, 128}}, 8},
    {"progressive.jpg", "jpeg", PELLWICK_RGB8, 16, 16, {{0, 0}, {2, 128}, {24, 128}}, 8},
    {"u8.tif", "tiff", PELLWICK_U8, 4, 3, {{0, 0}, {1, 20}, {11, 220}}},
    {"u16.tif", "tiff", PELLWICK_U16, 4, 3, {{1, 5140}, {11, 56540}}},
    {"i8.tif", "tiff", PELLWICK_I8, 3, 1, {{0, -128}, {2, 127}}},
    {"i16.tif", "tiff", PELLWICK_I16, 2, 1, {{0, -300}, {1, 7}}},
    {"u32.tif", "tiff", PELLWICK_U32, 2, 1, {{0, 70000}, {1, 1}}},
    {"i32.tif", "tiff", PELLWICK_I32, 2, 1, {{0, -70000}}},
    {"f32.tif", "tiff", PELLWICK_F32, 2, 1, {{0, 0.5}, {1, -2}}},
    {"f64.tif", "tiff", PELLWICK_F64, 2, 1, {{0, 0.25}, {1, 1e300}}},
    {"white-is-zero.tif", "tiff", PELLWICK_U8, 4, 3, {{0, 255}, {1, 235}, {11, 35}}},
    {"white-is-zero16.tif", "tiff", PELLWICK_U16, 2, 1, {{0, 65535}, {1, 64535}}},
    {"rgb8.tif", "tiff", PELLWICK_RGB8, 3, 2, {{0, 10}, {1, 20}, {2, 30}, {15, 200}, {17, 50}}},
    {"rgb16.tif", "tiff", PELLWICK_RGB16, 3, 2, {{0, 2560}, {2, 7680}, {16, 25600}}},
    {"rgba8.tif", "tiff", PELLWICK_RGBA8, 3, 2, {{0, 10}, {3, 255}, {20, 200}}},
    {"planar.tif", "tiff", PELLWICK_RGB8, 3, 2, {{0, 10}, {1, 20}, {2, 30}, {15, 200}, {16, 100}, {17, 50}}},
    {"tiled.tif", "tiff", PELLWICK_U16, 40, 40, {{0, 0}, {17, 17}, {656, 656}, {1599, 1599}}},
    {"strips.tif", "tiff", PELLWICK_U16, 40, 40, {{0, 0}, {300, 300}, {1599, 1599}}},
    {"bits1.tif", "tiff", PELLWICK_U8, 10, 1, {{0, 255}, {1, 0}, {2, 255}, {3, 255}, {4, 0}, {9, 255}}},
    {"jpeg-ycbcr.tif", "tiff", PELLWICK_RGB8, 50, 40, {{0, 0}, {1, 100}, {3075, 125}, {3077, 120}}, 6},
    {"group4.tif", "tiff", PELLWICK_U8, 50, 40, {{20, 0}, {21, 255}, {1999, 255}}},
    {"group3.tif", "tiff", PELLWICK_U8, 50, 40, {{20, 0}, {21, 255}, {1999, 255}}},
    {"bits12.tif", "tiff", PELLWICK_U16, 3, 1, {{0, 1}, {1, 2048}, {2, 4095}}},
    // 3 bits stretched to 0..255, rounded, after white-is-zero is turned around.
    {"bits3-white-is-zero.tif", "tiff", PELLWICK_U8, 3, 1, {{0, 255}, {1, 146}, {2, 0}}},
    {"palette.tif", "tiff", PELLWICK_RGB8, 3, 1, {{0, 254}, {1, 0}, {4, 254}, {8, 254}}},
    {"gray.gif", "gif", PELLWICK_U8, 4, 2, {{0, 0}, {1, 80}, {3, 255}, {7, 0}}},
    {"interlaced.gif", "gif", PELLWICK_RGB8, 2, 8, {{0, 0}, {1, 255}, {2, 7}, {15, 80}, {45, 240}}},
    {"outside.gif", "gif", PELLWICK_U8, 2, 1, {{0, 255}, {1, 255}}},  // at its own size
    {"animated.gif", "gif", PELLWICK_U8, 2, 2, {{0, 10}, {3, 10}}},
    {"lossless.webp", "webp", PELLWICK_RGB8, 4, 4, {{0, 200}, {1, 0}, {30, 0}, {31, 50}, {32, 100}}},
    {"alpha.webp", "webp", PELLWICK_RGBA8, 4, 4, {{0, 200}, {3, 128}}},
    {"lossy.webp", "webp", PELLWICK_RGB8, 4, 4, {{0, 200}, {1, 0}}, 24},
    {"p8.bmp", "bmp", PELLWICK_U8, 3, 2, {{0, 0}, {1, 100}, {2, 200}, {3, 255}, {5, 100}}},
    {"p1.bmp", "bmp", PELLWICK_U8, 9, 1, {{0, 255}, {1, 0}, {8, 255}}},
    {"p4.bmp", "bmp", PELLWICK_RGB8, 3, 1, {{0, 255}, {2, 0}, {3, 0}, {5, 255}, {6, 255}}},
    {"rgb24.bmp", "bmp", PELLWICK_RGB8, 2, 1, {{0, 1}, {1, 2}, {2, 3}, {3, 10}, {5, 30}}},
    {"rgb32.bmp", "bmp", PELLWICK_RGB8, 1, 1, {{0, 1}, {1, 2}, {2, 3}}},
    {"v5-bitfields.bmp", "bmp", PELLWICK_RGB8, 1, 1, {{0, 1}, {1, 2}, {2, 3}}},
    {"rle8.bmp", "bmp", PELLWICK_U8, 3, 2, {{0, 0}, {1, 255}, {2, 200}, {3, 100}, {4, 100}, {5, 200}}},
    {"rle4.bmp", "bmp", PELLWICK_U8, 3, 2, {{0, 255}, {1, 0}, {2, 0}, {3, 100}, {4, 200}, {5, 100}}},
};

TEST(Decode, GoodFiles) {
  for (const Good &g : kGood) {
    SCOPED_TRACE(g.name);
    const auto bytes = file(g.name);
    pw::Picture picture;
    ASSERT_NO_THROW(pw::decode_image(bytes.data(), bytes.size(), {}, picture));
    EXPECT_STREQ(picture.format, g.format);
    // The format is checked twice: once as `decode_image` reports it, and once as `sniff_format`
    // finds it from the bytes alone.
    EXPECT_STREQ(pw::sniff_format(bytes.data(), bytes.size()), g.format);
    ASSERT_EQ(picture.pages.size(), 1u);
    const pw::Page &page = picture.pages[0];
    EXPECT_EQ(page.type, g.type);
    EXPECT_EQ(page.width, g.width);
    EXPECT_EQ(page.height, g.height);
    // The buffer size is asserted first, so `sample` never reads past it when an index is checked.
    ASSERT_EQ(page.samples.size(), g.width * g.height * pw::bytes_per_pixel(g.type));
    for (auto [i, value] : g.samples) EXPECT_NEAR(sample(page, i), value, g.tolerance) << "sample " << i;
  }
}

// A file cut anywhere is refused: nothing is ever filled in.
TEST(Decode, CutFilesAreRefused) {
  for (const Good &g : kGood) {
    if (std::string(g.name) == "animated.gif") continue;  // frames after the first are never read
    const auto bytes = file(g.name);
    // A GIF's trailer byte after the first image is never read.
    const size_t whole = std::string(g.format) == "gif" ? bytes.size() - 1 : bytes.size();
    // For a 100-byte file the cuts are 99, 98, 75, 50 and 9 bytes. Each is decoded from the start
    // of the same buffer with a shorter size, and each must throw `Refused`.
    for (size_t cut : {whole - 1, whole - 2, whole * 3 / 4, whole / 2, size_t{9}}) {
      SCOPED_TRACE(std::string(g.name) + " cut to " + std::to_string(cut));
      pw::Picture picture;
      EXPECT_THROW(pw::decode_image(bytes.data(), cut, {}, picture), pw::Refused);
    }
  }
}

struct Hostile {
  const char *name;
  const char *message;  // the whole of what(), or its beginning when it ends in "..."
};

// A message ending in "..." is compared only up to the dots. For `cut.webp` that is its first 20
// characters, "damaged image data (".
const Hostile kHostile[] = {
    {"text.txt", "not an image in a format this tool reads"},
    {"bad-crc.png", "damaged image data (the IDAT chunk's CRC does not match its data)"},
    {"bad-ihdr-crc.png", "damaged image data (the IHDR chunk's CRC does not match its data)"},
    {"bad-text-crc.png", "damaged image data (the tEXt chunk's CRC does not match its data)"},
    {"bad-adler.png", "damaged image data (the image data fails its zlib checksum)"},
    {"short-data.png", "damaged image data (the image data ends before its last row)"},
    {"long-data.png", "damaged image data (more image data than the header's rows)"},
    {"cut.png", "damaged image data (the file ends early)"},
    {"palette-past.png", "damaged image data (palette index 2 beyond the palette's 2 colours)"},
    {"huge.png", "20000 x 20000 pixels exceed the limit of 100000000 (--max-pixels)"},
    {"cmyk.jpg", "unsupported pixels: CMYK colour (4 components of 8 bits)"},
    {"cut.jpg", "damaged image data (the file ends early)"},
    {"corrupt.jpg", "damaged image data (corrupt JPEG data)"},
    {"cmyk.tif", "unsupported pixels: CMYK colour (4 components of 8 bits)"},
    {"f16.tif", "unsupported pixels: 16-bit floating-point gray samples"},
    {"cut.tif", "damaged image data (a piece of image data past the end of the file)"},
    {"strip-past-end.tif", "damaged image data (a piece of image data past the end of the file)"},
    {"strip-count.tif", "damaged image data (2 pieces of image data where its size needs 3)"},
    {"loop.tif", "damaged image data (page 2 leads back to page 1)"},
    {"unknown-compression.tif", "a TIFF compression this tool does not read (60000)"},
    {"cut.gif", "damaged image data (the file ends early)"},
    {"palette-past.gif", "damaged image data (palette index 5 beyond the palette's 4 colours)"},
    {"animated.webp", "an animated WebP, which this tool does not read"},
    {"cut.webp", "damaged image data (..."},
    {"cut.bmp", "damaged image data (the file ends early)"},
    {"rle8-gap.bmp", "damaged image data (RLE data that leaves pixels unset)"},
    {"palette-past.bmp", "damaged image data (palette index 7 beyond the palette's 4 colours)"},
    {"rgb16.bmp", "unsupported pixels: 16-bit BMP pixels of compression 0"},
    {"core.bmp", "a BMP header of 12 bytes, which this tool does not read"},
};

void expect_refused(const std::vector<unsigned char> &bytes, const std::string &message,
                    pw::DecodeLimits limits = {}) {
  // Only `Refused` is caught, so any other exception escapes and fails the test.
  try {
    decode(bytes, limits);
    ADD_FAILURE() << "not refused";
  } catch (const pw::Refused &e) {
    const std::string what = e.what();
    // For "damaged image data (...", which is 23 characters, the first 20 characters of what() are
    // compared with the first 20 of the message.
    if (message.size() > 3 && message.compare(message.size() - 3, 3, "...") == 0)
      EXPECT_EQ(what.substr(0, message.size() - 3), message.substr(0, message.size() - 3));
    else
      EXPECT_EQ(what, message);
  }
}

TEST(Decode, HostileFilesAreRefused) {
  for (const Hostile &h : kHostile) {
    SCOPED_TRACE(h.name);
    expect_refused(file(h.name), h.message);
  }
}

// `count` 8-bit gray pages of width x height, one after another, each one
// uncompressed strip of the same samples (level y + x at y, x).
std::vector<unsigned char> tiff_pages(size_t count, uint32_t width = 1, uint32_t height = 1) {
  // This is a little-endian TIFF header. Its four-byte offset of the first IFD is left at zero and
  // filled in once the samples are written.
  std::vector<unsigned char> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) out.push_back(static_cast<unsigned char>(y + x));
  // The first IFD follows the samples directly.
  const uint32_t first = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(first >> (8 * i));
  // Each row is a tag, a field type (4 LONG, 3 SHORT) and one value. The tags are width, height, 8
  // bits a sample, photometric 1, the strip offset 8, rows per strip equal to the height, and a
  // strip byte count equal to width * height.
  const uint32_t tags[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {262, 3, 1},
                              {273, 4, 8}, {278, 4, height}, {279, 4, width * height}};
  for (size_t page = 0; page < count; ++page) {
    // Each IFD takes 2 bytes of entry count, 7 entries of 12 bytes and a 4-byte next offset, 90
    // bytes in all. The next page's IFD therefore starts 90 bytes on, and every page points at the
    // same strip.
    const size_t next = out.size() + 2 + 7 * 12 + 4;
    put(7, 2);
    for (auto &t : tags) {
      put(t[0], 2), put(t[1], 2), put(1, 4), put(t[2], 4);
    }
    // The last page's next offset is 0, which ends the chain.
    put(page + 1 < count ? static_cast<uint32_t>(next) : 0, 4);
  }
  return out;
}

TEST(Decode, PagesAreBounded) {
  // Many pages of one pixel each: all read, each as small as its pixel.
  const pw::Picture many = decode(tiff_pages(8000));
  // All 8000 pages share the one-byte strip, so the last page's only sample is level 0 + 0 = 0.
  ASSERT_EQ(many.pages.size(), 8000u);
  EXPECT_EQ(many.pages[7999].samples.size(), 1u);
  EXPECT_EQ(sample(many.pages[7999], 0), 0);
  pw::DecodeLimits limits;
  limits.max_pages = 100;
  // The page bound refuses the 101st page but accepts exactly 100. With no limit given, the
  // message shows the default bound of 65536.
  expect_refused(tiff_pages(101), "more than 100 pages, the most this tool reads", limits);
  EXPECT_EQ(decode(tiff_pages(100), limits).pages.size(), 100u);
  expect_refused(tiff_pages(65537), "more than 65536 pages, the most this tool reads");
}

// One strip of 10,000 bytes: read as the file holds it (libtiff would
// otherwise cut it into strips that the file's one offset does not count).
TEST(Decode, OneLargeStrip) {
  // A single strip of 100 * 100 = 10,000 bytes. Index 5007 is row 50, column 7, whose level is 50
  // + 7 = 57.
  const pw::Picture picture = decode(tiff_pages(1, 100, 100));
  ASSERT_EQ(picture.pages.size(), 1u);
  EXPECT_EQ(sample(picture.pages[0], 100 * 100 - 1), 198);
  EXPECT_EQ(sample(picture.pages[0], 100 * 50 + 7), 57);
}

TEST(Decode, PixelsOverAllPagesAreBounded) {
  // The three pages hold 12 + 1 + 6 = 19 pixels. A limit of 11 is already passed by the first
  // page, so its sides are named. A limit of 18 is passed only by the total. A limit of 19 is
  // accepted, because the test is a strict greater-than.
  const auto pages = file("pages.tif");  // 4 x 3, 1 x 1 and 3 x 2 pixels
  const pw::Picture all = decode(pages);
  ASSERT_EQ(all.pages.size(), 3u);
  EXPECT_EQ(all.pages[0].type, PELLWICK_U8);
  EXPECT_EQ(all.pages[1].type, PELLWICK_F32);
  EXPECT_EQ(sample(all.pages[1], 0), 1.5);
  EXPECT_EQ(all.pages[2].type, PELLWICK_RGB8);
  pw::DecodeLimits limits;
  limits.max_pixels = 18;
  expect_refused(pages, "19 pixels in 3 pages exceed the limit of 18 (--max-pixels)", limits);
  limits.max_pixels = 11;
  expect_refused(pages, "4 x 3 pixels exceed the limit of 11 (--max-pixels)", limits);
  limits.max_pixels = 19;
  EXPECT_EQ(decode(pages, limits).pages.size(), 3u);
}

// Every format bounds its size from its header: one pixel over the limit is refused.
TEST(Decode, EveryFormatBoundsItsSize) {
  // The limit is set to exactly each page's pixel count, which must decode, then lowered by one,
  // which must refuse with the sides in the message. `rle8.bmp` is listed beside `p8.bmp`.
  for (const char *name : {"gray8.png", "gray.jpg", "u8.tif", "gray.gif", "lossless.webp", "p8.bmp", "rle8.bmp"}) {
    SCOPED_TRACE(name);
    const auto bytes = file(name);
    const pw::Page page = decode(bytes).pages[0];
    pw::DecodeLimits limits;
    limits.max_pixels = page.width * page.height;
    EXPECT_EQ(decode(bytes, limits).pages.size(), 1u);
    limits.max_pixels -= 1;
    expect_refused(bytes,
                   std::to_string(page.width) + " x " + std::to_string(page.height) + " pixels exceed the limit of " +
                       std::to_string(limits.max_pixels) + " (--max-pixels)",
                   limits);
  }
}

TEST(Decode, Resolution) {
  struct Case {
    const char *name;
    pw::Resolution::Unit unit;
    double x, y;
  } cases[] = {
      {"gray8.png", pw::Resolution::kCentimetre, 37.8, 75.6},
      {"gray.jpg", pw::Resolution::kInch, 300, 150},
      {"u8.tif", pw::Resolution::kInch, 72, 36},
      {"p8.bmp", pw::Resolution::kCentimetre, 37.8, 37.8},
      {"rgb8.png", pw::Resolution::kNone, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const pw::Picture picture = decode(file(c.name));
    EXPECT_EQ(picture.resolution.unit, c.unit);
    EXPECT_DOUBLE_EQ(picture.resolution.x, c.x);
    EXPECT_DOUBLE_EQ(picture.resolution.y, c.y);
  }
}

// A thread decodes into one Picture: a file no larger than the last
// reuses its buffers, and what the last file left is not kept.
TEST(Decode, BuffersAreReused) {
  // One `Picture` is decoded into three times in a row.
  pw::Picture picture;
  // pages.tif's first page is 12 bytes, as gray8.png's; rgb8.png's 6.
  const auto pages = file("pages.tif"), same = file("gray8.png"), smaller = file("rgb8.png");
  pw::decode_image(pages.data(), pages.size(), {}, picture);
  const unsigned char *buffer = picture.pages[0].samples.data();
  // `gray8.png` is 3 x 4 U8, 12 bytes, the size of the first page of `pages.tif`. Page 0 keeps its
  // storage, and the two later pages are dropped.
  pw::decode_image(same.data(), same.size(), {}, picture);
  EXPECT_EQ(picture.pages.size(), 1u);
  EXPECT_EQ(picture.pages[0].samples.data(), buffer);
  // The resolution is replaced by `gray8.png`'s own, not kept from `pages.tif`.
  EXPECT_EQ(picture.resolution.unit, pw::Resolution::kCentimetre);
  // `rgb8.png` is 2 x 1 RGB8, 6 bytes. Shrinking the vector to that size keeps the same storage
  // while the type changes.
  pw::decode_image(smaller.data(), smaller.size(), {}, picture);
  EXPECT_EQ(picture.pages[0].samples.data(), buffer);
  EXPECT_EQ(picture.pages[0].type, PELLWICK_RGB8);
  // `rgb8.png` has no density, so nothing known is left in the resolution.
  EXPECT_FALSE(picture.resolution.known());  // not the last file's
}

TEST(Decode, PageImage) {
  const pw::Picture picture = decode(file("rgb16.tif"));
  const pellwick_image image = picture.pages[0].image();
  EXPECT_EQ(image.type, PELLWICK_RGB16);
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // The stride is 3 pixels of RGB16 at 6 bytes each, 18 bytes a row.
  EXPECT_EQ(image.stride, 18u);
  EXPECT_EQ(image.pixels, picture.pages[0].samples.data());
  // A type `bytes_per_pixel` does not know gives 0 bytes.
  EXPECT_EQ(pw::bytes_per_pixel(12345), 0u);
}

}  // namespace
