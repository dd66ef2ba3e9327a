// GIF through giflib, in memory, laid out as the Java tool's (ImageIO's)
// files: GIF89a without a global palette, a graphic control block, then the
// image interlaced with a local gray palette (2 entries for one bit a pixel,
// 256 for 8 bits). GIF holds no mark.
#include <gif_lib.h>

#include <new>
#include <utility>
#include <vector>

#include "encode/raster.h"

namespace pw {
namespace {

struct Sink {
  Bytes bytes;
  bool out_of_memory = false;
};

int append(GifFileType *gif, const GifByteType *data, int size) {
  auto *sink = static_cast<Sink *>(gif->UserData);
  try {
    sink->bytes.insert(sink->bytes.end(), data, data + size);
  } catch (const std::bad_alloc &) {
    sink->out_of_memory = true;
    return 0;
  }
  return size;
}

bool write(GifFileType *gif, const Raster &r) {
  const int colours = r.bits == 1 ? 2 : 256;
  GifColorType ramp[256];
  for (int i = 0; i < colours; i++) {
    GifByteType level = static_cast<GifByteType>(colours == 2 ? i * 255 : i);
    ramp[i] = {level, level, level};
  }
  ColorMapObject *palette = GifMakeMapObject(colours, ramp);
  if (!palette) throw std::bad_alloc();
  const GifByteType control[4] = {0, 0, 0, 0};
  const int width = static_cast<int>(r.width), height = static_cast<int>(r.height);
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_OK &&
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, true, palette) == GIF_OK;
  GifFreeMapObject(palette);
  std::vector<GifPixelType> line(r.width);
  // Interlaced: the rows are given in the passes' order.
  static const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; ok && pass < 4; pass++) {
    for (size_t y = first[pass]; ok && y < r.height; y += step[pass]) {
      const unsigned char *row = r.data.data() + y * r.row_bytes();
      for (size_t x = 0; x < r.width; x++) {
        line[x] = r.bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
      }
      ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
    }
  }
  return ok;
}

}  // namespace

Bytes write_gif(const Raster &r) {
  if (r.channels != 1) throw Refused("cannot be encoded as GIF");
  if (r.width > 65535 || r.height > 65535) {
    throw Refused("is too large for a GIF file (at most 65535 pixels a side); name a .png or .tif file");
  }
  Sink sink;
  int error = 0;
  GifFileType *gif = EGifOpen(&sink, append, &error);
  if (!gif) throw std::bad_alloc();
  bool ok;
  try {
    ok = write(gif, r);
  } catch (...) {
    EGifCloseFile(gif, &error);
    throw;
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  if (sink.out_of_memory) throw std::bad_alloc();
  if (!ok || sink.bytes.size() < 13) throw Refused("cannot be encoded as GIF");
  // The screen's packed byte: giflib states a global palette of 256 entries
  // that is not there; the Java tool's files state the local one's size.
  sink.bytes[10] = static_cast<unsigned char>((sink.bytes[10] & 0xf8) | (r.bits == 1 ? 0 : 7));
  return std::move(sink.bytes);
}

}  // namespace pw
