// One input's work, the same for a single image, the demo and each input of a
// batch: its pages through the C interface (levels chosen, masks, the
// histogram for the plot), one level a page or one for the stack.
#pragma once

#include <string>
#include <vector>

#include "decode/decode.h"
#include "encode/encode.h"
#include "encode/plot.h"
#include "files/outcome.h"

namespace pw {

// The options of a run before any is given: each page its own level.
inline pellwick_options page_options() {
  pellwick_options options{};
  options.size = sizeof options;
  options.separate = 1;
  return options;
}

struct Settings {
  bool range_given = false;  // --range, in the image's units
  double start = 0, end = 65535;
  pellwick_options options = page_options();  // values, gray, side, median; separate = !--stack
  MaskValues mask_values = MaskValues::kBits;
};

struct Work {
  std::vector<Outcome> outcomes;  // one, or one a page (input, output, ms left to the caller)
  std::vector<Mask> masks;        // one a page
  PlotData plot;                  // the first outcome's
};

// Thresholds a decoded input. `mask`: the pixels that count (nullptr: all),
// the same size as every page. Throws Refused (the input's reason).
void threshold_picture(const Picture &picture, const Settings &settings, const Mask *mask, Work &out);

// Each page's levels as it is (no median, every pixel), under the range its
// level was chosen in: the image beside the mask in --compare.
void comparison_levels(const Picture &picture, const Settings &settings, const Work &work,
                       std::vector<std::vector<uint8_t>> &out);

}  // namespace pw
