// The plot as a PNG: drawn into an RGB buffer (no anti-aliasing, text in
// the built-in 5x7 font) and written marked.
#include <algorithm>
#include <cmath>

#include "encode/plot_canvas.h"
#include "encode/raster.h"

namespace pw {
namespace {

// Draws the plot into a white RGB raster, and every primitive ends in put, which drops any pixel
// outside the 800 by 520 plot, so callers may draw partly off the canvas.
class Pixels : public Canvas {
 public:
  Raster raster;

  // Three channels at 8 bits give row_bytes() of 2400, and every byte starts at 0xff, so the whole
  // canvas is white before draw_plot paints anything.
  Pixels() {
    raster.width = kPlotWidth;
    raster.height = kPlotHeight;
    raster.channels = 3;
    raster.data.assign(raster.row_bytes() * raster.height, 0xff);
  }

  void fill(double x, double y, double w, double h, uint32_t rgb) override {
    // A pixel is covered when its centre is.
    int x0 = static_cast<int>(std::lround(x)), x1 = static_cast<int>(std::lround(x + w));
    int y0 = static_cast<int>(std::lround(y)), y1 = static_cast<int>(std::lround(y + h));
    if (x1 == x0 && w > 0) x1 = x0 + 1;  // a bar narrower than a pixel still shows
    if (y1 == y0 && h > 0) y1 = y0 + 1;
    // A negative width or height leaves the end before the start, so nothing is drawn.
    for (int py = y0; py < y1; py++) {
      for (int px = x0; px < x1; px++) put(px, py, rgb);
    }
  }

  // Any width over 1, such as the curve's 1.5, becomes a 2 by 2 pen reaching right and down. The
  // steps are the longer extent rounded up plus one, so samples fall less than a pixel apart:
  // (0,0) to (3,1) takes 4 steps at t = 0, 0.25 and so on. Equal ends give 1 step, so t never
  // divides by zero.
  void line(double x1, double y1, double x2, double y2, uint32_t rgb, double width) override {
    int thick = width > 1 ? 2 : 1;
    int steps = static_cast<int>(std::ceil(std::max(std::fabs(x2 - x1), std::fabs(y2 - y1)))) + 1;
    for (int i = 0; i <= steps; i++) {
      double t = static_cast<double>(i) / steps;
      int px = static_cast<int>(std::floor(x1 + (x2 - x1) * t)), py = static_cast<int>(std::floor(y1 + (y2 - y1) * t));
      for (int dy = 0; dy < thick; dy++) {
        for (int dx = 0; dx < thick; dx++) put(px + dx, py + dy, rgb);
      }
    }
  }

  // Draws 255 joined segments, all with the 2-pixel pen.
  void curve(const double *x, const double *y, uint32_t rgb) override {
    for (int i = 1; i < 256; i++) line(x[i - 1], y[i - 1], x[i], y[i], rgb, 1.5);
  }

  // Text of size 16 or more doubles the 5x7 glyphs. Each character advances 6 columns times scale,
  // and the last column's gap is left out of the width, so "score" at size 12 is 5*6-1 = 29 pixels
  // wide. The glyph's bottom row lands one pixel above the baseline y.
  void text(double x, double y, const std::string &s, int size, int anchor, uint32_t rgb) override {
    const int scale = size >= 16 ? 2 : 1, advance = 6 * scale;
    // One glyph a character: UTF-8's continuation bytes take no room.
    auto follows = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
    size_t count = 0;
    for (char ch : s) count += !follows(ch);
    const double width = static_cast<double>(count) * advance - scale;
    int left = static_cast<int>(std::lround(x - (anchor < 0 ? 0 : anchor == 0 ? width / 2 : width)));
    int top = static_cast<int>(std::lround(y)) - 7 * scale;
    // Starts at -1 so that the first counted character takes position 0. A multi-byte character is
    // drawn once, from its lead byte.
    int i = -1;
    for (char ch : s) {
      if (follows(ch)) continue;
      i++;
      const unsigned char *g = glyph(ch);
      for (int col = 0; col < 5; col++) {
        for (int row = 0; row < 7; row++) {
          if (!(g[col] >> row & 1)) continue;
          // Walks the scale by scale block of one glyph dot: k % scale gives the column and k /
          // scale the row.
          for (int k = 0; k < scale * scale; k++) {
            put(left + i * advance + col * scale + k % scale, top + row * scale + k / scale, rgb);
          }
        }
      }
    }
  }

 private:
  // Red goes in the first byte of a pixel, at offset y * row_bytes + 3x.
  void put(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= kPlotWidth || y >= kPlotHeight) return;
    unsigned char *p = raster.data.data() + static_cast<size_t>(y) * raster.row_bytes() + 3 * static_cast<size_t>(x);
    p[0] = static_cast<unsigned char>(rgb >> 16);
    p[1] = static_cast<unsigned char>(rgb >> 8);
    p[2] = static_cast<unsigned char>(rgb);
  }
};

}  // namespace

// write_png adds the Software text and the digest, so the plot's PNG carries the tool's mark.
Bytes plot_png(const PlotData &data) {
  Pixels pixels;
  draw_plot(data, pixels);
  return write_png(pixels.raster, Resolution{});
}

}  // namespace pw
