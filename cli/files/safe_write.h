// The one writer of every file the tool writes (masks, comparisons, plots,
// merged results), with one set of rules: targets told apart by what they
// are, not by their names; nothing replaced that this tool did not write,
// unless forced; all of one input's files written or none, each through a
// temporary beside its target that is renamed into place; devices and FIFOs
// written straight through; links written at their targets.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "encode/encode.h"

namespace pw {

struct PendingFile {
  std::string target;  // as the user named it
  Bytes bytes;
};

class SafeWriter {
 public:
  explicit SafeWriter(bool force);
  ~SafeWriter();
  SafeWriter(const SafeWriter &) = delete;
  SafeWriter &operator=(const SafeWriter &) = delete;

  // A file that must never be written: an input, the --list file, the
  // --results file. Throws Refused when it already is a claimed target.
  void protect(const std::string &path);

  // Reserves `target` for one output before any work: throws Refused (the
  // reason in the tool's words, naming the target) for a folder or a name
  // ending in '/', a protected file or another claimed target (links and
  // hard links followed), or an existing file the tool did not write
  // without force.
  void claim(const std::string &target);

  // Writes the files (claimed before) all or none; then `stdout_bytes`, if
  // any, to standard output before the renames. Thread-safe. Throws Refused.
  void commit(std::vector<PendingFile> files, const Bytes *stdout_bytes = nullptr);

 private:
  struct State;
  State *state_;
};

}  // namespace pw
