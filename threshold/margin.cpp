#include "threshold/margin.h"

#include <cstdint>

namespace pellwick {

Assessment assess_choice(LevelPairMatrix M, const double* scores, int level, int start, int end) {
  Assessment a{level, level, 0.0};
  const double floor = 0.99 * scores[level];
  while (a.plateau_lo > start && scores[a.plateau_lo - 1] >= floor) --a.plateau_lo;
  while (a.plateau_hi < end && scores[a.plateau_hi + 1] >= floor) ++a.plateau_hi;

  // Each pair's two pixels, by level: the histogram as the scan saw it.
  std::int64_t pixels[kLevelCount] = {};
  for (int r = 0; r < kLevelCount; ++r) {
    for (int c = 0; c < kLevelCount; ++c) {
      pixels[r] += M[r][c];
      pixels[c] += M[r][c];
    }
  }
  std::int64_t around[kLevelCount] = {};
  std::int64_t densest = 0;
  for (int l = 0; l < kLevelCount; ++l) {
    for (int k = l - kMarginReach; k <= l + kMarginReach; ++k) {
      if (k >= 0 && k < kLevelCount) around[l] += pixels[k];
    }
    densest = around[l] > densest ? around[l] : densest;
  }
  // Any threshold in a run of empty levels above `level` splits the pixels
  // alike: the boundary is measured at the run's middle, so that classes
  // apart with nothing between them have the margin of their gap.
  int empty = 0;
  while (level + empty + 1 < kLevelCount && pixels[level + empty + 1] == 0) ++empty;
  const int middle = level + (empty + 1) / 2;
  if (densest > 0) a.margin = 1.0 - static_cast<double>(around[middle]) / static_cast<double>(densest);
  return a;
}

}  // namespace pellwick
