// Leaf routines of the fast scan, one set per instruction set. They see only
// plain arrays, so that code built for AVX2 or AVX-512 never runs on a
// machine without it.
//
// A kernel scores up to `lanes` consecutive candidates at once, one vector
// lane each, visiting the cells of one side (the low-high or the high-low
// blocks) in row-major order: every cell that lies in a lane's block adds
// its term to that lane's sum.
//
// Why the bits match: every fast path, on every platform, gives each score
// the bits of the reference criterion (criterion.cpp) evaluated with
// exp_base() as its power. The other sites cite these by number.
//
// E1. Totals are exact. A block or column total sums at most 2^16 counts
//     below 2^31: an integer below 2^47, exact in a double and in 64-bit
//     integers, in any order. So totals summed once per group (fast_scan.cpp)
//     equal the reference's, which sums them per block.
// E2. Each term is the same operations on the same values: p = m / total,
//     q = m / column_total, y = 1 - q, term = p * power(y), each rounded
//     once, in that order, in the reference and in every kernel.
// E3. The power is exp_base() (exp_base.h), its operations in its order on
//     every path: floor(16 y), the exact r, Horner's fused multiply-adds,
//     high + fma(high, a r, low). A fused multiply-add rounds once, whether an
//     instruction, the C library's, or computed exactly where the C library's
//     rounds twice (MinGW). Two kernels
//     take shortcuts that change no term that is added: AVX-512 skips the
//     y = 1 table entry, which an added term never meets (m > 0 makes
//     q >= 2^-47, so y < 1), and AVX2 clamps the table index of lanes outside
//     their block, whose terms are never added.
// E4. Each block sum starts at +0.0 and adds its block's terms one by one in
//     the reference's visiting order (rows ascending, then columns
//     ascending), rounded after each addition. Lanes interleave candidates,
//     not additions; a cached term (the term cache) is the same value as the
//     computed one, added at the same place.
// E5. Adding +0.0 never changes a sum: every sum starts at +0.0 and every
//     term is >= +0.0 (the fast paths take only matrices without negative
//     counts), so sum + (+0.0) == sum, +0.0 included. So a zero count's term
//     (p = +0 times a finite power), a lane outside its block adding a masked
//     +0.0, and a dense run visiting the zeros between non-zero cells all
//     leave the sums as the reference, which skips zero cells, leaves them.
// E6. Nothing is fused or reassociated behind our back: the core is built
//     with -ffp-contract=off, which keeps every a*b + c in criterion.cpp and
//     kernels_portable.cpp (and the computed fused multiply-add's error-free
//     transformations) as two roundings, and -fno-fast-math; unfused.h makes
//     the build fail where the flag is missing.
// E7. A zero normaliser: the reference divides by it only through
//     probability() (1.0 for a zero normaliser, possible only with negative
//     counts); the kernels divide by kernel_normaliser(), which is the same
//     number wherever a non-zero count meets it (probability.h).
// E8. The score is the low-high sum plus the high-low sum, one rounding, as
//     threshold_score() adds them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "threshold/threshold.h"

