// The fast paths against the reference scan, and their power function
// against MPFR.
#include <gtest/gtest.h>
#if PELLWICK_HAVE_MPFR
#include <mpfr.h>
#endif

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/matrices.h"
#include "threshold/criterion.h"
#include "threshold/dispatch.h"
#include "threshold/exp_base.h"
#include "threshold/fast_scan.h"
#include "threshold/kernels.h"
#include "threshold/scan.h"

namespace pellwick {
namespace {

using detail::Kernels;
using detail::SimdPath;
using testing::TestMatrix;

// Takes every dispatch-table path's name, including paths this CPU cannot run, so
// INSTANTIATE_TEST_SUITE_P makes one instance per table entry; an unavailable path is skipped in
// SetUp rather than dropped from the list.
std::vector<std::string> path_names() {
  std::vector<std::string> names;
  for (const SimdPath& path : detail::simd_paths()) names.push_back(path.name);
  return names;
}

// One instance per path of the dispatch table; a path this CPU cannot run
// shows as skipped.
class OnEveryPath : public ::testing::TestWithParam<std::string> {
 protected:
  // Looks up the path named by the test parameter and copies its kernels into kernels_. GTEST_SKIP
  // or FAIL inside SetUp stops the test body from running, so the body only ever sees kernels from
  // an available path.
  void SetUp() override {
    for (const SimdPath& path : detail::simd_paths()) {
      if (GetParam() != path.name) continue;
      if (!path.available()) GTEST_SKIP() << path.name << " is not available on this CPU";
      kernels_ = path.kernels();
      return;
    }
    FAIL() << "no path " << GetParam();
  }
  // Value-initialized so that an instance whose SetUp skipped or failed holds no indeterminate
  // pointers.
  Kernels kernels_{};
};

// Runs the path's vector exp_base over all of y in one call; out is sized to y, one result per
// exponent.
std::vector<double> exp_base_all(const Kernels& k, const std::vector<double>& y) {
  std::vector<double> out(y.size());
  k.exp_base(y.data(), y.size(), out.data());
  return out;
}

// Exponents over the whole domain [0, 1]: both ends, both sides of every
// table point, and a million uniform and a million bit-pattern samples.
std::vector<double> exponents() {
  // Fixed end cases: zero, the smallest subnormal, tiny exponents whose power lies next to 1.0,
  // and exponents just below 1.0.
  std::vector<double> y = {0.0, 0x1p-1074, 0x1p-60, 0x1p-53, 1e-300, 0.5,
                           std::nextafter(1.0, 0.0), 1.0 - 0x1p-47, 1.0};
  // For j = 1..15, j/16 and the doubles on either side of it; for example, j = 1 adds 0.0625 and
  // the doubles just below and just above it.
  for (int j = 1; j < 16; ++j) {
    y.push_back(j / 16.0);
    y.push_back(std::nextafter(j / 16.0, 0.0));
    y.push_back(std::nextafter(j / 16.0, 1.0));
  }
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int i = 0; i < 1000000; ++i) y.push_back(uniform(rng));
  for (int i = 0; i < 1000000; ++i) {  // all mantissas, exponents down to 2^-60
    // rng() >> 12 leaves 52 random bits, so the factor 1 + bits·2^-52 covers every mantissa in [1,
    // 2); the exponent is -1 to -60. For example, rng() % 60 == 0 gives v in [0.5, 1).
    const double v = std::ldexp(1.0 + std::ldexp(double(rng() >> 12), -52), -1 - int(rng() % 60));
    y.push_back(v < 1.0 ? v : 0.5);
  }
  while (y.size() % 8 != 0) y.push_back(0.25);
  // y holds 9 fixed values, 45 neighbours of j/16, and 2,000,000 samples: 2,000,054 in all. Two
  // 0.25 pads make 2,000,056, a multiple of 8.
  return y;
}

// Each exp_base(y) must be one of the two doubles that bracket the exact E^y. The worst error, in
// units of the gap above the lower neighbour, must also stay below 1.
TEST(ExpBase, IsFaithful) {
#if !PELLWICK_HAVE_MPFR
  GTEST_SKIP() << "no MPFR for this platform: the build machine checks exp_base against it, and "
                  "this platform's scores are compared with the build machine's bit for bit";
#else
  const std::vector<double> y = exponents();
  std::vector<double> values(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) values[i] = detail::exp_base(y[i]);

  mpfr_t base, exact, error;
  // 160 bits is far beyond a double's 53, so rounding the exact power down and up yields its true
  // neighbouring doubles.
  mpfr_inits2(160, base, exact, error, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(base, kEntropyBase, MPFR_RNDN);  // the double, exactly
  double worst_ulps = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    mpfr_t exponent;
    // 64 bits hold any double exactly, so the MPFR exponent is y itself, not a rounding of it.
    mpfr_init2(exponent, 64);
    mpfr_set_d(exponent, y[i], MPFR_RNDN);
    mpfr_pow(exact, base, exponent, MPFR_RNDN);
    mpfr_clear(exponent);
    // Rounding toward minus and plus infinity gives the doubles just below and just above the
    // exact value; both are the same double when the power is representable.
    const double down = mpfr_get_d(exact, MPFR_RNDD), up = mpfr_get_d(exact, MPFR_RNDU);
    ASSERT_TRUE(values[i] == down || values[i] == up)
        << "E^" << y[i] << ": " << values[i] << " is not next to the exact value";
    mpfr_sub_d(error, exact, values[i], MPFR_RNDN);
    // E^y for y in [0, 1] lies in [1, 2.7182818], below 4.0, so nextafter toward 4.0 steps up to
    // the next double and the difference is one ulp.
    const double ulp = std::nextafter(down, 4.0) - down;
    worst_ulps = std::max(worst_ulps, std::fabs(mpfr_get_d(error, MPFR_RNDN)) / ulp);
  }
  mpfr_clears(base, exact, error, static_cast<mpfr_ptr>(nullptr));
  EXPECT_EQ(detail::exp_base(0.0), 1.0);  // E^0, exactly
  EXPECT_LT(worst_ulps, 1.0);
  // The worst error is stored in the test report's properties, so it can be read without a
  // failure.
  RecordProperty("worst_error_ulps", std::to_string(worst_ulps));
#endif
}

#if (defined(__x86_64__) && defined(__MINGW32__) && !defined(__FP_FAST_FMA)) || defined(__wasm__)
#if defined(__wasm__)
// WebAssembly's C library rounds once, slowly: the reference.
double fma_instruction(double a, double b, double c) { return std::fma(a, b, c); }
#else
// target("fma") lets this single function use the fused instruction in a build that does not
// enable it elsewhere. __builtin_fma then rounds a·b + c once.
__attribute__((target("fma"))) double fma_instruction(double a, double b, double c) {
  return __builtin_fma(a, b, c);
}
#endif

// Where exp_base's fused multiply-add is computed (MinGW without FMA,
// WebAssembly), it must round as the instruction does, cancellations,
// sums at a power of two and results next to a rounding boundary included.
TEST(FusedMultiplyAdd, RoundsOnceAsTheInstructionDoes) {
#if !defined(__wasm__)
  // The fma instruction is executed only after the CPU has reported it at run time.
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this CPU has no fma instruction";
#endif
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-60, 60);
  // The i % 5 overrides come after the i % 3 ones and replace them when both match. For example, i
  // = 4 first gets the cancelling c, then the boundary-shaped c.
  for (int i = 0; i < 3000000; ++i) {
    const double a = std::ldexp(unit(rng), scale(rng)), b = std::ldexp(unit(rng), scale(rng));
    double c = std::ldexp(unit(rng), scale(rng));
    // c is about -a·b, off by a relative 2^-50, so the exact sum depends on the low product bits
    // that a separately rounded a·b would lose.
    if (i % 3 == 1) c = -a * b * (1.0 + std::ldexp(unit(rng), -50));  // cancels
    // c lies 54 to 93 binary places below a·b, so it can only affect how the product rounds, never
    // its leading bits.
    if (i % 3 == 2) c = std::ldexp(unit(rng), -54 - int(rng() % 40)) * a * b;  // far below
    if (i % 5 == 3) c = std::ldexp(1.0, scale(rng)) - a * b;  // a sum at a power of two
    if (i % 5 == 4) {  // exp_base's shape: a small product, the sum near a rounding boundary
      const double p = a * b;
      // Aims the exact a·b + c near a point halfway between two doubles whose exponent is ilogb(p)
      // + 4, with rng() % 4096 choosing which point. The additions themselves round, so the sum
      // lands near that point, not on it.
      c = std::ldexp(1.0 + std::ldexp(double(rng() % 4096), -52) + std::ldexp(0.5, -52), std::ilogb(p) + 4) - p;
    }
    // Compared bit for bit; hexfloat prints the operands exactly, so a failing triple can be
    // reproduced.
    ASSERT_EQ(detail::fused_multiply_add(a, b, c), fma_instruction(a, b, c))
        << std::hexfloat << a << " * " << b << " + " << c;
  }
}
#endif

