#include "threshold/term_cache.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pellwick::detail {
namespace {

// Where caching pays, as measured on photographs', text scans' and test
// matrices on every path: enough non-zero cells for the share of pairs,
// from a sample of columns, to tell; cells far enough from the diagonal on
// average, since a cell is visited by as many candidates as its distance (a
// gain from 15 on: photographs 15 to 50, dense ones 85; on AVX2 and the
// portable path a loss at 10, a band along the diagonal); and few enough
// distinct pairs (a gain at 0.75, a bundled sample's share, on every path; a
// loss at 0.86, dense counts up to 200, and above).
constexpr std::size_t kMinCachedCells = 1024;
constexpr std::size_t kMinMeanDistance = 12;
constexpr double kMaxPairShare = 0.8;

}  // namespace

std::size_t pairs_room(std::size_t cells, std::size_t large) {
  return Arena::room<std::uint32_t>(cells) + Arena::room<std::int32_t>(large) +
         Arena::room<std::uint8_t>(large) + Arena::room<std::uint8_t>(kSmallSlots) +
         2 * Arena::room<std::uint16_t>(cells) +
         2 * Arena::room<double>((kSmallSlots + large) * kMaxLanes);  // PairTerms
}

bool assign_slots(const PackedCells& nz, std::size_t large, Arena& arena, PairSlots& slots) {
  const std::size_t cells = nz.row_begin[kLevelCount];
  slots.cells = arena.take<std::uint32_t>(cells);
  slots.large_counts = arena.take<std::int32_t>(large);
  slots.large_columns = arena.take<std::uint8_t>(large);
  slots.arrivals = arena.take<std::uint16_t>(cells);
  slots.departures = arena.take<std::uint16_t>(cells);
  // [small slot]: the last row the pair occurs in (only for those that do).
  std::uint8_t* const last_rows = arena.take<std::uint8_t>(kSmallSlots);
  if (slots.cells == nullptr || slots.large_counts == nullptr || slots.large_columns == nullptr ||
      slots.arrivals == nullptr || slots.departures == nullptr || last_rows == nullptr)
    return false;
  // The arrays as locals: the byte stores below may alias anything, which
  // would otherwise reload every pointer from memory for every cell.
  const std::int32_t* const counts = nz.counts;
  const std::uint8_t* const columns = nz.columns;
  std::uint32_t* const cell_slots = slots.cells;
  std::int32_t* const large_counts = slots.large_counts;
  std::uint8_t* const large_columns = slots.large_columns;
  std::uint16_t* const arrivals = slots.arrivals;
  std::uint64_t* const small_counts = slots.small.data();
  std::fill(small_counts, small_counts + kLevelCount, std::uint64_t{0});
  // Large counts lie near the diagonal, a few in a row at most: the branch
  // on the count is mostly taken the same way.
  std::uint32_t pair = 0;
  std::uint32_t arrived = 0;
  for (int r = 0; r < kLevelCount; ++r) {
    slots.large_begin[r] = pair;
    slots.arrival_begin[r] = arrived;
    const std::uint32_t end = nz.row_begin[r + 1];
    for (std::uint32_t k = nz.row_begin[r]; k < end; ++k) {
      const int c = columns[k];
      const std::int32_t m = counts[k];
      if (m < kSmallCount) [[likely]] {
        const std::uint32_t slot = small_slot(m, c);
        cell_slots[k] = slot;
        last_rows[slot] = static_cast<std::uint8_t>(r);
        const std::uint64_t bit = std::uint64_t{1} << m;
        const std::uint64_t seen = small_counts[c];
        arrivals[arrived] = static_cast<std::uint16_t>(slot);  // kept only if the pair is new
        arrived += (seen & bit) == 0;
        small_counts[c] = seen | bit;
      } else {
        cell_slots[k] = kSmallSlots + pair;
        large_counts[pair] = m;
        large_columns[pair] = static_cast<std::uint8_t>(c);
        ++pair;
      }
    }
  }
  slots.large_begin[kLevelCount] = pair;
  slots.arrival_begin[kLevelCount] = arrived;
  slots.large = pair;
  // Departures: the small pairs, by a counting sort on their last rows.
  std::array<std::uint32_t, kLevelCount + 1>& start = slots.departure_begin;
  std::fill(start.begin(), start.end(), 0u);
  for (int c = 0; c < kLevelCount; ++c)
    for (std::uint64_t bits = small_counts[c]; bits != 0; bits &= bits - 1)
      ++start[last_rows[small_slot(__builtin_ctzll(bits), c)] + 1];
  for (int r = 0; r < kLevelCount; ++r) start[r + 1] += start[r];
  std::array<std::uint32_t, kLevelCount> next;
  std::copy(start.begin(), start.begin() + kLevelCount, next.begin());
  for (int c = 0; c < kLevelCount; ++c) {
    for (std::uint64_t bits = small_counts[c]; bits != 0; bits &= bits - 1) {
      const std::uint32_t slot = small_slot(__builtin_ctzll(bits), c);
      slots.departures[next[last_rows[slot]]++] = static_cast<std::uint16_t>(slot);
    }
  }
  return true;
}

