// The one table of options: each option's name, value, group, help text and
// how it sets the Options. Parsing, --help and the man page all read it.
#pragma once

#include <string>
#include <vector>

#include "tool/options.h"

namespace pw {

// What parsing keeps beside the Options: what was given, for the checks
// that need to know (batch options without --out-dir, --resume without
// --results).
struct Parsing {
  Options options;
  bool out_dir = false;
  bool results = false;
  std::vector<std::string> batch_given;  // batch options changed from their defaults
};

struct OptionRow {
  const char *name;   // "--range"
  const char *value;  // "START END"; nullptr for a flag
  int count;          // values it takes: 0, 1 or 2
  bool batch;         // only with --out-dir
  const char *help;   // as --help prints it: lines apart by '\n'
  void (*set)(Parsing &, const std::string *values);
};

// In the order --help lists them: one INPUT's options, then the batch's.
const std::vector<OptionRow> &option_table();
const OptionRow *find_option(const std::string &name);

// A refused command line: the message and where to read more.
Usage usage(const std::string &message);

// An integer in min..max, or a refusal naming `what`.
long long parse_integer(const std::string &text, const std::string &what, long long min, long long max);

}  // namespace pw
