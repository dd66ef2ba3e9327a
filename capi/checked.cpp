/*
 * Checks images and value ranges that come through the C interface and turns them into the image
 * step's Pixels and Binning, returning the first failing status. check_image fills an Image field
 * by field and computes a binning only after every size, stride, mask and fixed-range check has
 * passed. count takes such a checked Image, allocates scratch space in a Block that lives only for
 * the call, and tallies pairs into the caller's array. The other helpers move a binning to and
 * from the C records, narrow 64-bit counts to 32 bits, check a level range and fill a result.
 */
#include "capi/checked.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pellwick::capi {

namespace {

using image::Binning;
using image::Pixels;
using image::Sample;

// Reports overflow instead of wrapping: a * b fits exactly when a <= max / b, and a b of 0 always
// fits and gives 0.
bool multiply(std::size_t a, std::size_t b, std::size_t& out) {
  if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b) return false;
  out = a * b;
  return true;
}

// Returns false when a + b would pass SIZE_MAX, and leaves out unchanged in that case.
bool add(std::size_t a, std::size_t b, std::size_t& out) {
  if (a > std::numeric_limits<std::size_t>::max() - b) return false;
  out = a + b;
  return true;
}

}  // namespace

// Any int that is not one of the listed C constants returns false and leaves out unchanged.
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
    case PELLWICK_I8: out = Sample::i8; return true;
    case PELLWICK_RGB16: out = Sample::rgb16; return true;
    case PELLWICK_RGBA16: out = Sample::rgba16; return true;
    default: return false;
  }
}

// The checks run in a fixed order and the first failure's status is returned. out may already be
// partly filled when a check fails, so callers should use it only on PELLWICK_OK.
int check_image(const pellwick_image* im, Image& out, bool binned) {
  if (im == nullptr || im->pixels == nullptr) return PELLWICK_ERROR_NULL;
  Pixels& p = out.pixels;
  if (!sample_of(im->type, p.type)) return PELLWICK_ERROR_SAMPLE_TYPE;
  out.type = im->type;
  p.data = im->pixels;
  p.width = im->width;
  p.height = im->height;
  p.stride = im->stride;
  // A planes value of 0 is read as a single plane.
  p.planes = im->planes == 0 ? 1 : im->planes;
  p.plane_stride = im->plane_stride;
  p.mask = im->mask;
  if (p.width == 0 || p.height == 0) return PELLWICK_ERROR_SIZE;
  // Every size the image step computes must fit, and the whole image must
  // be addressable from its first byte.
  constexpr auto kMaxObject = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
  // Sizes arrive as size_t, so a negative width such as size_t(-8) shows up as a huge value and is
  // refused here, before any product is formed.
  if (p.width > kMaxObject || p.height > kMaxObject) return PELLWICK_ERROR_SIZE;  // negative ones
  std::size_t row = 0, extent = 0, pixels = 0, all = 0, total = 0;
  if (!multiply(p.width, image::pixel_bytes(p.type), row)) return PELLWICK_ERROR_SIZE;
  // Each row must hold width pixels. For example, 8 u8 pixels or 4 u16 pixels both need a stride
  // of at least 8, so a stride of 7 fails for either.
  if (p.stride < row) return PELLWICK_ERROR_STRIDE;
  // extent is the byte count from the first pixel to the end of the last row: (height - 1) *
  // stride + row. For an 8x4 u8 image with stride 8 that is 3*8 + 8 = 32, because the last row
  // needs no padding.
  if (!multiply(p.width, p.height, pixels) || !multiply(pixels, p.planes, all) ||
      !multiply(p.height - 1, p.stride, extent) || !add(extent, row, extent)) {
    return PELLWICK_ERROR_SIZE;
  }
  // Planes may not overlap. With height 2, width 8 and stride 8, extent is 16, so a plane_stride
  // of 15 fails.
  if (p.planes > 1 && p.plane_stride < extent) return PELLWICK_ERROR_STRIDE;
  if (!multiply(p.planes - 1, p.plane_stride, total) || !add(total, extent, total) ||
      total > kMaxObject || all > kMaxObject) {
    return PELLWICK_ERROR_SIZE;
  }
  // A single plane's plane_stride is zeroed only after the checks, so whatever the caller gave has
  // no effect later.
  if (p.planes == 1) p.plane_stride = 0;
  // A mask_size of 0 skips this check; any other value must equal one plane's width * height.
  if (im->mask != nullptr && im->mask_size != 0 && im->mask_size != pixels) {
    return PELLWICK_ERROR_MASK;
  }
  // A fixed range may be a single value (lo equal to hi), but not NaN, infinite or reversed. It
  // sets the binning whether or not binned is true.
  if (im->fixed_values) {
    if (!std::isfinite(im->values_lo) || !std::isfinite(im->values_hi) ||
        im->values_lo > im->values_hi) {
      return PELLWICK_ERROR_VALUES;
    }
    out.binning = image::fixed_binning(p.type, im->values_lo, im->values_hi);
  } else if (binned) {
    out.binning = image::binning_of(p);
  }
  return PELLWICK_OK;
}

// A null out is accepted, and nothing is written.
void put_values(const Binning& b, pellwick_values* out) {
  if (out == nullptr) return;
  out->binned = b.binned;
  out->fixed = b.fixed;
  out->min = b.min;
  out->max = b.max;
}

int check_values(const pellwick_values& v) {
  // Only a binned range is checked; an unbinned one passes whatever its bounds are.
  if (v.binned && !(std::isfinite(v.min) && std::isfinite(v.max) && v.min <= v.max)) {
    return PELLWICK_ERROR_VALUES;
  }
  return PELLWICK_OK;
}

Binning binning_from(const pellwick_values& v) {
  Binning b;
  // Any nonzero C flag counts as true.
  b.binned = v.binned != 0;
  b.fixed = v.fixed != 0;
  b.min = v.min;
  b.max = v.max;
  return b;
}

// The checked image's pairs into counts (zeroed first).
int count(const Image& im, std::int64_t* counts) {
  const std::size_t bytes = image::count_space_bytes(im.pixels);
  // A scratch size of 0 is reported as a size error before counts is touched.
  if (bytes == 0) return PELLWICK_ERROR_SIZE;
  const Block space(bytes);
  if (space.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  // counts must hold kCells entries. They are cleared only after the allocation succeeds, so
  // either failure above leaves them as they were.
  std::memset(counts, 0, kCells * sizeof *counts);
  image::count_pairs(im.pixels, im.binning,
                               image::carve_count_space(space.get(), im.pixels), counts);
  return PELLWICK_OK;
}

// Stops at the first cell outside int32, so cells before it are already written when this returns
// false. 2^31 and -2^31 - 1 are the first values refused.
bool narrow(const std::int64_t* wide, std::int32_t* matrix) {
  for (std::size_t i = 0; i < kCells; ++i) {
    if (wide[i] > std::numeric_limits<std::int32_t>::max() ||
        wide[i] < std::numeric_limits<std::int32_t>::min()) {
      return false;
    }
    matrix[i] = static_cast<std::int32_t>(wide[i]);
  }
  return true;
}

// Both ends are inclusive: 0..kLevelCount - 1 passes, and start equal to end is a range of one
// level.
bool in_range(int start, int end) { return start >= 0 && end <= kLevelCount - 1 && start <= end; }

void put_result(const Choice& c, double value, pellwick_result* out) {
  out->value = value;
  out->level = c.level;
  out->score = c.score;
  out->found = c.found ? 1 : 0;
}

}  // namespace pellwick::capi
