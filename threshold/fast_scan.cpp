#include "threshold/fast_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "threshold/buffer.h"
#include "threshold/kernels.h"
#include "threshold/probability.h"

namespace pellwick::detail {
namespace {

// A row with at most this many non-zero cells is visited through its packed
// non-zero cells; a denser one through all its cells from the first non-zero
// one to the last, the zeros between them adding +0.0 terms.
constexpr int kPackedRowLimit = kLevelCount / 2;

enum SideIndex { kLowHigh = 0, kHighLow = 1 };

// Where the non-zero cells are.
struct NonZeroCells {
  // Lowest and highest non-zero column of each row (kLevelCount and -1 if none).
  std::array<int, kLevelCount> first{};
  std::array<int, kLevelCount> last{};
  std::array<int, kLevelCount> per_row{};  // non-zero cells of each row
  // The packed rows' counts and columns, row r in [packed_begin[r],
  // packed_begin[r + 1]); empty for the other rows.
  std::array<std::uint32_t, kLevelCount + 1> packed_begin{};
  Buffer<std::int32_t> counts;
  Buffer<std::uint8_t> columns;
  Buffer<std::uint8_t> rows;
  // [row][c]: a packed row's non-zero cells left of column c, so that its
  // cells in columns from c on begin at packed_begin[row] + before[row][c]
  // (at most kLevelCount - 1: column kLevelCount - 1 is never a split).
  std::array<std::array<std::uint8_t, kLevelCount>, kLevelCount> before;
  std::size_t cells = 0;     // non-zero cells in all
  std::size_t distance = 0;  // the sum of their distances |column - row| from the diagonal

  bool packed(int r) const { return packed_begin[r + 1] > packed_begin[r]; }
};

// Fills `nz` but for the packed rows; false if the matrix has a negative entry.
bool find_non_zero(LevelPairMatrix M, NonZeroCells& nz) {
  for (int r = 0; r < kLevelCount; ++r) {
    // Plain loops over the whole row, which compilers vectorise; the ends
    // are looked for only in rows that have non-zero cells.
    const std::int32_t* cells = M[r];
    std::int32_t any_negative = 0;  // its sign bit tells
    int count = 0;
    int distance = 0;
    for (int c = 0; c < kLevelCount; ++c) {
      count += cells[c] != 0;
      distance += (cells[c] != 0) * (c > r ? c - r : r - c);
      any_negative |= cells[c];
    }
    nz.distance += static_cast<std::size_t>(distance);
    if (any_negative < 0) return false;
    nz.first[r] = kLevelCount;
    nz.last[r] = -1;
    if (count > 0) {
      int first = 0, last = kLevelCount - 1;
      while (cells[first] == 0) ++first;
      while (cells[last] == 0) --last;
      nz.first[r] = first;
      nz.last[r] = last;
    }
    nz.per_row[r] = count;
    nz.cells += static_cast<std::size_t>(count);
  }
  return true;
}

// Packs the rows with at most `limit` non-zero cells. A row's table of cells
// before each column is filled span by span where the row has few cells,
// else column by column without branches. False if memory runs out.
constexpr std::uint32_t kFewCells = 16;
bool pack_rows(LevelPairMatrix M, int limit, NonZeroCells& nz) {
  std::size_t packed = 0;
  for (int r = 0; r < kLevelCount; ++r)
    if (nz.per_row[r] <= limit) packed += static_cast<std::size_t>(nz.per_row[r]);
  // Every cell from a row's first non-zero one to its last is written and
  // only a non-zero one kept, without a branch on the data; a zero's slot is
  // still in bounds, since the row ends with a non-zero cell that takes it.
  if (!nz.counts.allocate(packed) || !nz.columns.allocate(packed) || !nz.rows.allocate(packed))
    return false;
  std::uint32_t k = 0;
  for (int r = 0; r < kLevelCount; ++r) {
    if (nz.per_row[r] > 0 && nz.per_row[r] <= limit) {
      const std::uint32_t begin = k;
      for (int c = nz.first[r]; c <= nz.last[r]; ++c) {
        nz.counts[k] = M[r][c];
        nz.columns[k] = static_cast<std::uint8_t>(c);
        k += M[r][c] != 0;
      }
      std::fill(nz.rows.data() + begin, nz.rows.data() + k, static_cast<std::uint8_t>(r));
      std::uint8_t* const before = nz.before[r].data();
      if (k - begin <= kFewCells) {
        // Up to each cell's column, the cells before it; after the last, all.
        int c = 0;
        for (std::uint32_t i = begin; i < k; ++i) {
          std::fill(before + c, before + nz.columns[i] + 1, static_cast<std::uint8_t>(i - begin));
          c = nz.columns[i] + 1;
        }
        std::fill(before + c, before + kLevelCount, static_cast<std::uint8_t>(k - begin));
      } else {
        std::uint8_t left = 0;  // wraps only after the last column, in a full row
        for (int c = 0; c < kLevelCount; ++c) {
          before[c] = left;
          left += M[r][c] != 0;
        }
      }
    }
    nz.packed_begin[r + 1] = k;
  }
  return true;
}

// Within one side of one group, a cell's terms depend only on its column and
// its count, and photographs' matrices repeat those pairs a lot (few, small
// counts in each column). Numbering the distinct (column, count) pairs once
// lets each side compute a pair's terms once and then add them cell by cell
// in visiting order: the same terms in the same order, so the same bits, for
// a fraction of the power evaluations.
//
// A group's low-high side visits the rows up to its last candidate in the
// columns above its first, its high-low side the rows above its first
// candidate in the columns up to its last. So the low-high side numbers a
// column's pairs by the first row they occur in and the high-low side by the
// last row, latest first: the pairs a side visits in a column are then the
// first few of the column's numbers.
struct SidePairs {
  Buffer<std::int32_t> counts;  // [pair]
  Buffer<std::uint8_t> rows;    // [pair]: its first row (low-high) or last row (high-low)
  Buffer<std::uint32_t> cells;  // [packed cell]: its pair
};

struct PairIds {
  // Column c's pairs are numbered begin[c] .. begin[c + 1] - 1 on both sides.
  std::array<std::uint32_t, kLevelCount + 1> begin{};
  std::array<SidePairs, 2> side;  // [SideIndex]

