// The tests' readers: each format decoded by the library that reads it
// (BMP by its header), so that the writers are checked by someone else.
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "encode/encode.h"

namespace pw::test {

// What one reader got back from a file. ok is set only once pixels were read, and fields the
// format does not hold stay zero or empty.
struct Decoded {
  bool ok = false;
  int bits = 0;  // as stored: 1 or 8
  size_t width = 0, height = 0;
  std::vector<std::vector<unsigned char>> pages;  // values as stored, a byte a pixel
  // pHYs per metre times 0.0254 gives per inch, so 3937 per metre reads back as about 100.
  double x_res = 0, y_res = 0;                    // per inch (PNG: from per metre)
  int unit = 0;                                   // TIFF's ResolutionUnit; PNG: 1 when pHYs is there
  std::string software;
  std::vector<std::string> palette;               // BMP/GIF: "rrggbb" per entry
};

inline uint32_t be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A PNG's chunks in order, as (type, body).
inline std::vector<std::pair<std::string, Bytes>> png_chunks(const Bytes &png) {
  // Chunks start after the 8-byte signature and take 12 bytes each beyond their body (length, type
  // and CRC). The CRC is not checked. A length that runs past the end stops the list, so cut-off
  // data gives only the chunks before the cut.
  std::vector<std::pair<std::string, Bytes>> out;
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t n = be32(&png[at]);
    if (n > png.size() - at - 12) break;
    out.emplace_back(std::string(png.begin() + at + 4, png.begin() + at + 8),
                     Bytes(png.begin() + at + 8, png.begin() + at + 8 + n));
    at += 12 + n;
  }
  return out;
}

// Bit depth, pHYs and Software are read from the raw chunks. The pixels come from libpng's
// simplified reader, converted to `format`, so they need not be at the stored depth.
inline Decoded decode_png(const Bytes &png, png_uint_32 format = PNG_FORMAT_GRAY) {
  Decoded d;
  for (auto &[type, body] : png_chunks(png)) {
    if (type == "IHDR") d.bits = body[8];
    // Unit byte 1 is the metre. Any other unit leaves the resolution at zero.
    if (type == "pHYs" && body[8] == 1) {
      d.unit = 1;
      d.x_res = be32(&body[0]) * 0.0254;
      d.y_res = be32(&body[4]) * 0.0254;
    }
    // The keyword and its NUL separator take 9 bytes. The Digest chunk's keyword differs, so it is
    // never taken for the Software text.
    if (type == "tEXt" && std::string(body.begin(), body.begin() + 9) == std::string("Software\0", 9)) {
      d.software.assign(body.begin() + 9, body.end());
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return d;
  image.format = format;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return d;
  d.width = image.width;
  d.height = image.height;
  d.pages.push_back(std::move(pixels));
  d.ok = true;
  return d;
}

// Through a file: libtiff's own reader, as any program would use it.
inline Decoded decode_tiff(const Bytes &tiff) {
  // libtiff reads a path, so the bytes go to a mkstemp file. That file is unlinked right after
  // opening, and the open handle still reads it on POSIX systems.
  Decoded d;
  char name[] = "/tmp/pellwick-encode-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return d;
  bool written = write(fd, tiff.data(), tiff.size()) == static_cast<ssize_t>(tiff.size());
  close(fd);
  TIFF *tif = written ? TIFFOpen(name, "r") : nullptr;
  unlink(name);
  if (!tif) return d;
  do {
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, compression = 0, photometric = 0, unit = 0;
    float x = 0, y = 0;
    char *software = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // Only uncompressed min-is-black pages are read. Any other page ends the loop, and the pages
    // read before it are kept.
    if (compression != COMPRESSION_NONE || photometric != PHOTOMETRIC_MINISBLACK) break;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
      d.x_res = x;
      d.y_res = y;
    }
    // When the tag is absent the unit stays 0.
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    d.unit = unit;
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &software)) d.software = software;
    d.width = w;
    d.height = h;
    d.bits = bits;
    std::vector<unsigned char> values(size_t(w) * h), row(TIFFScanlineSize(tif));
    for (uint32_t r = 0; r < h; r++) {
      // A failed scanline returns d with ok still false, even if earlier pages were read.
      if (TIFFReadScanline(tif, row.data(), r, 0) != 1) {
        TIFFClose(tif);
        return d;
      }
      // One-bit rows are unpacked with the most significant bit first, as the writers pack them.
      for (uint32_t c = 0; c < w; c++) values[r * w + c] = bits == 1 ? (row[c >> 3] >> (7 - (c & 7))) & 1 : row[c];
    }
    d.pages.push_back(std::move(values));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  d.ok = !d.pages.empty();
  return d;
}

