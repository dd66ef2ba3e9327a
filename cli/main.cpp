// pellwick: thresholds image files (see --help).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "batch/batch.h"
#include "tool/matrix.h"
#include "tool/options.h"
#include "tool/single.h"

namespace {

// Help and the version are no results: a reader that stops early
// (`pellwick --help | head`) is no failure.
int say(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

int run(const pw::Options &options) {
  switch (options.mode) {
    case pw::Mode::kHelp: return say(pw::help_text());
    case pw::Mode::kVersion: return say(std::string(pw::kToolName) + " " + pellwick_version() + "\n");
    case pw::Mode::kManPage: return say(pw::man_page());
    case pw::Mode::kDemo: return pw::run_demo();
    case pw::Mode::kBatch: return pw::run_batch(options);
    case pw::Mode::kMerge: return pw::run_merge(options);
    case pw::Mode::kMatrix: return pw::run_matrix(options.matrix);
    case pw::Mode::kSingle: break;
  }
  return pw::run_single(options);
}

}  // namespace

int main(int argc, char **argv) {
#ifdef SIGPIPE
  // A closed pipe is a failed write to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
  // Images pass through standard input and output as bytes, untranslated.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  int status;
  std::string said;
  bool results = true;
  try {
    const pw::Options options = pw::parse_command_line(args);
    results = options.mode != pw::Mode::kHelp && options.mode != pw::Mode::kVersion &&
              options.mode != pw::Mode::kManPage;
    status = run(options);
  } catch (const std::bad_alloc &) {
    said = "out of memory";
    status = 2;
  } catch (const std::exception &e) {
    said = e.what();
    status = 2;
  } catch (...) {
    said = "internal error";
    status = 2;
  }
  if (!said.empty()) std::fprintf(stderr, "%s: %s\n", pw::kToolName, said.c_str());
  // A result that never reached standard output (a full disk, a closed
  // pipe) is a failure: 2, or 1 where the run already said part failed.
  if (results && (std::fflush(stdout) != 0 || std::ferror(stdout)) && said.compare(0, std::strlen(pw::kStdoutLost), pw::kStdoutLost) != 0 &&
      said.compare(0, 3, "-: ") != 0) {
    std::fprintf(stderr, "%s: %s; the results are lost\n", pw::kToolName, pw::kStdoutLost);
    if (status == 0) status = 2;
  }
  return status;
}
