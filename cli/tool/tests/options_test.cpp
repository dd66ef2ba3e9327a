// The command line as a table: arguments -> what they set, or the refusal.
#include <gtest/gtest.h>

#include <sstream>

#include "tool/options.h"

namespace pw {
namespace {

// The parsed Options as one line, every field a case may look at.
std::string summary(const Options &o) {
  // Indexed by Mode's integer value, so each name is right only while this list keeps the enum's
  // order; a case such as {"--man"} giving "man" checks the last entry.
  static const char *const modes[] = {"help", "version", "demo", "single", "batch", "merge", "man"};
  const Settings &s = o.settings;
  const BatchSettings &b = o.batch;
  std::ostringstream out;
  out << modes[static_cast<int>(o.mode)];
  // The range appears only when range_given is set, so a case expecting "range=7..7" also shows
  // the flag was set, and that "+7" became 7.
  if (s.range_given) out << " range=" << s.start << ".." << s.end;
  out << " values=" << s.options.values;
  // LO..HI follows only for values of 2 or more: in the cases, min..max reads 0 and full reads 1
  // with no bounds, LO..HI reads 2 and pLO..pHI 3, e.g. "p0.1..p99.9" gives values=3:0.1..99.9.
  if (s.options.values >= 2) out << ":" << s.options.values_lo << ".." << s.options.values_hi;
  out << " gray=" << s.options.gray << " side=" << s.options.side << " separate=" << s.options.separate
      << " median=" << s.options.median << " maskvalues=" << static_cast<int>(s.mask_values);
  // Text fields are printed only when nonempty, so a name the parser dropped shows as absent
  // rather than as an empty value.
  if (!o.mask.empty()) out << " mask=" << o.mask;
  if (!o.compare.empty()) out << " compare=" << o.compare;
  if (!o.plot.empty()) out << " plot=" << o.plot;
  out << " max=" << o.max_pixels;
  if (o.verbose) out << " verbose";
  if (o.json) out << " json";
  if (o.force) out << " force";
  if (o.strict) out << " strict";
  // Batch fields are printed only in batch mode; a single run's line never has them, which is why
  // "--shard 0/1" without --out-dir can still read "single".
  if (o.mode == Mode::kBatch) {
    out << " out=" << b.out_dir << " format=" << static_cast<int>(b.format) << " suffix=" << b.suffix
        << " list=" << b.list << " shard=" << b.shard << "/" << b.shards << " results=" << b.results
        << " resume=" << b.resume << " threads=" << b.threads << " plotdir=" << b.plot_dir
        << " keep=" << b.keep_tree << " maskdir=" << b.mask_dir;
  }
  // The bar splits settings from operands, so a case can match the operands alone, e.g. "| -a.png
  // --dark" after "--" shows both were taken as names, not options.
  out << " |";
  for (const std::string &operand : o.operands) out << " " << operand;
  return out.str();
}

// What a bare INPUT gets; the first accepted case matches it between the mode and max=100000000,
// so changing any of these defaults fails there.
const char *const kDefaults = "values=0 gray=0 side=0 separate=1 median=0 maskvalues=0";

// Each case matches a part of the summary, not all of it, so it names only what its arguments set;
// the same arguments appear twice where two distant parts must be checked.
TEST(CommandLine, Accepted) {
  // Cases worth knowing: --range takes two words, or one with .. or a comma; a value after --mask
  // is taken even when it begins with -; --shard's N may reach 2147483647 and its K may carry a
  // '+'.
  const struct {
    std::vector<std::string> args;
    std::string expected;  // a part of the summary
  } cases[] = {
      {{"a.png"}, std::string("single ") + kDefaults + " max=100000000 | a.png"},
      {{"a.png", "m.png"}, "| a.png m.png"},
      {{"a", "b", "c"}, "single values=0"},  // many INPUTs
      {{"a", "b", "c"}, "| a b c"},
      {{"--range", "5", "10", "a"}, "range=5..10"},
      {{"--range=5..10", "a"}, "range=5..10"},
      {{"--range=5,10", "a"}, "range=5..10"},
      {{"--range", "+7", "7", "a"}, "range=7..7"},
      {{"--values", "full", "a"}, "values=1 "},
      {{"--values=min..max", "a"}, "values=0 "},
      {{"--values", "100..4000", "a"}, "values=2:100..4000"},
      {{"--values", "p0.1..p99.9", "a"}, "values=3:0.1..99.9"},
      {{"--values", "0..65535", "a"}, "values=2:0..65535"},
      {{"--values", "1.0..2", "a"}, "values=2:1..2"},
      {{"--values", "p0..p100", "a"}, "values=3:0..100"},
      {{"--out-dir", "o", "--shard", "+2/2147483647", "a"}, "shard=2/2147483647"},
      {{"--gray", "BT709", "a"}, "gray=1 "},
      {{"--gray=blue", "a"}, "gray=5 "},
      {{"--dark", "--stack", "a"}, "side=1 separate=0"},
      {{"--median", "3", "a"}, "median=3"},
      {{"--mask-values", "0,255", "a"}, "maskvalues=2"},
      {{"--mask-values=0,1", "a"}, "maskvalues=1"},
      {{"--mask", "roi.png", "a"}, "mask=roi.png"},
      {{"--mask", "-x.png", "a"}, "mask=-x.png"},  // a value however it begins
      {{"--compare", "c.png", "--plot=p.svg", "a"}, "compare=c.png plot=p.svg"},
      {{"--max-pixels", "2147483647", "a"}, "max=2147483647"},
      {{"--verbose", "--json", "--force", "--strict", "a"}, "verbose json force strict"},
      {{"--", "-a.png", "--dark"}, "side=0"},
      {{"--", "-a.png", "--dark"}, "| -a.png --dark"},
      {{"-", "-"}, "| - -"},
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"--version"}, "version"},
      {{"--demo"}, "demo"},
      {{"--man"}, "man"},
      {{"--merge", "list.txt", "out"}, "merge"},
      {{"--merge", "list.txt", "out"}, "| list.txt out"},
      {{"--out-dir", "o", "a"}, "batch"},
      {{"--out-dir", "o", "--list", "-"}, "list=- "},
      {{"--out-dir=o", "--format", "tif", "--suffix", "-mask", "a"}, "out=o format=1 suffix=-mask"},
      {{"--out-dir", "o", "--shard", "2/5", "--results", "r.tsv", "--resume", "a"},
       "shard=2/5 results=r.tsv resume=1"},
      {{"--out-dir", "o", "--threads", "64", "--plot-dir", "p", "--keep-tree", "t", "--mask-dir", "m", "a"},
       "threads=64 plotdir=p keep=t maskdir=m"},
      {{"--shard", "0/1", "a"}, "single"},  // the default shard needs no --out-dir
  };
  for (const auto &c : cases) {
    std::string got;
    try {
      // A refusal is caught and turned into text, so an argument list the parser rejects fails
      // this case with its message shown instead of ending the test with an uncaught exception.
      got = summary(parse_command_line(c.args));
    } catch (const Usage &e) {
      got = std::string("refused: ") + e.what();
    }
    // find, not equality: the expectation must occur somewhere in the line, so a short one like
    // "single" also matches longer lines.
    EXPECT_NE(got.find(c.expected), std::string::npos) << "args " << ::testing::PrintToString(c.args) << "\n got " << got;
  }
}

