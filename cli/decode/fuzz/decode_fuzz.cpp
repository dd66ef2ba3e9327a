// Any bytes through the decode layer: a picture or a refusal, never a crash,
// a leak, a hang or a page whose buffer does not match its size.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "decode/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pw::DecodeLimits limits;
  limits.max_pixels = 1 << 16;  // small: each input decodes fast
  limits.max_pages = 64;
  thread_local pw::Picture picture;  // reused, as a worker thread reuses it
  try {
    pw::decode_image(data, size, limits, picture);
  } catch (const pw::Refused &) {
    return 0;
  } catch (const std::bad_alloc &) {
    return 0;
  }
  if (picture.pages.empty() || picture.pages.size() > limits.max_pages) std::abort();
  std::uint64_t pixels = 0;
  for (const pw::Page &page : picture.pages) {
    const std::size_t bytes = pw::bytes_per_pixel(page.type);
    if (bytes == 0 || page.width == 0 || page.height == 0 || page.samples.size() != page.width * page.height * bytes)
      std::abort();
    pixels += page.width * page.height;
  }
  if (pixels > limits.max_pixels) std::abort();
  return 0;
}
