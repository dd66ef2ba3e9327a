// Differential fuzzer: every fast path against the reference criterion with
// the same power function, on matrices and ranges made from the input.
// Any difference in a score's bits, the chosen level or the printed bytes
// aborts; so does any sanitizer finding.
#include <array>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "threshold/console.h"
#include "threshold/criterion.h"
#include "threshold/dispatch.h"
#include "threshold/exp_base.h"
#include "threshold/fast_scan.h"
#include "threshold/fuzz/fuzz_case.h"
#include "threshold/scan.h"

namespace {

using pellwick::kLastCandidate;
using pellwick::kLevelCount;
using pellwick::fuzz::Bytes;
using pellwick::fuzz::Case;
using pellwick::fuzz::make_case;
using pellwick::testing::captured_stdout;

// The scan written out plainly, from the given scores of candidates
// first..last (the others score 0).
std::string expected_output(const Case& c, const std::vector<double>& scores, int first,
                            int last, int& level) {
  std::string out;
  double best = 0.0;
  level = c.start;
  char line[pellwick::console::kMaxProgressLine];
  for (std::int64_t t = c.start; t <= c.end; ++t) {
    const double score = t >= first && t <= last ? scores[std::size_t(t - first)] : 0.0;
    if (score > best) {
      best = score;
      level = int(t);
    }
    out.append(line, pellwick::console::format_progress_line(line, int(t), best, level));
  }
  return out + std::string(pellwick::console::kClearingWidth, ' ');
}

void fail(const char* what, const char* path, int detail) {
  std::fprintf(stderr, "difference: %s on path %s (%d)\n", what, path, detail);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  Case c;
  make_case(in, c);
  bool negative = false;
  for (std::int32_t v : c.counts) negative |= v < 0;

  const int first = std::max(c.start, 0), last = std::min(c.end, kLastCandidate);
  // The reference criterion with the fast paths' power, for the same bits
  // (that power's domain is that of matrices without negative entries).
  std::vector<double> want;
  for (int t = first; !negative && t <= last; ++t) {
    want.push_back(
        pellwick::detail::score_candidate(t, c.rows.data(), pellwick::detail::exp_base).value);
  }
  int expected_level = 0;
  std::string expected;
  if (negative) {  // every path takes the reference, and its library power
    expected = captured_stdout([&] {
      expected_level =
          pellwick::detail::select_threshold_on(nullptr, c.rows.data(), c.start, c.end);
    });
  } else {
    expected = expected_output(c, want, first, last, expected_level);
  }

  for (const auto& simd : pellwick::detail::simd_paths()) {
    if (!simd.available()) continue;
    const pellwick::detail::Kernels kernels = simd.kernels();
    const char* path = simd.name;
    // Both ways of finding the terms, whichever the matrix would get.
    for (auto mode : {pellwick::detail::TermMode::direct, pellwick::detail::TermMode::cached}) {
      if (first > last) break;
      std::vector<double> scores(std::size_t(last - first + 1));
      const bool scored =
          pellwick::detail::fast_scores(kernels, c.rows.data(), first, last, scores.data(), mode);
      if (scored == negative) fail("which matrices take the fast path", path, negative);
      for (std::size_t i = 0; scored && i < want.size(); ++i) {
        if (std::memcmp(&want[i], &scores[i], sizeof want[i]) != 0) fail("score bits", path, first + int(i));
      }
    }
    int level = 0;
    const std::string out = captured_stdout(
        [&] { level = pellwick::detail::select_threshold_on(&kernels, c.rows.data(), c.start, c.end); });
    if (level != expected_level) fail("level", path, level);
    if (out != expected) fail("printed bytes", path, int(out.size()));
    const int quiet =
        pellwick::detail::select_threshold_quietly_on(&kernels, c.rows.data(), c.start, c.end);
    if (quiet != expected_level) fail("quiet level", path, quiet);
  }
  return 0;
}
