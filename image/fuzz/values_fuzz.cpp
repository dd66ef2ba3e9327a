// Fuzzer of the conversions between levels and values through the C
// interface: value ranges of any doubles (NaN, infinities, huge, beyond the
// sample type, bounds between its values, fixed or not) and small images of
// every type. It holds what pellwick.h promises:
// - an unsound binned range is PELLWICK_ERROR_VALUES, any other is converted;
// - pellwick_value_of_level(l) is a value of the type whose level is at most
//   l while the next value up (up to max, unless the range is fixed) is
//   binned higher, or one below the type when its lowest value is above l;
// - on an image, `pixel > value_of_level(l)` marks exactly the pixels of
//   the levels above l, and the threshold's value is its level's value.
// Any other outcome aborts, and so does any sanitizer finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "pellwick.h"

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return size_ == 0 ? 0 : data_[at_++ % size_]; }
  std::size_t below(std::size_t n) { return (std::size_t{next()} << 8 | next()) % n; }
  // Mostly values near the types' limits and the binning's corners, else
  // any bits.
  double any_double() {
    constexpr double kF32 = std::numeric_limits<float>::max();
    constexpr double kF64 = std::numeric_limits<double>::max();
    static const double kNotable[] = {
        0, -0.0, 1, -1, 0.5, 100.7, 255, 256, 65535, 65536, -32768, -32769, 32767,
        4294967295.0, -2147483648.0, 2147483647, 1e10, 1e30, -1e30, kF32, -kF32, kF64, -kF64,
        std::numeric_limits<double>::denorm_min(), 1e-300, HUGE_VAL, -HUGE_VAL,
        std::numeric_limits<double>::quiet_NaN()};
    constexpr std::size_t kCount = sizeof kNotable / sizeof kNotable[0];
    const std::size_t pick = below(3 * kCount);
    if (pick < kCount) return kNotable[pick];
    if (pick < 2 * kCount) return double(std::int16_t(below(65536))) / (1 + next() % 4);
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits = bits << 8 | next();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void require(bool ok, const char* what, int type, const pellwick_values& v, int level) {
  if (ok) return;
  std::fprintf(stderr, "%s: type %d, binned %d, fixed %d, %.17g..%.17g, level %d\n", what, type,
               v.binned, v.fixed, v.min, v.max, level);
  std::abort();
}

// What the checks need to know of a sample type.
struct Type {
  int bytes;            // of a sample
  bool scalar;          // one channel, whose levels may be bins of a range
  double lowest, highest;
  double below;         // the value one below the type
  bool (*fits)(double);  // whether a double is a value of the type
  double (*up)(double);  // the next value of the type
  double (*load)(const std::uint8_t*);
};

template <class T>
double load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<double>(v);
}

bool whole(double v) { return v == std::floor(v); }
bool single(double v) { return double(float(v)) == v; }
bool any(double) { return true; }
double plus_one(double v) { return v + 1; }
double next_float(double v) { return std::nextafter(float(v), HUGE_VALF); }
double next_double(double v) { return std::nextafter(v, HUGE_VAL); }

Type type_of(int type) {
  constexpr double kF32 = std::numeric_limits<float>::max();
  constexpr double kF64 = std::numeric_limits<double>::max();
  switch (type) {
    case PELLWICK_U16: return {2, true, 0, 65535, -1, whole, plus_one, load<std::uint16_t>};
    case PELLWICK_I16: return {2, true, -32768, 32767, -32769, whole, plus_one, load<std::int16_t>};
    case PELLWICK_U32: return {4, true, 0, 4294967295.0, -1, whole, plus_one, load<std::uint32_t>};
    case PELLWICK_I32:
      return {4, true, -2147483648.0, 2147483647, -2147483649.0, whole, plus_one,
              load<std::int32_t>};
    case PELLWICK_F32:
      return {4, true, -kF32, kF32, std::nextafter(-kF32, -HUGE_VAL), single, next_float,
              load<float>};
    case PELLWICK_F64: return {8, true, -kF64, kF64, -HUGE_VAL, any, next_double, load<double>};
    case PELLWICK_RGB8: return {3, false, 0, 255, -1, whole, plus_one, load<std::uint8_t>};
    case PELLWICK_RGBA8: return {4, false, 0, 255, -1, whole, plus_one, load<std::uint8_t>};
    default: return {1, true, 0, 255, -1, whole, plus_one, load<std::uint8_t>};
  }
}

bool sound(const pellwick_values& v) {
  return !v.binned || (std::isfinite(v.min) && std::isfinite(v.max) && v.min <= v.max);
}

