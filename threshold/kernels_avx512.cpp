// Built with AVX-512F (and POPCNT); only called after the CPU and the OS were checked.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "threshold/exp_base.h"
#include "threshold/kernel_loops.h"
#include "threshold/kernels.h"

#define PELLWICK_INLINE inline __attribute__((always_inline))

namespace pellwick::detail {
namespace {

// exp_base() on 8 lanes for y in [0, 1); the table lookup is a register
// permute, which reaches entries 0..15 (y = 1, entry 16, wraps to entry 0).
PELLWICK_INLINE __m512d exp_base8_below_one(__m512d y, __m512d j) {
  const __m512d r = _mm512_fnmadd_pd(j, _mm512_set1_pd(0.0625), y);  // exact, as in exp_base()
  // j + 2^52 holds j in its low mantissa bits: the permute index.
  const __m512i index = _mm512_castpd_si512(_mm512_add_pd(j, _mm512_set1_pd(0x1p52)));
  const __m512d high = _mm512_permutex2var_pd(_mm512_load_pd(kExpBaseHigh), index,
                                              _mm512_load_pd(kExpBaseHigh + 8));
  const __m512d low = _mm512_permutex2var_pd(_mm512_load_pd(kExpBaseLow), index,
                                             _mm512_load_pd(kExpBaseLow + 8));
  __m512d a = _mm512_set1_pd(kExpBaseCoefficients[8]);
  for (int k = 7; k >= 0; --k) a = _mm512_fmadd_pd(a, r, _mm512_set1_pd(kExpBaseCoefficients[k]));
  return _mm512_add_pd(high, _mm512_fmadd_pd(high, _mm512_mul_pd(a, r), low));
}

PELLWICK_INLINE __m512d floor16(__m512d y) {
  return _mm512_roundscale_pd(_mm512_mul_pd(y, _mm512_set1_pd(16.0)),
                              _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// exp_base() on 8 lanes, over its whole domain.
PELLWICK_INLINE __m512d exp_base8(__m512d y) {
  const __m512d j = floor16(y);
  const __mmask8 top = _mm512_cmp_pd_mask(j, _mm512_set1_pd(16.0), _CMP_EQ_OQ);
  return _mm512_mask_mov_pd(exp_base8_below_one(y, j), top, _mm512_set1_pd(kExpBaseHigh[16]));
}

// The term of count m with share p = m / total in a column with this total,
// in every lane. Where it is added, m > 0 and q >= 2^-47 (totals are below
// 2^47), so y = 1 - q rounds below 1; a zero count's y = 1 meets p = +0,
// which makes its term +0.0 whatever the power gives.
PELLWICK_INLINE __m512d term8(std::int32_t m, __m512d p, __m512d column_total) {
  const __m512d q = _mm512_div_pd(_mm512_set1_pd(m), column_total);
  const __m512d y = _mm512_sub_pd(_mm512_set1_pd(1.0), q);
  return _mm512_mul_pd(p, exp_base8_below_one(y, floor16(y)));
}

struct Avx512 {
  using Vec = __m512d;
  static constexpr int kLanes = 8;
  static constexpr bool kShareTables = true;  // division bounds the terms (10 % cached, a third direct)
  static void exp_base_n(const double* y, std::size_t n, double* out) {
    for (std::size_t k = 0; k < n; k += 8) _mm512_storeu_pd(out + k, exp_base8(_mm512_loadu_pd(y + k)));
  }
  static int row_bits(const std::int32_t* row, std::uint64_t* bits) {
    int count = 0;
    for (int w = 0; w < kLevelCount / 64; ++w) {
      std::uint64_t word = 0;
      for (int h = 0; h < 4; ++h) {
        const __m512i v = _mm512_loadu_si512(row + 64 * w + 16 * h);
        word |= std::uint64_t{_mm512_test_epi32_mask(v, v)} << (16 * h);
      }
      bits[w] = word;
      count += __builtin_popcountll(word);
    }
    return count;
  }
  // Sixteen cells at a time, compressed in a register and stored whole: the
  // lanes past the cells kept fall in the arrays' slack.
  static std::uint32_t pack_row(const std::int32_t* row, const std::uint64_t* bits, std::int32_t* counts,
                                std::uint8_t* columns) {
    std::uint32_t k = 0;
    for (int j = 0; j < kLevelCount / 16; ++j) {
      const auto keep = static_cast<__mmask16>(bits[j / 4] >> (16 * (j % 4)));
      if (keep == 0) continue;
      const __m512i column =
          _mm512_add_epi32(_mm512_set1_epi32(16 * j),
                           _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
      _mm512_storeu_si512(counts + k, _mm512_maskz_compress_epi32(keep, _mm512_loadu_si512(row + 16 * j)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + k),
                       _mm512_cvtepi32_epi8(_mm512_maskz_compress_epi32(keep, column)));
      k += static_cast<std::uint32_t>(__builtin_popcount(keep));
    }
    return k;
  }
  static void transpose8(const double* in, std::size_t stride, double* out) {
    __m512d row[8];
    for (int l = 0; l < 8; ++l) row[l] = _mm512_loadu_pd(in + l * stride);
    // Pairs, then quads, then halves: three rounds of two-source shuffles.
    const __m512d t0 = _mm512_unpacklo_pd(row[0], row[1]);
    const __m512d t1 = _mm512_unpackhi_pd(row[0], row[1]);
    const __m512d t2 = _mm512_unpacklo_pd(row[2], row[3]);
    const __m512d t3 = _mm512_unpackhi_pd(row[2], row[3]);
    const __m512d t4 = _mm512_unpacklo_pd(row[4], row[5]);
    const __m512d t5 = _mm512_unpackhi_pd(row[4], row[5]);
    const __m512d t6 = _mm512_unpacklo_pd(row[6], row[7]);
    const __m512d t7 = _mm512_unpackhi_pd(row[6], row[7]);
    const __m512i a = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i b = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const __m512d u0 = _mm512_permutex2var_pd(t0, a, t2);
    const __m512d u1 = _mm512_permutex2var_pd(t1, a, t3);
    const __m512d u2 = _mm512_permutex2var_pd(t0, b, t2);
    const __m512d u3 = _mm512_permutex2var_pd(t1, b, t3);
    const __m512d u4 = _mm512_permutex2var_pd(t4, a, t6);
    const __m512d u5 = _mm512_permutex2var_pd(t5, a, t7);
    const __m512d u6 = _mm512_permutex2var_pd(t4, b, t6);
    const __m512d u7 = _mm512_permutex2var_pd(t5, b, t7);
    const __m512i low = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i high = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    _mm512_storeu_pd(out + 0, _mm512_permutex2var_pd(u0, low, u4));
    _mm512_storeu_pd(out + 8, _mm512_permutex2var_pd(u1, low, u5));
    _mm512_storeu_pd(out + 16, _mm512_permutex2var_pd(u2, low, u6));
    _mm512_storeu_pd(out + 24, _mm512_permutex2var_pd(u3, low, u7));
    _mm512_storeu_pd(out + 32, _mm512_permutex2var_pd(u0, high, u4));
    _mm512_storeu_pd(out + 40, _mm512_permutex2var_pd(u1, high, u5));
    _mm512_storeu_pd(out + 48, _mm512_permutex2var_pd(u2, high, u6));
    _mm512_storeu_pd(out + 56, _mm512_permutex2var_pd(u3, high, u7));
  }
  static PELLWICK_INLINE __m512d load(const double* p) { return _mm512_loadu_pd(p); }
  static PELLWICK_INLINE void store(double* p, __m512d v) { _mm512_storeu_pd(p, v); }
  static PELLWICK_INLINE __m512d share(std::int32_t m, __m512d total) {
    return _mm512_div_pd(_mm512_set1_pd(m), total);
  }
  static PELLWICK_INLINE __m512d term(std::int32_t m, __m512d p, __m512d column_total) {
    return term8(m, p, column_total);
  }
  static PELLWICK_INLINE __m512d add(__m512d sum, __m512d term) { return _mm512_add_pd(sum, term); }
  static PELLWICK_INLINE __m512d add(__m512d sum, __m512d term, unsigned lanes) {
    return _mm512_mask_add_pd(sum, static_cast<__mmask8>(lanes), sum, term);
  }
};


}  // namespace

Kernels avx512_kernels() { return KernelLoops<Avx512>::kernels(); }

}  // namespace pellwick::detail
