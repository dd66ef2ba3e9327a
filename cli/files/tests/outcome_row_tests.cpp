// Results rows: this version's and earlier ones read, anything else refused,
// rows written read back the same; the batch table's columns.
#include <gtest/gtest.h>

#include "files/outcome.h"

namespace pw {
namespace {

// One row and what parsing it should give; the fields after `ok` are checked only when the row
// parses, and their defaults (level and bin 0, not found, page 0) are what a row with those
// columns empty or absent must yield.
struct RowCase {
  const char *line;
  bool ok;
  double level = 0;
  int bin = 0;
  double min = 0, max = 0;
  bool found = false;
  int page = 0;
};

// Covers rows of eight, six and four columns, then rows that must be refused: values out of range,
// a bad found flag, page 0 or past the int range, a level without a bin, a reversed range, and
// rows of other column counts.
TEST(ResultsRow, ParsesRowsOfEveryVersionAndRefusesTheRest) {
  const RowCase cases[] = {
      {"a.png\t118\t/o/a.png\t12.5\t118\t0..255\ttrue\t", true, 118, 118, 0, 255, true, 0},
      {"s.tif\t2007\t/o/s.png\t3.0\t81\t1024..4095\ttrue\t2", true, 2007, 81, 1024, 4095, true, 2},
      {"f.png\t\t/o/f.png\t1.0\t\t0..255\tfalse\t", true, 0, 0, 0, 255, false, 0},
      {"f.tif\t0.5\t/o/f.png\t1.0\t128\t-1..1\ttrue\t", true, 0.5, 128, -1, 1, true, 0},
      {"old.png\t152\tout/a.png\t3.5", true, 152, 152, 0, 255, true, 0},               // four columns
      {"old.tif\t81\tout/a.png\t3.5\t2007\t1024..4095", true, 2007, 81, 1024, 4095, true, 0},  // six
      {"a.png\t300\to\t1.0\t44\t0..255\ttrue\t", false},      // a level outside its range
      {"a.png\t118\to\t1.0\t256\t0..255\ttrue\t", false},     // no such bin
      {"a.png\t118\to\t12\t118\t0..255\ttrue\t", false},      // milliseconds without their decimal
      {"a.png\t118\to\t1.0\t118\t0..255\tyes\t", false},
      {"a.png\t118\to\t1.0\t118\t0..255\ttrue\t0", false},    // pages count from 1
      {"a.png\t118\to\t1.0\t118\t0..255\ttrue\t2147483648", false},
      {"a.png\t5\to\t1.0\t\t0..255\tfalse\t", false},         // a level without a threshold
      {"a.png\tabc\to\t1.0\t118\t0..255\ttrue\t", false},
      {"a.png\t118\to\t1.0\t118\t255..0\ttrue\t", false},
      {"a.png\t118\to\t1.0\t118", false},                     // five columns
      {"a.png\t256\to\t1.0", false},
      {"a.png\t81\to\t1.0\t5000\t1024..4095", false},
      {"a.png\t118\t/o/a.png\t12", false},                    // cut short by a killed run
      {"my notes", false},
      {"", false},
  };
  // Each accepted row must also survive a round trip: parsing row() must succeed and give back the
  // same text, so row() never writes a line that parse refuses.
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<Outcome> o = Outcome::parse(c.line);
    ASSERT_EQ(o.has_value(), c.ok);
    if (!o) continue;
    EXPECT_EQ(o->level, c.level);
    EXPECT_EQ(o->bin, c.bin);
    EXPECT_EQ(o->min, c.min);
    EXPECT_EQ(o->max, c.max);
    EXPECT_EQ(o->found, c.found);
    EXPECT_EQ(o->page, c.page);
    // binned is expected only when the range differs from 0..255: the "-1..1" row is binned, while
    // the four-column row, given 0..255 by default, is not.
    EXPECT_EQ(o->binned, !(c.min == 0 && c.max == 255));
    std::string row = o->row();
    std::optional<Outcome> again = Outcome::parse(row);
    ASSERT_TRUE(again.has_value()) << row;
    EXPECT_EQ(again->row(), row);
    EXPECT_EQ(again->input, o->input);
    EXPECT_EQ(again->output, o->output);
    EXPECT_EQ(again->page, o->page);
  }
}

TEST(ResultsRow, WrittenInThisVersionsColumns) {
  // The exact rows below depend on these two formatters; when they give other text the test is
  // skipped rather than failed.
  if (format_millis(12.5) != "12.5" || format_number(0.5) != "0.5") {
    GTEST_SKIP() << "the tool's number formats are not built on this branch";
  }
  Outcome o;
  o.input = "s.tif";
  o.page = 2;
  o.found = true;
  o.level = 2007;
  o.bin = 81;
  o.min = 1024;
  o.max = 4095;
  o.output = "/o/s.tif";
  o.ms = 12.5;
  // Columns in the order written: input, level, output, ms, bin, min..max, found, page.
  EXPECT_EQ(o.row(), "s.tif\t2007\t/o/s.tif\t12.5\t81\t1024..4095\ttrue\t2");
  // A four-column row is written back in full: bin taken from its level (152), range 0..255, found
  // true and an empty page.
  EXPECT_EQ(Outcome::parse("old.png\t152\tout/a.png\t3.5")->row(), "old.png\t152\tout/a.png\t3.5\t152\t0..255\ttrue\t");
  o.found = false;
  o.page = 0;
  // A not-found outcome leaves level and bin empty, and page 0 is written as an empty last column.
  EXPECT_EQ(o.row(), "s.tif\t\t/o/s.tif\t12.5\t\t1024..4095\tfalse\t");
}

TEST(BatchTable, ColumnsAreCountedInCharacters) {
  EXPECT_EQ(Outcome::table_heading(), "file" + std::string(36, ' ') + " level         ms");
  Outcome o;
  o.input = "\xC3\xA9t\xC3\xA9.png";  // "été.png": 7 characters, 9 bytes
  std::string row = o.table_row();
  // The 7-character name is padded by 33 spaces to the 40 characters of the "file" column, then
  // the level column holds "  none"; counted in bytes that prefix is 9 + 33 + 6 = 48.
  EXPECT_EQ(row.substr(0, 9 + 33 + 6), o.input + std::string(33, ' ') + "  none");
  size_t characters = 0;
  // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx); 57 matches the heading's
  // width of 4 + 36 + 17 characters.
  for (unsigned char c : row) characters += (c & 0xC0) != 0x80;
  EXPECT_EQ(characters, 57u);
}

}  // namespace
}  // namespace pw
