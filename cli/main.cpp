// pellwick: thresholds image files (see --help).
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "tool/options.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    pw::Options options = pw::parse_command_line(args);
    switch (options.mode) {
      case pw::Mode::kHelp: std::fputs(pw::help_text().c_str(), stdout); return 0;
      case pw::Mode::kVersion: std::printf("%s %s\n", pw::kToolName, pellwick_version()); return 0;
      case pw::Mode::kBatch: return pw::run_batch(options);
      case pw::Mode::kMerge: return pw::run_merge(options);
      default: break;
    }
    std::fprintf(stderr, "%s: not built yet\n", pw::kToolName);
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", pw::kToolName, e.what());
    return 2;
  }
}
