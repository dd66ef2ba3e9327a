// Which fast path scans: the one table of instruction sets, best first.
// Adding an instruction set is a kernel file, its compile flags, and a row
// in the table of dispatch.cpp.
#pragma once

#include <cstddef>

#include "threshold/kernels.h"

namespace pellwick::detail {

struct SimdPath {
  const char* name;      // what PELLWICK_SIMD names it by
  bool (*available)();   // whether this build, CPU and OS can run it
  Kernels (*kernels)();  // only called if available()
  bool by_default;       // whether it may be chosen unasked; else only when named
};

// The rows of the table, for range-for.
struct SimdPaths {
  const SimdPath* first;
  std::size_t count;
  const SimdPath* begin() const { return first; }
  const SimdPath* end() const { return first + count; }
  const SimdPath& back() const { return first[count - 1]; }
};

// Every path, best first; the last one, "portable", runs everywhere.
SimdPaths simd_paths();

// The path named by `requested` if it is available, else the best available
// one that may be chosen by default (so an unknown or unavailable name falls
// back; path.name tells which ran). nullptr or "" asks for the best.
const SimdPath& choose_path(const char* requested);

// choose_path() of the environment variable PELLWICK_SIMD.
const SimdPath& preferred_path();

}  // namespace pellwick::detail
