/*
 * Tests the threshold plot in its two forms. `data` builds one PlotData with a bell of scores
 * around level 118, a histogram empty at every third level, and a title full of markup and odd
 * bytes. The SVG test searches the text with regexes and substring counts for the curve, marker
 * line, shaded run, fragile note, bars, axis labels and escaped title, across found, fragile and
 * binned cases. The PNG test decodes to RGB and samples pixel colours at the x positions `plot_x`
 * gives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "decoded.h"
#include "encode/plot.h"
#include "encode/plot_canvas.h"

namespace pw {
namespace {

// Scores peak at 2.5 on level 118 when found and are all 0 otherwise. The histogram is 0 at the 86
// multiples of 3 from 0 to 255 and t elsewhere.
PlotData data(bool found, bool fragile, bool binned) {
  PlotData d;
  // The title holds '<', '>', '&', a two-byte UTF-8 é, and 0xff, which is not valid UTF-8.
  d.title = "a<b>&\xc3\xa9\xff.png: threshold 118";
  d.choice.found = found;
  d.choice.level = 118;
  // When binned, the label must show 1900 rather than the level 118.
  d.choice.value = binned ? 1900 : 118;
  d.choice.plateau_lo = 110;
  d.choice.plateau_hi = 125;
  d.choice.fragile = fragile;
  d.choice.margin = fragile ? 0.3 : 0.8;
  for (int t = 0; t < 256; t++) {
    d.choice.scores[t] = found ? 2.5 * std::exp(-(t - 118) * (t - 118) / 900.0) : 0;
    d.histogram[t] = t % 3 == 0 ? 0 : t;
  }
  d.binned = binned;
  d.type = PELLWICK_U16;
  d.choice.values = {binned, 0, binned ? 100.0 : 0.0, binned ? 4000.0 : 255.0};
  return d;
}

size_t count(const std::string &s, const std::string &what) {
  size_t n = 0;
  // The search restarts one byte past each hit, so overlapping matches are counted too.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// Formats with two decimals, as the SVG writes its coordinates, so expected attributes can be
// built from `plot_x`.
std::string two(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

TEST(PlotSvg, Layout) {
  struct Case {
    bool found, fragile, binned;
  } cases[] = {{true, false, false}, {true, true, false}, {false, false, false}, {true, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.found << c.fragile << c.binned);
    PlotData d = data(c.found, c.fragile, c.binned);
    Bytes bytes = plot_svg(d);
    ASSERT_TRUE(bears_mark(bytes.data(), bytes.size()));
    std::string svg(bytes.begin(), bytes.end());

    // The curve: 256 points with a point for decimals, the best at the top.
    std::smatch points;
    // Captures the points attribute of the element whose class is "scores".
    ASSERT_TRUE(std::regex_search(svg, points, std::regex("class=\"scores\"[^>]*points=\"([^\"]*)\"")));
    std::string list = points[1];
    // One comma per x,y pair, so 256 pairs.
    EXPECT_EQ(count(list, ","), 256u);
    EXPECT_TRUE(std::regex_match(list, std::regex("(\\d+\\.\\d\\d,\\d+\\.\\d\\d ?){256}")));
    EXPECT_EQ(list.substr(0, 6), "80.00,");
    // Level 118 sits at y 60.00 (the top) when found, and at 330.00 when all scores are 0.
    EXPECT_NE(list.find(two(plot_x(118)) + (c.found ? ",60.00" : ",330.00")), std::string::npos);

    // The level's line, its label, the shaded run and the note, when found.
    EXPECT_EQ(count(svg, "<line x1=\"" + two(plot_x(118)) + "\" y1=\"52.00\""), c.found ? 1u : 0u);
    EXPECT_EQ(count(svg, "stroke=\"#d62728\""), c.found ? 1u : 0u);
    // The shaded rectangle starts 700 / 512 to the left of level 110's x position.
    EXPECT_EQ(count(svg, "<rect x=\"" + two(plot_x(110) - 700 / 512.0) + "\" y=\"60.00\""), c.found ? 1u : 0u);
    EXPECT_EQ(count(svg, ">fragile: margin 0.30</text>"), c.fragile ? 1u : 0u);
    if (c.found) {
      EXPECT_EQ(count(svg, c.binned ? ">1900</text>" : ">118</text>"), 1u);
    }

    // A bar for every level with pixels; the axis in the image's units.
    EXPECT_EQ(count(svg, "fill=\"#8c8c8c\""), 256u - 86u);
    EXPECT_EQ(count(svg, c.binned ? ">value (256 bins of 100..4000)</text>" : ">gray level</text>"), 1u);
    EXPECT_EQ(count(svg, c.binned ? ">100</text>" : ">0</text>"), 1u);
    // The title's markup and bytes escaped, invalid UTF-8 replaced.
    EXPECT_EQ(count(svg, ">a&#60;b&#62;&#38;&#233;&#65533;.png: threshold 118</text>"), 1u);
  }
}

TEST(PlotPng, DecodesToTheLayout) {
  PlotData d = data(true, true, false);
  Bytes png = plot_png(d);
  EXPECT_TRUE(bears_mark(png.data(), png.size()));
  // Decoded as 8-bit RGB: 800 × 520 pixels, 3 bytes each.
  test::Decoded image = test::decode_png(png, PNG_FORMAT_RGB);
  ASSERT_TRUE(image.ok);
  ASSERT_EQ(image.width, 800u);
  ASSERT_EQ(image.height, 520u);
  auto rgb = [&](double x, int y) {
    // x is truncated to a whole pixel before indexing.
    const unsigned char *p = &image.pages[0][(y * 800 + static_cast<int>(x)) * 3];
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  };
  EXPECT_EQ(rgb(plot_x(118), 345), 0xd62728u);     // the level's line, between the two panels
  EXPECT_EQ(rgb(plot_x(112), 345), 0xfbe3e0u);     // the run of near-best levels
  EXPECT_EQ(rgb(plot_x(140), 345), 0xffffffu);     // outside it
  EXPECT_EQ(rgb(plot_x(200), 469), 0x8c8c8cu);     // a bar
  int ink = 0;  // the title
  // Counts title-coloured pixels in the band y 10–29, x 200–599; more than 100 means text was
  // drawn there.
  for (int y = 10; y < 30; y++) {
    for (int x = 200; x < 600; x++) ink += rgb(x, y) == 0x222222u;
  }
  EXPECT_GT(ink, 100);
}

}  // namespace
}  // namespace pw
