// GIF through giflib, from memory: the first image only (a GIF's further
// frames are not pages of a scan), at its own size wherever it lies on the
// screen; indices past its colour
// table refused; interlaced rows put back in order.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "decode/limits.h"

namespace pw {
namespace decode_detail {
namespace {

struct Source {
  const unsigned char *data;
  size_t size, at;
};

int read_bytes(GifFileType *gif, GifByteType *to, int n) {
  auto *s = static_cast<Source *>(gif->UserData);
  const size_t take = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), s->size - s->at);
  std::memcpy(to, s->data + s->at, take);
  s->at += take;
  return static_cast<int>(take);
}

struct Gif {
  GifFileType *file = nullptr;
  ~Gif() {
    int error;
    if (file) DGifCloseFile(file, &error);
  }
};

[[noreturn]] void refuse(int error, const Source &source) {
  if (error == D_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
  if (source.at >= source.size) damaged("the file ends early");
  damaged("unreadable GIF data");
}

}  // namespace

void decode_gif(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out) {
  Source source{data, size, 0};
  Gif g;
  int error = 0;
  g.file = DGifOpen(&source, read_bytes, &error);
  if (!g.file) refuse(error, source);
  GifFileType *gif = g.file;
  GifRecordType record;
  do {
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) refuse(gif->Error, source);
    if (record == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType *block;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) refuse(gif->Error, source);
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) refuse(gif->Error, source);
    } else if (record == TERMINATE_RECORD_TYPE) {
      damaged("no image in the file");
    }
  } while (record != IMAGE_DESC_RECORD_TYPE);
  if (DGifGetImageDesc(gif) == GIF_ERROR) refuse(gif->Error, source);

  const GifImageDesc &desc = gif->Image;
  uint64_t total = 0;
  count_pixels(desc.Width, desc.Height, 1, total, limits);
  const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map) damaged("no colour table");
  Palette palette;
  palette.size = map->ColorCount;
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    palette.rgb[i][0] = map->Colors[i].Red;
    palette.rgb[i][1] = map->Colors[i].Green;
    palette.rgb[i][2] = map->Colors[i].Blue;
  }
  set_page_count(out, 1);
  const size_t width = desc.Width, height = desc.Height;
  Page &page = set_page(out, 0, width, height, PELLWICK_U8);
  // Rows come in the file's order: for an interlaced image, four passes.
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  size_t rows = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const size_t start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
    for (size_t y = start; y < height; y += step, ++rows) {
      if (DGifGetLine(gif, page.samples.data() + y * width, static_cast<int>(width)) == GIF_ERROR) {
        if (gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
        if (source.at >= source.size) damaged("the file ends early");
        // Said as rows, so that a user sees how much of the image the file holds.
        damaged("pixels for " + std::to_string(rows) + " of " + std::to_string(height) + " rows");
      }
    }
  }
  apply_palette(page, palette);
}

}  // namespace decode_detail
}  // namespace pw
