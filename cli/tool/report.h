// What a run says about its inputs: level lines or JSON objects, the
// warnings beside them, failures, and --verbose.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tool/pipeline.h"

namespace pw {

// Each outcome's line (or JSON object) to `out`; a warning on standard error
// for each without a threshold or with a fragile one. Returns whether some
// outcome has no threshold.
bool report_outcomes(const std::vector<Outcome> &outcomes, bool json, std::FILE *out);

// The warning line for a fragile level (without "pellwick: warning: ").
std::string fragile_text(const Outcome &outcome);

// A failed input: its line on standard error and, with --json, its object
// ({"input": ..., "error": ...}) to `out`.
void say_failure(const std::string &line, const std::string &input, bool json, std::FILE *out);
void say_json_error(const std::string &input, const std::string &line, std::FILE *out);

// The --verbose line of an input, on standard error.
std::string verbose_line(const std::string &name, const Picture &picture, const Work &work, double ms);
void report_verbose(const std::string &name, const Picture &picture, const Work &work, double ms);

}  // namespace pw
