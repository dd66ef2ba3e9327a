// A fuzzer's checks on given inputs, without libFuzzer, so that any compiler
// and platform replays its corpus.
//
//   values_replay FILE_OR_DIR...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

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
  for (const auto& file : files) {
    std::ifstream stream(file, std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(stream)),
                                          std::istreambuf_iterator<char>());
    if (!stream.eof() && stream.fail()) {
      std::fprintf(stderr, "replay: %s: cannot be read\n", file.string().c_str());
      return 2;
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());  // aborts on a fault
  }
  std::fprintf(stderr, "replay: %zu inputs, no fault\n", files.size());
  return files.empty() ? 2 : 0;
}