// Each path's vector exp_base must return the very double the scalar form returns, not merely
// another faithful one.
TEST_P(OnEveryPath, ExpBaseEqualsTheScalarFormOverTheWholeDomain) {
  const std::vector<double> y = exponents();
  const std::vector<double> out = exp_base_all(kernels_, y);
  for (std::size_t i = 0; i < y.size(); ++i)
    ASSERT_EQ(out[i], detail::exp_base(y[i])) << GetParam() << ": E^" << y[i];
}

// A row's non-zero cells as bits and packed, on every path, against a plain
// walk over its columns; the packing's slack past the cells may be written.
TEST_P(OnEveryPath, RowBitsAndPackingFindEveryNonZeroCell) {
  // Uniform rows of zeros, ones and -3, then single-cell rows at the 64-bit word edges. For
  // example, column 63 holds INT32_MAX and column 64 holds INT32_MIN + 64, so only whether a cell
  // is non-zero can count.
  std::vector<std::vector<std::int32_t>> rows;
  rows.emplace_back(kLevelCount, 0);
  rows.emplace_back(kLevelCount, 1);
  rows.emplace_back(kLevelCount, -3);  // negative counts are cells too, for the caller to refuse
  for (int c : {0, 15, 16, 63, 64, 127, 128, 191, 192, 255}) {
    rows.emplace_back(kLevelCount, 0);
    rows.back()[c] = c == 63 ? INT32_MAX : INT32_MIN + c;
  }
  std::mt19937 rng(3);
  // Random rows where about density percent of cells get a count of 1..1000, never 0, so density
  // is roughly the share of set bits.
  for (int density : {2, 30, 70, 98}) {
    rows.emplace_back(kLevelCount, 0);
    for (std::int32_t& cell : rows.back())
      if (int(rng() % 100) < density) cell = int(rng() % 1000) + 1;
  }
  for (const std::vector<std::int32_t>& row : rows) {
    // Four 64-bit words, one bit per column: column c is bit c % 64 of word c / 64. For example,
    // column 130 is bit 2 of word 2.
    std::uint64_t bits[kLevelCount / 64] = {};
    std::uint64_t expected_bits[kLevelCount / 64] = {};
    std::vector<std::int32_t> expected_counts;
    std::vector<std::uint8_t> expected_columns;
    for (int c = 0; c < kLevelCount; ++c) {
      if (row[c] == 0) continue;
      expected_bits[c / 64] |= std::uint64_t{1} << (c % 64);
      expected_counts.push_back(row[c]);
      expected_columns.push_back(static_cast<std::uint8_t>(c));
    }
    // row_bits fills the bitmap and returns the number of non-zero cells, which must equal the
    // plain walk's count.
    ASSERT_EQ(kernels_.row_bits(row.data(), bits), int(expected_counts.size()));
    for (int w = 0; w < kLevelCount / 64; ++w) ASSERT_EQ(bits[w], expected_bits[w]) << "word " << w;
    // Each buffer gets kPackSlack extra elements because pack_row may write past the last packed
    // cell. The resize below drops them before comparing.
    std::vector<std::int32_t> counts(expected_counts.size() + detail::kPackSlack);
    std::vector<std::uint8_t> columns(expected_columns.size() + detail::kPackSlack);
    // pack_row reads the bitmap row_bits just filled, so the two calls run in this order.
    ASSERT_EQ(kernels_.pack_row(row.data(), bits, counts.data(), columns.data()), expected_counts.size());
    counts.resize(expected_counts.size());
    columns.resize(expected_columns.size());
    EXPECT_EQ(counts, expected_counts);
    EXPECT_EQ(columns, expected_columns);
  }
}

