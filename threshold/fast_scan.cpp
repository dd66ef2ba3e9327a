#include "threshold/fast_scan.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <new>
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

// Where the non-zero cells are.
struct NonZeroCells {
  // [row]: its non-zero cells' columns, bit c % 64 of word c / 64.
  std::array<std::array<std::uint64_t, kLevelCount / 64>, kLevelCount> bits;
  // Lowest and highest non-zero column of each row (kLevelCount and -1 if none).
  std::array<int, kLevelCount> first;
  std::array<int, kLevelCount> last;
  std::array<int, kLevelCount> per_row;  // non-zero cells of each row
  std::array<std::int64_t, kLevelCount> column_total{};  // each column's counts, exact (E1)
  std::size_t cells = 0;     // non-zero cells in all
  std::size_t large = 0;     // cells with counts from kSmallCount on
  CacheSample sample;        // what chooses how to scan
};

// The non-zero cells of the rows with at most a limit of them.
struct PackedRows {
  // The packed rows' counts and columns, row r in [begin[r], begin[r + 1]);
  // empty for the other rows.
  std::array<std::uint32_t, kLevelCount + 1> begin;
  std::int32_t* counts;
  std::uint8_t* columns;
  // [row][c]: a packed row's non-zero cells left of column c, so that its
  // cells in columns from c on begin at begin[row] + before[row][c] (at most
  // kLevelCount - 1: column kLevelCount - 1 is never a split).
  std::array<std::array<std::uint8_t, kLevelCount>, kLevelCount> before;

  bool packed(int r) const { return begin[r + 1] > begin[r]; }
  static std::size_t room(std::size_t cells) {
    return Arena::room<std::int32_t>(cells + kPackSlack) + Arena::room<std::uint8_t>(cells + kPackSlack);
  }
};

// Fills `nz`; false if the matrix has a negative entry.
bool find_non_zero(const Kernels& kernels, LevelPairMatrix M, NonZeroCells& nz) {
  for (int r = 0; r < kLevelCount; ++r) {
    const std::int32_t* cells = M[r];
    std::uint64_t* const bits = nz.bits[r].data();
    const int count = kernels.row_bits(cells, bits);
    nz.per_row[r] = count;
    nz.first[r] = kLevelCount;
    nz.last[r] = -1;
    if (count == 0) continue;  // nothing negative either
    const int large = kernels.add_row_counts(cells, nz.column_total.data());
    if (large < 0) return false;
    nz.sample.add_row(r, cells, count);
    int w = 0;
    while (bits[w] == 0) ++w;
    nz.first[r] = 64 * w + __builtin_ctzll(bits[w]);
    w = kLevelCount / 64 - 1;
    while (bits[w] == 0) --w;
    nz.last[r] = 64 * w + 63 - __builtin_clzll(bits[w]);
    nz.cells += static_cast<std::size_t>(count);
    nz.large += static_cast<std::size_t>(large);
  }
  return true;
}

// The cells that pack_rows() packs: those of the rows with at most `limit`.
std::size_t cells_packed(const NonZeroCells& nz, int limit) {
  std::size_t packed = 0;
  for (int r = 0; r < kLevelCount; ++r)
    if (nz.per_row[r] <= limit) packed += static_cast<std::size_t>(nz.per_row[r]);
  return packed;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a row's table is written eight columns a word");

// [byte]: in its byte i, how many of the byte's bits lie below bit i.
constexpr std::array<std::uint64_t, 256> kBitsBefore = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned below = 0;
    for (unsigned i = 0; i < 8; ++i) {
      table[byte] |= std::uint64_t{below} << (8 * i);
      below += (byte >> i) & 1u;
    }
  }
  return table;
}();

// A packed row's table of cells before each column, eight columns at a time
// from its bits.
void fill_before(const std::uint64_t* bits, std::uint8_t* before) {
  std::uint64_t left = 0;  // below 256 - 8 before the last eight columns
  for (int j = 0; j < kLevelCount / 8; ++j) {
    const unsigned byte = static_cast<unsigned>(bits[j / 8] >> (8 * (j % 8))) & 0xFFu;
    const std::uint64_t eight = left * 0x0101010101010101u + kBitsBefore[byte];
    std::memcpy(before + 8 * j, &eight, sizeof eight);
    left += (kBitsBefore[byte] >> 56) + (byte >> 7);
  }
}

