#include "threshold/term_cache.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pellwick::detail {
namespace {

// Where pairs pay for numbering them, as measured on photographs' matrices:
// enough non-zero cells for the numbering to be a small part of the work,
// not so many that the matrix is dense (random dense counts hardly repeat);
// cells far enough from the diagonal on average, since a cell is visited by
// as many candidates as its distance (photographs with a gain: 35 to 50; a
// loss: 15); and few enough distinct pairs, a share that depends on how
// costly the path's terms are (Kernels::max_pair_share).
constexpr std::size_t kMinCachedCells = 8192;
constexpr std::size_t kMaxCachedCells = kLevelCount * kLevelCount * 6 / 10;
constexpr std::size_t kMinMeanDistance = 25;

// The distinct counts of one column at a time, numbered 0, 1, ... in the
// order they are first looked up. Small counts, the common ones, index a
// table directly; larger ones go through a small hash table. Both stay in
// the first-level cache and are marked with their column rather than
// cleared between columns.
class ColumnPairs {
 public:
  void next_column() {
    ++column_;
    size_ = 0;
  }
  std::uint32_t size() const { return size_; }

  // The number of count m (> 0); size() - 1 if m is new.
  std::uint32_t of(std::int32_t m) {
    if (m < kSmall) {  // without a branch on whether m is new
      const std::uint32_t entry = small_[m];  // column << 16 | pair
      const bool fresh = entry >> 16 != column_;
      const std::uint32_t pair = fresh ? size_ : entry & 0xFFFFu;
      small_[m] = std::uint32_t(column_) << 16 | pair;
      size_ += fresh;
      return pair;
    }
    int slot = static_cast<int>((std::uint32_t(m) * 0x9E3779B1u) >> 23);  // 9 bits
    while (column_of_[slot] == column_ && count_[slot] != m) slot = (slot + 1) & (kSlots - 1);
    if (column_of_[slot] != column_) {
      column_of_[slot] = column_;
      count_[slot] = m;
      pair_[slot] = static_cast<std::uint16_t>(size_++);
    }
    return pair_[slot];
  }

 private:
  static constexpr std::int32_t kSmall = 4096;
  static constexpr int kSlots = 2 * kLevelCount;  // open addressing, at most half full
  std::array<std::uint32_t, kSmall> small_{};
  std::array<std::uint16_t, kSlots> column_of_{};
  std::array<std::int32_t, kSlots> count_{};
  std::array<std::uint16_t, kSlots> pair_{};
  std::uint16_t column_ = 0;  // 1.. for the columns looked at
  std::uint32_t size_ = 0;
};

// The share of distinct pairs among the non-zero cells, from every eighth
// column: distinctness lies within a column, so a sample of whole columns
// tells it well, for an eighth of the work of numbering them all.
double pair_share(LevelPairMatrix M) {
  ColumnPairs column;
  std::uint32_t pairs = 0, cells = 0;
  for (int c = 0; c < kLevelCount; c += 8) {
    column.next_column();
    for (int r = 0; r < kLevelCount; ++r) {
      if (M[r][c] == 0) continue;
      ++cells;
      column.of(M[r][c]);
    }
    pairs += column.size();
  }
  return cells == 0 ? 1.0 : double(pairs) / double(cells);
}

}  // namespace

bool number_pairs(const PackedCells& nz, PairIds& ids) {
  const std::size_t cells = nz.cells;
  // The packed cells column by column, each column top to bottom: a counting
  // sort by column keeps the rows' order.
  std::array<std::uint32_t, kLevelCount + 1> column_begin{};
  for (std::size_t k = 0; k < cells; ++k) ++column_begin[nz.columns[k] + 1];
  for (int c = 0; c < kLevelCount; ++c) column_begin[c + 1] += column_begin[c];
  Buffer<std::uint32_t> by_column;
  if (!by_column.allocate(cells)) return false;
  std::array<std::uint32_t, kLevelCount> fill;
  std::copy(column_begin.begin(), column_begin.end() - 1, fill.begin());
  for (std::size_t k = 0; k < cells; ++k)
    by_column[fill[nz.columns[k]]++] = static_cast<std::uint32_t>(k);

  // A pair's count and row are written where it is first seen, and to a
  // spare slot past the pairs elsewhere: no branch, no read.
  const std::size_t spare = cells;
  for (SidePairs& side : ids.side) {
    if (!side.counts.allocate(cells + 1) || !side.rows.allocate(cells + 1) ||
        !side.cells.allocate(cells))
      return false;
  }
  SidePairs& low_high = ids.side[kLowHigh];
  SidePairs& high_low = ids.side[kHighLow];
  ColumnPairs column;
  std::array<std::uint16_t, kLevelCount> column_pair;  // of the column's cells, top to bottom
  std::array<std::int32_t, kLevelCount> high_low_number;
  std::uint32_t begin = 0;
  for (int c = 0; c < kLevelCount; ++c) {
    ids.begin[c] = begin;
    column.next_column();
    const std::uint32_t* const first = &by_column[column_begin[c]];
    const int n = static_cast<int>(column_begin[c + 1] - column_begin[c]);
    // Top to bottom, each pair numbered where it is first seen.
    for (int i = 0; i < n; ++i) {
      const std::uint32_t k = first[i];
      const std::uint32_t known = column.size();
      const std::uint32_t pair = column.of(nz.counts[k]);
      const std::uint32_t number = begin + pair;
      const std::size_t slot = pair == known ? number : spare;
      low_high.counts[slot] = nz.counts[k];
      low_high.rows[slot] = nz.rows[k];
      low_high.cells[k] = number;
      column_pair[i] = static_cast<std::uint16_t>(pair);
    }
    // Bottom to top, each pair numbered where it is last seen.
    std::fill_n(high_low_number.begin(), column.size(), -1);
    std::uint32_t numbered = 0;
    for (int i = n - 1; i >= 0; --i) {
      const std::uint32_t k = first[i];
      std::int32_t& known = high_low_number[column_pair[i]];
      const bool fresh = known < 0;
      const std::uint32_t number = fresh ? begin + numbered : static_cast<std::uint32_t>(known);
      known = static_cast<std::int32_t>(number);
      numbered += fresh;
      const std::size_t slot = fresh ? number : spare;
      high_low.counts[slot] = nz.counts[k];
      high_low.rows[slot] = nz.rows[k];
      high_low.cells[k] = number;
    }
    begin += column.size();
  }
  ids.begin[kLevelCount] = begin;
  return true;
}

bool cache_pays(const Kernels& kernels, LevelPairMatrix M, std::size_t cells, std::size_t distance) {
  return cells >= kMinCachedCells && cells <= kMaxCachedCells &&
         distance >= kMinMeanDistance * cells && pair_share(M) <= kernels.max_pair_share;
}


}  // namespace pellwick::detail
