#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "image/image.h"
#include "image/samples.h"

namespace pellwick::image {

using detail::Rgb8;
using detail::Rgba8;

namespace {

// From this many pixels on, increments go to four tables of 32-bit counts
// (right and lower pairs, even and odd columns) that are added up at the
// end, and before any cell could pass the 32-bit limit: a run of equal pairs
// then does not wait on its own last store, and 1 MB of tables is cheap to
// clear beside the image. Smaller images count straight into the output.
constexpr std::size_t kTablePixels = std::size_t{1} << 16;
constexpr int kTables = 4;
// Tables a whole number of pages apart would have a pixel's right and lower
// pair (often the same cell index, as neighbours are alike) at addresses
// equal in their low 12 bits, which the processor takes for a dependency
// between the store of one and the load of the other (4K aliasing): the
// tables are spread by 9 cache lines more.
constexpr std::size_t kTableStride = kCells + 9 * 16;

std::size_t pixel_count(const Pixels& p) { return p.width * p.height * p.planes; }
bool uses_tables(const Pixels& p) { return pixel_count(p) >= kTablePixels; }
// Rows of levels of our own, and rows of validity (0 or 1), unless the
// samples are the levels and every pixel counts.
bool uses_rows(const Pixels& p) { return p.type != Sample::u8 || p.mask != nullptr; }
bool uses_lut(const Pixels& p) {
  return (p.type == Sample::u16 || p.type == Sample::i16) && uses_tables(p);
}
constexpr std::size_t kLutSize = 1 << 16;

// The pairs of one row with its right neighbours and, if `below` is not
// null, its lower neighbours: every pixel counts.
// Two pixels' pairs: (x, x + 1) and (x, below x) of columns x and x + 1.
template <class C>
inline void count_two(const std::uint8_t* row, const std::uint8_t* below, std::size_t x,
                      C* right0, C* right1, C* down0, C* down1) {
  // Every byte is read before the tables are written: a store through C*
  // might change a byte as far as the compiler knows, and would otherwise
  // have the bytes read again after each increment.
  const unsigned a0 = row[x], a1 = row[x + 1], a2 = row[x + 2];
  const unsigned b0 = below[x], b1 = below[x + 1];
  ++right0[a0 << 8 | a1];
  ++down0[a0 << 8 | b0];
  ++right1[a1 << 8 | a2];
  ++down1[a1 << 8 | b1];
}

std::uint64_t eight(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class C>
void count_row(const std::uint8_t* row, const std::uint8_t* below, std::size_t width, C* right0,
               C* right1, C* down0, C* down1) {
  std::size_t x = 0;
  if (below != nullptr) {
    // Eight columns a step. Where nine pixels of the row are equal (a flat
    // stretch: sky, background, a saturated area), the eight right pairs are
    // one cell, and so are the lower ones if the row below is equal too: a
    // run of increments of one cell would wait on its own stores.
    for (; x + 8 < width; x += 8) {
      const std::uint64_t here = eight(row + x);
      if (here == eight(row + x + 1)) {
        const unsigned cell = unsigned{row[x]} << 8 | row[x];
        right0[cell] += 8;
        if (here == eight(below + x)) {
          down0[cell] += 8;
          continue;
        }
        for (std::size_t k = x; k < x + 8; k += 2) {
          const unsigned b0 = below[k], b1 = below[k + 1];
          ++down0[(cell & 0xFF00) | b0];
          ++down1[(cell & 0xFF00) | b1];
        }
        continue;
      }
      for (std::size_t k = x; k < x + 8; k += 2) {
        count_two(row, below, k, right0, right1, down0, down1);
      }
    }
    for (; x + 2 < width; x += 2) count_two(row, below, x, right0, right1, down0, down1);
    for (; x + 1 < width; ++x) {
      const unsigned a0 = row[x], a1 = row[x + 1], b0 = below[x];
      ++right0[a0 << 8 | a1];
      ++down0[a0 << 8 | b0];
    }
    ++down1[unsigned{row[x]} << 8 | below[x]];
  } else {
    for (; x + 1 < width; ++x) {
      const unsigned a0 = row[x], a1 = row[x + 1];
      ++(x % 2 ? right1 : right0)[a0 << 8 | a1];
    }
  }
}

// The same where a pair counts only if both pixels are valid (0 or 1).
template <class C>
void count_valid_row(const std::uint8_t* row, const std::uint8_t* valid,
                     const std::uint8_t* below, const std::uint8_t* valid_below,
                     std::size_t width, C* right0, C* right1, C* down0, C* down1) {
  std::size_t x = 0;
  for (; x + 2 < width; x += 2) {
    const unsigned a0 = unsigned{row[x]} << 8;
    const unsigned a1 = unsigned{row[x + 1]} << 8;
    right0[a0 | row[x + 1]] += valid[x] & valid[x + 1];
    right1[a1 | row[x + 2]] += valid[x + 1] & valid[x + 2];
    if (below != nullptr) {
      down0[a0 | below[x]] += valid[x] & valid_below[x];
      down1[a1 | below[x + 1]] += valid[x + 1] & valid_below[x + 1];
    }
  }
  for (; x < width; ++x) {
    const unsigned a = unsigned{row[x]} << 8;
    if (x + 1 < width) right0[a | row[x + 1]] += valid[x] & valid[x + 1];
    if (below != nullptr) down0[a | below[x]] += valid[x] & valid_below[x];
  }
}

// gray_of's weighted sum, its products looked up rather than multiplied
// (1.4 times as fast on RGB rows); the sum, and so the level, is the same.
struct GrayTables {
  std::uint32_t red[256], green[256], blue[256];
};
constexpr GrayTables gray_tables() {
  GrayTables t{};
  for (unsigned v = 0; v < 256; ++v) {
    t.red[v] = kRedWeight * v;
    t.green[v] = kGreenWeight * v + 500;  // the rounding's half
    t.blue[v] = kBlueWeight * v;
  }
  return t;
}
constexpr GrayTables kGray = gray_tables();

// One row's gray levels, the layout's constants known to the compiler.
template <std::size_t kStep, unsigned kRed, unsigned kGreen, unsigned kBlue>
void gray_row(const std::uint8_t* row, std::size_t width, std::uint8_t* levels) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t* c = row + x * kStep;
    levels[x] = static_cast<std::uint8_t>((kGray.red[c[kRed]] + kGray.green[c[kGreen]] + kGray.blue[c[kBlue]]) / 1000);
  }
}

// The levels of one row of samples into `levels`, and 1 or 0 into `valid`
// for the pixels that count or not.
class RowLevels {
 public:
  RowLevels(const Pixels& p, const Binning& b, const std::uint8_t* lut) : p_(p), b_(b), lut_(lut) {}