// Packs the rows with at most `limit` non-zero cells, `packed` of them in
// all (cells_packed()). False if the arena has no room reserved for it.
bool pack_rows(const Kernels& kernels, LevelPairMatrix M, const NonZeroCells& nz, int limit,
               std::size_t packed, Arena& arena, PackedRows& out) {
  out.counts = arena.take<std::int32_t>(packed + kPackSlack);
  out.columns = arena.take<std::uint8_t>(packed + kPackSlack);
  if (out.counts == nullptr || out.columns == nullptr) return false;
  out.begin[0] = 0;
  std::uint32_t k = 0;
  for (int r = 0; r < kLevelCount; ++r) {
    if (nz.per_row[r] > 0 && nz.per_row[r] <= limit) {
      k += kernels.pack_row(M[r], nz.bits[r].data(), out.counts + k, out.columns + k);
      fill_before(nz.bits[r].data(), out.before[r].data());
    }
    out.begin[r + 1] = k;
  }
  return true;
}

// Scanned directly, a matrix whose cells outnumber its distinct counts
// below kShareCounts this many times has each side's shares divided once per
// count rather than once per visit: a dense matrix's visits are many times
// its cells, and every visit divides twice. A matrix of fewer than 64 times
// this many cells is not read for its counts at all: its scan is too short
// to repay the reading.
constexpr std::size_t kCellsPerShare = 8;

// Bit m of present[m / 64] for every count m below kShareCounts in the
// matrix, and for 0 (a dense run's zeros); false if the shares would not pay.
// Counts are marked in a table of bytes first: a bit set in a word for each
// cell would wait on the word's last store, cell after cell.
bool present_counts(LevelPairMatrix M, std::size_t cells, std::uint64_t* present) {
  std::array<std::uint8_t, kShareCounts + 1> seen{};  // the spare entry for larger counts
  seen[0] = 1;
  for (int r = 0; r < kLevelCount; ++r) {
    for (int c = 0; c < kLevelCount; ++c) {
      const std::int32_t m = M[r][c];
      seen[m >= 0 && m < kShareCounts ? m : kShareCounts] = 1;
    }
  }
  std::size_t counts = 0;
  for (int w = 0; w < kShareCounts / 64; ++w) {
    std::uint64_t word = 0;
    for (int i = 0; i < 64; ++i) word |= std::uint64_t{seen[64 * w + i]} << i;
    present[w] = word;
    counts += std::bitset<64>(word).count();
  }
  return cells >= kCellsPerShare * counts;
}

// Up to kMaxLanes consecutive candidates t0, t0 + 1, ..., one per lane, and
// what their blocks need. Totals are the reference's (E1), through
// kernel_normaliser() (E7).
struct Group {
  int t0 = 0;
  int used = 0;  // lanes holding a candidate
  // [column * kMaxLanes + lane]: the column's total inside lane's block that
  // holds it (rows 0..t above the candidate t, rows t+1.. at or below it).
  std::array<double, kLevelCount * kMaxLanes> column_total{};
  std::array<double, kMaxLanes * kLevelCount> lane_total;       // [lane * kLevelCount + column]: scratch
  std::array<std::array<double, kMaxLanes>, 2> total{};         // [side][lane]
  std::array<std::array<std::uint8_t, kLevelCount>, 2> column_lanes{};  // [side][column]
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

// [kLevelCount - 1 - t + c]: whether column c lies above t, as 1.0 (else
// 0.0), for every t in -1 .. kLevelCount - 1: a step read from a table
// rather than compared, so that the kernels' loop over the columns vectorises.
constexpr std::array<double, 2 * kLevelCount> kAboveOne = [] {
  std::array<double, 2 * kLevelCount> table{};
  for (int k = kLevelCount; k < 2 * kLevelCount; ++k) table[k] = 1.0;
  return table;
}();

// Groups in ascending order, each computed from the one before.
class Groups {
 public:
  Groups(const Kernels& kernels, LevelPairMatrix M, const NonZeroCells& nz, const PackedRows& packed)
      : kernels_(kernels), M_(M), nz_(nz), packed_(packed) {
    for (int c = 0; c < kLevelCount; ++c) column_total_[c] = static_cast<double>(nz.column_total[c]);
  }

