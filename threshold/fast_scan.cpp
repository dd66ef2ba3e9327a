#include "threshold/fast_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "threshold/buffer.h"
#include "threshold/kernels.h"
#include "threshold/probability.h"
#include "threshold/term_cache.h"

namespace pellwick::detail {
namespace {

// A row with at most this many non-zero cells is visited through its packed
// non-zero cells; a denser one through all its cells from the first non-zero
// one to the last, the zeros between them adding +0.0 terms.
constexpr int kPackedRowLimit = kLevelCount / 2;

// Where the non-zero cells are, from one pass over the matrix.
struct CellMap {
  // Lowest and highest non-zero column of each row (kLevelCount and -1 if none).
  std::array<int, kLevelCount> first;
  std::array<int, kLevelCount> last;
  std::array<int, kLevelCount> per_row;  // non-zero cells of each row
  // Column totals of the whole matrix: integers below 2^47, exact (E1).
  std::array<double, kLevelCount> column_total;
  std::size_t cells = 0;     // non-zero cells in all
  std::size_t distance = 0;  // the sum of their distances |column - row| from the diagonal
};

// False if the matrix has a negative entry.
bool map_cells(LevelPairMatrix M, CellMap& map) {
  map.column_total.fill(0.0);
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
    if (any_negative < 0) return false;
    map.distance += static_cast<std::size_t>(distance);
    map.first[r] = kLevelCount;
    map.last[r] = -1;
    map.per_row[r] = count;
    if (count == 0) continue;
    for (int c = 0; c < kLevelCount; ++c) map.column_total[c] += cells[c];
    int first = 0, last = kLevelCount - 1;
    while (cells[first] == 0) ++first;
    while (cells[last] == 0) --last;
    map.first[r] = first;
    map.last[r] = last;
    map.cells += static_cast<std::size_t>(count);
  }
  return true;
}

// The non-zero cells of the rows with at most a limit of them, row by row,
// each row in column order: row r's in [begin[r], begin[r + 1]), empty for
// the other rows.
struct PackedRows {
  std::int32_t* counts;
  std::uint8_t* columns;
  std::uint8_t* rows;
  std::array<std::uint32_t, kLevelCount + 1> begin;

  bool packed(int r) const { return begin[r + 1] > begin[r]; }
  static std::size_t room(std::size_t cells) {
    return Arena::room<std::int32_t>(cells) + 2 * Arena::room<std::uint8_t>(cells);
  }
};

// The number of cells that pack_rows() packs.
std::size_t cells_packed(const CellMap& map, int limit) {
  std::size_t packed = 0;
  for (int r = 0; r < kLevelCount; ++r)
    if (map.per_row[r] <= limit) packed += static_cast<std::size_t>(map.per_row[r]);
  return packed;
}

// False if the arena has no room reserved for it.
bool pack_rows(LevelPairMatrix M, const CellMap& map, int limit, Arena& arena, PackedRows& out) {
  const std::size_t packed = cells_packed(map, limit);
  out.counts = arena.take<std::int32_t>(packed);
  out.columns = arena.take<std::uint8_t>(packed);
  out.rows = arena.take<std::uint8_t>(packed);
  if (out.counts == nullptr || out.columns == nullptr || out.rows == nullptr) return false;
  // Every cell from a row's first non-zero one to its last is written and
  // only a non-zero one kept, without a branch on the data; a zero's slot is
  // still in bounds, since the row ends with a non-zero cell that takes it.
  std::uint32_t k = 0;
  out.begin[0] = 0;
  for (int r = 0; r < kLevelCount; ++r) {
    if (map.per_row[r] > 0 && map.per_row[r] <= limit) {
      const std::uint32_t begin = k;
      for (int c = map.first[r]; c <= map.last[r]; ++c) {
        out.counts[k] = M[r][c];
        out.columns[k] = static_cast<std::uint8_t>(c);
        k += M[r][c] != 0;
      }
      std::fill(out.rows + begin, out.rows + k, static_cast<std::uint8_t>(r));
    }
    out.begin[r + 1] = k;
  }
  return true;
}

// Up to kMaxLanes consecutive candidates t0, t0 + 1, ..., one per lane, and
// what their blocks need. Totals are the reference's (E1), through
// kernel_normaliser() (E7).
struct Group {
  int t0;
  int used;  // lanes holding a candidate
  // [column * kMaxLanes + lane], for the kernels' lanes: the column's total
  // inside lane's block that holds it (rows 0..t above the candidate t,
  // rows t+1.. at or below it).
  std::array<double, kLevelCount * kMaxLanes> column_total;
  std::array<std::array<double, kMaxLanes>, 2> total;                  // [side][lane]
  std::array<std::array<std::uint8_t, kLevelCount>, 2> column_lanes;  // [side][column]
};

// Bits of the lanes, among the first `used` of a group starting at t0, whose
// candidate t is below level: t < level.
unsigned lanes_below(int level, int t0, int used) {
  return (1u << std::clamp(level - t0, 0, used)) - 1;
}

// What one side of a group visits: rows first_row .. end_row - 1 and in
// each the columns first_column .. last_column. A row's lanes are those
// whose candidate lies below it (t < r: their high-low blocks hold it),
// flipped for the low-high side, whose blocks hold the rows up to their
// candidate.
struct SideShape {
  int first_row;
  int end_row;
  int first_column;
  int last_column;
  unsigned flip;
};

// Low-high: rows 0..last, columns above t0; high-low: rows above t0,
// columns up to last. Each lane takes its own part through the masks.
SideShape side_shape(const Group& g, SideIndex side) {
  const int last = g.t0 + g.used - 1;
  const unsigned all = (1u << g.used) - 1;
  if (side == kLowHigh) return {0, std::min(last, kLastCandidate) + 1, g.t0 + 1, kLevelCount - 1, all};
  return {g.t0 + 1, kLevelCount, 0, last, 0u};
}

// Groups in ascending order, each computed from the one before: the rows up
// to a candidate are added into running column totals once for the whole
// scan, and the block totals follow from the row and column that move from
// one block to the other at each level.
//
// Plain data, so that it lives in the call's arena; start() sets it up.
class Groups {
 public:
  void start(LevelPairMatrix M, const CellMap& map, const PackedRows& packed) {
    M_ = M;
    map_ = &map;
    packed_ = &packed;
    rows_below_ = 0;
    low_high_ = high_low_ = 0;
    low_.fill(0.0);
    for (int r = 0; r < kLevelCount; ++r) {
      above_first_[r] = packed.begin[r];
      above_last_[r] = packed.begin[r];
    }
  }

