// The kernels' loops, written once for every instruction set: the order of
// visits and the group totals of the scan, the tables of shares, the cached
// pairs' terms, and the scalar row bits, packing and transpose for paths
// without their own. A kernel file defines its lanes as a type V and takes
// its Kernels functions from KernelLoops<V>. V supplies:
//
//   using Vec = ...;                            kMaxLanes sums, or as many as it has
//   static Vec load(const double* p);           kMaxLanes doubles from p
//   static void store(double* p, Vec v);
//   static Vec share(std::int32_t m, Vec total);
//                                               p = m / total
//   static Vec term(std::int32_t m, Vec p, Vec column_total);
//                                               p * kEntropyBase^(1 - m / column_total)
//   static Vec add(Vec sum, Vec term, unsigned lanes);
//                                               term added in the lanes whose bit is set
//   static Vec add(Vec sum, Vec term);          term added in every lane
//   static void exp_base_n(const double* y, std::size_t n, double* out);
//                                               Kernels::exp_base
//   static constexpr int kLanes;                Kernels::lanes
//   static constexpr bool kShareTables;         Kernels::share_tables
//   static int row_bits(const std::int32_t* row, std::uint64_t* bits);
//   static std::uint32_t pack_row(const std::int32_t* row, const std::uint64_t* bits,
//                                 std::int32_t* counts, std::uint8_t* columns);
//                                               Kernels::row_bits and pack_row (row_bits_scalar,
//                                               pack_row_scalar, or the path's own)
//   static void transpose8(const double* in, std::size_t stride, double* out);
//                                               out[j * 8 + l] = in[l * stride + j], j, l < 8
//                                               (transpose8_scalar, or the path's shuffles);
//                                               only for 8 lanes
//
// What each loop adds is the lane type's; the order of visits is this file's:
// rows, then cells in column order, each cell's term added in the lanes whose
// block holds it (E4).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "threshold/kernels.h"
#include "threshold/probability.h"
#include "threshold/threshold.h"
#include "threshold/unfused.h"

namespace pellwick::detail {
// Internal linkage: each kernel file, built for its own instruction set,
// has its own copy.
namespace {

// An 8 x 8 block of doubles transposed, for paths without a shuffle of their own.
inline void transpose8_scalar(const double* in, std::size_t stride, double* out) {
  for (int j = 0; j < 8; ++j)
    for (int l = 0; l < 8; ++l) out[j * 8 + l] = in[l * stride + j];
}

// Kernels::row_bits and pack_row for paths without a compress of their own.
inline int row_bits_scalar(const std::int32_t* row, std::uint64_t* bits) {
  int count = 0;
  for (int w = 0; w < kLevelCount / 64; ++w) {
    std::uint64_t word = 0;
    for (int i = 0; i < 64; ++i) {
      const bool set = row[64 * w + i] != 0;
      word |= std::uint64_t{set} << i;
      count += set;
    }
    bits[w] = word;
  }
  return count;
}

inline std::uint32_t pack_row_scalar(const std::int32_t* row, const std::uint64_t* bits,
                                     std::int32_t* counts, std::uint8_t* columns) {
  std::uint32_t k = 0;
  for (int w = 0; w < kLevelCount / 64; ++w) {
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      const int c = 64 * w + __builtin_ctzll(word);
      counts[k] = row[c];
      columns[k] = static_cast<std::uint8_t>(c);
      ++k;
    }
  }
  return k;
}

template <class V>
struct KernelLoops {
  static constexpr bool kShareTables = V::kShareTables;
  static constexpr unsigned kAllLanes = (1u << V::kLanes) - 1;

  static Kernels kernels() {
    return {V::kLanes,    V::kShareTables, shares,         sum_side,      pair_terms,
            add_cached,   V::exp_base_n,   lane_totals,     V::row_bits,    add_row_counts, add_row_below,
            V::pack_row,  column_totals};
  }

  // A plain loop, vectorised at each path's width.
  static void lane_totals(const double* __restrict low, const double* __restrict total,
                          const double* __restrict above, double* __restrict out) {
    for (int c = 0; c < kLevelCount; ++c) {
      const double below_rows = total[c] - low[c];
      out[c] = kernel_normaliser(below_rows + above[c] * (low[c] - below_rows));
    }
  }

