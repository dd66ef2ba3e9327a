// --matrix FILE [START END]: a co-occurrence matrix read from a text file and
// scanned as the compatible entry point scans it, progress lines and all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/options.h"

namespace pw {

// A matrix file: UTF-8 lines 'row column count' (levels 0..255, counts
// 0..2147483647, each cell once, blank lines skipped, at most 256 characters
// a line). Returns the 65536 cells, row by row. Throws Refused with one line
// naming the file, and the line where one is at fault.
std::vector<int32_t> read_matrix(const std::string &name);

// Prints the scan's progress and then "\rFILE: threshold N"; the exit status.
// Throws Refused (status 2, said by the caller).
int run_matrix(const MatrixSettings &matrix);

}  // namespace pw
