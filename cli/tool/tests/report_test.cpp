// The lines beside the level: --verbose and the fragile warning.
#include <gtest/gtest.h>

#include "tool/report.h"

namespace pw {
namespace {

TEST(Report, VerboseAndFragileLines) {
  Picture one;
  one.pages.resize(1);
  one.pages[0].width = 192;
  one.pages[0].height = 128;
  Work eight;
  eight.outcomes.resize(1);
  eight.outcomes[0].found = true;
  // One unbinned page gives "8-bit levels"; 12.34 ms is printed with one decimal as 12.3, and a
  // single outcome takes the singular "level".
  EXPECT_EQ(verbose_line("a.png", one, eight, 12.34),
            "pellwick: a.png: 192 x 128 pixels, 8-bit levels, 1 of 1 level found, 12.3 ms");

  // The copy keeps the 192 x 128 size, so only the added page changes the line, shown as "2
  // pages".
  Picture two = one;
  two.pages.resize(2);
  Work binned;
  binned.outcomes.resize(2);
  for (Outcome &o : binned.outcomes) {
    o.binned = true;
    o.min = 1024;
    o.max = 4095;
  }
  // Only the second outcome is found, giving "1 of 2 levels found" in the plural.
  binned.outcomes[1].found = true;
  EXPECT_EQ(verbose_line("s.tif", two, binned, 0),
            "pellwick: s.tif: 192 x 128 pixels, 2 pages, values 1024..4095 in 256 bins, 1 of 2 levels found, 0.0 ms");

  Outcome fragile;
  fragile.input = "noisy.png";
  fragile.page = 3;
  // A margin of 0.126 prints with two decimals as 0.13, and page 3 appears as "[3]" after the
  // input name.
  fragile.margin = 0.126;
  EXPECT_EQ(fragile_text(fragile),
            "noisy.png[3]: the level is fragile (margin 0.13): it lies inside a class of pixels, and another noise "
            "draw may move it");
}

}  // namespace
}  // namespace pw