  // Each lane's column totals come from the path's lane_totals() and are put
  // in the kernels' [column][lane] layout by its column_totals().
  void next(int t0, int used, Group& g) {
    g.t0 = t0;
    g.used = used;
    for (int lane = 0; lane < kMaxLanes; ++lane) {
      double* const lane_total = g.lane_total.data() + lane * kLevelCount;
      const int t = t0 + lane;
      if (lane >= used) {  // no candidate: nothing is added in this lane
        g.total[kLowHigh][lane] = g.total[kHighLow][lane] = 1.0;
        if (lane < kernels_.lanes) std::fill(lane_total, lane_total + kLevelCount, 1.0);
        continue;
      }
      while (rows_below_ <= t) add_row();
      g.total[kLowHigh][lane] = kernel_normaliser(static_cast<double>(low_high_));
      g.total[kHighLow][lane] = kernel_normaliser(static_cast<double>(high_low_));
      kernels_.lane_totals(low_.data(), column_total_.data(), kAboveOne.data() + (kLevelCount - 1 - t),
                           lane_total);
    }
    kernels_.column_totals(g.lane_total.data(), g.column_total.data());
    const unsigned all = (1u << used) - 1;
    for (int c = 0; c < kLevelCount; ++c) {
      // Column c lies in the low-high block when c > t, else in the high-low one.
      const unsigned below = lanes_below(c, t0, used);
      g.column_lanes[kLowHigh][c] = static_cast<std::uint8_t>(below);
      g.column_lanes[kHighLow][c] = static_cast<std::uint8_t>(all & ~below);
    }
  }

  // The runs of one side of the group `g` most recently computed, in row order.
  // With `slots` (all rows packed), each run also gets its cells' pairs.
  std::size_t runs(const Group& g, SideIndex side, Run* out, const PairSlots* slots) const {
    const SideShape shape = side_shape(g, side);
    std::size_t count = 0;
    for (int r = shape.first_row; r < shape.end_row; ++r) {
      const unsigned lanes = lanes_below(r, g.t0, g.used) ^ shape.flip;
      const int low = std::max(nz_.first[r], shape.first_column);
      const int high = std::min(nz_.last[r], shape.last_column);
      if (low > high || lanes == 0) continue;
      if (packed_.packed(r)) {
        const std::uint32_t begin = packed_.begin[r];
        const std::uint32_t from = begin + packed_.before[r][shape.first_column];
        const std::uint32_t to = shape.last_column == kLevelCount - 1
                                     ? packed_.begin[r + 1]
                                     : begin + packed_.before[r][shape.last_column + 1];
        if (from == to) continue;
        out[count++] = {&packed_.counts[from], &packed_.columns[from], 0, static_cast<int>(to - from),
                        lanes, slots != nullptr ? &slots->cells[from] : nullptr};
      } else {
        out[count++] = {M_[r] + low, nullptr, low, high - low + 1, lanes, nullptr};
      }
    }
    return count;
  }

 private:
  const Kernels& kernels_;
  LevelPairMatrix M_;
  const NonZeroCells& nz_;
  const PackedRows& packed_;

  // Adds row t = rows_below_ to the rows below the candidates to come, and
  // moves the block totals from candidate t - 1 to t: the low-high block
  // gains row t's cells right of t and loses column t's cells above row t;
  // the high-low block gains column t's cells below row t and loses row t's
  // cells left of t. Exact 64-bit integers (E1).
  void add_row() {
    const int t = rows_below_++;
    const std::int32_t* const row = M_[t];
    const double above_row_t = low_[t];  // column t's cells in the rows above t
    std::int64_t sides[2] = {0, 0};  // row t's counts left of t and right of it
    if (nz_.per_row[t] > 0) kernels_.add_row_below(row, t, low_.data(), sides);
    low_high_ += sides[1] - static_cast<std::int64_t>(above_row_t);
    high_low_ += static_cast<std::int64_t>(column_total_[t] - low_[t]) - sides[0];
  }

