// Plain C++, for every CPU: one lane.
#include <cstddef>
#include <cstdint>

#include "threshold/exp_base.h"
#include "threshold/kernel_loops.h"
#include "threshold/kernels.h"

namespace pellwick::detail {
namespace {

// One-lane policy that KernelLoops<Scalar> is built on: each vector is a single double, so load,
// store, share, term and add act on that one value.
struct Scalar {
  using Vec = double;  // lane 0
  static constexpr int kLanes = 1;
  static constexpr bool kShareTables = false;  // a table of one lane's shares measured slower
  static int row_bits(const std::int32_t* row, std::uint64_t* bits) { return row_bits_scalar(row, bits); }
  static std::uint32_t pack_row(const std::int32_t* row, const std::uint64_t* bits, std::int32_t* counts,
                                std::uint8_t* columns) {
    return pack_row_scalar(row, bits, counts, columns);
  }
  static void exp_base_n(const double* y, std::size_t n, double* out) {
    // Calls exp_base once per element, so n may be any count, including zero.
    for (std::size_t k = 0; k < n; ++k) out[k] = exp_base(y[k]);
  }
  static double load(const double* p) { return *p; }
  static void store(double* p, double v) { *p = v; }
  static double share(std::int32_t m, double total) { return m / total; }
  // The share m / column_total feeds the power; e.g. m = 2, column_total = 8 gives p *
  // exp_base(0.75).
  static double term(std::int32_t m, double p, double column_total) {
    return p * exp_base(1.0 - m / column_total);
  }
  static double add(double sum, double term) { return sum + term; }
  // Only bit 0 of `lanes` counts here: lanes = 2 leaves `sum` unchanged, lanes = 3 adds `term`.
  static double add(double sum, double term, unsigned lanes) {
    return (lanes & 1u) != 0 ? sum + term : sum;
  }
};


}  // namespace

Kernels portable_kernels() { return KernelLoops<Scalar>::kernels(); }

}  // namespace pellwick::detail
