#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "decoded.h"
#include "encode/encode.h"
#include "encode/plot.h"
#include "encode/raster.h"

namespace pw {
namespace {

Mask mask(int seed) {
  Mask m{29, 11, std::vector<unsigned char>(29 * 11)};
  for (size_t i = 0; i < m.objects.size(); i++) m.objects[i] = (i * 7 + seed) % 5 < 2;
  return m;
}

Bytes png(int seed, MaskValues v = MaskValues::kBits) {
  return encode_masks(Format::kPng, {mask(seed)}, v, Resolution{Resolution::kInch, 300, 300});
}

Bytes tiff(int pages) {
  std::vector<Mask> masks;
  for (int i = 0; i < pages; i++) masks.push_back(mask(i));
  return encode_masks(Format::kTiff, masks, MaskValues::kBits, Resolution{});
}

Bytes svg() {
  PlotData d;
  d.title = "a.png: threshold 3";
  d.choice.found = 1;
  d.choice.level = 3;
  d.choice.scores[3] = 1;
  return plot_svg(d);
}

bool marked(const Bytes &b) { return bears_mark(b.data(), b.size()); }

// A PNG again from its chunks, each with a right CRC.
Bytes png_of(const std::vector<std::pair<std::string, Bytes>> &chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (auto &[type, body] : chunks) {
    Bytes chunk(12 + body.size());
    uint32_t n = static_cast<uint32_t>(body.size());
    chunk[0] = n >> 24, chunk[1] = n >> 16 & 0xff, chunk[2] = n >> 8 & 0xff, chunk[3] = n & 0xff;
    std::copy(type.begin(), type.end(), chunk.begin() + 4);
    std::copy(body.begin(), body.end(), chunk.begin() + 8);
    uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, n + 4));
    chunk[8 + n] = crc >> 24, chunk[9 + n] = crc >> 16 & 0xff, chunk[10 + n] = crc >> 8 & 0xff, chunk[11 + n] = crc & 0xff;
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

Bytes text_chunk(const std::string &key, const std::string &value) {
  std::string s = key + '\0' + value;
  return Bytes(s.begin(), s.end());
}

// Own PNG with the text chunk `key` replaced by `value` (or dropped when empty).
Bytes with_text(const Bytes &own, const std::string &key, const std::string &value) {
  auto chunks = test::png_chunks(own);
  for (size_t i = 0; i < chunks.size(); i++) {
    auto &[type, body] = chunks[i];
    if (type == "tEXt" && std::string(body.begin(), body.begin() + key.size() + 1) == key + '\0') {
      if (value.empty()) {
        chunks.erase(chunks.begin() + i);
      } else {
        body = text_chunk(key, value);
      }
      break;
    }
  }
  return png_of(chunks);
}

// The byte offset of the first occurrence of `what` in `b`.
size_t find(const Bytes &b, const std::string &what) {
  auto at = std::search(b.begin(), b.end(), what.begin(), what.end());
  return at == b.end() ? b.size() : static_cast<size_t>(at - b.begin());
}

TEST(BearsMark, OwnOutputsOnly) {
  PlotData plot;
  plot.title = "x";
  std::vector<uint8_t> levels(29 * 11, 7);
  const std::pair<const char *, Bytes> own[] = {
      {"one-bit PNG", png(0)},
      {"8-bit PNG", png(0, MaskValues::kZero255)},
      {"TIFF", tiff(1)},
      {"three-page TIFF", tiff(3)},
      {"comparison", encode_comparison(levels, mask(0))},
      {"SVG plot", svg()},
      {"PNG plot", plot_png(plot)},
  };
  for (auto &[name, bytes] : own) EXPECT_TRUE(marked(bytes)) << name;
  // BMP and GIF hold no mark.
  EXPECT_FALSE(marked(encode_masks(Format::kBmp, {mask(0)}, MaskValues::kBits, Resolution{})));
  EXPECT_FALSE(marked(encode_masks(Format::kGif, {mask(0)}, MaskValues::kBits, Resolution{})));
}

// Own PNG with another Software text, sealed again: only the text differs.
Bytes resealed(const Bytes &own, const std::string &software) {
  Bytes out = with_text(with_text(own, "Digest", ""), "Software", software);
  seal_png(out);
  return out;
}

TEST(BearsMark, NotAnotherProgramsFileNorACopiedOrEditedMark) {
  const Bytes own = png(0), other = png(1);
  // Another image with this one's marks copied in.
  const auto marks = test::png_chunks(own);
  ASSERT_EQ(marks[4].second[0], 'D');  // the digest, after IDAT
  auto chunks = test::png_chunks(other);
  for (auto &[type, body] : chunks) {
    if (type == "tEXt" && body[0] == 'D') body = marks[4].second;
  }
  Bytes edited = own;
  size_t idat = find(edited, "IDAT");
  ASSERT_LT(idat + 8, edited.size());
  edited[idat + 8] ^= 1;  // the IDAT's first byte, its CRC then made right again
  const std::pair<const char *, Bytes> foreign[] = {
      {"Software beginning with the tool's name", resealed(own, software_text() + "-fork")},
      {"Software of another program", resealed(own, "pellwickery 2")},
      {"Software alone, as the Java tool wrote it", with_text(own, "Digest", "")},
      {"digest without Software", with_text(own, "Software", "")},
      {"marks copied into another image", png_of(chunks)},
      {"own image edited", png_of(test::png_chunks(edited))},
  };
  for (auto &[name, bytes] : foreign) EXPECT_FALSE(marked(bytes)) << name;

  Bytes tif = tiff(2);
  Bytes strip = tif, software = tif;
  strip[8] ^= 0x80;  // libtiff puts the first strip right after the header
  software[find(software, software_text()) + 3] ^= 1;
  EXPECT_FALSE(marked(strip));
  EXPECT_FALSE(marked(software));

  Bytes plot = svg(), body = plot, version = plot;
  body[body.size() - 10] = 'X';
  version[find(version, "pellwick") + 9] ^= 1;
  EXPECT_FALSE(marked(body));
  EXPECT_FALSE(marked(version));
}

TEST(BearsMark, HostileBytesAreNotMarkedAndDoNotCrash) {
  const char tiffish[] = "II*\0\x08\0\0\0\xff\xff garbage";
  const std::string garbage(tiffish, sizeof tiffish - 1);
  EXPECT_FALSE(bears_mark(nullptr, 0));
  EXPECT_FALSE(bears_mark(reinterpret_cast<const unsigned char *>(garbage.data()), garbage.size()));
  // A directory that points at itself, and one claiming 65535 entries.
  const Bytes loop = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 8};
  const Bytes many = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xff, 0xff, 1, 1, 2, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(marked(loop));
  EXPECT_FALSE(marked(many));
  // Every cut short, every byte flipped: each byte of the file counts.
  for (const Bytes &own : {png(2), tiff(2), svg()}) {
    ASSERT_TRUE(marked(own));
    for (size_t n = 0; n < own.size(); n++) {
      Bytes cut(own.begin(), own.begin() + n);  // its own buffer, so that a read past it is caught
      ASSERT_FALSE(marked(cut)) << "cut to " << n;
      Bytes flipped = own;
      flipped[n] ^= 0x10;
      ASSERT_FALSE(marked(flipped)) << "byte " << n << " flipped";
    }
  }
}

}  // namespace
}  // namespace pw