void PairTerms::sum(const Kernels& kernels, const GroupSpan& g, const Run* const runs[2],
                    const std::size_t count[2], const Side sides[2], double* const sums[2]) {
  const int last = g.t0 + g.used - 1;
  rows_above(last);
  rows_left(g.t0);
  const SidePairs pairs[2] = {
      {above_.data(), g.t0 + 1, kLevelCount, ranges_[kLowHigh].data(), large_ranges(g, kLowHigh),
       slots_.large_counts, slots_.large_columns},
      {below_.data(), 0, last + 1, ranges_[kHighLow].data(), large_ranges(g, kHighLow), slots_.large_counts,
       slots_.large_columns}};
  for (SideIndex side : {kLowHigh, kHighLow}) kernels.pair_terms(pairs[side], sides[side], terms_[side]);
  kernels.add_cached(
      {runs[kLowHigh], count[kLowHigh], terms_[kLowHigh], sums[kLowHigh]},
      {runs[kHighLow], count[kHighLow], terms_[kHighLow], sums[kHighLow]});
}

void PairTerms::rows_above(int last) {
  const std::uint16_t* const arrivals = slots_.arrivals;
  for (; rows_above_ <= last; ++rows_above_) {
    const std::uint32_t end = slots_.arrival_begin[rows_above_ + 1];
    for (std::uint32_t k = slots_.arrival_begin[rows_above_]; k < end; ++k)
      above_[small_slot_column(arrivals[k])] |= std::uint64_t{1} << small_slot_count(arrivals[k]);
  }
}

void PairTerms::rows_left(int t0) {
  const std::uint16_t* const departures = slots_.departures;
  for (; rows_left_ <= t0; ++rows_left_) {
    const std::uint32_t end = slots_.departure_begin[rows_left_ + 1];
    for (std::uint32_t k = slots_.departure_begin[rows_left_]; k < end; ++k)
      below_[small_slot_column(departures[k])] &= ~(std::uint64_t{1} << small_slot_count(departures[k]));
  }
}

// The low-high side's rows up to the last candidate, their large pairs right
// of column t0; the high-low side's rows below t0, their large pairs up to
// the last candidate's column.
std::size_t PairTerms::large_ranges(const GroupSpan& g, SideIndex side) {
  const int last = g.t0 + g.used - 1;
  const std::uint8_t* const columns = slots_.large_columns;
  const std::uint32_t* const begin = slots_.large_begin.data();
  std::uint32_t* const split = large_split_[side].data();
  PairRange* const out = ranges_[side].data();
  const int first_row = side == kLowHigh ? 0 : g.t0 + 1;
  const int end_row = side == kLowHigh ? std::min(last, kLastCandidate) + 1 : kLevelCount;
  const int column = side == kLowHigh ? g.t0 : last;  // the split lies right of it
  std::size_t n = 0;
  for (int r = first_row; r < end_row; ++r) {
    std::uint32_t p = split[r];
    while (p < begin[r + 1] && columns[p] <= column) ++p;
    split[r] = p;
    const PairRange range = side == kLowHigh ? PairRange{p, begin[r + 1]} : PairRange{begin[r], p};
    if (range.begin == range.end) continue;
    if (n > 0 && out[n - 1].end == range.begin) {
      out[n - 1].end = range.end;
    } else {
      out[n++] = range;
    }
  }
  return n;
}

void CacheSample::add_row(int r, const std::int32_t* row, int count) {
  if (r % kDistanceRows == 0) {
    int distance = 0;  // a plain loop, which compilers vectorise
    for (int c = 0; c < kLevelCount; ++c) distance += (row[c] != 0) * (c > r ? c - r : r - c);
    distance_cells_ += static_cast<std::size_t>(count);
    distance_ += static_cast<std::size_t>(distance);
  }
  // Sums in locals: members would be reloaded after every store, which
  // may alias the row.
  std::uint32_t cells = 0, large = 0;
  for (int j = 0; j < kLevelCount / kShareColumns; ++j) {
    const std::int32_t m = row[j * kShareColumns];
    cells += m != 0;
    large += m >= kSmallCount;
    small_[j] |= std::uint64_t{m < kSmallCount} << (m & (kSmallCount - 1));
  }
  share_cells_ += cells;
  large_ += large;
}

bool cache_pays(std::size_t cells, const CacheSample& sample) {
  if (cells < kMinCachedCells || sample.distance_cells_ == 0 ||
      sample.distance_ < kMinMeanDistance * sample.distance_cells_ || sample.share_cells_ == 0)
    return false;
  std::uint32_t pairs = sample.large_;
  for (const std::uint64_t small : sample.small_)  // count 0 is no cell
    pairs += static_cast<std::uint32_t>(__builtin_popcountll(small & ~std::uint64_t{1}));
  return double(pairs) / double(sample.share_cells_) <= kMaxPairShare;
}

}  // namespace pellwick::detail
