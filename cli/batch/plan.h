// A batch planned before any work: its inputs gathered (operands, folders
// walked, --list), each input's output and plot decided over the whole list
// (so that every shard agrees), clashes refused, one file under two spellings
// done once. Nothing here decodes an image.
#pragma once

#include <string>
#include <vector>

#include "files/safe_write.h"
#include "tool/options.h"

namespace pw {

struct BatchInput {
  std::string name;     // as given, or a walked folder's name joined with the path below it
  std::string root;     // the folder whose tree the outputs repeat (absolute), "" for none
  std::string refusal;  // why it cannot be done (an unreadable folder), "" when it can
};

struct Job {
  std::string input, output, plot;  // plot "" without --plot-dir
  std::string below;                // the input's folder below its root ("" for none)
  std::string stem;                 // its name without its extension
  std::string refusal;              // one line naming the input; "" when it can be done
};

// The extensions a walked folder is searched for, in lower case.
bool image_extension(const std::string &name);

// A list's names, one a line, read as UTF-8 ("-": standard input): a CR
// before the LF dropped, lines of white space skipped. Throws Refused for a
// list that cannot be read or a line that is not UTF-8 (with its number).
std::vector<std::string> read_list(const std::string &list);

// The inputs of a batch in order: operands (a folder walked for images:
// hidden files and folders skipped, links followed only where they stay
// inside it, `skip` folders left out by identity, an unreadable folder one
// refused input; the root folder refused, never walked), then the list's.
std::vector<BatchInput> gather(const std::vector<std::string> &operands, const std::vector<std::string> &listed,
                               const BatchSettings &settings, const std::vector<std::string> &skip);

// This shard's jobs. Throws Refused for what no job can survive: two inputs
// with one output, an output that is an input, a plot onto an input, an
// output, --results or --list, and a --results file that is an input, an
// output, the list or an image. Protects every input, the list and the
// results file in `writer`.
std::vector<Job> plan_batch(const std::vector<BatchInput> &inputs, const BatchSettings &settings,
                            SafeWriter &writer);

// Claims each job's output and plot in `writer`; a refused claim becomes the
// job's refusal (one failed input).
void claim_outputs(std::vector<Job> &jobs, SafeWriter &writer);

// Whether `text` is valid UTF-8; `shown` gets it with each bad byte as U+FFFD.
bool valid_utf8(const std::string &text, std::string *shown = nullptr);

}  // namespace pw
