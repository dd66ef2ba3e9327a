// Why the level won: the score of every level, the image's histogram
// beneath on the same axis, the chosen level marked, the run of levels
// scoring nearly as well shaded, and a note when the level is fragile.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "encode/plot_canvas.h"

namespace pw {
namespace {

constexpr int kLeft = 80, kRight = 20, kScoresTop = 60, kScoresBottom = 330, kBarsTop = 360, kBarsBottom = 470;
constexpr uint32_t kCurve = 0x1f4e9c, kBars = 0x8c8c8c, kMark = 0xd62728, kInk = 0x222222, kGrid = 0xe0e0e0,
                   kPlateau = 0xfbe3e0, kWhite = 0xffffff;

// A value in the image's units: the shortest text that reads back the same,
// a point for decimals whatever the locale.
std::string number(double v) {
  char buf[32];
  auto [end, error] = std::to_chars(buf, buf + sizeof buf, v);
  return error == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

double value_of(const PlotData &d, int level) {
  double v = level;
  if (d.binned) pellwick_value_of_level(d.type, &d.choice.values, level, &v);
  return v;
}

bool integer_type(int type) { return type != PELLWICK_F32 && type != PELLWICK_F64; }

}  // namespace

double plot_x(int level) { return kLeft + (kPlotWidth - kLeft - kRight) * level / 255.0; }

void draw_plot(const PlotData &d, Canvas &c) {
  const pellwick_choice &choice = d.choice;
  const double bar = (kPlotWidth - kLeft - kRight) / 256.0;
  c.fill(0, 0, kPlotWidth, kPlotHeight, kWhite);
  c.text(kPlotWidth / 2.0, 28, d.title, 16, 0, kInk);
  if (choice.found) {
    int lo = std::clamp(choice.plateau_lo, 0, 255), hi = std::clamp(choice.plateau_hi, lo, 255);
    c.fill(plot_x(lo) - bar / 2, kScoresTop, plot_x(hi) - plot_x(lo) + bar, kBarsBottom - kScoresTop, kPlateau);
  }

  double top = 0;
  for (double s : choice.scores) top = std::isfinite(s) ? std::max(top, s) : top;
  top = top > 0 ? top : 1;
  double xs[256], ys[256];
  for (int t = 0; t < 256; t++) {
    double s = std::isfinite(choice.scores[t]) ? std::max(0.0, choice.scores[t]) : 0;
    xs[t] = plot_x(t);
    ys[t] = kScoresBottom - (kScoresBottom - kScoresTop) * s / top;
  }
  for (double f : {0.0, 0.5, 1.0}) {
    double y = kScoresBottom - (kScoresBottom - kScoresTop) * f;
    c.line(kLeft - 5, y, kPlotWidth - kRight, y, f == 0 ? kInk : kGrid, 1);
    c.text(kLeft - 8, y + 4, fixed(top * f, 3), 11, 1, kInk);
  }
  c.text(10, kScoresTop - 14, "score", 12, -1, kInk);
  c.curve(xs, ys, kCurve);

  uint64_t most = 1;
  for (uint64_t n : d.histogram) most = std::max(most, n);
  for (int v = 0; v < 256; v++) {
    double h = (kBarsBottom - kBarsTop) * static_cast<double>(d.histogram[v]) / static_cast<double>(most);
    if (h > 0) c.fill(plot_x(v) - bar / 2, kBarsBottom - h, bar, h, kBars);
  }
  c.line(kLeft - 5, kBarsBottom, kPlotWidth - kRight, kBarsBottom, kInk, 1);
  c.text(10, kBarsTop - 8, "pixels", 12, -1, kInk);
  for (int t : {0, 64, 128, 192, 255}) {
    c.line(plot_x(t), kBarsBottom, plot_x(t), kBarsBottom + 5, kInk, 1);
    // In the image's units: where level t's values begin.
    double value = t == 0 ? (d.binned ? choice.values.min : 0)
                   : d.binned && integer_type(d.type) ? value_of(d, t - 1) + 1
                                                      : value_of(d, d.binned ? t - 1 : t);
    c.text(plot_x(t), kBarsBottom + 19, number(value), 11, 0, kInk);
  }
  c.text(kPlotWidth / 2.0, kPlotHeight - 12,
         d.binned ? "value (256 bins of " + number(choice.values.min) + ".." + number(choice.values.max) + ")"
                  : "gray level",
         12, 0, kInk);

  if (choice.found) {
    double mark = plot_x(std::clamp(choice.level, 0, 255));
    c.line(mark, kScoresTop - 8, mark, kBarsBottom, kMark, 1.5);
    c.text(mark + 4, kScoresTop - 12, number(choice.value), 12, -1, kMark);
    if (choice.fragile) {
      // On the side away from the level's label.
      bool left = mark > kPlotWidth / 2.0;
      c.text(left ? kLeft : kPlotWidth - kRight, kScoresTop - 12, "fragile: margin " + fixed(choice.margin, 2), 12,
             left ? -1 : 1, kMark);
    }
  }
}

}  // namespace pw
