#include "threshold/term_cache.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pellwick::detail {
namespace {

// Where pairs pay for numbering them, as measured on photographs' and test
// matrices with the numbering in one pass: enough non-zero cells for the
// share of pairs, from a sample of columns, to tell; cells far enough from
// the diagonal on average, since a cell is visited by as many candidates as
// its distance (a gain from 15 on: photographs 15 to 50, dense ones 85; a
// loss at 10, a band along the diagonal); and few enough distinct pairs, a
// share that depends on how costly the path's terms are
// (Kernels::max_pair_share; random dense counts, all distinct, lose).
constexpr std::size_t kMinCachedCells = 1024;
constexpr std::size_t kMinMeanDistance = 12;

// The share of pairs among the non-zero cells, from every eighth column:
// pairs lie within a column, so a sample of whole columns tells it well,
// for an eighth of the work of numbering them all.
double pair_share(LevelPairMatrix M) {
  std::uint32_t pairs = 0, cells = 0;
  for (int c = 0; c < kLevelCount; c += 8) {
    std::array<std::uint64_t, kSmallCount / 64> small{};  // bit m: count m seen
    for (int r = 0; r < kLevelCount; ++r) {
      const std::int32_t m = M[r][c];
      cells += m != 0;
      pairs += m >= kSmallCount;
      if (m < kSmallCount) small[m >> 6] |= std::uint64_t{1} << (m & 63);
    }
    small[0] &= ~std::uint64_t{1};  // count 0 is no cell
    for (std::uint64_t word : small)
      for (; word != 0; word &= word - 1) ++pairs;
  }
  return cells == 0 ? 1.0 : double(pairs) / double(cells);
}

}  // namespace

std::size_t pairs_room(std::size_t cells, std::size_t large) {
  return Arena::room<std::uint32_t>(cells) + Arena::room<std::int32_t>(large) +
         Arena::room<std::uint8_t>(large) + Arena::room<std::uint8_t>(kSmallSlots + 1) +
         2 * Arena::room<double>((kSmallSlots + large) * kMaxLanes);  // PairTerms
}

bool assign_slots(const PackedCells& nz, Arena& arena, PairSlots& slots) {
  const std::size_t cells = nz.row_begin[kLevelCount];
  // The arrays as locals: the byte stores below may alias anything, which
  // would otherwise reload every pointer from memory for every cell.
  const std::int32_t* const counts = nz.counts;
  const std::uint8_t* const columns = nz.columns;
  std::array<std::uint32_t, kLevelCount> next{};  // [column]: its next large pair
  for (std::size_t k = 0; k < cells; ++k) next[columns[k]] += counts[k] >= kSmallCount;
  std::uint32_t begin = 0;
  for (int c = 0; c < kLevelCount; ++c) {
    slots.big_begin[c] = begin;
    begin += next[c];
    next[c] = slots.big_begin[c];
  }
  slots.big_begin[kLevelCount] = begin;
  slots.cells = arena.take<std::uint32_t>(cells);
  slots.big_counts = arena.take<std::int32_t>(begin);
  slots.big_rows = arena.take<std::uint8_t>(begin);
  slots.last_rows = arena.take<std::uint8_t>(kSmallSlots + 1);
  if (slots.cells == nullptr || slots.big_counts == nullptr || slots.big_rows == nullptr ||
      slots.last_rows == nullptr)
    return false;
  std::uint32_t* const cell_slots = slots.cells;
  std::int32_t* const big_counts = slots.big_counts;
  std::uint8_t* const big_rows = slots.big_rows;
  std::uint8_t* const last_rows = slots.last_rows;
  std::uint64_t* const small = slots.small.data();
  std::fill(small, small + kLevelCount, std::uint64_t{0});
  last_rows[kSmallSlots] = 0;  // the spare entry
  for (int r = 0; r < kLevelCount; ++r) {
    for (std::uint32_t k = nz.row_begin[r]; k < nz.row_begin[r + 1]; ++k) {
      const int c = columns[k];
      const std::int32_t m = counts[k];
      if (m < kSmallCount) {
        const std::uint32_t slot = small_slot(m, c);
        cell_slots[k] = slot;
        last_rows[slot] = static_cast<std::uint8_t>(r);
        small[c] |= std::uint64_t{1} << m;
      } else {
        const std::uint32_t pair = next[c]++;
        cell_slots[k] = kSmallSlots + pair;
        big_counts[pair] = m;
        big_rows[pair] = static_cast<std::uint8_t>(r);
      }
    }
  }
  return true;
}

