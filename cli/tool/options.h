// The command line, checked: one table of options (tool/option_table.cpp)
// drives the parsing, --help and the man page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/pipeline.h"

namespace pw {

enum class Mode { kHelp, kVersion, kDemo, kSingle, kBatch, kMerge, kManPage, kMatrix };

struct BatchSettings {
  std::string out_dir;
  Format format = Format::kPng;  // --format png|tif
  std::string suffix;
  std::string list;              // --list FILE ("-": standard input); "" for none
  int shard = 0, shards = 1;     // --shard K/N
  std::string results;           // --results FILE
  bool resume = false;
  int threads = 0;               // 0: one per processor, at most 64
  std::string plot_dir;
  std::string keep_tree;         // --keep-tree ROOT
  std::string mask_dir;          // --mask-dir DIR: each input's mask, DIR/<its path>
};

// --matrix FILE [START END]: a co-occurrence matrix file scanned with the
// library's printed progress.
struct MatrixSettings {
  std::string file;
  int start = 0, end = 255;  // levels, not the units of an image
};

struct Options {
  Mode mode = Mode::kSingle;
  Settings settings;
  std::string compare, plot;  // --compare FILE, --plot FILE
  std::string mask;           // --mask FILE
  uint64_t max_pixels = 100000000;
  bool verbose = false, json = false, force = false, strict = false;
  BatchSettings batch;
  MatrixSettings matrix;
  std::vector<std::string> operands;  // INPUT [OUTPUT]; a batch's inputs; --merge LIST OUT
};

// The name that begins every message: "pellwick".
extern const char *const kToolName;

// Parses argv (after argv[0]). Throws Usage (exit status 2) for a refused
// command line.
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};
Options parse_command_line(const std::vector<std::string> &args);

std::string help_text();  // --help
std::string man_page();   // the man page, roff, from the same table

}  // namespace pw