  // A plain loop, vectorised at each path's width.
  static int add_row_counts(const std::int32_t* __restrict row, std::int64_t* __restrict column_totals) {
    int large = 0;
    std::int32_t any_negative = 0;  // its sign bit tells
    for (int c = 0; c < kLevelCount; ++c) {
      column_totals[c] += row[c];
      large += row[c] >= kSmallCount;
      any_negative |= row[c];
    }
    return any_negative < 0 ? -1 : large;
  }

  // Plain loops, vectorised at each path's width.
  static void add_row_below(const std::int32_t* __restrict row, int t, double* __restrict low,
                            std::int64_t* __restrict sides) {
    for (int c = 0; c < kLevelCount; ++c) low[c] += static_cast<double>(row[c]);
    std::int64_t left = 0, right = 0;
    for (int c = 0; c < kLevelCount; ++c) {
      left += c < t ? row[c] : 0;
      right += c > t ? row[c] : 0;
    }
    sides[0] = left;
    sides[1] = right;
  }

  static void column_totals(const double* lane_totals, double* column_totals) {
    if constexpr (V::kLanes == 1) {
      for (int c = 0; c < kLevelCount; ++c) column_totals[c * kMaxLanes] = lane_totals[c];
    } else {
      static_assert(V::kLanes == 8 && kMaxLanes == 8 && kLevelCount % 8 == 0);
      for (int c = 0; c < kLevelCount; c += 8)
        V::transpose8(lane_totals + c, kLevelCount, column_totals + c * kMaxLanes);
    }
  }

  static void shares(const std::uint64_t* present, const double* total, double* table) {
    const typename V::Vec t = V::load(total);
    for (int w = 0; w < kShareCounts / 64; ++w) {
      for (std::uint64_t word = present[w]; word != 0; word &= word - 1) {
        const int m = 64 * w + __builtin_ctzll(word);
        V::store(table + m * kMaxLanes, V::share(m, t));
      }
    }
  }

  static void sum_side(const Run* runs, std::size_t count, const Side& side, double* sums) {
    const typename V::Vec total = V::load(side.total);
    typename V::Vec sum = V::load(sums);
    for (const Run* run = runs; run != runs + count; ++run) {
      if (run->columns != nullptr) {
        for (int k = 0; k < run->width; ++k) sum = add_cell(sum, *run, k, run->columns[k], side, total);
      } else {
        for (int k = 0; k < run->width; ++k)
          sum = add_cell(sum, *run, k, run->first_column + k, side, total);
      }
    }
    V::store(sums, sum);
  }

  // Small counts' shares p = m / total are divided once for the side rather
  // than once per pair, where the path keeps a table: the same quotients (E2).
  static void pair_terms(const SidePairs& pairs, const Side& side, double* terms) {
    const typename V::Vec total = V::load(side.total);
    alignas(64) double small_shares[(kShareTables ? kSmallCount : 1) * kMaxLanes];
    if constexpr (kShareTables) {  // only those of the counts present
      std::uint64_t present = 0;
      for (int c = pairs.first_column; c < pairs.end_column; ++c) present |= pairs.small[c];
      for (; present != 0; present &= present - 1) {
        const int m = __builtin_ctzll(present);
        V::store(small_shares + m * kMaxLanes, V::share(m, total));
      }
    }
    for (int c = pairs.first_column; c < pairs.end_column; ++c) {
      std::uint64_t small = pairs.small[c];
      if (small == 0) continue;
      const typename V::Vec column_total = V::load(side.column_total + c * kMaxLanes);
      const unsigned lanes = side.column_lanes[c];
      for (; small != 0; small &= small - 1) {
        const int m = __builtin_ctzll(small);
        typename V::Vec share;
        if constexpr (kShareTables) {
          share = V::load(small_shares + m * kMaxLanes);
        } else {
          share = V::share(m, total);
        }
        V::store(terms + std::size_t{small_slot(m, c)} * kMaxLanes,
                 in_lanes(V::term(m, share, column_total), lanes));
      }
    }
    for (const PairRange* range = pairs.large; range != pairs.large + pairs.ranges; ++range) {
      for (std::uint32_t p = range->begin; p < range->end; ++p) {
        const std::int32_t m = pairs.large_counts[p];
        const int c = pairs.large_columns[p];
        const typename V::Vec column_total = V::load(side.column_total + c * kMaxLanes);
        V::store(terms + (kSmallSlots + p) * std::size_t{kMaxLanes},
                 in_lanes(V::term(m, V::share(m, total), column_total), side.column_lanes[c]));
      }
    }
  }

