// The fuzzer's differential check on given inputs, without libFuzzer, so that
// any compiler and platform can replay the corpus; then, per input, the
// chosen level and every candidate's score bits on the portable path (which
// every platform has, and which the check holds equal to every other path),
// so that two platforms' outputs can be compared byte for byte.
//
//   corpus_replay FILE_OR_DIR...
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "threshold/dispatch.h"
#include "threshold/fuzz/fuzz_case.h"
#include "threshold/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void describe(const std::string& name, const std::vector<std::uint8_t>& input) {
  pellwick::fuzz::Bytes in(input.data(), input.size());
  pellwick::fuzz::Case c;
  pellwick::fuzz::make_case(in, c);
  const pellwick::detail::Kernels portable = pellwick::detail::simd_paths().back().kernels();
  std::printf("%s %d..%d: level %d", name.c_str(), c.start, c.end,
              pellwick::detail::select_threshold_quietly_on(&portable, c.rows.data(), c.start,
                                                            c.end));
  const int first = std::max(c.start, 0), last = std::min(c.end, pellwick::kLastCandidate);
  if (first <= last) {
    std::vector<double> scores(std::size_t(last - first + 1));
    pellwick::detail::score_candidates_on(&portable, c.rows.data(), first, last, scores.data());
    for (double score : scores) {
      std::uint64_t bits;
      std::memcpy(&bits, &score, sizeof bits);
      std::printf(" %016" PRIx64, bits);
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.emplace_back(argv[i]);
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream stream(file, std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(stream)),
                                          std::istreambuf_iterator<char>());
    if (!stream.eof() && stream.fail()) {
      std::fprintf(stderr, "corpus_replay: %s: cannot be read\n", file.string().c_str());
      return 2;
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());  // aborts on a difference
    describe(file.filename().string(), input);
  }
  std::fprintf(stderr, "corpus_replay: %zu inputs, no difference between paths\n", files.size());
  return files.empty() ? 2 : 0;
}
