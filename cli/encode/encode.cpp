/*
 * Chooses the output format from a file name, converts resolutions to per inch, and turns masks
 * into rasters for the format writers. encode_masks checks the page count, packs each Mask with
 * raster_of, and hands the rasters to write_format, which checks again, refuses empty pages and
 * dispatches. Only TIFF receives every page; the other writers get pages[0], the only page
 * check_page_count lets through.
 */
#include "encode/encode.h"

#include <limits>

#include "encode/raster.h"

namespace pw {

Format format_of_name(const std::string &name) {
  // Only the text after the last slash is searched for a dot, so a name like out.d/mask has no
  // extension and gives PNG.
  size_t slash = name.find_last_of('/');
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  size_t dot = last.find_last_of('.');
  // No extension, or only a leading dot (.hidden): a device such as /dev/null.
  if (dot == std::string::npos || dot == 0) return Format::kPng;
  std::string extension = last.substr(dot + 1);
  for (char &c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == "png") return Format::kPng;
  if (extension == "tif" || extension == "tiff") return Format::kTiff;
  if (extension == "bmp") return Format::kBmp;
  if (extension == "gif") return Format::kGif;
  if (extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "jfif") {
    throw Refused("JPEG is lossy and would blur the two levels; name a .png, .tif, .bmp or .gif file");
  }
  throw Refused("unknown image extension ." + extension + "; name a .png, .tif, .bmp or .gif file");
}

std::string software_text() { return std::string("pellwick ") + pellwick_version(); }

double per_inch_x(const Resolution &r) {
  if (!r.known()) return 0;
  // A centimetre value is scaled by 2.54, so 100 per cm gives 254 per inch; any other unit gives
  // 0.
  return r.unit == Resolution::kInch ? r.x : r.unit == Resolution::kCentimetre ? r.x * 2.54 : 0;
}

double per_inch_y(const Resolution &r) {
  if (!r.known()) return 0;
  return r.unit == Resolution::kInch ? r.y : r.unit == Resolution::kCentimetre ? r.y * 2.54 : 0;
}

void check_page_count(Format format, size_t pages) {
  if (pages == 0) throw Refused("there is no page to write");
  if (pages > 1 && format != Format::kTiff) {
    throw Refused("the input has " + std::to_string(pages) + " pages, which only a TIFF holds; name a .tif file");
  }
}

Bytes write_format(Format format, const std::vector<Raster> &pages, const Resolution &resolution) {
  check_page_count(format, pages.size());
  for (const Raster &page : pages) {
    if (page.width == 0 || page.height == 0) throw Refused("an empty image cannot be written");
  }
  switch (format) {
    case Format::kPng: return write_png(pages[0], resolution);
    case Format::kTiff: return write_tiff(pages, resolution);
    case Format::kBmp: return write_bmp(pages[0]);
    case Format::kGif: return write_gif(pages[0]);
  }
  throw Refused("unknown output format");
}

namespace {

Raster raster_of(const Mask &mask, MaskValues values) {
  if (mask.width != 0 && mask.height > std::numeric_limits<size_t>::max() / mask.width) {
    throw Refused("the mask is too large to write");
  }
  if (mask.objects.size() != mask.width * mask.height) throw Refused("the mask does not match its size");
  Raster r;
  r.width = mask.width;
  r.height = mask.height;
  r.bits = values == MaskValues::kBits ? 1 : 8;
  // Rows are zero-filled, so background pixels need no write, and 1-bit rows are padded to whole
  // bytes by row_bytes.
  r.data.assign(r.row_bytes() * r.height, 0);
  // For kBits this value goes unused; kZeroOne stores 1.
  const unsigned char on = values == MaskValues::kZero255 ? 255 : 1;
  for (size_t y = 0; y < r.height; y++) {
    const unsigned char *in = mask.objects.data() + y * r.width;
    unsigned char *out = r.data.data() + y * r.row_bytes();
    for (size_t x = 0; x < r.width; x++) {
      if (!in[x]) continue;
      if (r.bits == 1) {
        // Bits run from the most significant: x = 10 sets 0x20 in byte 1.
        out[x >> 3] = static_cast<unsigned char>(out[x >> 3] | (0x80 >> (x & 7)));
      } else {
        out[x] = on;
      }
    }
  }
  return r;
}

}  // namespace

Bytes encode_masks(Format format, const std::vector<Mask> &pages, MaskValues values,
                   const Resolution &resolution) {
  check_page_count(format, pages.size());  // before the work of packing them
  std::vector<Raster> rasters;
  rasters.reserve(pages.size());
  for (const Mask &mask : pages) rasters.push_back(raster_of(mask, values));
  return write_format(format, rasters, resolution);
}

}  // namespace pw
