#include <cstddef>
#include <cstdint>

#include "threshold/exp_base.h"
#include "threshold/kernels.h"

namespace pellwick::detail {
namespace {

void sum_side(const Run* runs, std::size_t count, const Side& side, double* sums) {
  for (const Run* run = runs; run != runs + count; ++run) {
    for (int k = 0; k < run->width; ++k) {
      const int c = run->columns != nullptr ? run->columns[k] : run->first_column + k;
      const double m = run->counts[k];
      if (m == 0.0 || (run->lanes & side.column_lanes[c] & 1u) == 0) continue;
      sums[0] += (m / side.total[0]) * exp_base(1.0 - m / side.column_total[c * kMaxLanes]);
    }
  }
}

void pair_terms(const PairRange* ranges, std::size_t n, const std::int32_t* counts,
                const Side& side, double* terms) {
  for (const PairRange* range = ranges; range != ranges + n; ++range) {
    const double column_total = side.column_total[range->column * kMaxLanes];
    for (std::uint32_t p = range->begin; p < range->end; ++p) {
      const double m = counts[p];
      terms[p * kMaxLanes] = (m / side.total[0]) * exp_base(1.0 - m / column_total);
    }
  }
}

void add_cached(const Run* runs, std::size_t count, const Side& side, const double* terms,
                double* sums) {
  for (const Run* run = runs; run != runs + count; ++run) {
    for (int k = 0; k < run->width; ++k) {
      if ((run->lanes & side.column_lanes[run->columns[k]] & 1u) == 0) continue;
      sums[0] += terms[run->pairs[k] * kMaxLanes];
    }
  }
}

void exp_base_n(const double* y, std::size_t n, double* out) {
  for (std::size_t k = 0; k < n; ++k) out[k] = exp_base(y[k]);
}

}  // namespace

Kernels portable_kernels() { return {1, 0.75, sum_side, pair_terms, add_cached, exp_base_n}; }

}  // namespace pellwick::detail
