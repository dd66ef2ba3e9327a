// Many inputs: --out-dir (folders walked, --list, --shard, --results,
// --resume, --keep-tree, a pool of threads, the progress bar) and --merge.
#pragma once

#include "tool/options.h"

namespace pw {

// Runs a batch; returns the exit status (0 all done, 1 some failed). Throws
// Usage or Refused for what stops it before any input.
int run_batch(const Options &options);

// --merge LIST OUT: OUT/results-K.tsv merged into OUT/results.tsv in LIST's order.
int run_merge(const Options &options);

}  // namespace pw