PairTerms::PairTerms(const PackedCells& cells, const PairSlots& slots) : cells_(cells), slots_(slots) {
  for (int c = 0; c < kLevelCount; ++c) big_end_[c] = big_first_[c] = slots.big_begin[c];
  below_ = slots.small;
}

// The rows' loops below are branchless, over locals: which pairs come and
// go follows the data, and byte loads may alias any member.
std::size_t PairTerms::low_high_columns(const GroupSpan& g) {
  const int last = g.t0 + g.used - 1;
  const std::int32_t* const counts = cells_.counts;
  const std::uint8_t* const columns = cells_.columns;
  std::uint64_t* const above = above_.data();
  for (; rows_above_ <= last; ++rows_above_) {
    for (std::uint32_t k = cells_.row_begin[rows_above_]; k < cells_.row_begin[rows_above_ + 1]; ++k) {
      const std::int32_t m = counts[k];
      above[columns[k]] |= std::uint64_t{m < kSmallCount} << (m & (kSmallCount - 1));
    }
  }
  const std::uint32_t* const big_begin = slots_.big_begin.data();
  const std::uint8_t* const big_rows = slots_.big_rows;
  std::size_t n = 0;
  for (int c = g.t0 + 1; c < kLevelCount; ++c) {
    std::uint32_t end = big_end_[c];
    while (end < big_begin[c + 1] && big_rows[end] <= last) ++end;
    big_end_[c] = end;
    if (above[c] != 0 || end > big_begin[c]) columns_[n++] = {c, above[c], big_begin[c], end};
  }
  return n;
}

std::size_t PairTerms::high_low_columns(const GroupSpan& g) {
  // A small pair leaves with the last row it occurs in.
  const std::int32_t* const counts = cells_.counts;
  const std::uint8_t* const columns = cells_.columns;
  const std::uint32_t* const cell_slots = slots_.cells;
  const std::uint8_t* const last_rows = slots_.last_rows;
  std::uint64_t* const below = below_.data();
  for (; rows_left_ <= g.t0; ++rows_left_) {
    const std::uint8_t row = static_cast<std::uint8_t>(rows_left_);
    for (std::uint32_t k = cells_.row_begin[row]; k < cells_.row_begin[row + 1]; ++k) {
      const std::uint32_t slot = cell_slots[k];
      const bool small = slot < kSmallSlots;
      // Large pairs look at the spare entry, and `small` discards what they find.
      const bool leaves = small & (last_rows[small ? slot : kSmallSlots] == row);
      below[columns[k]] &= ~(std::uint64_t{leaves} << (counts[k] & (kSmallCount - 1)));
    }
  }
  const int last = g.t0 + g.used - 1;
  const std::uint32_t* const big_begin = slots_.big_begin.data();
  const std::uint8_t* const big_rows = slots_.big_rows;
  std::size_t n = 0;
  for (int c = 0; c <= last; ++c) {
    std::uint32_t first = big_first_[c];
    while (first < big_begin[c + 1] && big_rows[first] <= g.t0) ++first;
    big_first_[c] = first;
    if (below[c] != 0 || first < big_begin[c + 1]) columns_[n++] = {c, below[c], first, big_begin[c + 1]};
  }
  return n;
}

bool cache_pays(const Kernels& kernels, LevelPairMatrix M, std::size_t cells, std::size_t distance) {
  return cells >= kMinCachedCells && distance >= kMinMeanDistance * cells &&
         pair_share(M) <= kernels.max_pair_share;
}


}  // namespace pellwick::detail
