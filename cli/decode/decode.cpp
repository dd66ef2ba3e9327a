#include "decode/decode.h"

namespace pw {

pellwick_image Page::image() const {
  pellwick_image image{};
  image.pixels = samples.data();
  image.type = type;
  image.width = width;
  image.height = height;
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

const char *sniff_format(const unsigned char *, size_t) { return nullptr; }

void decode_image(const unsigned char *, size_t, const DecodeLimits &, Picture &) {
  throw Refused("not an image this tool reads");
}

}  // namespace pw
