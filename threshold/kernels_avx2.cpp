// Built with AVX2, FMA and POPCNT; only called after the CPU and the OS were checked.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "threshold/exp_base.h"
#include "threshold/kernel_loops.h"
#include "threshold/kernels.h"

#define PELLWICK_INLINE inline __attribute__((always_inline))

namespace pellwick::detail {
namespace {

// E^(j/16) as (high, low) pairs, so that one 16-byte load fetches both.
struct ExpBasePairs {
  alignas(16) double pair[17][2];
};
constexpr ExpBasePairs exp_base_pairs() {
  ExpBasePairs t{};
  for (int j = 0; j <= 16; ++j) {
    t.pair[j][0] = kExpBaseHigh[j];
    t.pair[j][1] = kExpBaseLow[j];
  }
  return t;
}
constexpr ExpBasePairs kExpBasePairs = exp_base_pairs();

// exp_base() on 4 lanes. The table is read lane by lane, two entries per
// load: gathers cost more here. (Lanes outside their block, whose y may lie
// anywhere, are clamped into the table.)
PELLWICK_INLINE __m256d exp_base4(__m256d y) {
  const __m256d j = _mm256_round_pd(_mm256_mul_pd(y, _mm256_set1_pd(16.0)),
                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256d r = _mm256_fnmadd_pd(j, _mm256_set1_pd(0.0625), y);  // exact, as in exp_base()
  const __m128i index = _mm256_cvttpd_epi32(
      _mm256_min_pd(_mm256_max_pd(j, _mm256_setzero_pd()), _mm256_set1_pd(16.0)));
  const double(*pairs)[2] = kExpBasePairs.pair;
  const __m128d p0 = _mm_load_pd(pairs[_mm_cvtsi128_si32(index)]);
  const __m128d p1 = _mm_load_pd(pairs[_mm_extract_epi32(index, 1)]);
  const __m128d p2 = _mm_load_pd(pairs[_mm_extract_epi32(index, 2)]);
  const __m128d p3 = _mm_load_pd(pairs[_mm_extract_epi32(index, 3)]);
  const __m256d p02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(p0), p2, 1);  // h0 l0 h2 l2
  const __m256d p13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(p1), p3, 1);  // h1 l1 h3 l3
  const __m256d high = _mm256_unpacklo_pd(p02, p13);
  const __m256d low = _mm256_unpackhi_pd(p02, p13);
  __m256d a = _mm256_set1_pd(kExpBaseCoefficients[8]);
  for (int k = 7; k >= 0; --k) a = _mm256_fmadd_pd(a, r, _mm256_set1_pd(kExpBaseCoefficients[k]));
  return _mm256_add_pd(high, _mm256_fmadd_pd(high, _mm256_mul_pd(a, r), low));
}

// All-ones in the lanes, of four, whose bit is set.
PELLWICK_INLINE __m256d lane_mask(unsigned lanes) {
  const __m256i bits = _mm256_set_epi64x(8, 4, 2, 1);
  const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(lanes), bits);
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, bits));
}

// Eight lanes as two halves: visiting a cell once for eight candidates
// rather than twice for four halves the visits' own cost.
struct Avx2 {
  static constexpr int kLanes = 8;
  static constexpr bool kShareTables = false;  // measured no faster
  static int row_bits(const std::int32_t* row, std::uint64_t* bits) {
    int count = 0;
    for (int w = 0; w < kLevelCount / 64; ++w) {
      std::uint64_t word = 0;
      for (int h = 0; h < 8; ++h) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 64 * w + 8 * h));
        const int zero =
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_setzero_si256())));
        word |= std::uint64_t(~zero & 0xFF) << (8 * h);
      }
      bits[w] = word;
      count += __builtin_popcountll(word);
    }
    return count;
  }
  static std::uint32_t pack_row(const std::int32_t* row, const std::uint64_t* bits, std::int32_t* counts,
                                std::uint8_t* columns) {
    return pack_row_scalar(row, bits, counts, columns);
  }
  static void exp_base_n(const double* y, std::size_t n, double* out) {
    for (std::size_t k = 0; k < n; k += 4) _mm256_storeu_pd(out + k, exp_base4(_mm256_loadu_pd(y + k)));
  }
  struct Vec {
    __m256d low;   // lanes 0..3
    __m256d high;  // lanes 4..7
  };

  // Four 4 x 4 blocks, each by unpacks and a swap of 128-bit halves.
  static void transpose8(const double* in, std::size_t stride, double* out) {
    for (int lanes = 0; lanes < 8; lanes += 4) {
      for (int columns = 0; columns < 8; columns += 4) {
        const double* const block = in + lanes * stride + columns;
        const __m256d r0 = _mm256_loadu_pd(block);
        const __m256d r1 = _mm256_loadu_pd(block + stride);
        const __m256d r2 = _mm256_loadu_pd(block + 2 * stride);
        const __m256d r3 = _mm256_loadu_pd(block + 3 * stride);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
        const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
        const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
        double* const to = out + columns * 8 + lanes;
        _mm256_storeu_pd(to, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_storeu_pd(to + 8, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_storeu_pd(to + 16, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_storeu_pd(to + 24, _mm256_permute2f128_pd(t1, t3, 0x31));
      }
    }
  }

  static PELLWICK_INLINE Vec load(const double* p) {
    return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)};
  }

  static PELLWICK_INLINE void store(double* p, Vec v) {
    _mm256_storeu_pd(p, v.low);
    _mm256_storeu_pd(p + 4, v.high);
  }

  static PELLWICK_INLINE Vec share(std::int32_t m, Vec total) {
    const __m256d count = _mm256_set1_pd(m);
    return {_mm256_div_pd(count, total.low), _mm256_div_pd(count, total.high)};
  }

  static PELLWICK_INLINE Vec term(std::int32_t m, Vec p, Vec column_total) {
    const __m256d count = _mm256_set1_pd(m);
    return {term4(count, p.low, column_total.low), term4(count, p.high, column_total.high)};
  }

  static PELLWICK_INLINE Vec add(Vec sum, Vec term) {
    return {_mm256_add_pd(sum.low, term.low), _mm256_add_pd(sum.high, term.high)};
  }

  // Lanes outside their block add +0.0, which leaves a sum as it is (E5).
  static PELLWICK_INLINE Vec add(Vec sum, Vec term, unsigned lanes) {
    return {_mm256_add_pd(sum.low, _mm256_and_pd(term.low, lane_mask(lanes))),
            _mm256_add_pd(sum.high, _mm256_and_pd(term.high, lane_mask(lanes >> 4)))};
  }

 private:
  // The term of a count with share p in a column with this total, in four
  // lanes (E2).
  static PELLWICK_INLINE __m256d term4(__m256d count, __m256d p, __m256d column_total) {
    const __m256d q = _mm256_div_pd(count, column_total);
    return _mm256_mul_pd(p, exp_base4(_mm256_sub_pd(_mm256_set1_pd(1.0), q)));
  }
};


}  // namespace

Kernels avx2_kernels() { return KernelLoops<Avx2>::kernels(); }

}  // namespace pellwick::detail