  // A group of `used` candidates from t0, for kernels of `lanes` lanes.
  void next(int t0, int used, int lanes, Group& g) {
    g.t0 = t0;
    g.used = used;
    while (rows_below_ < t0) add_row();
    // The group's own rows, one per lane; a lane without a candidate adds a
    // row of zeros and gets 1.0 everywhere, so that nothing is added in it.
    static constexpr std::int32_t kZeros[kLevelCount] = {};
    const std::int32_t* rows[kMaxLanes];
    for (int lane = 0; lane < kMaxLanes; ++lane) rows[lane] = lane < used ? M_[t0 + lane] : kZeros;
    for (int lane = 0; lane < kMaxLanes; ++lane) {
      if (lane >= used) {
        g.total[kLowHigh][lane] = g.total[kHighLow][lane] = 1.0;
        continue;
      }
      // Column t over the rows above t: those before the group, then the
      // group's rows of the lanes before this one.
      const int t = t0 + lane;
      std::int64_t above = static_cast<std::int64_t>(low_[t]);
      for (int before = 0; before < lane; ++before) above += rows[before][t];
      move_to_low_rows(t, above);
      g.total[kLowHigh][lane] = kernel_normaliser(static_cast<double>(low_high_));
      g.total[kHighLow][lane] = kernel_normaliser(static_cast<double>(high_low_));
    }
    // Column c lies in the low-high block of candidate t when c > t, else in
    // the high-low one.
    for (int c = 0; c < kLevelCount; ++c) {
      // The group's rows summed as integers, so that each lane's total is
      // one conversion and one addition, not a chain through the lanes.
      std::int64_t group_rows = 0;
      double* const out = &g.column_total[static_cast<std::size_t>(c) * kMaxLanes];
      const double before = low_[c];
      const double total = map_->column_total[c];
      for (int lane = 0; lane < lanes; ++lane) {
        group_rows += rows[lane][c];
        const double low = before + static_cast<double>(group_rows);
        const double in_block = kernel_normaliser(c > t0 + lane ? low : total - low);
        out[lane] = lane < used ? in_block : 1.0;
      }
      low_[c] = before + static_cast<double>(group_rows);
    }
    rows_below_ = t0 + used;
    const unsigned all = (1u << used) - 1;
    for (int c = 0; c < kLevelCount; ++c) {
      const unsigned below = lanes_below(c, t0, used);
      g.column_lanes[kLowHigh][c] = static_cast<std::uint8_t>(below);
      g.column_lanes[kHighLow][c] = static_cast<std::uint8_t>(all & ~below);
    }
  }

  // The runs of one side of the group `g` most recently computed, in row order.
  // With `ids` (all rows packed), each run also gets its cells' pairs.
  std::size_t runs(const Group& g, SideIndex side, Run* out, const PairIds* ids) {
    const SideShape shape = side_shape(g, side);
    std::size_t count = 0;
    for (int r = shape.first_row; r < shape.end_row; ++r) {
      const unsigned lanes = lanes_below(r, g.t0, g.used) ^ shape.flip;
      const int low = std::max(map_->first[r], shape.first_column);
      const int high = std::min(map_->last[r], shape.last_column);
      if (low > high || lanes == 0) continue;
      if (packed_->packed(r)) {
        // A side's first or last column only grows from group to group, and
        // so does where its cells begin or end in each packed row.
        const std::uint32_t from = side == kLowHigh ? past(above_first_[r], r, g.t0) : packed_->begin[r];
        const std::uint32_t to = side == kLowHigh ? packed_->begin[r + 1] : past(above_last_[r], r, shape.last_column);
        if (from == to) continue;
        out[count++] = {&packed_->counts[from], &packed_->columns[from], 0, static_cast<int>(to - from),
                        lanes, ids != nullptr ? &ids->side[side].cells[from] : nullptr};
      } else {
        out[count++] = {M_[r] + low, nullptr, low, high - low + 1, lanes, nullptr};
      }
    }
    return count;
  }

