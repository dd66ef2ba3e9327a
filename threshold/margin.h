// How decisive a chosen level is. The score curve is often a wide plateau,
// and on noisy images its best level can lie inside one class, where
// another noise draw moves it far: the margin says how far the level lies
// from where the pixels are (include/pellwick.h gives the measurements).
#pragma once

#include "threshold/threshold.h"

namespace pellwick {

// Levels on either side of a level that its neighbourhood holds.
constexpr int kMarginReach = 5;

struct Assessment {
  int plateau_lo;  // the run of candidates start..end around the level whose
  int plateau_hi;  // scores are at least 99 % of its score
  double margin;   // 1 - w(m) / max w, w(l) the pairs' pixels within kMarginReach of l, m the
                   // middle of level and the empty levels just above it
};

// The assessment of `level`, chosen from scores[start..end] (every level's
// scores, as choose_threshold gives them) on the matrix M.
Assessment assess_choice(LevelPairMatrix M, const double* scores, int level, int start, int end);

}  // namespace pellwick