inline Decoded decode_gif(const Bytes &gif) {
  Decoded d;
  struct Source {
    const Bytes *bytes;
    size_t at = 0;
  } source{&gif};
  // Copies at most what remains, so at the end of the data it returns fewer bytes than asked.
  auto read = [](GifFileType *g, GifByteType *out, int n) -> int {
    auto *s = static_cast<Source *>(g->UserData);
    int k = static_cast<int>(std::min<size_t>(n, s->bytes->size() - s->at));
    std::memcpy(out, s->bytes->data() + s->at, k);
    s->at += k;
    return k;
  };
  int error = 0;
  GifFileType *g = DGifOpen(&source, read, &error);
  if (!g) return d;
  // Only a file with exactly one image counts as decoded.
  if (DGifSlurp(g) == GIF_OK && g->ImageCount == 1) {
    const SavedImage &image = g->SavedImages[0];
    // The image's local palette is preferred, and the screen's global one is used when it is
    // absent.
    ColorMapObject *map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : g->SColorMap;
    d.width = g->SWidth;
    d.height = g->SHeight;
    // BitsPerPixel follows the palette's size: 2 entries give 1 bit and 256 give 8.
    d.bits = map ? map->BitsPerPixel : 0;
    for (int i = 0; map && i < map->ColorCount; i++) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
      d.palette.push_back(hex);
    }
    // The image is taken as the screen's size, which matches the writer's single full-screen
    // image.
    d.pages.emplace_back(image.RasterBits, image.RasterBits + d.width * d.height);
    d.ok = true;
  }
  DGifCloseFile(g, &error);
  return d;
}

// BMP, bottom-up, 1 or 8 bits with a palette, as the writer lays it out.
inline Decoded decode_bmp(const Bytes &bmp) {
  Decoded d;
  // Little-endian, as every BMP field is.
  auto u32 = [&](size_t at) { return uint32_t(bmp[at]) | bmp[at + 1] << 8 | bmp[at + 2] << 16 | uint32_t(bmp[at + 3]) << 24; };
  // The 54 bytes are the 14-byte file header and the 40-byte info header. The size stated at
  // offset 2 must equal the real length.
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || u32(2) != bmp.size()) return d;
  d.width = u32(18);
  d.height = u32(22);
  d.bits = bmp[28];
  // The palette follows the headers in 4-byte entries (blue, green, red, then an unused byte),
  // with 2 entries at 1 bit or 256 otherwise.
  size_t offset = u32(10), colours = d.bits == 1 ? 2 : 256;
  for (size_t i = 0; i < colours; i++) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", bmp[54 + 4 * i + 2], bmp[54 + 4 * i + 1], bmp[54 + 4 * i]);
    d.palette.push_back(hex);
  }
  // Rows are padded to 4 bytes: a width of 10 takes 2 bytes at 1 bit and is padded to 4, or 10
  // bytes at 8 bits padded to 12.
  size_t stride = ((d.width * d.bits + 7) / 8 + 3) / 4 * 4;
  // The pixel data must end exactly at the end of the file.
  if (offset + stride * d.height != bmp.size()) return d;
  std::vector<unsigned char> values(d.width * d.height);
  for (size_t y = 0; y < d.height; y++) {
    // Rows are stored bottom-up, so the file's first row is the image's last.
    const unsigned char *row = &bmp[offset + (d.height - 1 - y) * stride];
    for (size_t x = 0; x < d.width; x++) {
      values[y * d.width + x] = d.bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
    }
  }
  d.pages.push_back(std::move(values));
  d.ok = true;
  return d;
}

}  // namespace pw::test