// A matrix with the name used in failure messages.
struct Subject {
  std::string name;
  TestMatrix matrix;
};

// The matrices every comparison below runs over, from all-zero to cells near INT32_MAX, in dense,
// banded, photo-like and scattered layouts.
std::vector<Subject> subjects() {
  std::vector<Subject> s;
  s.push_back({"dense", testing::dense_matrix(3)});
  s.push_back({"dense near the int limit", testing::dense_matrix(4, INT32_MAX - 1000, INT32_MAX)});
  s.push_back({"dense, small counts and zeros", testing::dense_matrix(10, 0, 40)});
  s.push_back({"photo-like", testing::image_matrix(5, 320, 240, 10)});
  s.push_back({"photo-like, little noise", testing::image_matrix(6, 200, 150, 2)});
  s.push_back({"banded", testing::banded_matrix(7, 12, 300)});
  s.push_back({"wide band, sparse rows and dense rows", testing::banded_matrix(8, 90, 5)});
  s.push_back({"zeros", TestMatrix()});
  s.push_back({"corner cells", TestMatrix{{0, 255, 7}, {255, 0, 9}, {0, 0, 4}, {255, 255, 1}}});
  s.push_back({"tied candidates", TestMatrix{{0, 2, 9}, {200, 100, 9}}});
  TestMatrix sparse;
  std::mt19937 rng(9);
  // Draws 300 random positions; a repeated position is overwritten and a drawn count can be 0, so
  // fewer than 300 cells may end up non-zero.
  for (int k = 0; k < 300; ++k) sparse.at(int(rng() % 256), int(rng() % 256)) = int(rng() % 100000);
  s.push_back({"scattered", sparse});
  return s;
}