  // `valid` may be null where every pixel counts (no mask, no floats).
  void operator()(const std::uint8_t* samples_in, const std::uint8_t* inside_in,
                  std::uint8_t* levels_out, std::uint8_t* valid_out) const {
    detail::with_sample_type(p_.type, [&](auto t) {
      using T = decltype(t);
      // Locals, not the closure's references: a byte stored through
      // `levels` could otherwise be any of them, read again every pixel.
      const std::uint8_t* const samples = samples_in;
      const std::uint8_t* const inside = inside_in;
      std::uint8_t* const levels = levels_out;
      std::uint8_t* const valid = valid_out;
      const std::uint8_t* const lut = lut_;
      const double min = b_.min;
      const double max = b_.max;
      const std::size_t w = p_.width;
      if constexpr (std::is_same_v<T, Rgb8> || std::is_same_v<T, Rgba8>) {
        constexpr std::size_t step = std::is_same_v<T, Rgb8> ? 3 : 4;
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint8_t* c = samples + x * step;
          levels[x] = static_cast<std::uint8_t>(
              (kGray.red[c[0]] + kGray.green[c[1]] + kGray.blue[c[2]]) / 1000);
        }
      } else if constexpr (detail::kColour16<T>) {
        constexpr std::size_t step = 2 * T::channels;
        for (std::size_t x = 0; x < w; ++x) {
          levels[x] = static_cast<std::uint8_t>(bin_of(detail::gray16_of(samples + x * step), min, max));
        }
      } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        std::memcpy(levels, samples, w);
      } else if constexpr (sizeof(T) == 2 && !detail::kFloating<T>) {
        if (lut != nullptr) {
          for (std::size_t x = 0; x < w; ++x) {
            levels[x] = lut[detail::load<std::uint16_t>(samples + 2 * x)];
          }
        } else {
          for (std::size_t x = 0; x < w; ++x) {
            levels[x] = static_cast<std::uint8_t>(
                bin_of(detail::load<T>(samples + 2 * x), min, max));
          }
        }
      } else if constexpr (!detail::kFloating<T>) {
        for (std::size_t x = 0; x < w; ++x) {
          levels[x] = static_cast<std::uint8_t>(
              bin_of(static_cast<double>(detail::load<T>(samples + x * sizeof(T))), min, max));
        }
      } else {
        for (std::size_t x = 0; x < w; ++x) {
          const T v = detail::load<T>(samples + x * sizeof(T));
          const bool ok = detail::has_level(v);
          levels[x] = ok ? static_cast<std::uint8_t>(bin_of(static_cast<double>(v), min, max))
                         : 0;
          valid[x] = ok && (inside == nullptr || inside[x] != 0);
        }
        return;
      }
      if (valid != nullptr) {
        for (std::size_t x = 0; x < w; ++x) valid[x] = inside == nullptr || inside[x] != 0;
      }
    });
  }

 private:
  const Pixels& p_;
  const Binning& b_;
  const std::uint8_t* lut_;
};