 private:
  // Adds the next row below the candidates, before any group.
  void add_row() {
    const int t = rows_below_++;
    move_to_low_rows(t, static_cast<std::int64_t>(low_[t]));
    const std::int32_t* const row = M_[t];
    for (int c = 0; c < kLevelCount; ++c) low_[c] += row[c];
  }

  // The block totals from candidate t - 1 to t: row t leaves the high-low
  // block and its columns above t join the low-high one, while column t
  // (`above`: its cells in the rows above t) leaves the low-high block and
  // its rows below t join the high-low one.
  void move_to_low_rows(int t, std::int64_t above) {
    const std::int32_t* const row = M_[t];
    std::int64_t left = 0, right = 0;
    if (map_->per_row[t] > 0) {
      for (int c = 0; c < kLevelCount; ++c) {
        left += c < t ? row[c] : 0;
        right += c > t ? row[c] : 0;
      }
    }
    low_high_ += right - above;
    high_low_ += static_cast<std::int64_t>(map_->column_total[t]) - (above + row[t]) - left;
  }

  // Moves a packed row's cursor past its columns up to `column`.
  std::uint32_t past(std::uint32_t& cursor, int r, int column) const {
    while (cursor < packed_->begin[r + 1] && packed_->columns[cursor] <= column) ++cursor;
    return cursor;
  }

  LevelPairMatrix M_;
  const CellMap* map_;
  const PackedRows* packed_;
  int rows_below_;  // rows summed into low_
  // Exact integer totals (E1): low_[c] sums column c over rows 0..rows_below_ - 1;
  // the block totals are those of the candidate rows_below_ - 1.
  std::array<double, kLevelCount> low_;
  std::int64_t low_high_;
  std::int64_t high_low_;
  // [row]: the first packed cell past the current group's t0, and past its last candidate.
  std::array<std::uint32_t, kLevelCount> above_first_;
  std::array<std::uint32_t, kLevelCount> above_last_;
};

// What a fast scan works in, besides the arrays sized by the matrix.
struct Workspace {
  PackedRows packed;
  Groups groups;
  Group group;
  std::array<Run, kLevelCount> runs;
  PairIds ids;
};

}  // namespace

bool fast_scores(const Kernels& kernels, LevelPairMatrix M, int first, int last,
                 double* scores, TermMode mode) {
  CellMap map;
  if (!map_cells(M, map)) return false;
  if (map.cells == 0) {  // every block is empty of counts: every score is +0.0
    std::fill(scores, scores + (last - first + 1), 0.0);
    return true;
  }
  const bool cache = mode == TermMode::cached ||
                     (mode == TermMode::automatic && cache_pays(kernels, M, map.cells, map.distance));
  // Cached terms are numbered per packed cell, so every row is packed then.
  const int limit = cache ? kLevelCount : kPackedRowLimit;
  const std::size_t packed = cells_packed(map, limit);
  Arena arena;
  if (!arena.reserve(Arena::room<Workspace>(1) + PackedRows::room(packed) +
                     (cache ? pairs_room(packed) : 0)))
    return false;
  Workspace* const work = arena.take<Workspace>(1);
  if (work == nullptr || !pack_rows(M, map, limit, arena, work->packed)) return false;
  std::optional<PairTerms> terms;
  if (cache && (!number_pairs({work->packed.counts, work->packed.columns, work->packed.rows, packed},
                              arena, work->ids) ||
                !terms.emplace(work->ids).allocate(arena)))
    return false;
  const PairIds* ids = cache ? &work->ids : nullptr;
  Groups& groups = work->groups;
  groups.start(M, map, work->packed);
  Group& g = work->group;
  for (int t0 = first; t0 <= last; t0 += kernels.lanes) {
    groups.next(t0, std::min(kernels.lanes, last - t0 + 1), kernels.lanes, g);
    std::array<std::array<double, kMaxLanes>, 2> sums{};
    for (SideIndex side : {kLowHigh, kHighLow}) {
      const std::size_t count = groups.runs(g, side, work->runs.data(), ids);
      const Side s{g.column_total.data(), g.column_lanes[side].data(), g.total[side].data()};
      if (terms) {
        terms->sum(kernels, {g.t0, g.used}, side, work->runs.data(), count, s, sums[side].data());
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
