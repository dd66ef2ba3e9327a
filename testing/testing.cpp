/*
 * Captures what a callable writes to standard output by pointing descriptor 1 at a temporary file,
 * then restoring it and returning the file's text. Also fills a TestMatrix from a file of "row
 * column count" lines, returning an empty string on success or a message naming the file and line.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/capture.h"
#include "testing/matrix_file.h"

namespace pellwick::testing {

#ifdef __EMSCRIPTEN__
// Emscripten's dup and dup2 reopen a descriptor's file by its name: standard
// output goes to a named file, read back by name.
std::string captured_stdout(const std::function<void()>& f) {
  // The counter gives each capture in the process its own file name.
  static int serial = 0;
  const std::string name = "/tmp/pellwick-capture-" + std::to_string(++serial);
  // Flushing first keeps text buffered before the call out of the capture.
  std::fflush(stdout);
  const int file = open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  const int saved = dup(1);
  if (file < 0 || saved < 0 || dup2(file, 1) < 0) std::abort();
  // Descriptor 1 now refers to the file, so this descriptor is no longer needed.
  close(file);
  f();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::remove(name.c_str());
  return text.str();
}
#else
std::string captured_stdout(const std::function<void()>& f) {
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  const int saved = dup(1);
  if (file == nullptr || saved < 0 || dup2(fileno(file), 1) < 0) std::abort();
  f();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // Descriptor 1 shares the file's offset, so ftell gives the number of bytes written.
  std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  if (!text.empty() && std::fread(&text[0], 1, text.size(), file) != text.size()) std::abort();
  std::fclose(file);
  return text;
}
#endif

std::string read_matrix_file(const std::string& file, TestMatrix& M) {
  std::ifstream in(file);
  if (!in) return file + ": cannot be read";
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    // Lines of only spaces, tabs or carriage returns are skipped.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream cells(line);
    long long row = 0, column = 0, count = 0;
    std::string rest;
    const std::string where = file + ":" + std::to_string(number) + ": ";
    // A fourth token, as in "1 2 3 4", is rejected like a missing one.
    if (!(cells >> row >> column >> count) || (cells >> rest))
      return where + "expected 'row column count'";
    if (row < 0 || row >= kLevelCount || column < 0 || column >= kLevelCount)
      return where + "level outside 0.." + std::to_string(kLevelCount - 1);
    // Checked before narrowing, so an out-of-range count is reported rather than wrapped.
    if (count < INT32_MIN || count > INT32_MAX) return where + "count outside the 32-bit range";
    M.at(static_cast<int>(row), static_cast<int>(column)) = static_cast<std::int32_t>(count);
  }
  if (in.bad()) return file + ": read error";
  return "";
}

}  // namespace pellwick::testing
