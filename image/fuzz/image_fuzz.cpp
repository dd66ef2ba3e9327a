// Fuzzer of the image step through the C interface: images of every sample
// type, size, stride, plane count and mask made from the input, counted by
// pellwick_cooccurrence and by the plain pixel-by-pixel count; any
// difference aborts, and so does any sanitizer finding (a read outside the
// image, a write outside the counts).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/image.h"
#include "pellwick.h"

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return size_ == 0 ? 0 : data_[at_++ % size_]; }
  std::size_t below(std::size_t n) { return (std::size_t{next()} << 8 | next()) % n; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const int type = 1 + int(in.below(12));
  using S = pellwick::image::Sample;
  const S samples[] = {S::u8,  S::u16,  S::i16, S::u32,  S::i32,   S::f32,
                       S::f64, S::rgb8, S::rgba8, S::i8, S::rgb16, S::rgba16};
  const S sample = samples[type - 1];  // in pellwick_sample_type's order
  pellwick_image im;
  std::memset(&im, 0, sizeof im);
  im.type = type;
  // Mostly small; sometimes past 65536 pixels, where counting takes tables.
  const bool large = in.below(8) == 0;
  im.width = 1 + in.below(large ? 400 : 40);
  im.height = 1 + in.below(large ? 300 : 40);
  im.planes = 1 + in.below(3);
  const std::size_t bytes = im.width * pellwick::image::pixel_bytes(sample);
  im.stride = bytes + in.below(9);
  im.plane_stride = im.stride * im.height + in.below(5);
  // Exactly the bytes the image spans, so that a read past it is caught.
  const std::size_t span = (im.planes - 1) * im.plane_stride + (im.height - 1) * im.stride + bytes;
  std::vector<std::uint8_t> pixels(span);
  for (auto& b : pixels) b = in.next();
  im.pixels = pixels.data();
  std::vector<std::uint8_t> mask;
  if (in.below(3) == 0) {
    mask.resize(im.width * im.height);
    for (auto& m : mask) m = in.next() & 1;
    im.mask = mask.data();
    im.mask_size = mask.size();
  }
  if (in.below(4) == 0) {
    im.fixed_values = 1;
    im.values_lo = double(std::int16_t(in.below(65536)));
    im.values_hi = im.values_lo + double(in.below(70000));
  }
  std::vector<std::int64_t> counts(65536);
  pellwick_values values;
  if (pellwick_cooccurrence(&im, counts.data(), &values) != PELLWICK_OK) std::abort();

  pellwick::image::Pixels p;
  p.data = im.pixels;
  p.type = sample;
  p.width = im.width;
  p.height = im.height;
  p.stride = im.stride;
  p.planes = im.planes;
  p.plane_stride = im.planes > 1 ? im.plane_stride : 0;
  p.mask = im.mask;
  pellwick::image::Binning b;
  b.binned = values.binned != 0;
  b.fixed = values.fixed != 0;
  b.min = values.min;
  b.max = values.max;
  std::vector<std::int64_t> plain(65536, 0);
  pellwick::image::count_pairs_plainly(p, b, plain.data());
  if (counts != plain) {
    std::fprintf(stderr, "difference: type %d, %zu x %zu x %zu\n", type, im.width, im.height,
                 im.planes);
    std::abort();
  }
  pellwick_result r;
  const int status = pellwick_threshold(&im, 0, 255, &r, nullptr, nullptr);
  if (status != PELLWICK_OK || r.level < 0 || r.level > 255) std::abort();

  // Version 2 under options from the input: never an error on a valid
  // image, levels in range, and the default options' choice version 1's.
  pellwick_options o;
  std::memset(&o, 0, sizeof o);
  o.size = sizeof o;
  o.gray = int(in.below(6));
  o.median = in.below(2) ? 3 : 0;
  o.separate = int(in.below(2));
  o.values = int(in.below(4));
  o.values_lo = double(in.below(50));
  o.values_hi = std::min(100.0, o.values_lo + double(in.below(60)));
  if (o.values == PELLWICK_VALUES_FULL && (type == PELLWICK_F32 || type == PELLWICK_F64)) {
    o.values = PELLWICK_VALUES_OWN;
  }
  std::vector<pellwick_choice> choices(im.planes);
  for (auto& c : choices) c.size = sizeof c;
  if (pellwick_choose(&im, &o, choices.data(), choices.size()) != PELLWICK_OK) std::abort();
  for (const auto& c : choices) {
    if (c.level < 0 || c.level > 255 || c.reason < 0 || c.reason > PELLWICK_NO_SCORE) std::abort();
    if (c.found && (c.plateau_lo > c.level || c.plateau_hi < c.level || !(c.margin >= 0))) std::abort();
  }
  pellwick_choice d;
  d.size = sizeof d;
  if (pellwick_choose(&im, nullptr, &d, 1) != PELLWICK_OK || d.level != r.level ||
      d.found != r.found || d.value != r.value) {
    std::abort();
  }
  std::vector<std::uint8_t> objects(im.width * im.height * im.planes);
  if (pellwick_objects(&im, &o, &choices[0].values, choices[0].level, objects.data(),
                       objects.size()) != PELLWICK_OK) {
    std::abort();
  }
  return 0;
}