// Every 16-bit pattern's level, read as the type's value.
void fill_lut(const Pixels& p, const Binning& b, std::uint8_t* lut) {
  for (std::size_t bits = 0; bits < kLutSize; ++bits) {
    const double v = p.type == Sample::i16 ? static_cast<std::int16_t>(bits)
                                           : static_cast<double>(bits);
    lut[bits] = static_cast<std::uint8_t>(bin_of(v, b.min, b.max));
  }
}

// Adds up the pairs of every plane with counters of type C: the 32-bit
// tables, or the 64-bit output itself (all four "tables" one array).
template <class C>
void count_planes(const Pixels& p, const Binning& b, const CountSpace& space, C* const tables[4],
                  std::uint64_t limit, std::int64_t* counts) {
  const auto* base = static_cast<const std::uint8_t*>(p.data);
  const std::size_t w = p.width;
  const bool own_rows = uses_rows(p);
  const bool all_valid =
      p.mask == nullptr && p.type != Sample::f32 && p.type != Sample::f64;
  const RowLevels levels_of(p, b, space.lut);
  // Two rows of levels and two of validity, where the space has them.
  std::uint8_t* const rows = own_rows ? space.rows : nullptr;
  std::uint8_t* levels[2] = {rows, rows ? rows + w : nullptr};
  std::uint8_t* valid[2] = {rows ? rows + 2 * w : nullptr, rows ? rows + 3 * w : nullptr};
  // Counts each table cell has at most taken since the last flush: a cell
  // gains at most one count per pixel of the spans counted.
  std::uint64_t since_flush = 0;
  const auto flush = [&] {
    if constexpr (std::is_same_v<C, std::uint32_t>) {
      for (std::size_t i = 0; i < kCells; ++i) {
        counts[i] += std::int64_t{tables[0][i]} + tables[1][i] + tables[2][i] + tables[3][i];
      }
      for (int k = 0; k < kTables; ++k) std::memset(tables[k], 0, kCells * sizeof(C));
    }
    since_flush = 0;
  };
  // A row wider than the limit is counted in spans of columns with a flush
  // between them if needed; the right pair that joins two spans is counted
  // on its own.
  const std::uint64_t span =
      std::is_same_v<C, std::uint32_t> ? limit : std::numeric_limits<std::uint64_t>::max();
  for (std::size_t z = 0; z < p.planes; ++z) {
    const std::uint8_t* plane = base + z * p.plane_stride;
    const auto row_at = [&](std::size_t y) { return plane + y * p.stride; };
    const auto mask_at = [&](std::size_t y) { return p.mask ? p.mask + y * w : nullptr; };
    if (own_rows) levels_of(row_at(0), mask_at(0), levels[0], all_valid ? nullptr : valid[0]);
    for (std::size_t y = 0; y < p.height; ++y) {
      const bool last = y + 1 == p.height;
      if (own_rows && !last) {
        levels_of(row_at(y + 1), mask_at(y + 1), levels[1], all_valid ? nullptr : valid[1]);
      }
      const std::uint8_t* const here = own_rows ? levels[0] : row_at(y);
      const std::uint8_t* const below = last ? nullptr : own_rows ? levels[1] : row_at(y + 1);
      const bool every_pair = !own_rows || all_valid;
      for (std::size_t x = 0; x < w;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(w - x, span));
        if constexpr (std::is_same_v<C, std::uint32_t>) {
          if (since_flush + n > limit) flush();
        }
        since_flush += n;
        if (every_pair) {
          count_row(here + x, below ? below + x : nullptr, n, tables[0], tables[1], tables[2],
                    tables[3]);
        } else {
          count_valid_row(here + x, valid[0] + x, below ? below + x : nullptr, valid[1] + x, n,
                          tables[0], tables[1], tables[2], tables[3]);
        }
        x += n;
        if (x < w) {
          tables[0][unsigned{here[x - 1]} << 8 | here[x]] +=
              every_pair ? 1u : unsigned{valid[0][x - 1]} & valid[0][x];
        }
      }
      std::swap(levels[0], levels[1]);
      std::swap(valid[0], valid[1]);
    }
  }
  flush();
}

std::size_t round_up(std::size_t n) { return (n + 63) / 64 * 64; }

}  // namespace

