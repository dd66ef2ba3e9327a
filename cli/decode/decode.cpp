/*
 * Works out an input's image format from its leading bytes and hands the bytes to that format's
 * decoder, which fills a caller-owned Picture. decode_image first sets the format name and resets
 * the resolution, so a Picture reused across inputs never keeps the last input's values. A null
 * format ends in Refused before any decoder runs. Page::image and the decoders both rely on
 * bytes_per_pixel to size packed rows.
 */
#include "decode/decode.h"

#include <cstring>

#include "decode/limits.h"

namespace pw {

pellwick_image Page::image() const {
  pellwick_image image{};
  image.pixels = samples.data();
  image.type = type;
  image.width = width;
  image.height = height;
  // Rows are packed with no padding, so the stride is just width times pixel size; an unknown type
  // gives 0 and so a stride of 0.
  image.stride = width * bytes_per_pixel(type);
  return image;
}

size_t bytes_per_pixel(int type) {
  switch (type) {
    case PELLWICK_U8: case PELLWICK_I8: return 1;
    case PELLWICK_U16: case PELLWICK_I16: return 2;
    case PELLWICK_U32: case PELLWICK_I32: case PELLWICK_F32: return 4;
    case PELLWICK_F64: return 8;
    case PELLWICK_RGB8: return 3;
    case PELLWICK_RGBA8: return 4;
    case PELLWICK_RGB16: return 6;
    case PELLWICK_RGBA16: return 8;
    default: return 0;
  }
}

namespace {

// The length test comes first and && stops there, so memcmp never reads past `size`; `at` lets a
// signature be checked further into the data.
bool begins(const unsigned char *data, size_t size, const char *magic, size_t n, size_t at = 0) {
  return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

}  // namespace

const char *sniff_format(const unsigned char *data, size_t size) {
  if (begins(data, size, "\x89PNG\r\n\x1a\n", 8)) return "png";
  if (begins(data, size, "\xff\xd8\xff", 3)) return "jpeg";
  if (begins(data, size, "II*\0", 4) || begins(data, size, "MM\0*", 4) || begins(data, size, "II+\0", 4) ||
      begins(data, size, "MM\0+", 4))
    return "tiff";
  if (begins(data, size, "GIF87a", 6) || begins(data, size, "GIF89a", 6)) return "gif";
  if (begins(data, size, "BM", 2)) return "bmp";
  // Both parts must match: "RIFF" at the start and "WEBP" at offset 8.
  if (begins(data, size, "RIFF", 4) && begins(data, size, "WEBP", 4, 8)) return "webp";
  return nullptr;
}

void decode_image(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out) {
  using namespace decode_detail;
  const char *format = sniff_format(data, size);
  if (!format) throw Refused("not an image in a format this tool reads");
  out.format = format;
  // Decoders that find no resolution leave it unset (the GIF one never sets it), so without this
  // reset the previous input's resolution would carry over.
  out.resolution = Resolution();
  // The first letters of the six names differ, so one character picks the decoder; default can
  // only be "webp", since a null format was refused above.
  switch (format[0]) {
    case 'p': decode_png(data, size, limits, out); break;
    case 'j': decode_jpeg(data, size, limits, out); break;
    case 't': decode_tiff(data, size, limits, out); break;
    case 'g': decode_gif(data, size, limits, out); break;
    case 'b': decode_bmp(data, size, limits, out); break;
    default: decode_webp(data, size, limits, out); break;
  }
}

}  // namespace pw