struct Range {
  int start, end;
};
// Includes a single candidate, ranges reaching past kLastCandidate and one starting below 0, whose
// out-of-range candidates all score 0.0.
const Range kRanges[] = {{0, 255}, {3, 17}, {100, 100}, {250, 254}, {-5, 300}, {254, 300}};

TEST_P(OnEveryPath, ScoresEqualTheReferenceWithTheSamePowerBitForBit) {
  for (const Subject& s : subjects()) {
    // The reference uses the same exp_base, so any difference comes from the fast path's own
    // ordering of arithmetic.
    std::vector<double> expected(kLastCandidate + 1);
    for (int t = 0; t <= kLastCandidate; ++t)
      expected[t] = detail::score_candidate(t, s.matrix, detail::exp_base).value;
    for (const Range& r : {Range{0, kLastCandidate}, Range{7, 7}, Range{5, 20}, Range{240, 254}}) {
      for (detail::TermMode mode : {detail::TermMode::direct, detail::TermMode::cached,
                                    detail::TermMode::automatic}) {
        // Prefilled with -1.0, so a slot fast_scores never writes cannot pass by holding a zero.
        std::vector<double> scores(r.end - r.start + 1, -1.0);
        // true means fast_scores took the matrix. The direct, cached and automatic term modes must
        // all give the reference's exact bits.
        ASSERT_TRUE(detail::fast_scores(kernels_, s.matrix, r.start, r.end, scores.data(), mode));
        for (int t = r.start; t <= r.end; ++t) {
          ASSERT_EQ(scores[t - r.start], expected[t])
              << s.name << ", " << GetParam() << ", term mode " << int(mode) << ", candidate "
              << t << " of " << r.start << ".." << r.end;
        }
      }
    }
  }
}

// A nullptr kernel table selects the reference scan. The chosen level and every byte written,
// progress lines included, must match it.
TEST_P(OnEveryPath, LevelsAndOutputEqualTheLibraryPowerReference) {
  for (const Subject& s : subjects()) {
    for (const Range& r : kRanges) {
      int expected_level = 0;
      const std::string expected = testing::captured_stdout([&] {
        expected_level = detail::select_threshold_on(nullptr, s.matrix, r.start, r.end);
      });
      int level = 0;
      const std::string out = testing::captured_stdout(
          [&] { level = detail::select_threshold_on(&kernels_, s.matrix, r.start, r.end); });
      ASSERT_EQ(level, expected_level) << s.name << ", " << GetParam();
      ASSERT_EQ(out, expected) << s.name << ", " << GetParam();
    }
  }
}