std::size_t count_space_bytes(const Pixels& p) {
  std::size_t bytes = 0;
  if (uses_tables(p)) bytes += round_up(kTables * kTableStride * sizeof(std::uint32_t));
  if (uses_lut(p)) bytes += round_up(kLutSize);
  if (uses_rows(p)) {
    if (p.width > (std::numeric_limits<std::size_t>::max() - bytes - 64) / 4) return 0;
    bytes += round_up(4 * p.width);
  }
  return bytes == 0 ? 1 : bytes;
}

CountSpace carve_count_space(void* block, const Pixels& p) {
  CountSpace space;
  auto* next = static_cast<std::uint8_t*>(block);
  if (uses_tables(p)) {
    space.tables = reinterpret_cast<std::uint32_t*>(next);
    next += round_up(kTables * kTableStride * sizeof(std::uint32_t));
  }
  if (uses_lut(p)) {
    space.lut = next;
    next += round_up(kLutSize);
  }
  if (uses_rows(p)) space.rows = next;
  return space;
}

void count_pairs(const Pixels& p, const Binning& b, const CountSpace& space,
                 std::int64_t* counts, std::uint64_t table_limit) {
  if (space.lut != nullptr) fill_lut(p, b, space.lut);
  if (space.tables != nullptr) {
    std::uint32_t* tables[kTables];
    for (int k = 0; k < kTables; ++k) {
      tables[k] = space.tables + k * kTableStride;
      std::memset(tables[k], 0, kCells * sizeof(std::uint32_t));
    }
    count_planes(p, b, space, tables, table_limit, counts);
  } else {
    std::int64_t* const tables[kTables] = {counts, counts, counts, counts};
    count_planes(p, b, space, tables, table_limit, counts);
  }
}

void levels_of(const Pixels& p, const Binning& b, std::uint8_t* valid, std::uint8_t* levels) {
  const auto* base = static_cast<const std::uint8_t*>(p.data);
  const RowLevels row_levels(p, b, nullptr);
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y, levels += p.width) {
      row_levels(base + z * p.plane_stride + y * p.stride, nullptr, levels, valid);
      for (std::size_t x = 0; x < p.width; ++x) levels[x] = valid[x] ? levels[x] : 0;
    }
  }
}

void count_pairs_plainly(const Pixels& p, const Binning& b, std::int64_t* counts) {
  const auto* base = static_cast<const std::uint8_t*>(p.data);
  const std::size_t bytes = pixel_bytes(p.type);
  // The level of pixel (x, y) of plane z, or -1 if it does not count.
  const auto level = [&](std::size_t z, std::size_t x, std::size_t y) -> int {
    if (p.mask != nullptr && p.mask[y * p.width + x] == 0) return -1;
    const std::uint8_t* s = base + z * p.plane_stride + y * p.stride + x * bytes;
    return detail::with_sample_type(p.type, [&](auto t) -> int {
      using T = decltype(t);
      if constexpr (std::is_same_v<T, Rgb8> || std::is_same_v<T, Rgba8>) {
        return gray_of(s[0], s[1], s[2]);
      } else if constexpr (detail::kColour16<T>) {
        return bin_of(detail::gray16_of(s), b.min, b.max);
      } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return s[0];
      } else {
        const T v = detail::load<T>(s);
        return detail::has_level(v) ? bin_of(static_cast<double>(v), b.min, b.max) : -1;
      }
    });
  };
  for (std::size_t z = 0; z < p.planes; ++z) {
    for (std::size_t y = 0; y < p.height; ++y) {
      for (std::size_t x = 0; x < p.width; ++x) {
        const int a = level(z, x, y);
        if (a < 0) continue;
        const int right = x + 1 < p.width ? level(z, x + 1, y) : -1;
        const int down = y + 1 < p.height ? level(z, x, y + 1) : -1;
        if (right >= 0) ++counts[a * kLevels + right];
        if (down >= 0) ++counts[a * kLevels + down];
      }
    }
  }
}

void gray_of_row(const std::uint8_t* row, std::size_t width, std::size_t step, unsigned red,
                 unsigned green, unsigned blue, std::uint8_t* levels) {
  // Java's layouts: TYPE_3BYTE_BGR, TYPE_4BYTE_ABGR, TYPE_INT_(A)RGB in little-endian words.
  if (step == 3 && red == 2 && green == 1 && blue == 0) return gray_row<3, 2, 1, 0>(row, width, levels);
  if (step == 4 && red == 3 && green == 2 && blue == 1) return gray_row<4, 3, 2, 1>(row, width, levels);
  if (step == 4 && red == 2 && green == 1 && blue == 0) return gray_row<4, 2, 1, 0>(row, width, levels);
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t* c = row + x * step;
    levels[x] = gray_of(c[red], c[green], c[blue]);
  }
}

}  // namespace pellwick::image