  int rows_below_ = 0;  // rows summed into low_
  // Column totals of the rows below rows_below_ and of all rows: integers
  // below 2^47, exact as doubles (E1).
  std::array<double, kLevelCount> low_{};
  std::array<double, kLevelCount> column_total_{};
  std::int64_t low_high_ = 0;  // block totals of candidate rows_below_ - 1
  std::int64_t high_low_ = 0;
};

// What a fast scan works in besides the cells' map, in one block per call
// with the arrays sized by the matrix.
struct Workspace {
  PackedRows packed;
  Group group;
  std::array<std::array<Run, kLevelCount>, 2> runs;  // [SideIndex]
  std::array<double, kShareCounts * kMaxLanes> shares;  // a side's table of shares
  PairSlots slots;
};

}  // namespace

bool fast_scores(const Kernels& kernels, LevelPairMatrix M, int first, int last,
                 double* scores, TermMode mode) {
  NonZeroCells nz;
  if (!find_non_zero(kernels, M, nz)) return false;
  if (nz.cells == 0) {  // every block is empty of counts: every score is +0.0
    std::fill(scores, scores + (last - first + 1), 0.0);
    return true;
  }
  const bool cache =
      mode == TermMode::cached ||
      (mode == TermMode::automatic && cache_pays(nz.cells, nz.sample));
  // Cached terms have a slot per packed cell, so every row is packed then.
  const int limit = cache ? kLevelCount : kPackedRowLimit;
  const std::size_t packed = cells_packed(nz, limit);
  Arena arena;
  if (!arena.reserve(Arena::room<Workspace>(1) + PackedRows::room(packed) +
                     (cache ? pairs_room(packed, nz.large) : 0)))
    return false;
  // Default-initialised: what has no initialiser (the packed rows' tables,
  // the runs) is written before it is read, and not cleared first.
  void* const room = arena.take<Workspace>(1);
  if (room == nullptr) return false;
  Workspace* const work = new (room) Workspace;
  if (!pack_rows(kernels, M, nz, limit, packed, arena, work->packed)) return false;
  const PackedCells cells{work->packed.counts, work->packed.columns, work->packed.begin.data()};
  std::optional<PairTerms> terms;
  if (cache && (!assign_slots(cells, nz.large, arena, work->slots) ||
                !terms.emplace(work->slots).allocate(arena)))
    return false;
  const PairSlots* slots = cache ? &work->slots : nullptr;
  std::uint64_t present[kShareCounts / 64];
  const bool shares = kernels.share_tables && !cache && nz.cells >= kCellsPerShare * 64 &&
                      present_counts(M, nz.cells, present);
  Groups groups(kernels, M, nz, work->packed);
  Group& g = work->group;
  for (int t0 = first; t0 <= last; t0 += kernels.lanes) {
    groups.next(t0, std::min(kernels.lanes, last - t0 + 1), g);
    std::array<std::array<double, kMaxLanes>, 2> sums{};
    std::size_t count[2];
    Side sides[2];
    for (SideIndex side : {kLowHigh, kHighLow}) {
      count[side] = groups.runs(g, side, work->runs[side].data(), slots);
      sides[side] = {g.column_total.data(), g.column_lanes[side].data(), g.total[side].data(), nullptr};
      if (terms) continue;
      if (shares) {
        kernels.shares(present, g.total[side].data(), work->shares.data());
        sides[side].shares = work->shares.data();
      }
      kernels.sum_side(work->runs[side].data(), count[side], sides[side], sums[side].data());
    }
    if (terms) {
      const Run* const runs[2] = {work->runs[kLowHigh].data(), work->runs[kHighLow].data()};
      double* const side_sums[2] = {sums[kLowHigh].data(), sums[kHighLow].data()};
      terms->sum(kernels, {g.t0, g.used}, runs, count, sides, side_sums);
    }
    for (int lane = 0; lane < g.used; ++lane)
      scores[t0 + lane - first] = sums[kLowHigh][lane] + sums[kHighLow][lane];
  }
  return true;
}

}  // namespace pellwick::detail