  // The two sides' cells as two streams, whatever their runs' widths: each
  // step adds as many cells of each as both have left in their current runs.
  static void add_cached(const CachedSide& a, const CachedSide& b) {
    typename V::Vec sum_a = V::load(a.sums);
    typename V::Vec sum_b = V::load(b.sums);
    const Run* run_a = a.runs;
    const Run* run_b = b.runs;
    int k_a = 0, k_b = 0;
    while (run_a != a.runs + a.count && run_b != b.runs + b.count) {
      const int n = std::min(run_a->width - k_a, run_b->width - k_b);
      if ((run_a->lanes & run_b->lanes) == kAllLanes) {  // most rows: no mask to apply
        const std::uint32_t* const pairs_a = run_a->pairs + k_a;
        const std::uint32_t* const pairs_b = run_b->pairs + k_b;
        for (int j = 0; j < n; ++j) {
          sum_a = V::add(sum_a, V::load(a.terms + pairs_a[j] * kMaxLanes));
          sum_b = V::add(sum_b, V::load(b.terms + pairs_b[j] * kMaxLanes));
        }
      } else {
        for (int j = 0; j < n; ++j) {
          sum_a = add_cached_cell(sum_a, a, *run_a, k_a + j);
          sum_b = add_cached_cell(sum_b, b, *run_b, k_b + j);
        }
      }
      k_a += n;
      k_b += n;
      if (k_a == run_a->width) ++run_a, k_a = 0;
      if (k_b == run_b->width) ++run_b, k_b = 0;
    }
    for (; run_a != a.runs + a.count; ++run_a, k_a = 0)
      for (; k_a < run_a->width; ++k_a) sum_a = add_cached_cell(sum_a, a, *run_a, k_a);
    for (; run_b != b.runs + b.count; ++run_b, k_b = 0)
      for (; k_b < run_b->width; ++k_b) sum_b = add_cached_cell(sum_b, b, *run_b, k_b);
    V::store(a.sums, sum_a);
    V::store(b.sums, sum_b);
  }

 private:
  __attribute__((always_inline)) static typename V::Vec add_cached_cell(typename V::Vec sum,
                                                                     const CachedSide& side, const Run& run,
                                                                     int k) {
    return V::add(sum, V::load(side.terms + run.pairs[k] * kMaxLanes), run.lanes);
  }

  // The term in the lanes, +0.0 in the others: +0.0 + term is the term (E5).
  __attribute__((always_inline)) static typename V::Vec in_lanes(typename V::Vec term, unsigned lanes) {
    alignas(64) static constexpr double kZeros[kMaxLanes] = {};
    return V::add(V::load(kZeros), term, lanes);
  }

  // Inlined, so that a vector of several registers stays in registers. The
  // share comes from the side's table where it has one (E2: the same quotient).
  __attribute__((always_inline)) static typename V::Vec add_cell(typename V::Vec sum, const Run& run, int k,
                                                              int c, const Side& side,
                                                              typename V::Vec total) {
    const std::int32_t m = run.counts[k];
    const unsigned lanes = run.lanes & side.column_lanes[c];
    const typename V::Vec column_total = V::load(side.column_total + c * kMaxLanes);
    // One lane: a zero count's term, or one outside the block, is +0.0 or
    // not added, and changes no sum (E5): not computed.
    if constexpr (V::kLanes == 1) {
      if (m == 0 || (lanes & 1u) == 0) return sum;
      return V::add(sum, V::term(m, V::share(m, total), column_total));
    }
    typename V::Vec share;
    if constexpr (kShareTables) {
      share = side.shares != nullptr && m < kShareCounts ? V::load(side.shares + m * kMaxLanes)
                                                         : V::share(m, total);
    } else {
      share = V::share(m, total);
    }
    return V::add(sum, V::term(m, share, column_total), lanes);
  }
};

}  // namespace
}  // namespace pellwick::detail
