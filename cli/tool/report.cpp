// The lines a run prints about its inputs.
#include "tool/report.h"

#include "tool/options.h"

namespace pw {

namespace {

// Write errors are not checked here. They stay in the stream's error flag, which check_stdout
// reads for standard output.
void line_to(std::FILE *out, const std::string &text) {
  std::fputs(text.c_str(), out);
  std::fputc('\n', out);
}

void warn(const std::string &text) {
  line_to(stderr, std::string(kToolName) + ": warning: " + text);
  std::fflush(stderr);
}

}  // namespace

std::string fragile_text(const Outcome &o) {
  char margin[32];
  std::snprintf(margin, sizeof margin, "%.2f", o.margin);  // the C locale: this program never leaves it
  return o.name() + ": the level is fragile (margin " + margin +
         "): it lies inside a class of pixels, and another noise draw may move it";
}

// Each line is flushed before its warning, so when both streams share a terminal the warning
// follows the line it concerns. The return value lets --strict turn a missing level into a failing
// exit status.
bool report_outcomes(const std::vector<Outcome> &outcomes, bool json, std::FILE *out) {
  bool missing = false;
  for (const Outcome &o : outcomes) {
    line_to(out, json ? o.json() : o.line());
    std::fflush(out);
    // An outcome without a level is warned with its plain line, even under --json, so standard
    // error always names it.
    if (!o.found) warn(o.line());
    if (o.found && o.fragile) warn(fragile_text(o));
    missing |= !o.found;
  }
  return missing;
}

void say_json_error(const std::string &input, const std::string &line, std::FILE *out) {
  line_to(out, "{\"input\": " + json_string(input) + ", \"error\": " + json_string(line) + "}");
  std::fflush(out);
}

// The message goes to standard error in every case. The JSON copy goes to `out` only with --json,
// keeping a --json reader's stream one object per input.
void say_failure(const std::string &line, const std::string &input, bool json, std::FILE *out) {
  line_to(stderr, std::string(kToolName) + ": " + line);
  std::fflush(stderr);
  if (json) say_json_error(input, line, out);
}

std::string verbose_line(const std::string &name, const Picture &picture, const Work &work, double ms) {
  const Page &first = picture.pages.at(0);
  const Outcome &o = work.outcomes.at(0);
  size_t found = 0;
  // One outcome can stand for several pages (one level for the stack), so the count is of
  // outcomes, not pages: "1 of 1 level" for a stacked three-page input.
  for (const Outcome &outcome : work.outcomes) found += outcome.found;
  const size_t count = work.outcomes.size();
  std::string text = std::string(kToolName) + ": " + name + ": " + std::to_string(first.width) + " x " +
                     std::to_string(first.height) + " pixels";
  if (picture.pages.size() > 1) text += ", " + std::to_string(picture.pages.size()) + " pages";
  // The value range shown is the first outcome's only.
  text += o.binned ? ", values " + format_number(o.min) + ".." + format_number(o.max) + " in 256 bins"
                   : ", 8-bit levels";
  text += ", " + std::to_string(found) + " of " + std::to_string(count) + (count == 1 ? " level" : " levels") +
          " found, " + format_millis(ms) + " ms";
  return text;
}

void report_verbose(const std::string &name, const Picture &picture, const Work &work, double ms) {
  line_to(stderr, verbose_line(name, picture, work, ms));
  std::fflush(stderr);
}

}  // namespace pw
