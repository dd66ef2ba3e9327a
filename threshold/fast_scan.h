// The fast scan: every candidate's score computed ahead of the progress
// output, with totals kept per candidate, only non-zero cells visited, and
// the block sums of several candidates interleaved in vector lanes. The only
// difference from the reference criterion is the power function (exp_base,
// faithfully rounded, instead of the C library's pow): kernels.h says why
// the bits are otherwise the reference's (E1-E8).
#pragma once

#include "threshold/kernels.h"
#include "threshold/threshold.h"

namespace pellwick::detail {

// The scan works on groups of consecutive candidates, one per vector lane,
// and on each candidate's two off-diagonal blocks: low rows by high columns
// and high rows by low columns.
enum SideIndex { kLowHigh = 0, kHighLow = 1 };

// The candidates of a group: t0 .. t0 + used - 1.
struct GroupSpan {
  int t0;
  int used;
};

// How the terms are found: each cell's computed as it is visited (direct),
// each distinct (column, count) pair's computed once per side (cached), or
// cached where the matrix's pairs repeat enough for that to pay (automatic).
// All three give the same bits.
enum class TermMode { automatic, direct, cached };

// Scores of the candidates first..last (0 <= first <= last <= kLastCandidate)
// into scores[0 .. last - first], with the given kernels. Returns false,
// having scored nothing, for a matrix with a negative entry (the kernels rely
// on a non-zero cell's normalisers being positive) and when memory for the
// workspace runs out.
bool fast_scores(const Kernels& kernels, LevelPairMatrix M, int first, int last,
                 double* scores, TermMode mode = TermMode::automatic);

}  // namespace pellwick::detail