// Scores built on the library power and on exp_base must agree to a relative 1e-14. Every third
// candidate is checked: 0, 3, …, 252.
TEST(FastScan, ScoresDifferFromTheLibraryPowersOnlyInTheLastBits) {
  for (const Subject& s : subjects()) {
    for (int t = 0; t <= kLastCandidate; t += 3) {
      const double with_library = threshold_score(t, s.matrix, kLevelCount);
      const double with_ours = detail::score_candidate(t, s.matrix, detail::exp_base).value;
      // The tolerance scales with the library score, so a library score of 0.0 demands an exact
      // 0.0.
      ASSERT_NEAR(with_ours, with_library, 1e-14 * with_library) << s.name << ", " << t;
    }
  }
}

// The quiet entry and the printed scan choose from the same scores.
TEST_P(OnEveryPath, QuietEntryAgreesWithThePrintedScanAndWritesNothing) {
  for (const Subject& s : subjects()) {
    for (const Range& r : kRanges) {
      int printed = 0;
      testing::captured_stdout(
          [&] { printed = detail::select_threshold_on(&kernels_, s.matrix, r.start, r.end); });
      int quiet = 0;
      std::vector<double> scores(r.end - r.start + 1);
      EXPECT_EQ(testing::captured_stdout([&] {
        quiet = detail::select_threshold_quietly_on(&kernels_, s.matrix, r.start, r.end);
        detail::score_candidates_on(&kernels_, s.matrix, r.start, r.end, scores.data());
      }), "");
      ASSERT_EQ(quiet, printed) << s.name << ", " << GetParam() << ", " << r.start << ".." << r.end;
      for (int t = r.start; t <= r.end; ++t) {
        // Outside 0..kLastCandidate the expected score is 0.0. For example, in -5..300, t = -5 and
        // t = 255..300 expect 0.0.
        const double expected = t < 0 || t > kLastCandidate
                                    ? 0.0
                                    : detail::score_candidate(t, s.matrix, detail::exp_base).value;
        ASSERT_EQ(scores[t - r.start], expected) << s.name << ", " << GetParam() << ", " << t;
      }
    }
  }
}

TEST_P(OnEveryPath, LeavesMatricesWithNegativeEntriesToTheReference) {
  // The -3 cell gives a matrix fast_scores refuses, returning false. The kernel-backed selection
  // must then write exactly what the reference writes, including its "Division por cero" message.
  const TestMatrix M{{0, 5, 3}, {1, 6, -3}, {40, 90, 7}};
  double score = 0.0;
  EXPECT_FALSE(detail::fast_scores(kernels_, M, 0, 10, &score));
  const std::string expected =
      testing::captured_stdout([&] { detail::select_threshold_on(nullptr, M, 0, 60); });
  EXPECT_NE(expected.find("Division por cero"), std::string::npos);
  EXPECT_EQ(testing::captured_stdout([&] { detail::select_threshold_on(&kernels_, M, 0, 60); }),
            expected);
}

// The path name becomes each instance's test-name suffix.
INSTANTIATE_TEST_SUITE_P(Paths, OnEveryPath, ::testing::ValuesIn(path_names()),
                         [](const auto& info) { return info.param; });

// best is the first path in table order that is both available and marked by_default. The last
// entry, "portable", must always be available, so best is never null.
TEST(Dispatch, PicksTheNamedPathOrFallsBackToTheBestAvailable) {
  const SimdPath* best = nullptr;
  for (const SimdPath& path : detail::simd_paths()) {
    if (path.available() && path.by_default && best == nullptr) best = &path;
  }
  ASSERT_NE(best, nullptr);
  EXPECT_STREQ(detail::simd_paths().back().name, "portable");
  EXPECT_TRUE(detail::simd_paths().back().available());
  for (const SimdPath& path : detail::simd_paths()) {
    // An available path's own name yields that path; the name of one this CPU cannot run yields
    // best.
    EXPECT_STREQ(detail::choose_path(path.name).name, path.available() ? path.name : best->name);
  }
  // Each of these names, none of them an available path in the table, must resolve to best, as
  // must a null name below.
  for (const char* fallback : {"bogus", "", "scalar", "AVX2"})
    EXPECT_STREQ(detail::choose_path(fallback).name, best->name) << fallback;
  EXPECT_STREQ(detail::choose_path(nullptr).name, best->name);
}

}  // namespace
}  // namespace pellwick
