// The results file: rows appended as each input ends, read back a line at a
// time for --resume and --merge.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "files/outcome.h"

namespace pw {

// The longest line read as a row: a longer one is no row of this tool's.
constexpr size_t kLongestRow = size_t{1} << 20;

// The complete rows of a results file in its order, whose outputs lie in
// `out_dir`; none when it does not exist. Read as bytes, a line at a time: a
// line that is not UTF-8, too long, or not a row (a level outside its range,
// an output elsewhere) is skipped and named on `warnings`; a last line
// without its line end (cut by a killed run or a full disk) is skipped
// quietly, so that its input is done again. Throws Refused when unreadable.
std::vector<Outcome> read_rows(const std::string &results, const std::string &out_dir, std::FILE *warnings);

// The inputs a results file records as done.
std::set<std::string> finished_inputs(const std::string &results, const std::string &out_dir, std::FILE *warnings);

// Whether a file holds this tool's rows and nothing else (rows of any
// version, blank lines, a last line cut short), or nothing: one --merge may
// replace. Throws Refused when it cannot be read.
bool holds_only_rows(const std::string &path);

// Refuses (Refused) a --results file that exists and is an image: rows
// appended to it would spoil it.
void check_results_file(const std::string &path);

// A results file open for appending, after a line end if a killed run left
// its last line cut short. Each append is one write, whole rows.
class ResultsFile {
 public:
  explicit ResultsFile(const std::string &path);  // throws Refused
  ~ResultsFile();
  ResultsFile(const ResultsFile &) = delete;
  ResultsFile &operator=(const ResultsFile &) = delete;
  bool append(const std::string &rows);  // false, errno set, when it could not be written
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace pw