// Each refusal is compared whole, its "(see --help)" tail and quoting included, so any change of
// wording fails here.
TEST(CommandLine, Refused) {
  // Some cases pin down choices: after --range the next two words are its values even when one is
  // "--", hence END '--'; a value attached with = drops the hint about --; numbers too large for
  // any integer type, an N of 2147483648 and 65 threads are refused, while 2147483647 and 64 are
  // accepted above.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no INPUT; usage: pellwick [options] INPUT [OUTPUT] (--help for more, --demo for an example)"},
      {{"--dark"}, "expected INPUT and an optional OUTPUT, got no operand (see --help)"},
      {{"--range", "5"}, "--range needs a value (see --help)"},
      {{"--range", "5", "--", "a"}, "END must be an integer in 0..65535, not '--' (see --help)"},
      {{"--range", "10", "5", "a"}, "bad range 10..5: START is above END (see --help)"},
      {{"--range", "x", "5", "a"}, "START must be an integer in 0..65535, not 'x' (see --help)"},
      {{"--range", "0", "65536", "a"}, "END must be an integer in 0..65535, not '65536' (see --help)"},
      {{"--range", "0x10", "20", "a"}, "START must be an integer in 0..65535, not '0x10' (see --help)"},
      {{"--range=5", "a"}, "--range= takes START..END, not '5' (see --help)"},
      {{"--range=1..2..3", "a"}, "--range= takes START..END, not '1..2..3' (see --help)"},
      {{"--dark=1", "a"}, "--dark takes no value (see --help)"},
      {{"--help=1"}, "--help takes no value (see --help)"},
      {{"--bogus=1", "a"}, "unknown option --bogus (see --help)"},
      {{"--bogus", "a"}, "unknown option --bogus (a file whose name begins with - goes after --) (see --help)"},
      {{"-x", "a"}, "unknown option -x (a file whose name begins with - goes after --) (see --help)"},
      {{"--help", "a"}, "--help goes alone (see --help)"},
      {{"a", "--demo"}, "--demo goes alone (see --help)"},
      {{"a", "--merge"}, "--merge goes alone (see --help)"},
      {{"--merge", "l"}, "--merge takes LIST and OUT (see --help)"},
      {{"--values", "1..x", "a"},
       "--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI (percentiles, 0 <= LO <= HI "
       "<= 100), not '1..x' (see --help)"},
      {{"--values", "p1..200", "a"},
       "--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI (percentiles, 0 <= LO <= HI "
       "<= 100), not 'p1..200' (see --help)"},
      {{"--values", "1.5..3", "a"},
       "--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI (percentiles, 0 <= LO <= HI "
       "<= 100), not '1.5..3' (see --help)"},
      {{"--values", "p50..p10", "a"},
       "--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI (percentiles, 0 <= LO <= HI "
       "<= 100), not 'p50..p10' (see --help)"},
      {{"--gray", "cmyk", "a"}, "--gray: unknown gray rule 'cmyk': bt601, bt709, mean, red, green or blue (see --help)"},
      {{"--mask-values", "0,2", "a"}, "--mask-values takes 0,1 or 0,255, not '0,2' (see --help)"},
      {{"--median", "5", "a"}, "--median takes 3 (a 3x3 median), not '5' (see --help)"},
      {{"--max-pixels", "0", "a"}, "--max-pixels must be an integer in 1..2147483647, not '0' (see --help)"},
      {{"--compare", "dir/", "a"}, "dir/: cannot be written (a folder, not a file name)"},
      {{"--threads", "4", "a"}, "--threads goes with --out-dir (see --help)"},
      {{"--suffix", "_m", "a"}, "--suffix goes with --out-dir (see --help)"},
      {{"--mask-dir", "m", "a"}, "--mask-dir goes with --out-dir (see --help)"},
      {{"--compare", "c.png", "a", "b", "c"}, "--compare takes one INPUT, not 3; for many inputs, --out-dir DIR (see --help)"},
      {{"--out-dir", "o", "--compare", "c.png", "a"}, "--compare takes one INPUT, not --out-dir (see --help)"},
      {{"--out-dir", "o", "--plot", "p.svg", "a"}, "--plot takes one INPUT; a batch has --plot-dir (see --help)"},
      {{"--out-dir", "o", "--mask", "m.png", "a"}, "--mask takes one INPUT; a batch has --mask-dir (see --help)"},
      {{"--out-dir", "o", "--resume", "a"}, "--resume needs --results (see --help)"},
      {{"--out-dir", "o"}, "--out-dir needs INPUT files or --list (see --help)"},
      {{"--out-dir", "o", "--format", "bmp", "a"}, "--format takes png or tif, not 'bmp' (see --help)"},
      {{"--out-dir", "o", "--suffix", "a/b", "a"},
       "--suffix is part of a file name: no folder separator or control character (see --help)"},
      {{"--out-dir", "o", "--shard", "5/5", "a"}, "--shard takes K/N with 0 <= K < N, not '5/5' (see --help)"},
      {{"--out-dir", "o", "--shard", "1", "a"}, "--shard takes K/N with 0 <= K < N, not '1' (see --help)"},
      {{"--values", "99999999999999999999..1", "a"},
       "--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI (percentiles, 0 <= LO <= HI "
       "<= 100), not '99999999999999999999..1' (see --help)"},
      {{"--values", "1...2", "a"},
       "--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI (percentiles, 0 <= LO <= HI "
       "<= 100), not '1...2' (see --help)"},
      {{"--values", "p1..2", "a"},
       "--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI (percentiles, 0 <= LO <= HI "
       "<= 100), not 'p1..2' (see --help)"},
      {{"--values", "1..2 ", "a"},
       "--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI (percentiles, 0 <= LO <= HI "
       "<= 100), not '1..2 ' (see --help)"},
      {{"--out-dir", "o", "--shard", "1/2/3", "a"}, "--shard takes K/N with 0 <= K < N, not '1/2/3' (see --help)"},
      {{"--out-dir", "o", "--shard", "0/2147483648", "a"},
       "--shard takes K/N with 0 <= K < N, not '0/2147483648' (see --help)"},
      {{"--out-dir", "o", "--shard", "0/x", "a"}, "--shard takes K/N with 0 <= K < N, not '0/x' (see --help)"},
      {{"--out-dir", "o", "--threads", "65", "a"}, "--threads must be an integer in 1..64, not '65' (see --help)"},
  };
  for (const auto &c : cases) {
    // Starts as "accepted" so an argument list the parser lets through fails against its expected
    // message rather than passing.
    std::string got = "accepted";
    try {
      // The parsed Options are thrown away: only whether, and with what text, the parser refuses
      // matters here.
      parse_command_line(c.args);
    } catch (const Usage &e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.message) << "args " << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace pw
