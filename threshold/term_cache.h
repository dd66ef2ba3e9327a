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

// A matrix's packed non-zero cells, row by row, each row in column order.
struct PackedCells {
  const std::int32_t* counts;
  const std::uint8_t* columns;
  const std::uint8_t* rows;
  std::size_t cells;
};

// Within one side of one group, a cell's terms depend only on its column and
// its count, and photographs' matrices repeat those pairs a lot (few, small
// counts in each column). Numbering the distinct (column, count) pairs of
// small counts once (a cell with a large count is a pair of its own, see
// term_cache.cpp) lets each side compute a pair's terms once and then add
// them cell by cell in visiting order: the same terms in the same order, so
// the same bits, for a fraction of the power evaluations.
//
// A group's low-high side visits the rows up to its last candidate in the
// columns above its first, its high-low side the rows above its first
// candidate in the columns up to its last. So the low-high side numbers a
// column's pairs by the first row they occur in and the high-low side by the
// last row, latest first: the pairs a side visits in a column are then the
// first few of the column's numbers.
struct SidePairs {
  std::int32_t* counts;  // [pair]
  std::uint8_t* rows;    // [pair]: its first row (low-high) or last row (high-low)
  std::uint32_t* cells;  // [packed cell]: its pair
};

struct PairIds {
  // Column c's pairs are numbered begin[c] .. begin[c] + size[c] - 1 on both
  // sides, begin[c] being the cells in the columns before it.
  std::array<std::uint32_t, kLevelCount + 1> begin;
  std::array<std::uint32_t, kLevelCount> size;
  std::array<SidePairs, 2> side;  // [SideIndex]

  std::size_t numbers() const { return begin[kLevelCount]; }
};

// Whether caching pays for this matrix on this path (see term_cache.cpp):
// `cells` non-zero cells whose distances from the diagonal add up to
// `distance`.
bool cache_pays(const Kernels& kernels, LevelPairMatrix M, std::size_t cells, std::size_t distance);

// What number_pairs() and PairTerms take from the arena for `cells` packed cells.
std::size_t pairs_room(std::size_t cells);

// Numbers the pairs column by column, for a matrix whose rows are all packed;
// false if the arena has no room reserved for it.
bool number_pairs(const PackedCells& cells, Arena& arena, PairIds& ids);

// The terms of one side's pairs, each computed once (see PairIds).
class PairTerms {
 public:
  explicit PairTerms(const PairIds& ids) : ids_(ids) {
    for (int c = 0; c < kLevelCount; ++c) {
      end_[kLowHigh][c] = ids.begin[c];
      end_[kHighLow][c] = ids.begin[c] + ids.size[c];
    }
  }

  // False if the arena has no room reserved for it.
  bool allocate(Arena& arena) {
    terms_ = arena.take<double>(ids_.numbers() * kMaxLanes);
    return terms_ != nullptr;
  }

  // The sums of one side of group g; runs with the side's pairs.
  void sum(const Kernels& kernels, const GroupSpan& g, SideIndex side, const Run* runs,
           std::size_t count, const Side& s, double* sums) {
    const std::size_t n = side == kLowHigh ? low_high_ranges(g) : high_low_ranges(g);
    kernels.pair_terms(ranges_.data(), n, ids_.side[side].counts, s, terms_);
    kernels.add_cached(runs, count, s, terms_, sums);
  }

 private:
  // Low-high: the columns above t0, each with its pairs first seen in a row
  // up to the last candidate; more of them with every group.
  std::size_t low_high_ranges(const GroupSpan& g) {
    const SidePairs& pairs = ids_.side[kLowHigh];
    const int last = g.t0 + g.used - 1;
    std::size_t n = 0;
    for (int c = g.t0 + 1; c < kLevelCount; ++c) {
      std::uint32_t& end = end_[kLowHigh][c];
      while (end < ids_.begin[c] + ids_.size[c] && pairs.rows[end] <= last) ++end;
      if (end > ids_.begin[c]) ranges_[n++] = {c, ids_.begin[c], end};
    }
    return n;
  }

  // High-low: the columns up to the last candidate, each with its pairs last
  // seen in a row above t0; fewer of them with every group.
  std::size_t high_low_ranges(const GroupSpan& g) {
    const SidePairs& pairs = ids_.side[kHighLow];
    const int last = g.t0 + g.used - 1;
    std::size_t n = 0;
    for (int c = 0; c <= last; ++c) {
      std::uint32_t& end = end_[kHighLow][c];
      while (end > ids_.begin[c] && pairs.rows[end - 1] <= g.t0) --end;
      if (end > ids_.begin[c]) ranges_[n++] = {c, ids_.begin[c], end};
    }
    return n;
  }

  const PairIds& ids_;
  double* terms_ = nullptr;  // [pair * kMaxLanes + lane]
  // [side][column]: the end of the column's pairs that the current group visits.
  std::array<std::array<std::uint32_t, kLevelCount>, 2> end_;
  std::array<PairRange, kLevelCount> ranges_;
};

}  // namespace pellwick::detail
