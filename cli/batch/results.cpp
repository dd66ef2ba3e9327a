/*
 * Reads and writes the results file one line at a time. each_line passes every complete line to a
 * callback, capping its length, and returns how much follows the last line end. read_rows and
 * holds_only_rows build on it. ResultsFile appends rows through a raw descriptor, first ending a
 * cut last line.
 */
#include "batch/results.h"

#include <cerrno>
#include <fstream>

#include "batch/plan.h"
#include "files/os.h"
#include "files/safe_write.h"
#include "tool/options.h"

namespace pw {

namespace {

// Calls `line(text, number, too_long)` for each complete line of a file; returns
// the bytes of a last line without its line end.
template <typename Line>
size_t each_line(const std::string &path, Line line) {
  std::ifstream in(os::to_path(path), std::ios::binary);
  if (!in) throw Refused(path + ": cannot be read (" + os::reason(errno) + ")");
  std::string text;
  bool too_long = false;
  size_t number = 0;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); i++) {
      if (buffer[i] != '\n') {
        // Bytes past kLongestRow are dropped but flagged, so memory stays bounded on a file
        // without line ends and the line is reported as too long instead of being parsed.
        if (text.size() < kLongestRow) text += buffer[i];
        else too_long = true;
        continue;
      }
      // A callback that returns false stops the read, and each_line then returns 0.
      if (!line(text, ++number, too_long)) return 0;
      text.clear();
      too_long = false;
    }
  }
  if (in.bad()) throw Refused(path + ": cannot be read (" + os::reason(errno) + ")");
  // A last line without its line end is never passed on; the value returned is nonzero exactly
  // when bytes follow the last LF, and 0 for an empty file or one ending in LF.
  return text.size() + too_long;
}

// '\r' counts as blank, so an empty CRLF line is blank too.
bool blank(const std::string &text) { return text.find_first_not_of(" \t\r\f\v") == std::string::npos; }

}  // namespace

std::vector<Outcome> read_rows(const std::string &results, const std::string &out_dir, std::FILE *warnings) {
  std::vector<Outcome> rows;
  // A missing file records nothing, so every input is still to do.
  if (os::stat(results, true).kind == os::Kind::kNone) return rows;
  std::filesystem::path dir = os::to_path(resolved(out_dir));
  each_line(results, [&](const std::string &text, size_t number, bool too_long) {
    std::string why;
    std::optional<Outcome> row;
    if (too_long) {
      why = "longer than " + std::to_string(kLongestRow) + " bytes";
    } else if (!valid_utf8(text)) {
      why = "not valid UTF-8";
    } else if (!(row = Outcome::parse(text))) {
      // A blank line fails to parse but leaves why empty, so it is skipped without a warning.
      why = blank(text) ? "" : "not a results row";
    } else {
      // Both sides are resolved, so a row whose output lies in --out-dir under another spelling or
      // through a link still counts; a row pointing anywhere else is skipped, and its input is
      // done again.
      std::filesystem::path relative = os::to_path(resolved(row->output)).lexically_relative(dir);
      if (relative.empty() || *relative.begin() == "..") why = "its output is not in " + out_dir;
    }
    if (why.empty() && row) rows.push_back(*row);
    else if (!why.empty() && warnings) {
      std::fprintf(warnings, "%s: %s:%zu: %s; skipped\n", kToolName, results.c_str(), number, why.c_str());
    }
    return true;
  });
  return rows;
}

std::set<std::string> finished_inputs(const std::string &results, const std::string &out_dir, std::FILE *warnings) {
  std::set<std::string> inputs;
  for (const Outcome &row : read_rows(results, out_dir, warnings)) inputs.insert(row.input);
  return inputs;
}

bool holds_only_rows(const std::string &path) {
  bool only_rows = true, rows = false;
  size_t cut = each_line(path, [&](const std::string &text, size_t, bool too_long) {
    if (blank(text)) return true;
    only_rows = !too_long && valid_utf8(text) && Outcome::parse(text).has_value();
    rows = true;
    return only_rows;
  });
  // Fails at the first line that is not a row (too long, not UTF-8, or unparseable). A file with
  // no rows passes only when nothing follows its last line end, so an empty file or blank lines
  // pass; rows followed by a cut last line also pass.
  return only_rows && (rows || cut == 0);
}

void check_results_file(const std::string &path) {
  // Only an existing regular file is examined; anything else is left to the open for appending.
  if (os::stat(path, true).kind != os::Kind::kRegular) return;
  std::ifstream in(os::to_path(path), std::ios::binary);
  if (!in) throw Refused(path + ": cannot be read (" + os::reason(errno) + ")");
  unsigned char head[16] = {};
  in.read(reinterpret_cast<char *>(head), sizeof head);
  // A file shorter than 16 bytes is passed with its true byte count.
  if (sniff_format(head, static_cast<size_t>(in.gcount())) != nullptr) {
    throw Refused(path + ": is an image, not a results file; --results needs a file of its own");
  }
}

ResultsFile::ResultsFile(const std::string &path) {
  os::FileInfo info = os::stat(path, true);
  bool needs_line_end = false;
  if (info.kind == os::Kind::kRegular && info.size > 0) {
    std::ifstream in(os::to_path(path), std::ios::binary);
    // Only the last byte is read: a nonempty file not ending in LF gets an LF first, so the next
    // row does not continue that partial line.
    in.seekg(-1, std::ios::end);
    needs_line_end = in.get() != '\n';
  }
  fd_ = os::open_for_appending(path);
  if (fd_ < 0 || (needs_line_end && !append("\n"))) {
    // errno is taken before close can change it.
    int e = errno;
    if (fd_ >= 0) os::close(fd_);
    throw Refused(path + ": cannot be written (" + os::reason(e) + ")");
  }
}

ResultsFile::~ResultsFile() {
  if (fd_ >= 0) os::close(fd_);
}

bool ResultsFile::append(const std::string &rows) {
  return os::write_all(fd_, reinterpret_cast<const unsigned char *>(rows.data()), rows.size());
}

// fd_ is cleared first so the destructor cannot close the descriptor again; a second close returns
// true.
bool ResultsFile::close() {
  int fd = fd_;
  fd_ = -1;
  return fd < 0 || os::close(fd);
}

}  // namespace pw
