// BMP by hand, laid out as the Java tool's (ImageIO's) files: a 40-byte
// header, a gray palette (2 entries for one bit a pixel, 256 for 8 bits),
// rows bottom-up padded to 4 bytes, no resolution. BMP holds no mark.
#include "encode/raster.h"

namespace pw {
namespace {

void put16(Bytes &out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(Bytes &out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

}  // namespace

Bytes write_bmp(const Raster &r) {
  if (r.channels != 1) throw Refused("cannot be encoded as BMP");
  const uint64_t stride = (static_cast<uint64_t>(r.row_bytes()) + 3) / 4 * 4;
  const uint32_t colours = r.bits == 1 ? 2 : 256;
  const uint64_t offset = 14 + 40 + 4 * colours;
  if (r.width > 0x7fffffff || r.height > 0x7fffffff || stride * r.height > 0xffffffffu - offset) {
    throw Refused("is too large for a BMP file; name a .png or .tif file");
  }
  const uint64_t image = stride * r.height;
  Bytes out;
  out.reserve(offset + image);
  out.push_back('B');
  out.push_back('M');
  put32(out, static_cast<uint32_t>(offset + image));
  put32(out, 0);
  put32(out, static_cast<uint32_t>(offset));
  put32(out, 40);
  put32(out, static_cast<uint32_t>(r.width));
  put32(out, static_cast<uint32_t>(r.height));  // positive: bottom-up
  put16(out, 1);
  put16(out, static_cast<uint32_t>(r.bits));
  put32(out, 0);  // no compression
  put32(out, static_cast<uint32_t>(image));
  put32(out, 0);  // pixels per metre, not stated
  put32(out, 0);
  put32(out, 0);        // colours used: all the bits allow
  put32(out, colours);  // colours important
  for (uint32_t i = 0; i < colours; i++) {
    unsigned char level = static_cast<unsigned char>(r.bits == 1 ? i * 255 : i);
    out.insert(out.end(), {level, level, level, 0xff});
  }
  for (size_t y = r.height; y-- > 0;) {
    const unsigned char *row = r.data.data() + y * r.row_bytes();
    out.insert(out.end(), row, row + r.row_bytes());
    out.insert(out.end(), stride - r.row_bytes(), 0);
  }
  return out;
}

}  // namespace pw
