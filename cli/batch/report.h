// What a batch shows and records as inputs end: a table row (or JSON object)
// per input on standard output in the order they finish, a line per failed
// input on standard error, the rows appended to --results, a progress bar on
// standard error when that is a terminal, and the closing count.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/results.h"
#include "files/outcome.h"

namespace pw {

class Report {
 public:
  // Opens `results` ("" for none) for appending (throws Refused) and prints
  // the table's heading unless `json`.
  Report(const std::string &results, int total, int skipped, bool json, std::FILE *out, std::FILE *err,
         bool terminal);
  void done(const std::vector<Outcome> &outcomes);
  void failed(const std::string &input, const std::string &message);
  // A line on standard error (--verbose), clear of the progress bar.
  void note(const std::string &line);
  // The closing line; returns whether the batch is incomplete: a failed
  // input, results not recorded, or output lost.
  bool finish();
  bool not_found() const { return not_found_; }

 private:
  void clear_bar();
  void draw_bar();
  void check_out();

  std::mutex mutex_;
  std::string results_path_;
  std::unique_ptr<ResultsFile> results_;
  int total_, skipped_;
  bool json_;
  std::FILE *out_, *err_;
  bool terminal_;
  int finished_ = 0, failed_ = 0;
  bool not_found_ = false, results_lost_ = false, out_lost_ = false;
  std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now(), last_bar_{};
};

}  // namespace pw