// Every level's value over the range, checked; into values[256] if sound.
void check_levels(int type, const pellwick_values& v, double* values) {
  const Type t = type_of(type);
  for (int level = 0; level < 256; ++level) {
    double out = 0;
    const int status = pellwick_value_of_level(type, &v, level, &out);
    require(status == (sound(v) ? PELLWICK_OK : PELLWICK_ERROR_VALUES), "value status", type, v,
            level);
    if (status != PELLWICK_OK) return;
    values[level] = out;
    require(level == 0 || values[level - 1] <= out, "values fall", type, v, level);
    if (!v.binned || !t.scalar) {
      require(out == level, "an unbinned value", type, v, level);
      continue;
    }
    const auto level_of = [&](double value) {
      int l = -1;
      require(pellwick_level_of_value(&v, value, &l) == PELLWICK_OK && l >= 0 && l <= 255,
              "level status", type, v, level);
      return l;
    };
    if (out < t.lowest) {
      require(out == t.below && level < 255, "below the type", type, v, level);
      require(level_of(t.lowest) > level, "the lowest value's level", type, v, level);
      continue;
    }
    require(out <= t.highest && t.fits(out), "not a value of the type", type, v, level);
    require(v.fixed || out <= v.max || out == t.lowest, "above the range", type, v, level);
    require(level_of(out) <= level, "a value's level above its level", type, v, level);
    const double next = t.up(out);
    if (next <= t.highest && (v.fixed || next <= v.max)) {
      require(level_of(next) > level, "not the level's last value", type, v, level);
    }
  }
}

void check_level_of_value(Bytes& in, int type, const pellwick_values& v) {
  double a = in.any_double(), b = in.any_double();
  if (b < a) std::swap(a, b);
  int la = -1, lb = -1;
  const int expected = sound(v) ? PELLWICK_OK : PELLWICK_ERROR_VALUES;
  require(pellwick_level_of_value(&v, a, &la) == expected &&
              pellwick_level_of_value(&v, b, &lb) == expected,
          "level status", type, v, -1);
  if (expected != PELLWICK_OK) return;
  require(la >= 0 && lb <= 255 && (a != a || b != b || la <= lb), "levels", type, v, -1);
  if (a != a) require(la == 0, "a NaN's level", type, v, -1);
}

// A small image of the type, over its own range or a fixed one.
void check_image(Bytes& in, int type) {
  const Type t = type_of(type);
  pellwick_image im;
  std::memset(&im, 0, sizeof im);
  im.type = type;
  im.width = 1 + in.below(6);
  im.height = 1 + in.below(6);
  im.stride = im.width * std::size_t(t.bytes);
  std::vector<std::uint8_t> pixels(im.stride * im.height);
  for (auto& b : pixels) b = in.next();
  im.pixels = pixels.data();
  if (in.below(3) == 0) {
    im.fixed_values = 1;
    im.values_lo = in.any_double();
    im.values_hi = in.any_double();
    if (in.next() & 1 && im.values_hi < im.values_lo) std::swap(im.values_lo, im.values_hi);
  }
  pellwick_values v;
  const pellwick_values asked = {1, 1, im.values_lo, im.values_hi};
  const int status = pellwick_values_of(&im, &v);
  require(status == (im.fixed_values && !sound(asked) ? PELLWICK_ERROR_VALUES : PELLWICK_OK),
          "values_of status", type, asked, -1);
  if (status != PELLWICK_OK) return;
  double values[256];
  check_levels(type, v, values);
  std::vector<std::uint8_t> levels(im.width * im.height);
  require(pellwick_levels(&im, levels.data(), levels.size(), nullptr) == PELLWICK_OK, "levels",
          type, v, -1);
  for (int level = 0; level < 256; ++level) {
    for (std::size_t i = 0; t.scalar && i < levels.size(); ++i) {
      const double sample = t.load(&pixels[i * std::size_t(t.bytes)]);
      if (!std::isfinite(sample)) continue;  // no level
      require((sample > values[level]) == (levels[i] > level), "pixel > value", type, v, level);
    }
  }
  if (in.below(4) != 0) return;  // the scan costs most of a run
  pellwick_result r;
  require(pellwick_threshold(&im, 0, 255, &r, nullptr, nullptr) == PELLWICK_OK &&
              r.value == values[r.level],
          "the threshold's value", type, v, r.level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const int type = 1 + int(in.below(9));
  pellwick_values v;
  v.binned = in.below(8) != 0;
  v.fixed = in.next() & 1;
  v.min = in.any_double();
  v.max = in.any_double();
  if (in.next() & 1 && v.max < v.min) std::swap(v.min, v.max);
  double values[256];
  check_levels(type, v, values);
  check_level_of_value(in, type, v);
  check_image(in, type);
  return 0;
}
