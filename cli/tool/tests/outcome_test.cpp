// The level line and JSON of outcomes, and the numbers in them.
#include <gtest/gtest.h>

#include "files/outcome.h"

namespace pw {
namespace {

// Builds an outcome with input, ms and margin fixed, so each case sets only what it tests; ms
// 12.25 shows in the JSON as 12.2, one decimal.
Outcome outcome(bool found, double level, int bin, double min, double max, bool binned) {
  Outcome o;
  o.input = "a.png";
  o.found = found;
  o.level = level;
  o.bin = bin;
  o.min = min;
  o.max = max;
  o.binned = binned;
  o.ms = 12.25;
  o.margin = 0.5;
  return o;
}

// The cases fix the forms: "(bin B of MIN..MAX)" only when binned, "[N]" and a "page" key only for
// a nonzero page, a null level and bin and a "reason" key when nothing was found, and the keys in
// the same order in every case.
TEST(Outcome, LinesAndJson) {
  Outcome eight = outcome(true, 118, 118, 0, 255, false);
  Outcome binned = outcome(true, 2007, 81, 1024, 4095, true);
  binned.output = "m.tif";
  Outcome real = outcome(true, 0.4980392156862745, 127, -1, 1.5, true);
  Outcome none = outcome(false, 0, 0, 0, 255, false);
  none.reason = "one gray level";
  Outcome page = outcome(true, 114, 114, 0, 255, false);
  page.page = 2;
  page.fragile = true;
  page.margin = 0.125;
  const struct {
    const Outcome &o;
    const char *line, *json;
  } cases[] = {
      {eight, "a.png: threshold 118",
       R"({"input": "a.png", "found": true, "level": 118, "bin": 118, "min": 0, "max": 255, "output": null, "ms": 12.2, "margin": 0.5, "fragile": false})"},
      {binned, "a.png: threshold 2007 (bin 81 of 1024..4095)",
       R"({"input": "a.png", "found": true, "level": 2007, "bin": 81, "min": 1024, "max": 4095, "output": "m.tif", "ms": 12.2, "margin": 0.5, "fragile": false})"},
      {real, "a.png: threshold 0.4980392156862745 (bin 127 of -1..1.5)",
       R"({"input": "a.png", "found": true, "level": 0.4980392156862745, "bin": 127, "min": -1, "max": 1.5, "output": null, "ms": 12.2, "margin": 0.5, "fragile": false})"},
      {none, "a.png: no threshold (one gray level)",
       R"({"input": "a.png", "found": false, "level": null, "bin": null, "min": 0, "max": 255, "reason": "one gray level", "output": null, "ms": 12.2, "margin": 0.5, "fragile": false})"},
      {page, "a.png[2]: threshold 114",
       R"({"input": "a.png", "page": 2, "found": true, "level": 114, "bin": 114, "min": 0, "max": 255, "output": null, "ms": 12.2, "margin": 0.125, "fragile": true})"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.o.line(), c.line);
    EXPECT_EQ(c.o.json(), c.json);
  }
}

// format_number's edges: -0 prints as 0; whole numbers print with no exponent or point;
// 9007199254740993 is not a double and arrives as 9007199254740992; 1e300 and -2.5e-7 keep
// printf-style exponents.
TEST(Outcome, Numbers) {
  const struct {
    double value;
    const char *text;
  } numbers[] = {
      {0, "0"}, {-0.0, "0"}, {65535, "65535"}, {-32768, "-32768"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"},
      {1e300, "1e+300"}, {-2.5e-7, "-2.5e-07"}, {9007199254740993.0, "9007199254740992"}, {4294967295.0, "4294967295"},
  };
  for (const auto &n : numbers) EXPECT_EQ(format_number(n.value), n.text) << n.text;
  // format_millis keeps one decimal: 1234.56 rounds to 1234.6 and 0.04 to 0.0.
  EXPECT_EQ(format_millis(0), "0.0");
  EXPECT_EQ(format_millis(1234.56), "1234.6");
  EXPECT_EQ(format_millis(0.04), "0.0");
}

TEST(Outcome, JsonStrings) {
  const struct {
    std::string text;
    const char *json;
  } strings[] = {
      {"plain.png", R"("plain.png")"},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {"tab\there\n", R"("tab\u0009here\u000a")"},
      {"caf\xc3\xa9", R"("caf\u00e9")"},
      {"\xf0\x9f\x93\xb7", R"("\ud83d\udcf7")"},       // beyond 16 bits: a surrogate pair
      {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},          // not UTF-8: U+FFFD, never raw bytes
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                // an overlong '/'
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},      // a surrogate's bytes
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"\x7f", R"("\u007f")"},
  };
  for (const auto &s : strings) EXPECT_EQ(json_string(s.text), s.json) << s.json;
}

}  // namespace
}  // namespace pw
