// The plot's layout, drawn once on either canvas (SVG text, or RGB pixels).
#pragma once

#include <cstdint>
#include <string>

#include "encode/plot.h"

namespace pw {

constexpr int kPlotWidth = 800, kPlotHeight = 520;

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void fill(double x, double y, double w, double h, uint32_t rgb) = 0;
  virtual void line(double x1, double y1, double x2, double y2, uint32_t rgb, double width) = 0;
  // 256 points joined.
  virtual void curve(const double *x, const double *y, uint32_t rgb) = 0;
  // Text with its baseline at y; anchor -1 left, 0 middle, 1 right.
  virtual void text(double x, double y, const std::string &s, int size, int anchor, uint32_t rgb) = 0;
};

void draw_plot(const PlotData &data, Canvas &canvas);

// Where level t is drawn across.
double plot_x(int level);

// The 5x7 bitmap of a printable ASCII character (anything else a box):
// five columns from the left, bit 0 of each the top row.
const unsigned char *glyph(char c);

}  // namespace pw