namespace pellwick::detail {

constexpr int kMaxLanes = 8;

// Cells of one matrix row, in column order: either `width` consecutive cells
// from first_column on (columns == nullptr), with counts[k] in column
// first_column + k, or `width` scattered ones, counts[k] in columns[k]. Bit
// l of lanes is set if the row lies in lane l's block.
struct Run {
  const std::int32_t* counts;
  const std::uint8_t* columns;
  int first_column;
  int width;
  unsigned lanes;
  // With cached terms: pairs[k] is the slot of cell k's (column, count)
  // pair (see Kernels::add_cached).
  const std::uint32_t* pairs;
};

// Slots of cached terms (term_cache.h): a count m below kSmallCount in
// column c has slot small_slot(m, c), a count's slots side by side; the pairs
// of larger counts follow from kSmallSlots on.
constexpr std::int32_t kSmallCount = 64;  // a column's small counts fit a 64-bit mask
constexpr std::uint32_t kSmallSlots = kSmallCount * kLevelCount;
inline std::uint32_t small_slot(std::int32_t m, int c) {
  return static_cast<std::uint32_t>(m) * kLevelCount + static_cast<std::uint32_t>(c);
}
inline int small_slot_column(std::uint32_t slot) { return static_cast<int>(slot % kLevelCount); }
inline std::int32_t small_slot_count(std::uint32_t slot) {
  return static_cast<std::int32_t>(slot / kLevelCount);
}

// The large-count pairs begin .. end - 1.
struct PairRange {
  std::uint32_t begin;
  std::uint32_t end;
};

// The pairs that one side of a group visits: in each of its columns
// first_column .. end_column - 1, the small counts m whose bit is set in
// small[column]; and the large-count pairs of the ranges, pair p with count
// large_counts[p] in column large_columns[p].
struct SidePairs {
  const std::uint64_t* small;
  int first_column;
  int end_column;
  const PairRange* large;
  std::size_t ranges;
  const std::int32_t* large_counts;
  const std::uint8_t* large_columns;
};

// One side of a group of candidates.
struct Side {
  const double* column_total;         // [column * kMaxLanes + lane]: the column's total inside
                                      // the lane's block, through kernel_normaliser()
  const std::uint8_t* column_lanes;   // [column]: lanes whose block holds the column
  const double* total;                // [lane]: the block total, through kernel_normaliser()
  // [m * kMaxLanes + lane]: m / total[lane] (Kernels::shares) for every count
  // m below kShareCounts in sum_side's runs; or nullptr, to divide each.
  const double* shares;
};

// One side of a group with cached terms.
struct CachedSide {
  const Run* runs;
  std::size_t count;
  const double* terms;  // [slot * kMaxLanes + lane], from pair_terms
  double* sums;
};

// Counts below this may have their shares p = m / total from a table.
constexpr int kShareCounts = 1024;

// Entries past a packed row's cells that Kernels::pack_row may overwrite.
constexpr std::size_t kPackSlack = 16;

struct Kernels {
  int lanes;
  // Whether division bounds the terms, so that a table of shares p = m /
  // total, divided once per count for a side rather than once per term, pays
  // (pair_terms' small counts; sum_side's Side::shares).
  bool share_tables;
  // table[m * kMaxLanes + l] = m / total[l] (E2) for each count m whose bit is
  // set in present (kShareCounts bits, 64 a word).
  void (*shares)(const std::uint64_t* present, const double* total, double* table);
  // For each cell of the runs with count m in column c, and each lane l whose
  // block holds it (run.lanes & side.column_lanes[c], bit l):
  //   sums[l] += (m / total[l]) * kEntropyBase^(1 - m / column_total[c][l]).
  // Requires integers 0 <= m <= column_total[c][l] and m <= total[l] in those
  // lanes; a zero count adds +0.0 (E5).
  void (*sum_side)(const Run* runs, std::size_t count, const Side& side, double* sums);
  // The terms of distinct (column, count) pairs, each computed once per side:
  // for each of the side's pairs (count m > 0 in column c: a small count at
  // slot small_slot(m, c), or large pair p at slot kSmallSlots + p), every
  // lane's
  //   terms[slot * kMaxLanes + l] = (m / total[l]) * kEntropyBase^(1 - m / column_total[c][l]),
  // operation for operation as sum_side computes it, in the lanes whose
  // block holds the column (side.column_lanes[c]); +0.0 in the others, so
  // that adding it there changes no sum (E5).
  void (*pair_terms)(const SidePairs& pairs, const Side& side, double* terms);
  // sum_side on each side's packed runs (columns != nullptr) with each
  // cell's term read from terms[run.pairs[k] * kMaxLanes], added in the
  // run's lanes alone (the terms hold +0.0 for a column outside a lane's
  // block): the same additions in the same order (E4, E5). Both sides of a
  // group at once, so that their two chains of additions overlap.
  void (*add_cached)(const CachedSide& a, const CachedSide& b);
  // out[k] = exp_base(y[k]) for k < n, n a multiple of 8, over exp_base's domain.
  void (*exp_base)(const double* y, std::size_t n, double* out);
  // One lane's column totals inside its blocks, from the totals of the rows
  // up to its candidate t (low) and of all rows (total), as integer-valued
  // doubles below 2^47: out[c] = kernel_normaliser(above[c] ? low[c] :
  // total[c] - low[c]), where above[c] is 1.0 for the columns above t, else
  // 0.0. Every step is exact (E1), so any instruction set gives these bits.
  void (*lane_totals)(const double* low, const double* total, const double* above, double* out);
  // The non-zero cells of a matrix row (kLevelCount counts): bit c % 64 of
  // bits[c / 64] set for each, their number returned.
  int (*row_bits)(const std::int32_t* row, std::uint64_t* bits);
  // Adds a matrix row's counts to the column totals (exact 64-bit integers,
  // E1); returns how many of them are large (from kSmallCount on), or -1 if
  // one is negative.
  int (*add_row_counts)(const std::int32_t* row, std::int64_t* column_totals);
  // Adds matrix row t to the column totals of the rows up to it (low:
  // integer-valued doubles below 2^47, exact, E1); its counts left of
  // column t and right of it into sides[0] and sides[1].
  void (*add_row_below)(const std::int32_t* row, int t, double* low, std::int64_t* sides);
  // The row's cells whose bits are set, in column order, into counts and
  // columns (each with room for kPackSlack more); their number returned.
  std::uint32_t (*pack_row)(const std::int32_t* row, const std::uint64_t* bits, std::int32_t* counts,
                            std::uint8_t* columns);
  // The group's column totals into the kernels' layout: for the path's
  // lanes l, column_totals[c * kMaxLanes + l] = lane_totals[l * kLevelCount + c]
  // for every column c (kLevelCount, a multiple of 8, of them).
  void (*column_totals)(const double* lane_totals, double* column_totals);
};

// One per instruction set; dispatch.cpp lists them and says which the CPU runs.
Kernels portable_kernels();
Kernels avx2_kernels();    // needs AVX2, FMA and POPCNT
Kernels avx512_kernels();  // needs AVX-512F, AVX2, FMA and POPCNT
Kernels neon_kernels();    // AArch64 only (every AArch64 CPU has NEON)

}  // namespace pellwick::detail
