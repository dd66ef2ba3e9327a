// AArch64's Advanced SIMD (NEON), which every such CPU has: eight lanes as
// four pairs of doubles.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "threshold/exp_base.h"
#include "threshold/kernel_loops.h"
#include "threshold/kernels.h"

namespace pellwick::detail {
namespace {

// exp_base() on 2 lanes (E3 in kernels.h). The table is read lane by lane;
// lanes outside their block, whose y may lie anywhere, are clamped into it.
inline float64x2_t exp_base2(float64x2_t y) {
  const float64x2_t j = vrndmq_f64(vmulq_f64(y, vdupq_n_f64(16.0)));
  const float64x2_t r = vfmsq_f64(y, j, vdupq_n_f64(0.0625));  // exact, as in exp_base()
  const int64x2_t index = vcvtq_s64_f64(vminq_f64(vmaxq_f64(j, vdupq_n_f64(0.0)), vdupq_n_f64(16.0)));
  const std::int64_t i0 = vgetq_lane_s64(index, 0), i1 = vgetq_lane_s64(index, 1);
  const double high_pair[2] = {kExpBaseHigh[i0], kExpBaseHigh[i1]};
  const double low_pair[2] = {kExpBaseLow[i0], kExpBaseLow[i1]};
  const float64x2_t high = vld1q_f64(high_pair), low = vld1q_f64(low_pair);
  float64x2_t a = vdupq_n_f64(kExpBaseCoefficients[8]);
  for (int k = 7; k >= 0; --k) a = vfmaq_f64(vdupq_n_f64(kExpBaseCoefficients[k]), a, r);
  return vaddq_f64(high, vfmaq_f64(low, high, vmulq_f64(a, r)));
}

struct Neon {
  struct Vec {
    float64x2_t pair[4];  // lanes 2i, 2i + 1
  };
  static constexpr int kLanes = 8;
  static constexpr bool kShareTables = false;  // as on AVX2
  static int row_bits(const std::int32_t* row, std::uint64_t* bits) { return row_bits_scalar(row, bits); }
  static std::uint32_t pack_row(const std::int32_t* row, const std::uint64_t* bits, std::int32_t* counts,
                                std::uint8_t* columns) {
    return pack_row_scalar(row, bits, counts, columns);
  }
  static void transpose8(const double* in, std::size_t stride, double* out) {
    transpose8_scalar(in, stride, out);
  }
  static void exp_base_n(const double* y, std::size_t n, double* out) {
    for (std::size_t k = 0; k < n; k += 2) vst1q_f64(out + k, exp_base2(vld1q_f64(y + k)));
  }

  static Vec load(const double* p) {
    return {{vld1q_f64(p), vld1q_f64(p + 2), vld1q_f64(p + 4), vld1q_f64(p + 6)}};
  }

  static void store(double* p, Vec v) {
    for (int i = 0; i < 4; ++i) vst1q_f64(p + 2 * i, v.pair[i]);
  }

  static Vec share(std::int32_t m, Vec total) {
    const float64x2_t count = vdupq_n_f64(m);
    Vec out;
    for (int i = 0; i < 4; ++i) out.pair[i] = vdivq_f64(count, total.pair[i]);
    return out;
  }

  static Vec term(std::int32_t m, Vec p, Vec column_total) {
    const float64x2_t count = vdupq_n_f64(m);
    Vec out;
    for (int i = 0; i < 4; ++i) {
      const float64x2_t q = vdivq_f64(count, column_total.pair[i]);
      out.pair[i] = vmulq_f64(p.pair[i], exp_base2(vsubq_f64(vdupq_n_f64(1.0), q)));
    }
    return out;
  }

  static Vec add(Vec sum, Vec term) {
    for (int i = 0; i < 4; ++i) sum.pair[i] = vaddq_f64(sum.pair[i], term.pair[i]);
    return sum;
  }

  // Lanes outside their block add +0.0, which leaves a sum as it is (E5).
  static Vec add(Vec sum, Vec term, unsigned lanes) {
    const uint64x2_t bits = {1, 2};
    for (int i = 0; i < 4; ++i) {
      const uint64x2_t mask = vceqq_u64(vandq_u64(vdupq_n_u64(lanes >> (2 * i)), bits), bits);
      const float64x2_t masked =
          vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(term.pair[i]), mask));
      sum.pair[i] = vaddq_f64(sum.pair[i], masked);
    }
    return sum;
  }

};

}  // namespace

Kernels neon_kernels() { return KernelLoops<Neon>::kernels(); }

}  // namespace pellwick::detail
