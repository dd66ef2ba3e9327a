// The term cache: where a matrix's (column, count) pairs repeat, as in
// photographs' matrices, each distinct pair's terms are computed once per
// side of a group and then added cell by cell in visiting order, for a
// fraction of the power evaluations and the same bits (E4 in kernels.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "threshold/buffer.h"
#include "threshold/fast_scan.h"
#include "threshold/kernels.h"
#include "threshold/threshold.h"

namespace pellwick::detail {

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
// those are numbered in visiting order, so that a row's are a range.
struct PairSlots {
  std::uint32_t* cells;          // [packed cell]: its pair's slot
  std::array<std::uint32_t, kLevelCount + 1> large_begin;  // [row]: its first large pair
  std::int32_t* large_counts;    // [large pair]
  std::uint8_t* large_columns;   // [large pair]
  std::size_t large;             // large pairs
  std::array<std::uint64_t, kLevelCount> small;  // [column]: bit m for each small count m in it
  // The small pairs' slots by the row they first occur in, row r's from
  // arrival_begin[r] on, and by the row they last occur in.
  std::uint16_t* arrivals;
  std::array<std::uint32_t, kLevelCount + 1> arrival_begin;
  std::uint16_t* departures;
  std::array<std::uint32_t, kLevelCount + 1> departure_begin;
};

// What cache_pays() decides from, gathered as the matrix is read row by row.
class CacheSample {
 public:
  // Row r, which has `count` non-zero cells (a row without any may be left out).
  void add_row(int r, const std::int32_t* row, int count);

 private:
  friend bool cache_pays(std::size_t cells, const CacheSample& sample);
  // The sample: every fourth row for the distances, and every eighth column
  // for the pairs (pairs lie within a column, so whole columns tell their
  // share well, for an eighth of the work of counting them all).
  static constexpr int kDistanceRows = 4;
  static constexpr int kShareColumns = 8;
  // In the sampled rows: their non-zero cells, and the sum of those cells'
  // distances |column - row| from the diagonal.
  std::size_t distance_cells_ = 0;
  std::size_t distance_ = 0;
  // In a sample of columns: their non-zero cells, their large counts, and
  // bit m of small_[j] for each small count m in the j-th sampled column.
  std::uint32_t share_cells_ = 0;
  std::uint32_t large_ = 0;
  std::array<std::uint64_t, kLevelCount / kShareColumns> small_{};
};

// Whether caching pays for a matrix of `cells` non-zero cells (see
// term_cache.cpp).
bool cache_pays(std::size_t cells, const CacheSample& sample);

// What assign_slots() and PairTerms take from the arena for `cells` packed
// cells, `large` of them with counts from kSmallCount on.
std::size_t pairs_room(std::size_t cells, std::size_t large);

// Gives every packed cell of a matrix whose rows are all packed its pair's
// slot, `large` of them with counts from kSmallCount on; false if the arena
// has no room reserved for it.
bool assign_slots(const PackedCells& cells, std::size_t large, Arena& arena, PairSlots& slots);

// The terms of both sides' pairs, each computed once.
//
// A group's low-high side visits the rows up to its last candidate in the
// columns above its first, its high-low side the rows above its first
// candidate in the columns up to its last. Groups come in ascending order,
// so a column's small pairs met in the low-high side only grow in number,
// and those of the high-low side only shrink: each side keeps them as a mask
// per column, updated by the pairs that arrive or depart with each row. A
// side's large pairs are in each of its rows a range, whose end (low-high)
// or start (high-low) moves only right.
class PairTerms {
 public:
  explicit PairTerms(const PairSlots& slots) : slots_(slots) {
    below_ = slots.small;
    for (int r = 0; r < kLevelCount; ++r)
      large_split_[kLowHigh][r] = large_split_[kHighLow][r] = slots.large_begin[r];
  }

  // False if the arena has no room reserved for it.
  bool allocate(Arena& arena) {
    for (double*& terms : terms_) {
      terms = arena.take<double>((kSmallSlots + slots_.large) * kMaxLanes);
      if (terms == nullptr) return false;
    }
    return true;
  }

  // The sums of both sides of group g, [SideIndex]; runs with the sides' pairs.
  void sum(const Kernels& kernels, const GroupSpan& g, const Run* const runs[2], const std::size_t count[2],
           const Side sides[2], double* const sums[2]);

 private:
  // Brings the rows up to `last` into above_, takes those up to `t0` out of below_.
  void rows_above(int last);
  void rows_left(int t0);
  // The large pairs of one side of group g, as few ranges as they make.
  std::size_t large_ranges(const GroupSpan& g, SideIndex side);

  const PairSlots& slots_;
  std::array<double*, 2> terms_{};  // [side][slot * kMaxLanes + lane]
  // [column]: the small counts in the rows above rows_above_ (low-high) and
  // in the rows from rows_left_ on (high-low).
  std::array<std::uint64_t, kLevelCount> above_{};
  std::array<std::uint64_t, kLevelCount> below_;
  int rows_above_ = 0;
  int rows_left_ = 0;
  std::array<std::array<PairRange, kLevelCount>, 2> ranges_;  // [side]
  // [side][row]: its first large pair right of the side's columns
  // (high-low), or right of the first candidate (low-high).
  std::array<std::array<std::uint32_t, kLevelCount>, 2> large_split_;
};

}  // namespace pellwick::detail
