#include "encode/plot.h"

namespace pw {

Bytes plot_svg(const PlotData &) { return {}; }
Bytes plot_png(const PlotData &) { return {}; }

}  // namespace pw