  std::size_t pairs() const { return begin[kLevelCount]; }
};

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

// Numbers the pairs column by column, for a matrix whose rows are all packed;
// false if memory runs out.
bool number_pairs(const NonZeroCells& nz, PairIds& ids) {
  const std::size_t cells = nz.packed_begin[kLevelCount];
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

// Up to kMaxLanes consecutive candidates t0, t0 + 1, ..., one per lane, and
// what their blocks need. Totals are exact integers in doubles (below 2^47),
// as in the reference, and go through kernel_normaliser().
struct Group {
  int t0 = 0;
  int used = 0;  // lanes holding a candidate
  // [column * kMaxLanes + lane]: the column's total inside lane's block that
  // holds it (rows 0..t above the candidate t, rows t+1.. at or below it).
  std::array<double, kLevelCount * kMaxLanes> column_total{};
  std::array<std::array<double, kMaxLanes>, 2> total{};         // [side][lane]
  std::array<std::array<std::uint8_t, kLevelCount>, 2> column_lanes{};  // [side][column]
};

// Bits of the lanes, among the first `used` of a group starting at t0, whose
// candidate t is below level: t < level.
unsigned lanes_below(int level, int t0, int used) {
  return (1u << std::clamp(level - t0, 0, used)) - 1;
}

// Groups in ascending order, each computed from the one before.
class Groups {
 public:
  Groups(LevelPairMatrix M, const NonZeroCells& nz) : M_(M), nz_(nz) {
    for (int r = 0; r < kLevelCount; ++r) {
      for (int c = 0; c < kLevelCount; ++c) column_total_[c] += M[r][c];
    }
  }

  void next(int t0, int used, Group& g) {
    g.t0 = t0;
    g.used = used;
    for (int lane = 0; lane < kMaxLanes; ++lane) {
      const int t = t0 + lane;
      if (lane >= used) {  // no candidate: nothing is added in this lane
        g.total[kLowHigh][lane] = g.total[kHighLow][lane] = 1.0;
        for (int c = 0; c < kLevelCount; ++c) g.column_total[c * kMaxLanes + lane] = 1.0;
        continue;
      }
      for (; rows_below_ <= t; ++rows_below_)
        for (int c = 0; c < kLevelCount; ++c) low_[c] += M_[rows_below_][c];
      std::int64_t low_high = 0, high_low = 0;
      for (int c = 0; c < kLevelCount; ++c) {
        const std::int64_t in_block = c > t ? low_[c] : column_total_[c] - low_[c];
        low_high += c > t ? in_block : 0;
        high_low += c > t ? 0 : in_block;
        g.column_total[c * kMaxLanes + lane] = kernel_normaliser(static_cast<double>(in_block));
      }
      g.total[kLowHigh][lane] = kernel_normaliser(static_cast<double>(low_high));
      g.total[kHighLow][lane] = kernel_normaliser(static_cast<double>(high_low));
    }
    const unsigned all = (1u << used) - 1;
    for (int c = 0; c < kLevelCount; ++c) {
      // Column c lies in the low-high block when c > t, else in the high-low one.
      const unsigned below = lanes_below(c, t0, used);
      g.column_lanes[kLowHigh][c] = static_cast<std::uint8_t>(below);
      g.column_lanes[kHighLow][c] = static_cast<std::uint8_t>(all & ~below);
    }
  }

  // The runs of one side of the group `g` most recently computed, in row order.
  // With `ids` (all rows packed), each run also gets its cells' pairs.
  std::size_t runs(const Group& g, SideIndex side, Run* out, const PairIds* ids) const {
    const int t0 = g.t0, last = g.t0 + g.used - 1;
    const unsigned all = (1u << g.used) - 1;
    std::size_t count = 0;
    // Low-high: rows 0..last, columns above t0; high-low: rows above t0,
    // columns up to last. Each lane takes its own part through the masks.
    const int first_row = side == kLowHigh ? 0 : t0 + 1;
    const int end_row = side == kLowHigh ? std::min(last, kLastCandidate) + 1 : kLevelCount;
    for (int r = first_row; r < end_row; ++r) {
      // Row r lies in the low-high block when r <= t, else in the high-low one.
      const unsigned below = lanes_below(r, t0, g.used);
      const unsigned lanes = side == kLowHigh ? all & ~below : below;
      const int low = side == kLowHigh ? std::max(nz_.first[r], t0 + 1) : nz_.first[r];
      const int high = side == kLowHigh ? nz_.last[r] : std::min(nz_.last[r], last);
      if (low > high || lanes == 0) continue;
      if (nz_.packed(r)) {
        // Its columns above t0 (low-high) or up to the last candidate (high-low).
        const std::uint32_t begin = nz_.packed_begin[r];
        const std::uint32_t from = side == kLowHigh ? begin + nz_.before[r][t0 + 1] : begin;
        const std::uint32_t to =
            side == kLowHigh ? nz_.packed_begin[r + 1] : begin + nz_.before[r][last + 1];
        if (from == to) continue;
        out[count++] = {&nz_.counts[from], &nz_.columns[from], 0, static_cast<int>(to - from),
                        lanes, ids != nullptr ? &ids->side[side].cells[from] : nullptr};
      } else {
        out[count++] = {M_[r] + low, nullptr, low, high - low + 1, lanes, nullptr};
      }
    }
    return count;
  }

 private:
  LevelPairMatrix M_;
  const NonZeroCells& nz_;
  int rows_below_ = 0;  // rows summed into low_
  // Totals are sums of at most 2^16 counts below 2^31: exact in 64-bit
  // integers, which add without a chain of rounding steps and convert to
  // double exactly (below 2^53), so any order gives the reference's values.
  std::array<std::int64_t, kLevelCount> low_{};
  std::array<std::int64_t, kLevelCount> column_total_{};
};

// The terms of one side's pairs, each computed once (see PairIds).
class PairTerms {
 public:
  explicit PairTerms(const PairIds& ids) : ids_(ids) {
    for (int c = 0; c < kLevelCount; ++c) {
      end_[kLowHigh][c] = ids.begin[c];
      end_[kHighLow][c] = ids.begin[c + 1];
    }
  }

  // False if memory runs out.
  bool allocate() { return terms_.allocate(ids_.pairs() * kMaxLanes); }

  // The sums of one side of group g; runs with the side's pairs.
  void sum(const Kernels& kernels, const Group& g, SideIndex side, const Run* runs,
           std::size_t count, const Side& s, double* sums) {
    const std::size_t n = side == kLowHigh ? low_high_ranges(g) : high_low_ranges(g);
    kernels.pair_terms(ranges_.data(), n, ids_.side[side].counts.data(), s, terms_.data());
    kernels.add_cached(runs, count, s, terms_.data(), sums);
  }

 private:
  // Low-high: the columns above t0, each with its pairs first seen in a row
  // up to the last candidate; more of them with every group.
  std::size_t low_high_ranges(const Group& g) {
    const SidePairs& pairs = ids_.side[kLowHigh];
    const int last = g.t0 + g.used - 1;
    std::size_t n = 0;
    for (int c = g.t0 + 1; c < kLevelCount; ++c) {
      std::uint32_t& end = end_[kLowHigh][c];
      while (end < ids_.begin[c + 1] && pairs.rows[end] <= last) ++end;
      if (end > ids_.begin[c]) ranges_[n++] = {c, ids_.begin[c], end};
    }
    return n;
  }

  // High-low: the columns up to the last candidate, each with its pairs last
  // seen in a row above t0; fewer of them with every group.
  std::size_t high_low_ranges(const Group& g) {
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
  Buffer<double> terms_;  // [pair * kMaxLanes + lane]
  // [side][column]: the end of the column's pairs that the current group visits.
  std::array<std::array<std::uint32_t, kLevelCount>, 2> end_;
  std::array<PairRange, kLevelCount> ranges_;
};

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

// Everything a fast scan works in, allocated once per call.
struct Workspace {
  NonZeroCells nz;
  Group group;
  std::array<Run, kLevelCount> runs;
  PairIds ids;
};

}  // namespace

bool fast_scores(const Kernels& kernels, LevelPairMatrix M, int first, int last,
                 double* scores, TermMode mode) {
  // Default-initialised: what has no initialiser (the packed rows' tables,
  // the runs) is written before it is read, and not cleared first.
  const HeapObject<Workspace> work;
  if (!work || !find_non_zero(M, work->nz)) return false;
  if (work->nz.cells == 0) {  // every block is empty of counts: every score is +0.0
    std::fill(scores, scores + (last - first + 1), 0.0);
    return true;
  }
  std::optional<PairTerms> cached;
  const std::size_t cells = work->nz.cells;
  if (mode == TermMode::cached ||
      (mode == TermMode::automatic && cells >= kMinCachedCells && cells <= kMaxCachedCells &&
       work->nz.distance >= kMinMeanDistance * cells && pair_share(M) <= kernels.max_pair_share)) {
    // Pairs are numbered per packed cell.
    if (!pack_rows(M, kLevelCount, work->nz) || !number_pairs(work->nz, work->ids)) return false;
    if (!cached.emplace(work->ids).allocate()) return false;
  } else if (!pack_rows(M, kPackedRowLimit, work->nz)) {
    return false;
  }
  const PairIds* ids = cached ? &work->ids : nullptr;
  Groups groups(M, work->nz);
  Group& g = work->group;
  for (int t0 = first; t0 <= last; t0 += kernels.lanes) {
    groups.next(t0, std::min(kernels.lanes, last - t0 + 1), g);
    std::array<std::array<double, kMaxLanes>, 2> sums{};
    for (SideIndex side : {kLowHigh, kHighLow}) {
      const std::size_t count = groups.runs(g, side, work->runs.data(), ids);
      const Side s{g.column_total.data(), g.column_lanes[side].data(), g.total[side].data()};
      if (cached) {
        cached->sum(kernels, g, side, work->runs.data(), count, s, sums[side].data());
      } else {
        kernels.sum_side(work->runs.data(), count, s, sums[side].data());
      }
    }
    for (int lane = 0; lane < g.used; ++lane)
      scores[t0 + lane - first] = sums[kLowHigh][lane] + sums[kHighLow][lane];
  }
  return true;
}

}  // namespace pellwick::detail
