// WebP through libwebp, lossy and lossless: RGB8, or RGBA8 when the file
// has alpha (which the gray rules ignore). An animation is refused.
#include <webp/decode.h>

#include "decode/limits.h"

namespace pw {
namespace decode_detail {

void decode_webp(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, size, &features);
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) damaged("the file ends early");
  if (status != VP8_STATUS_OK) damaged("unreadable WebP data");
  if (features.has_animation) throw Refused("an animated WebP, which this tool does not read");
  uint64_t total = 0;
  count_pixels(features.width > 0 ? features.width : 0, features.height > 0 ? features.height : 0, 1, total,
               limits);
  const int type = features.has_alpha ? PELLWICK_RGBA8 : PELLWICK_RGB8;
  set_page_count(out, 1);
  Page &page = set_page(out, 0, features.width, features.height, type);
  const size_t stride = page.width * bytes_per_pixel(type);
  const uint8_t *done =
      features.has_alpha
          ? WebPDecodeRGBAInto(data, size, page.samples.data(), page.samples.size(), static_cast<int>(stride))
          : WebPDecodeRGBInto(data, size, page.samples.data(), page.samples.size(), static_cast<int>(stride));
  if (!done) damaged("unreadable or incomplete WebP data");
}

}  // namespace decode_detail
}  // namespace pw
