// The C interface of version 1: every argument checked, then the image step
// and the scan. Memory is taken with malloc in one block per call and freed
// before returning; running out of it is a status.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "capi/checked.h"

// The header's version is the project's.
static_assert(PELLWICK_VERSION_MAJOR == PELLWICK_PROJECT_MAJOR &&
                  PELLWICK_VERSION_MINOR == PELLWICK_PROJECT_MINOR &&
                  PELLWICK_VERSION_PATCH == PELLWICK_PROJECT_PATCH,
              "include/pellwick.h's PELLWICK_VERSION_* differ from the project's version");

namespace {

using namespace pellwick::capi;
using pellwick::image::Pixels;
using pellwick::image::Sample;

// Scans the whole candidate range 0..255, with no scores or value range asked for. The typed v1
// entries all end here.
int threshold_of(const pellwick_image& image, pellwick_result* out) {
  return pellwick_threshold(&image, 0, pellwick::kLevelCount - 1, out, nullptr, nullptr);
}

// Zeroing first sets every field not passed, such as planes and fixed_values, to 0, including
// padding. The v1 convenience forms cannot reach those fields.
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

// Maps each status to a fixed text. Any other number gets "unknown status", so the result is never
// null.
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
    case PELLWICK_ERROR_OPTIONS: return "unknown option, or a record larger than this library's";
    default: return "unknown status";
  }
}

// Scores a caller's 32-bit matrix directly. With no image there is no value range, so the level
// itself is reported as the value.
int pellwick_select(const int32_t* matrix, int start, int end, pellwick_result* out) {
  if (matrix == nullptr || out == nullptr) return PELLWICK_ERROR_NULL;
  if (!in_range(start, end)) return PELLWICK_ERROR_RANGE;
  const RowsOf m(matrix);
  const pellwick::Choice c = pellwick::choose_threshold(m.rows, start, end);
  put_result(c, c.level, out);
  return PELLWICK_OK;
}

// Writes only select_threshold's level, with no result record. start and end are passed on
// unchecked.
int pellwick_select_printed(const int32_t* matrix, int start, int end, int* level) {
  if (matrix == nullptr || level == nullptr) return PELLWICK_ERROR_NULL;
  const RowsOf m(matrix);
  *level = pellwick::select_threshold(m.rows, start, end);
  return PELLWICK_OK;
}

// Fills one score per level over the full range 0..255.
int pellwick_scores(const int32_t* matrix, double scores[256]) {
  if (matrix == nullptr || scores == nullptr) return PELLWICK_ERROR_NULL;
  const RowsOf m(matrix);
  pellwick::score_candidates(m.rows, 0, pellwick::kLevelCount - 1, scores);
  return PELLWICK_OK;
}

// Checks run in order: out, then the image, then the range. The first failure's status is
// returned, and nothing is allocated until all pass.
int pellwick_threshold(const pellwick_image* image, int start, int end, pellwick_result* out,
                       double* scores, pellwick_values* values) {
  if (out == nullptr) return PELLWICK_ERROR_NULL;
  Image im;
  if (const int status = check_image(image, im); status != PELLWICK_OK) return status;
  if (!in_range(start, end)) return PELLWICK_ERROR_RANGE;
  // One block holds the 64-bit counts followed by the 32-bit matrix: kCells * (8 + 4) bytes. The
  // matrix starts at an 8-byte-aligned offset, which also suits 4-byte cells.
  const Block counts(kCells * (sizeof(std::int64_t) + sizeof(std::int32_t)));
  if (counts.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  auto* const wide = static_cast<std::int64_t*>(counts.get());
  auto* const matrix = reinterpret_cast<std::int32_t*>(wide + kCells);
  if (const int status = count(im, wide); status != PELLWICK_OK) return status;
  // Counting is done in 64 bits and then narrowed for the scan. Any cell above 2147483647 fails
  // here instead of wrapping.
  if (!narrow(wide, matrix)) return PELLWICK_ERROR_TOO_MANY_PAIRS;
  const RowsOf m(matrix);
  const pellwick::Choice c = pellwick::choose_threshold(m.rows, start, end, scores);
  // The chosen level is converted back to a sample value under the image's own binning. values may
  // be null, as the convenience forms pass.
  put_result(c, pellwick::image::value_of_level(im.pixels.type, im.binning, c.level), out);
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

// The channel count is checked before anything else, so even a null pixels pointer reports
// PELLWICK_ERROR_CHANNELS when channels is wrong.
int pellwick_threshold_rgb8(const uint8_t* pixels, size_t width, size_t height, size_t stride,
                            int channels, const uint8_t* mask, pellwick_result* out) {
  if (channels != 3 && channels != 4) return PELLWICK_ERROR_CHANNELS;
  return threshold_of(plain_image(pixels, channels == 3 ? PELLWICK_RGB8 : PELLWICK_RGBA8, width,
                                  height, stride, mask),
                      out);
}

// The image is checked before counts, so a bad image reports its own status first. The counts stay
// 64-bit, so this path never reports TOO_MANY_PAIRS.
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

// Runs only the image checks and reports the value range the levels would use, without counting
// anything.
int pellwick_values_of(const pellwick_image* image, pellwick_values* out) {
  if (out == nullptr) return PELLWICK_ERROR_NULL;
  Image im;
  if (const int status = check_image(image, im); status != PELLWICK_OK) return status;
  put_values(im.binning, out);
  return PELLWICK_OK;
}

// The type, the level (0..255) and the value record are each checked before the conversion, in
// that order.
int pellwick_value_of_level(int type, const pellwick_values* values, int level,
                            double* out) {
  if (values == nullptr || out == nullptr) return PELLWICK_ERROR_NULL;
  Sample sample;
  if (!sample_of(type, sample)) return PELLWICK_ERROR_SAMPLE_TYPE;
  if (level < 0 || level > pellwick::kLevelCount - 1) return PELLWICK_ERROR_RANGE;
  if (const int status = check_values(*values); status != PELLWICK_OK) return status;
  *out = pellwick::image::value_of_level(sample, binning_from(*values), level);
  return PELLWICK_OK;
}

int pellwick_level_of_value(const pellwick_values* values, double value, int* out) {
  if (values == nullptr || out == nullptr) return PELLWICK_ERROR_NULL;
  if (const int status = check_values(*values); status != PELLWICK_OK) return status;
  *out = pellwick::image::level_of_value(binning_from(*values), value);
  return PELLWICK_OK;
}

int pellwick_levels(const pellwick_image* image, uint8_t* levels, size_t size,
                    pellwick_values* values) {
  Image im;
  if (const int status = check_image(image, im); status != PELLWICK_OK) return status;
  if (levels == nullptr) return PELLWICK_ERROR_NULL;
  const Pixels& p = im.pixels;
  // size must equal width * height * planes, one level byte per sample of each plane.
  if (size != p.width * p.height * p.planes) return PELLWICK_ERROR_SIZE;
  // A scratch buffer of width bytes for levels_of, freed on return like every Block.
  const Block valid(p.width);
  if (valid.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  pellwick::image::levels_of(p, im.binning, static_cast<std::uint8_t*>(valid.get()), levels);
  put_values(im.binning, values);
  return PELLWICK_OK;
}

}  // extern "C"
