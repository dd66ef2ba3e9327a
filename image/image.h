// The image step: from pixels to gray levels 0..255, and from levels to the
// co-occurrence matrix that the threshold scan reads. The one statement of
// the rules that every front end (Java, C, Python, the browser) follows:
//
// - 8-bit gray samples are the levels.
// - Colour (8-bit RGB or RGBA, interleaved) becomes gray by the ITU-R BT.601
//   weights, 0.299 R + 0.587 G + 0.114 B, rounded half up; alpha is ignored.
//   16-bit colour becomes a 16-bit gray by the same rule, then binned like
//   16-bit gray. (Other weights: image/options.h.)
// - Every other sample type (16-bit and other integers, floating point) is
//   binned into 256 levels over a value range min..max, by default the
//   image's own smallest and largest value among the pixels that count:
//   value v goes to level (int) ((v - min) * (256.0 / (max - min))), at most
//   255, and to 0 at or below min or when max <= min, all in double
//   arithmetic (the rule of ImageJ's and scikit-image's 256-bin histograms).
//   NaN and infinite samples have no level and are left out of every pair.
// - A pair is a pixel and its right neighbour, or a pixel and its lower
//   neighbour, counted once each, not symmetrised: counts[a * 256 + b] is the
//   number of pairs whose first pixel has level a and second level b. With a
//   mask, a pair counts only when both its pixels are inside. In a stack of
//   planes, pairs lie within a plane and the planes' counts are summed.
//
// Nothing here allocates, prints or throws: memory is the caller's, and the
// arguments are the caller's to check (the C API checks them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellwick::image {

constexpr int kLevels = 256;
constexpr std::size_t kCells = std::size_t{kLevels} * kLevels;

enum class Sample { u8, u16, i16, u32, i32, f32, f64, rgb8, rgba8, i8, rgb16, rgba16 };

// Bytes of one pixel.
std::size_t pixel_bytes(Sample type);

// Whether the type's levels are bins of a value range (else they are the
// samples themselves, or their 8-bit gray).
constexpr bool is_binned(Sample type) {
  return type != Sample::u8 && type != Sample::rgb8 && type != Sample::rgba8;
}

// Whether the type is colour, whose pixels become gray first (16-bit colour
// to a 16-bit gray that is binned like 16-bit gray samples).
constexpr bool is_colour(Sample type) {
  return type == Sample::rgb8 || type == Sample::rgba8 || type == Sample::rgb16 ||
         type == Sample::rgba16;
}

// One image or a stack of equally sized planes. `stride` is the distance in
// bytes between the starts of rows, `plane_stride` between planes. `mask` is
// null or width * height bytes row by row, non-zero inside, the same for
// every plane. No alignment is required.
struct Pixels {
  const void* data = nullptr;
  Sample type = Sample::u8;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t stride = 0;
  std::size_t planes = 1;
  std::size_t plane_stride = 0;
  const std::uint8_t* mask = nullptr;
};

// The value range that binned levels are bins of; levels are values when
// !binned (min 0, max 255).
struct Binning {
  bool binned = false;
  double min = 0;
  double max = 255;
  bool fixed = false;  // min..max given by the caller: samples may lie outside it
};

// The level of value v binned over min..max (the rule above). v must not be
// NaN; -inf gives 0 and +inf 255.
int bin_of(double v, double min, double max);

// The BT.601 weights in thousandths, and the gray level of an 8-bit colour.
constexpr unsigned kRedWeight = 299;
constexpr unsigned kGreenWeight = 587;
constexpr unsigned kBlueWeight = 114;
constexpr std::uint8_t gray_of(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>((kRedWeight * r + kGreenWeight * g + kBlueWeight * b + 500) /
                                   1000);
}

// 8-bit colour as other programs lay it out (Java's rasters): `width`
// pixels `step` bytes apart, with red, green and blue at byte offsets `red`,
// `green` and `blue` of each (each below step); their gray_of into
// levels[width].
void gray_of_row(const std::uint8_t* row, std::size_t width, std::size_t step, unsigned red,
                 unsigned green, unsigned blue, std::uint8_t* levels);

// The image's binning: for binned types, the smallest and largest finite
// sample among the pixels that count (inside the mask, in every plane); a
// range of no such pixel is 0..0. Not binned types give the plain binning.
Binning binning_of(const Pixels& pixels);

// The binning over a range the caller fixes (lo <= hi, both finite);
// samples outside it go to the end levels.
Binning fixed_binning(Sample type, double lo, double hi);

// The level of a value in the image's units: bin_of over the binning's
// range for binned types (values outside it go to the end levels), else the
// value rounded down and held to 0..255.
int level_of_value(const Binning& binning, double value);

// A level in the image's units: the largest value representable in the
// sample type whose level is at most `level` (0..255), so that the samples
// above it are exactly those of the levels above `level`; the level itself
// when not binned. A range that is not fixed is the image's own, so the
// value is at most its max held to the type's values. When every value of
// the type is above `level` (a range reaching below the type), it is one
// below the type's lowest value (the next double down for floating types).
// Any finite range gives such a value.
double value_of_level(Sample type, const Binning& binning, int level);

// What count_pairs needs besides the output, in one block of the caller's:
// tables of 32-bit counts that spread the increments (large images only),
// two rows of levels and of validity (types other than 8-bit gray, and
// masks), and a table of levels per value (16-bit types).
struct CountSpace {
  std::uint32_t* tables = nullptr;
  std::uint8_t* rows = nullptr;
  std::uint8_t* lut = nullptr;
};

// Bytes of the block for a CountSpace of these pixels; 0 if the sizes
// overflow. The block needs no alignment beyond malloc's.
std::size_t count_space_bytes(const Pixels& pixels);

// The CountSpace in a block of count_space_bytes(pixels) bytes.
CountSpace carve_count_space(void* block, const Pixels& pixels);

// Adds the image's pairs to counts[kCells] (64-bit, so that no image can
// overflow them). The binning gives binned types their levels.
// `table_limit` (at least 1) is the most counts a cell of the 32-bit tables
// takes before they are added into `counts`; only the tests of that
// flushing set it below the tables' largest value.
constexpr std::uint64_t kTableLimit = 0xFFFFFFFF;
void count_pairs(const Pixels& pixels, const Binning& binning, const CountSpace& space,
                 std::int64_t* counts, std::uint64_t table_limit = kTableLimit);

// Every pixel's level into levels[planes * height * width], plane by plane
// and row by row; 0 for pixels without one. `valid` is room for width bytes.
void levels_of(const Pixels& pixels, const Binning& binning, std::uint8_t* valid,
               std::uint8_t* levels);

// The same, pixel by pixel through bin_of and gray_of with no tables: the
// oracle that count_pairs is tested against.
void count_pairs_plainly(const Pixels& pixels, const Binning& binning, std::int64_t* counts);

}  // namespace pellwick::image
