/*
 * Serializes what worker threads report. done, failed and note each take the mutex, clear the
 * progress bar, print their lines and redraw the bar, so bar and lines never mix. Each finished
 * input's rows go to --results in one append and to standard output, which is checked after each
 * write. A failed write to either is reported once, and results are no longer appended after one.
 * finish then reports the batch as incomplete.
 */
#include "batch/report.h"

#include <cerrno>

#include "files/os.h"
#include "tool/options.h"

namespace pw {

Report::Report(const std::string &results, int total, int skipped, bool json, std::FILE *out, std::FILE *err,
               bool terminal)
    : results_path_(results), total_(total), skipped_(skipped), json_(json), out_(out), err_(err), terminal_(terminal) {
  // The results file is opened before the heading is printed, so a Refused while opening it leaves
  // standard output untouched.
  if (!results.empty()) results_ = std::make_unique<ResultsFile>(results);
  if (!json_) {
    std::fprintf(out_, "%s\n", Outcome::table_heading().c_str());
    check_out();
  }
}

void Report::done(const std::vector<Outcome> &outcomes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (results_ && !results_lost_) {
    std::string rows;
    // One input's rows are joined into one string so they reach the file in a single append, as
    // whole rows.
    for (const Outcome &o : outcomes) rows += o.row() + "\n";
    if (!results_->append(rows)) {
      // Said once; the images go on, and the batch ends with status 1.
      int e = errno;
      results_lost_ = true;
      clear_bar();
      std::fprintf(err_, "%s: %s: cannot be written (%s); the results of this run are not recorded\n", kToolName,
                   results_path_.c_str(), os::reason(e).c_str());
    }
  }
  // finished_ counts inputs, not rows: done is called once per input, however many outcomes it
  // has.
  finished_++;
  clear_bar();
  for (const Outcome &o : outcomes) {
    std::fprintf(out_, "%s\n", (json_ ? o.json() : o.table_row()).c_str());
    // An outcome that was not found is a warning only; it is not counted as failed.
    if (!o.found) {
      not_found_ = true;
      std::fprintf(err_, "%s: warning: %s\n", kToolName, o.line().c_str());
    }
  }
  check_out();
  std::fflush(err_);
  draw_bar();
}

void Report::failed(const std::string &input, const std::string &message) {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_++;
  finished_++;
  clear_bar();
  // In table mode a failed input gets no row on standard output, only its line on standard error.
  if (json_) {
    std::fprintf(out_, "{\"input\": %s, \"error\": %s}\n", json_string(input).c_str(), json_string(message).c_str());
    check_out();
  }
  std::fprintf(err_, "%s: %s\n", kToolName, message.c_str());
  std::fflush(err_);
  draw_bar();
}

void Report::note(const std::string &line) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_bar();
  std::fprintf(err_, "%s: %s\n", kToolName, line.c_str());
  std::fflush(err_);
  draw_bar();
}

// Standard output checked after every write: a row that did not arrive (a
// full disk, a closed pipe) is said once and fails the batch.
void Report::check_out() {
  if (std::fflush(out_) == 0 && !std::ferror(out_)) return;
  if (!out_lost_) {
    int e = errno;
    clear_bar();
    std::fprintf(err_, "%s: standard output: cannot be written (%s); the results are lost\n", kToolName,
                 os::reason(e).c_str());
  }
  out_lost_ = true;
}

void Report::draw_bar() {
  auto now = std::chrono::steady_clock::now();
  // The bar is redrawn at most every 100 ms, except once the last input finishes, so it always
  // ends full.
  if (!terminal_ || (now - last_bar_ < std::chrono::milliseconds(100) && finished_ < total_)) return;
  last_bar_ = now;
  double seconds = std::chrono::duration<double>(now - begin_).count();
  // Example: 30 of 120 inputs after 15 s gives 2.0/s and 45 s left, shown as 0:45, with 30*30/120
  // = 7 of the 30 cells filled.
  double rate = finished_ / (seconds > 1e-9 ? seconds : 1e-9);
  long long left = rate > 0 ? static_cast<long long>((total_ - finished_) / rate + 0.5) : 0;
  const int width = 30;
  int filled = total_ == 0 ? width : static_cast<int>(static_cast<long long>(width) * finished_ / total_);
  std::string bar = std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.');
  std::fprintf(err_, "\r[%s] %d/%d  %.1f/s  %lld:%02lld left ", bar.c_str(), finished_, total_, rate, left / 60,
               left % 60);
  std::fflush(err_);
}

void Report::clear_bar() {
  if (!terminal_) return;
  // 79 spaces overwrite a bar up to that width, then the cursor returns to the start of the line.
  std::fprintf(err_, "\r%79s\r", "");
  std::fflush(err_);
}

bool Report::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_bar();
  std::string skipped = skipped_ > 0 ? ", " + std::to_string(skipped_) + " already done (skipped)" : "";
  // done is finished_ less failed_, so inputs that only drew not-found warnings count as done.
  std::fprintf(err_, "%s: %d done, %d failed%s\n", kToolName, finished_ - failed_, failed_, skipped.c_str());
  std::fflush(err_);
  // A failed close is reported only when nothing has been said about the results file before.
  if (results_ && !results_->close() && !results_lost_) {
    std::fprintf(err_, "%s: %s: cannot be written (%s)\n", kToolName, results_path_.c_str(), os::reason(errno).c_str());
    results_lost_ = true;
  }
  check_out();
  return failed_ > 0 || results_lost_ || out_lost_;
}

}  // namespace pw
