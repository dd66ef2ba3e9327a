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
  // `what` names it in messages ("the input a.png"; default "an input").
  // Protected files are also never removed as a killed writer's leftovers.
  void protect(const std::string &path);
  void protect(const std::string &path, const std::string &what);

  // Reserves `target` for one output before any work: throws Refused (the
  // reason in the tool's words, naming the target) for a folder or a name
  // ending in '/', a protected file or another claimed target (links and
  // hard links followed), or an existing file the tool did not write
  // without force.
  // `what` names the claim in messages ("OUTPUT", "--compare": "c.png: is
  // also --compare"; default "another output").
  void claim(const std::string &target);
  void claim(const std::string &target, const std::string &what);

  // Writes the files (claimed before) all or none; then `stdout_bytes`, if
  // any, to standard output before the renames. Thread-safe. Throws Refused.
  void commit(std::vector<PendingFile> files, const Bytes *stdout_bytes = nullptr);

 private:
  struct State;
  State *state_;
};

// What a path names, for telling two names of one file apart: its device
// and inode where it exists (links, hard links and folders reached through
// links all count), else the path as it will be once created, with the links
// of its longest existing part resolved.
std::string file_key(const std::string &path);
bool same_file(const std::string &a, const std::string &b);

// `path` made absolute, "." and ".." taken out, with the links of its longest
// existing part resolved: where it is, or will be once its folders are made.
std::string resolved(const std::string &path);

// The bytes read to tell whether an existing file bears the tool's mark; a
// larger file is replaced only with force.
constexpr size_t kLargestMarkedFile = size_t{256} << 20;

}  // namespace pw
