// Why the level won: every level's score over the image's histogram, on one
// axis in the image's units, the chosen level marked, titled with the
// input's line. SVG (text, marked by a comment at its top) or PNG (marked).
#pragma once

#include <cstdint>
#include <string>

#include "encode/encode.h"

namespace pw {

struct PlotData {
  std::string title;             // the input's line, "photo.jpg: threshold 118"
  pellwick_choice choice;        // scores, level, found, values, margin
  uint64_t histogram[256] = {};  // pixels a level
  bool binned = false;           // the axis shows values (choice.values), not levels
  int type = PELLWICK_U8;        // the image's pellwick_sample_type: its values label the axis
};

Bytes plot_svg(const PlotData &data);
Bytes plot_png(const PlotData &data);

}  // namespace pw
