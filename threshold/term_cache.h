// The term cache: where a matrix's (column, count) pairs repeat, as in
// photographs' matrices, each distinct pair's terms are computed once per
// side of a group and then added cell by cell in visiting order, for a
// fraction of the power evaluations and the same bits (E4 in kernels.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "threshold/buffer.h"
#include "threshold/kernels.h"
#include "threshold/threshold.h"

namespace pellwick::detail {

enum SideIndex { kLowHigh = 0, kHighLow = 1 };

// The candidates of a group: t0 .. t0 + used - 1.
struct GroupSpan {
  int t0;
  int used;
};

// A matrix's packed non-zero cells: row r's in row_begin[r] ..
// row_begin[r + 1] - 1, in column order.
struct PackedCells {
  const std::int32_t* counts;
  const std::uint8_t* columns;
  const std::uint32_t* row_begin;  // kLevelCount + 1 of them
};

// Within one side of one group, a cell's terms depend only on its column and
// its count, and photographs' matrices repeat those pairs a lot (few, small
// counts in each column). So each side computes the terms of the pairs it
// visits once, into fixed slots, and then adds them cell by cell in visiting
// order: the same terms in the same order, so the same bits, for a fraction
// of the power evaluations.
//
// A small count's pair has its fixed slot (kernels.h). A cell with a large
// count, near the diagonal where counts hardly repeat, is a pair of its own;
// those are numbered column by column, rows ascending within a column.
struct PairSlots {
  std::uint32_t* cells;      // [packed cell]: its pair's slot
  std::int32_t* big_counts;  // [large pair]
  std::uint8_t* big_rows;    // [large pair]
  // [small slot]: the last row the pair occurs in (only for those that
  // do), and a spare entry after them.
  std::uint8_t* last_rows;
  // Column c's large pairs are big_begin[c] .. big_begin[c + 1] - 1.
  std::array<std::uint32_t, kLevelCount + 1> big_begin;
  std::array<std::uint64_t, kLevelCount> small;  // [column]: bit m for each small count m in it
};

// Whether caching pays for this matrix on this path (see term_cache.cpp):
// `cells` non-zero cells whose distances from the diagonal add up to
// `distance`.
bool cache_pays(const Kernels& kernels, LevelPairMatrix M, std::size_t cells, std::size_t distance);

// What assign_slots() and PairTerms take from the arena for `cells` packed
// cells, `large` of them with counts from kSmallCount on.
std::size_t pairs_room(std::size_t cells, std::size_t large);

// Gives every packed cell of a matrix whose rows are all packed its pair's
// slot; false if the arena has no room reserved for it.
bool assign_slots(const PackedCells& cells, Arena& arena, PairSlots& slots);

// The terms of one side's pairs, each computed once.
//
// A group's low-high side visits the rows up to its last candidate in the
// columns above its first, its high-low side the rows above its first
// candidate in the columns up to its last. Groups come in ascending order,
// so a column's pairs met in the low-high side only grow in number, and
// those of the high-low side only shrink: each side keeps them as a mask of
// small counts per column and a range of large pairs.
class PairTerms {
 public:
  PairTerms(const PackedCells& cells, const PairSlots& slots);

  // False if the arena has no room reserved for it.
  bool allocate(Arena& arena) {
    for (double*& terms : terms_) {
      terms = arena.take<double>((kSmallSlots + slots_.big_begin[kLevelCount]) * kMaxLanes);
      if (terms == nullptr) return false;
    }
    return true;
  }

  // The sums of both sides of group g, [SideIndex]; runs with the sides' pairs.
  void sum(const Kernels& kernels, const GroupSpan& g, const Run* const runs[2], const std::size_t count[2],
           const Side sides[2], double* const sums[2]) {
    std::size_t n = low_high_columns(g);
    kernels.pair_terms(columns_.data(), n, slots_.big_counts, sides[kLowHigh], terms_[kLowHigh]);
    n = high_low_columns(g);
    kernels.pair_terms(columns_.data(), n, slots_.big_counts, sides[kHighLow], terms_[kHighLow]);
    kernels.add_cached(
        {runs[kLowHigh], count[kLowHigh], sides[kLowHigh].column_lanes, terms_[kLowHigh], sums[kLowHigh]},
        {runs[kHighLow], count[kHighLow], sides[kHighLow].column_lanes, terms_[kHighLow], sums[kHighLow]});
  }

 private:
  std::size_t low_high_columns(const GroupSpan& g);
  std::size_t high_low_columns(const GroupSpan& g);

  PackedCells cells_;
  const PairSlots& slots_;
  std::array<double*, 2> terms_{};  // [side][slot * kMaxLanes + lane]
  // [column]: the small counts in the rows above rows_above_ (low-high) and
  // in the rows from rows_left_ on (high-low).
  std::array<std::uint64_t, kLevelCount> above_{};
  std::array<std::uint64_t, kLevelCount> below_{};
  int rows_above_ = 0;
  int rows_left_ = 0;
  // [column]: the end of its large pairs in the rows up to the last
  // candidate (low-high), and their first in the rows below the first
  // candidate (high-low).
  std::array<std::uint32_t, kLevelCount> big_end_;
  std::array<std::uint32_t, kLevelCount> big_first_;
  std::array<ColumnPairs, kLevelCount> columns_;
};

}  // namespace pellwick::detail
