// Runs without --out-dir: one INPUT (its mask written if OUTPUT is named),
// many INPUTs (their levels only), and the demo.
#pragma once

#include <string>

#include "tool/options.h"

namespace pw {

extern const char *const kStdoutLost;  // "standard output: cannot be written"

// One INPUT [OUTPUT], or many INPUTs (or --matrix, see tool/matrix.h): the
// exit status. Throws Refused or Usage for what ends the run with status 2
// (one line, said by the caller).
int run_single(const Options &options);

// The bundled sample copied into ./pellwick-sample/ and thresholded there.
int run_demo();

// Whether two operands are INPUT OUTPUT rather than two INPUTs: the second
// is "-", absent, not a regular file, empty, or this tool's own file, or
// --force, --compare or --plot is given (the form of earlier versions).
bool second_is_output(const Options &options);

// The pixels that count from a --mask file: its nonzero pixels. Throws Refused.
Mask load_mask(const std::string &name, uint64_t max_pixels);

// Bytes of an input of `max_pixels` pixels that read_input takes.
size_t max_input_bytes(uint64_t max_pixels);

// A refusal's line naming `name` once ("NAME: reason").
std::string named(const std::string &name, const std::string &reason);

// Fails (kStdoutLost) when standard output could not take what was printed.
void check_stdout();

}  // namespace pw
