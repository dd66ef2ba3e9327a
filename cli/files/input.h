// Reading an input: a regular file by name, or standard input ("-"), whole,
// into memory, so that both take one route through the decoders.
#pragma once

#include <string>

#include "encode/encode.h"

namespace pw {

// Reads `name` ("-": standard input) into `out` (its buffer reused). Throws
// Refused: not a regular file (a FIFO, a device, a folder), missing,
// unreadable, or larger than `max_bytes`.
void read_input(const std::string &name, size_t max_bytes, Bytes &out);

}  // namespace pw
