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

// Counts below this are numbered as pairs; each cell with a larger count is
// a pair of its own. Photographs' repeated counts are the small ones, far
// from the diagonal; the large ones, near it, hardly repeat. At 64 the
// numbering's table fits the first-level cache: measured faster in all
// than 256, which finds more pairs.
constexpr std::int32_t kSmallCount = 64;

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

// [column * kSmallCount + count]: the pair's number in its column plus one,
// 0 while unseen; and one spare entry.
using SmallPairTable = std::uint16_t[kLevelCount * kSmallCount + 1];

std::size_t pairs_room(std::size_t cells) {
  return Arena::room<SmallPairTable>(1) +
         2 * (Arena::room<std::int32_t>(cells + 1) + Arena::room<std::uint8_t>(cells + 1) +
              Arena::room<std::uint32_t>(cells)) +  // the sides
         2 * Arena::room<std::uint8_t>(cells + 1) + 2 * Arena::room<std::uint32_t>(cells) +  // the reordering
         Arena::room<double>(cells * kMaxLanes);    // PairTerms: numbers below `cells`
}

bool number_pairs(const PackedCells& nz, Arena& arena, PairIds& ids) {
  const std::size_t cells = nz.cells;
  // Numbers are given within a column's share of the cells, so that both
  // sides number in a single pass over the rows.
  std::array<std::uint32_t, kLevelCount> column_cells{};
  for (std::size_t k = 0; k < cells; ++k) ++column_cells[nz.columns[k]];
  ids.begin[0] = 0;
  for (int c = 0; c < kLevelCount; ++c) ids.begin[c + 1] = ids.begin[c] + column_cells[c];
  SmallPairTable* const table = arena.take<SmallPairTable>(1);
  std::uint8_t* const last_rows = arena.take<std::uint8_t>(cells + 1);     // [low-high pair]
  std::uint8_t* const pair_columns = arena.take<std::uint8_t>(cells + 1);  // [low-high pair]
  std::uint32_t* const by_last_row = arena.take<std::uint32_t>(cells);    // low-high pairs, latest first
  std::uint32_t* const high_low_of = arena.take<std::uint32_t>(cells);    // [low-high pair]
  if (table == nullptr || last_rows == nullptr || pair_columns == nullptr || by_last_row == nullptr ||
      high_low_of == nullptr)
    return false;
  for (SidePairs& side : ids.side) {
    side.counts = arena.take<std::int32_t>(cells + 1);
    side.rows = arena.take<std::uint8_t>(cells + 1);
    side.cells = arena.take<std::uint32_t>(cells);
    if (side.counts == nullptr || side.rows == nullptr || side.cells == nullptr) return false;
  }
  const std::size_t spare = cells;
  // The arrays as locals: the byte stores below may alias anything, which
  // would otherwise reload every pointer from memory for every cell.
  const std::int32_t* const counts = nz.counts;
  const std::uint8_t* const columns = nz.columns;
  const std::uint8_t* const rows = nz.rows;
  const std::uint32_t* const begin = ids.begin.data();
  std::uint32_t* const size = ids.size.data();
  std::uint16_t* const seen_pairs = *table;
  const SidePairs low_high = ids.side[kLowHigh];
  const SidePairs high_low = ids.side[kHighLow];

  // Low-high: top to bottom, each pair numbered in the first row it is seen
  // in, and its last row noted.
  std::fill(seen_pairs, seen_pairs + kLevelCount * kSmallCount, std::uint16_t{0});
  std::fill(size, size + kLevelCount, 0u);
  for (std::size_t k = 0; k < cells; ++k) {
    const int c = columns[k];
    const std::int32_t m = counts[k];
    // Without a branch on the data: a large count looks itself up in a
    // spare entry that is never read as seen, and a pair's count, row and
    // column go where it is first met, else to a spare slot past the numbers.
    const bool small = m < kSmallCount;
    std::uint16_t& entry = seen_pairs[small ? c * kSmallCount + m : kLevelCount * kSmallCount];
    const std::uint32_t seen = small ? entry : 0u;  // its number in the column plus one
    const bool fresh = seen == 0;
    const std::uint32_t pair = fresh ? size[c] : seen - 1;
    size[c] += fresh;
    entry = static_cast<std::uint16_t>(pair + 1);
    const std::uint32_t number = begin[c] + pair;
    const std::size_t slot = fresh ? number : spare;
    low_high.counts[slot] = m;
    low_high.rows[slot] = rows[k];
    pair_columns[slot] = static_cast<std::uint8_t>(c);
    last_rows[number] = rows[k];
    low_high.cells[k] = number;
  }

  // High-low: the same pairs, numbered in each column by their last row,
  // latest first (as if numbered bottom to top), through a counting sort
  // by last row; a column has one cell a row, so its order is strict.
  std::array<std::uint32_t, kLevelCount + 1> start{};  // [kLevelCount - 1 - last row]: where its pairs go
  for (int c = 0; c < kLevelCount; ++c)
    for (std::uint32_t p = begin[c]; p < begin[c] + size[c]; ++p) ++start[kLevelCount - last_rows[p]];
  for (int r = 0; r < kLevelCount; ++r) start[r + 1] += start[r];
  for (int c = 0; c < kLevelCount; ++c)
    for (std::uint32_t p = begin[c]; p < begin[c] + size[c]; ++p)
      by_last_row[start[kLevelCount - 1 - last_rows[p]]++] = p;
  std::array<std::uint32_t, kLevelCount> numbered{};
  for (std::uint32_t i = 0; i < start[kLevelCount - 1]; ++i) {
    const std::uint32_t p = by_last_row[i];
    const int c = pair_columns[p];
    const std::uint32_t number = begin[c] + numbered[c]++;
    high_low_of[p] = number;
    high_low.counts[number] = low_high.counts[p];
    high_low.rows[number] = last_rows[p];
  }
  for (std::size_t k = 0; k < cells; ++k) high_low.cells[k] = high_low_of[low_high.cells[k]];
  return true;
}

bool cache_pays(const Kernels& kernels, LevelPairMatrix M, std::size_t cells, std::size_t distance) {
  return cells >= kMinCachedCells && distance >= kMinMeanDistance * cells &&
         pair_share(M) <= kernels.max_pair_share;
}


}  // namespace pellwick::detail
