// The C interface: every argument checked, then the image step and the scan.
// Memory is taken with malloc in one block per call and freed before
// returning; running out of it is a status.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/image.h"
#include "pellwick.h"
#include "threshold/threshold.h"

namespace {

using pellwick::image::Binning;
using pellwick::image::Pixels;
using pellwick::image::Sample;
constexpr std::size_t kCells = pellwick::image::kCells;
constexpr std::int64_t kMaxCell = std::numeric_limits<std::int32_t>::max();

// One malloc'd block, freed with the object.
class Block {
 public:
  explicit Block(std::size_t bytes) : p_(std::malloc(bytes == 0 ? 1 : bytes)) {}
  ~Block() { std::free(p_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  void* get() const { return p_; }

 private:
  void* p_;
};

bool sample_of(int type, Sample& out) {
  switch (type) {
    case PELLWICK_U8: out = Sample::u8; return true;
    case PELLWICK_U16: out = Sample::u16; return true;
    case PELLWICK_I16: out = Sample::i16; return true;
    case PELLWICK_U32: out = Sample::u32; return true;
    case PELLWICK_I32: out = Sample::i32; return true;
    case PELLWICK_F32: out = Sample::f32; return true;
    case PELLWICK_F64: out = Sample::f64; return true;
    case PELLWICK_RGB8: out = Sample::rgb8; return true;
    case PELLWICK_RGBA8: out = Sample::rgba8; return true;
    default: return false;
  }
}

bool multiply(std::size_t a, std::size_t b, std::size_t& out) {
  if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b) return false;
  out = a * b;
  return true;
}

bool add(std::size_t a, std::size_t b, std::size_t& out) {
  if (a > std::numeric_limits<std::size_t>::max() - b) return false;
  out = a + b;
  return true;
}

// A checked image: its pixels for the image step and its binning.
struct Image {
  Pixels pixels;
  Binning binning;
  int type;
};

int check_image(const pellwick_image* im, Image& out) {
  if (im == nullptr || im->pixels == nullptr) return PELLWICK_ERROR_NULL;
  Pixels& p = out.pixels;
  if (!sample_of(im->type, p.type)) return PELLWICK_ERROR_SAMPLE_TYPE;
  out.type = im->type;
  p.data = im->pixels;
  p.width = im->width;
  p.height = im->height;
  p.stride = im->stride;
  p.planes = im->planes == 0 ? 1 : im->planes;
  p.plane_stride = im->plane_stride;
  p.mask = im->mask;
  if (p.width == 0 || p.height == 0) return PELLWICK_ERROR_SIZE;
  // Every size the image step computes must fit, and the whole image must
  // be addressable from its first byte.
  constexpr auto kMaxObject = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
  if (p.width > kMaxObject || p.height > kMaxObject) return PELLWICK_ERROR_SIZE;  // negative ones
  std::size_t row = 0, extent = 0, pixels = 0, all = 0, total = 0;
  if (!multiply(p.width, pellwick::image::pixel_bytes(p.type), row)) return PELLWICK_ERROR_SIZE;
  if (p.stride < row) return PELLWICK_ERROR_STRIDE;
  if (!multiply(p.width, p.height, pixels) || !multiply(pixels, p.planes, all) ||
      !multiply(p.height - 1, p.stride, extent) || !add(extent, row, extent)) {
    return PELLWICK_ERROR_SIZE;
  }
  if (p.planes > 1 && p.plane_stride < extent) return PELLWICK_ERROR_STRIDE;
  if (!multiply(p.planes - 1, p.plane_stride, total) || !add(total, extent, total) ||
      total > kMaxObject || all > kMaxObject) {
    return PELLWICK_ERROR_SIZE;
  }
  if (p.planes == 1) p.plane_stride = 0;
  if (im->mask != nullptr && im->mask_size != 0 && im->mask_size != pixels) {
    return PELLWICK_ERROR_MASK;
  }
  if (im->fixed_values) {
    if (!std::isfinite(im->values_lo) || !std::isfinite(im->values_hi) ||
        im->values_lo > im->values_hi) {
      return PELLWICK_ERROR_VALUES;
    }
    out.binning = pellwick::image::fixed_binning(p.type, im->values_lo, im->values_hi);
  } else {
    out.binning = pellwick::image::binning_of(p);
  }
  return PELLWICK_OK;
}

void put_values(const Binning& b, pellwick_values* out) {
  if (out == nullptr) return;
  out->binned = b.binned;
  out->fixed = b.fixed;
  out->min = b.min;
  out->max = b.max;
}

// A binned range as pellwick_values_of or a fixed range gives it: finite,
// min <= max.
bool sound(const pellwick_values& v) {
  return !v.binned || (std::isfinite(v.min) && std::isfinite(v.max) && v.min <= v.max);
}

Binning binning_from(const pellwick_values& v) {
  Binning b;
  b.binned = v.binned != 0;
  b.fixed = v.fixed != 0;
  b.min = v.min;
  b.max = v.max;
  return b;
}

// The checked image's pairs into counts (zeroed first).
int count(const Image& im, std::int64_t* counts) {
  const std::size_t bytes = pellwick::image::count_space_bytes(im.pixels);
  if (bytes == 0) return PELLWICK_ERROR_SIZE;
  const Block space(bytes);
  if (space.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  std::memset(counts, 0, kCells * sizeof *counts);
  pellwick::image::count_pairs(im.pixels, im.binning,
                               pellwick::image::carve_count_space(space.get(), im.pixels), counts);
  return PELLWICK_OK;
}

struct RowsOf {
  const std::int32_t* rows[pellwick::kLevelCount];
  explicit RowsOf(const std::int32_t* matrix) {
    for (int r = 0; r < pellwick::kLevelCount; ++r) rows[r] = matrix + r * pellwick::kLevelCount;
  }
};

bool in_range(int start, int end) {
  return start >= 0 && end <= pellwick::kLevelCount - 1 && start <= end;
}

void put_choice(const pellwick::Choice& c, double value, pellwick_result* out) {
  out->value = value;
  out->level = c.level;
  out->score = c.score;
  out->found = c.found ? 1 : 0;
}

int threshold_of(const pellwick_image& image, pellwick_result* out) {
  return pellwick_threshold(&image, 0, pellwick::kLevelCount - 1, out, nullptr, nullptr);
}

pellwick_image plain_image(const void* pixels, pellwick_sample_type type, size_t width,
                           size_t height, size_t stride, const uint8_t* mask) {
  pellwick_image im;
  std::memset(&im, 0, sizeof im);
  im.pixels = pixels;
  im.type = type;
  im.width = width;
  im.height = height;
  im.stride = stride;
  im.mask = mask;
  return im;
}

}  // namespace

extern "C" {

const char* pellwick_version(void) { return PELLWICK_VERSION; }

int pellwick_abi(void) { return PELLWICK_ABI; }

const char* pellwick_strerror(int status) {
  switch (status) {
    case PELLWICK_OK: return "success";
    case PELLWICK_ERROR_NULL: return "a required pointer is null";
    case PELLWICK_ERROR_SIZE: return "the image's width, height or planes are 0, or its sizes exceed memory";
    case PELLWICK_ERROR_STRIDE: return "the stride is shorter than a row (or a plane)";
    case PELLWICK_ERROR_RANGE: return "the candidate levels must lie in 0..255 with start <= end";
    case PELLWICK_ERROR_CHANNELS: return "colour images have 3 or 4 channels";
    case PELLWICK_ERROR_TOO_MANY_PAIRS: return "a matrix cell exceeds 2147483647 pairs";
    case PELLWICK_ERROR_NO_MEMORY: return "out of memory";
    case PELLWICK_ERROR_SAMPLE_TYPE: return "unknown sample type";
    case PELLWICK_ERROR_VALUES: return "the value range must be finite with lo <= hi";
    case PELLWICK_ERROR_MASK: return "the mask must have width * height bytes";
    default: return "unknown status";
  }
}

int pellwick_select(const int32_t* matrix, int start, int end, pellwick_result* out) {
  if (matrix == nullptr || out == nullptr) return PELLWICK_ERROR_NULL;
  if (!in_range(start, end)) return PELLWICK_ERROR_RANGE;
  const RowsOf m(matrix);
  const pellwick::Choice c = pellwick::choose_threshold(m.rows, start, end);
  put_choice(c, c.level, out);
  return PELLWICK_OK;
}

int pellwick_scores(const int32_t* matrix, double scores[256]) {
  if (matrix == nullptr || scores == nullptr) return PELLWICK_ERROR_NULL;
  const RowsOf m(matrix);
  pellwick::score_candidates(m.rows, 0, pellwick::kLevelCount - 1, scores);
  return PELLWICK_OK;
}

int pellwick_threshold(const pellwick_image* image, int start, int end, pellwick_result* out,
                       double* scores, pellwick_values* values) {
  if (out == nullptr) return PELLWICK_ERROR_NULL;
  Image im;
  if (const int status = check_image(image, im); status != PELLWICK_OK) return status;
  if (!in_range(start, end)) return PELLWICK_ERROR_RANGE;
  const Block counts(kCells * (sizeof(std::int64_t) + sizeof(std::int32_t)));
  if (counts.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  auto* const wide = static_cast<std::int64_t*>(counts.get());
  auto* const matrix = reinterpret_cast<std::int32_t*>(wide + kCells);
  if (const int status = count(im, wide); status != PELLWICK_OK) return status;
  for (std::size_t i = 0; i < kCells; ++i) {
    if (wide[i] > kMaxCell) return PELLWICK_ERROR_TOO_MANY_PAIRS;
    matrix[i] = static_cast<std::int32_t>(wide[i]);
  }
  const RowsOf m(matrix);
  const pellwick::Choice c = pellwick::choose_threshold(m.rows, start, end, scores);
  put_choice(c, pellwick::image::value_of_level(im.pixels.type, im.binning, c.level), out);
  put_values(im.binning, values);
  return PELLWICK_OK;
}

int pellwick_threshold_u8(const uint8_t* pixels, size_t width, size_t height, size_t stride,
                          const uint8_t* mask, pellwick_result* out) {
  return threshold_of(plain_image(pixels, PELLWICK_U8, width, height, stride, mask), out);
}

int pellwick_threshold_u16(const uint16_t* pixels, size_t width, size_t height, size_t stride,
                           const uint8_t* mask, pellwick_result* out) {
  return threshold_of(plain_image(pixels, PELLWICK_U16, width, height, stride, mask), out);
}

int pellwick_threshold_f32(const float* pixels, size_t width, size_t height, size_t stride,
                           const uint8_t* mask, pellwick_result* out) {
  return threshold_of(plain_image(pixels, PELLWICK_F32, width, height, stride, mask), out);
}

int pellwick_threshold_f64(const double* pixels, size_t width, size_t height, size_t stride,
                           const uint8_t* mask, pellwick_result* out) {
  return threshold_of(plain_image(pixels, PELLWICK_F64, width, height, stride, mask), out);
}

int pellwick_threshold_rgb8(const uint8_t* pixels, size_t width, size_t height, size_t stride,
                            int channels, const uint8_t* mask, pellwick_result* out) {
  if (channels != 3 && channels != 4) return PELLWICK_ERROR_CHANNELS;
  return threshold_of(plain_image(pixels, channels == 3 ? PELLWICK_RGB8 : PELLWICK_RGBA8, width,
                                  height, stride, mask),
                      out);
}

int pellwick_cooccurrence(const pellwick_image* image, int64_t counts[65536],
                          pellwick_values* values) {
  Image im;
  if (const int status = check_image(image, im); status != PELLWICK_OK) return status;
  if (counts == nullptr) return PELLWICK_ERROR_NULL;
  if (const int status = count(im, counts); status != PELLWICK_OK) return status;
  put_values(im.binning, values);
  return PELLWICK_OK;
}

int pellwick_cooccurrence_u8(const uint8_t* pixels, size_t width, size_t height, size_t stride,
                             const uint8_t* mask, int64_t counts[65536]) {
  const pellwick_image im = plain_image(pixels, PELLWICK_U8, width, height, stride, mask);
  return pellwick_cooccurrence(&im, counts, nullptr);
}

int pellwick_values_of(const pellwick_image* image, pellwick_values* out) {
  if (out == nullptr) return PELLWICK_ERROR_NULL;
  Image im;
  if (const int status = check_image(image, im); status != PELLWICK_OK) return status;
  put_values(im.binning, out);
  return PELLWICK_OK;
}

int pellwick_value_of_level(int type, const pellwick_values* values, int level,
                            double* out) {
  if (values == nullptr || out == nullptr) return PELLWICK_ERROR_NULL;
  Sample sample;
  if (!sample_of(type, sample)) return PELLWICK_ERROR_SAMPLE_TYPE;
  if (level < 0 || level > pellwick::kLevelCount - 1) return PELLWICK_ERROR_RANGE;
  if (!sound(*values)) return PELLWICK_ERROR_VALUES;
  *out = pellwick::image::value_of_level(sample, binning_from(*values), level);
  return PELLWICK_OK;
}

int pellwick_level_of_value(const pellwick_values* values, double value, int* out) {
  if (values == nullptr || out == nullptr) return PELLWICK_ERROR_NULL;
  if (!sound(*values)) return PELLWICK_ERROR_VALUES;
  *out = pellwick::image::level_of_value(binning_from(*values), value);
  return PELLWICK_OK;
}

int pellwick_levels(const pellwick_image* image, uint8_t* levels, size_t size,
                    pellwick_values* values) {
  Image im;
  if (const int status = check_image(image, im); status != PELLWICK_OK) return status;
  if (levels == nullptr) return PELLWICK_ERROR_NULL;
  const Pixels& p = im.pixels;
  if (size != p.width * p.height * p.planes) return PELLWICK_ERROR_SIZE;
  const Block valid(p.width);
  if (valid.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  pellwick::image::levels_of(p, im.binning, static_cast<std::uint8_t*>(valid.get()), levels);
  put_values(im.binning, values);
  return PELLWICK_OK;
}

}  // extern "C"
