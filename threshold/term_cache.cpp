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

// Counts below this are numbered as pairs; each cell with a larger count is
// a pair of its own. Photographs' repeated counts are the small ones, far
// from the diagonal; the large ones, near it, hardly repeat.
constexpr std::int32_t kSmallCount = 256;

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
  if (table == nullptr) return false;
  const std::size_t spare = cells;
  for (SidePairs& side : ids.side) {
    side.counts = arena.take<std::int32_t>(cells + 1);
    side.rows = arena.take<std::uint8_t>(cells + 1);
    side.cells = arena.take<std::uint32_t>(cells);
    if (side.counts == nullptr || side.rows == nullptr || side.cells == nullptr) return false;
  }
  // Low-high: top to bottom, each pair numbered in the first row it is seen
  // in; high-low: bottom to top, in the last. Both sides find the same pairs
  // in each column.
  for (SideIndex s : {kLowHigh, kHighLow}) {
    SidePairs& side = ids.side[s];
    std::fill(*table, *table + kLevelCount * kSmallCount, std::uint16_t{0});
    std::array<std::uint32_t, kLevelCount>& size = ids.size;
    size.fill(0);
    for (std::size_t i = 0; i < cells; ++i) {
      const std::size_t k = s == kLowHigh ? i : cells - 1 - i;
      const int c = nz.columns[k];
      const std::int32_t m = nz.counts[k];
      // Without a branch on the data: a large count looks itself up in a
      // spare entry that is never read as seen, and a pair's count and row
      // go where it is first met, else to a spare slot past the numbers.
      const bool small = m < kSmallCount;
      std::uint16_t& entry = (*table)[small ? c * kSmallCount + m : kLevelCount * kSmallCount];
      const std::uint32_t seen = small ? entry : 0u;  // its number in the column plus one
      const bool fresh = seen == 0;
      const std::uint32_t pair = fresh ? size[c] : seen - 1;
      size[c] += fresh;
      entry = static_cast<std::uint16_t>(pair + 1);
      const std::uint32_t number = ids.begin[c] + pair;
      const std::size_t slot = fresh ? number : spare;
      side.counts[slot] = m;
      side.rows[slot] = nz.rows[k];
      side.cells[k] = number;
    }
  }
  return true;
}

bool cache_pays(const Kernels& kernels, LevelPairMatrix M, std::size_t cells, std::size_t distance) {
  return cells >= kMinCachedCells && cells <= kMaxCachedCells &&
         distance >= kMinMeanDistance * cells && pair_share(M) <= kernels.max_pair_share;
}


}  // namespace pellwick::detail
