// Every option of the command line, once.
#include "tool/option_table.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pw {

// Adds " (see --help)" to the message. output_name throws Usage directly, so its messages go
// without that hint.
Usage usage(const std::string &message) { return Usage(message + " (see --help)"); }

namespace {

// Whether text[from, to) is one or more decimal digits.
bool digits(const std::string &text, size_t from, size_t to) {
  // An empty range is refused, so a lone sign or an empty side of a '.' fails here.
  if (from >= to || to > text.size()) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// A sign and decimal digits, nothing else (no spaces, no hex), as scripts write them.
bool integer_text(const std::string &text, size_t from, size_t to) {
  // Skips at most one sign: "+" alone, "-" alone and "--5" are refused.
  if (from < to && (text[from] == '+' || text[from] == '-')) ++from;
  return digits(text, from, to);
}

// DIGITS or DIGITS.DIGITS.
bool decimal_text(const std::string &text, size_t from, size_t to) {
  // The search starts at `from`. A point at or past `to` is outside the range, so the whole range
  // must then be digits. ".5", "5." and "1e3" are refused, while "0.1" passes.
  const size_t point = text.find('.', from);
  if (point == std::string::npos || point >= to) return digits(text, from, to);
  return digits(text, from, point) && digits(text, point + 1, to);
}

}  // namespace

// The shape check comes first, so strtoll never accepts leading spaces, hex or trailing text.
// errno is cleared so that an overflow (ERANGE) is caught. A value out of range or overflowing
// gets the same message: "--threads 65" gives "--threads must be an integer in 1..64, not '65'
// (see --help)".
long long parse_integer(const std::string &text, const std::string &what, long long min, long long max) {
  if (integer_text(text, 0, text.size())) {
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno == 0 && value >= min && value <= max) return value;
  }
  throw usage(what + " must be an integer in " + std::to_string(min) + ".." + std::to_string(max) +
              ", not '" + text + "'");
}

namespace {

// START, END, LO and HI must each lie in 0..kTop.
constexpr int kTop = 65535;   // --range and --values LO..HI: the units of 16-bit images
constexpr int kMaxThreads = 64;

// v holds the row's two values. START equal to END is allowed, while "--range 10 5" is refused.
void set_range(Parsing &p, const std::string *v) {
  const long long start = parse_integer(v[0], "START", 0, kTop);
  const long long end = parse_integer(v[1], "END", 0, kTop);
  if (start > end) {
    throw usage("bad range " + std::to_string(start) + ".." + std::to_string(end) + ": START is above END");
  }
  Settings &s = p.options.settings;
  s.range_given = true;
  s.start = static_cast<double>(start);
  s.end = static_cast<double>(end);
}

// "min..max" and "full" are matched exactly, before any parsing, so "min..max" is never read as
// LO..HI.
void set_values(Parsing &p, const std::string *v) {
  pellwick_options &o = p.options.settings.options;
  const std::string &text = v[0];
  if (text == "min..max") {
    o.values = PELLWICK_VALUES_OWN;
    return;
  }
  if (text == "full") {
    o.values = PELLWICK_VALUES_FULL;
    return;
  }
  // LO..HI or pLO..pHI: no number holds "..", so the first one parts them.
  const bool percent = !text.empty() && text[0] == 'p';
  const size_t begin = percent ? 1 : 0;
  const size_t dots = text.find("..", begin);
  const size_t second = dots == std::string::npos ? text.size() : dots + 2 + (percent ? 1 : 0);
  if (dots != std::string::npos && (text.compare(dots + 2, 1, "p") == 0) == percent &&
      decimal_text(text, begin, dots) && decimal_text(text, second, text.size())) {
    // strtod reads the point in the C locale, which this program never leaves.
    const double low = std::strtod(text.c_str() + begin, nullptr);
    const double high = std::strtod(text.c_str() + second, nullptr);
    // Percentiles may be fractions up to 100. Fixed values must be whole and at most 65535:
    // "100..4000" is taken, "1024.5..4095" is refused.
    const double top = percent ? 100 : kTop;
    const bool whole = low == std::floor(low) && high == std::floor(high);
    if (low <= high && high <= top && (percent || whole)) {
      o.values = percent ? PELLWICK_VALUES_PERCENTILES : PELLWICK_VALUES_FIXED;
      o.values_lo = low;
      o.values_hi = high;
      return;
    }
  }
  throw usage("--values takes min..max, full, LO..HI (0 <= LO <= HI <= 65535) or pLO..pHI"
              " (percentiles, 0 <= LO <= HI <= 100), not '" + text + "'");
}

// strcasecmp accepts "BT709" or "Red". The '\0' check refuses a value with an embedded NUL, such
// as "red\0x", which c_str would otherwise cut to a match.
void set_gray(Parsing &p, const std::string *v) {
  static const char *const names[] = {"bt601", "bt709", "mean", "red", "green", "blue"};
  for (int rule = 0; rule < 6; ++rule) {
    if (strcasecmp(v[0].c_str(), names[rule]) == 0 && v[0].find('\0') == std::string::npos) {
      p.options.settings.options.gray = rule;  // pellwick_gray's order
      return;
    }
  }
  throw usage("--gray: unknown gray rule '" + v[0] + "': bt601, bt709, mean, red, green or blue");
}

// Only these exact texts are accepted; "0, 255" is refused.
void set_mask_values(Parsing &p, const std::string *v) {
  if (v[0] == "0,1") p.options.settings.mask_values = MaskValues::kZeroOne;
  else if (v[0] == "0,255") p.options.settings.mask_values = MaskValues::kZero255;
  else throw usage("--mask-values takes 0,1 or 0,255, not '" + v[0] + "'");
}

// Only the text "3" is accepted. "03" and "5" are refused.
void set_median(Parsing &p, const std::string *v) {
  if (v[0] != "3") throw usage("--median takes 3 (a 3x3 median), not '" + v[0] + "'");
  p.options.settings.options.median = 3;
}

// An output's name: one that ends in '/' names a folder, not a file.
std::string output_name(const std::string &name) {
  // Used for --compare, --plot and --results, so a folder name such as "out/" is refused while
  // parsing, before anything is written.
  if (!name.empty() && name.back() == '/') throw Usage(name + ": cannot be written (a folder, not a file name)");
  return name;
}

void set_format(Parsing &p, const std::string *v) {
  if (v[0] == "png") p.options.batch.format = Format::kPng;
  else if (v[0] == "tif") p.options.batch.format = Format::kTiff;
  else throw usage("--format takes png or tif, not '" + v[0] + "'");
  // Records the option's name in batch_given.
  p.batch_given.push_back("--format");
}

void set_suffix(Parsing &p, const std::string *v) {
  for (unsigned char c : v[0]) {
    // Bytes 0x00..0x1F and '/' are refused. UTF-8 bytes above 0x7F pass.
    if (c == '/' || c < 0x20) {
      throw usage("--suffix is part of a file name: no folder separator or control character");
    }
  }
  p.options.batch.suffix = v[0];
  // An empty suffix is stored but not recorded in batch_given.
  if (!v[0].empty()) p.batch_given.push_back("--suffix");
}

void set_shard(Parsing &p, const std::string *v) {
  const std::string &text = v[0];
  const size_t slash = text.find('/');
  // K and N as ints: anything else (a third part, too many digits) is refused.
  const auto as_int = [&](size_t from, size_t to, long long &out) {
    // At most 11 characters (a sign and 10 digits), so strtoll cannot overflow before the int
    // range check.
    if (!integer_text(text, from, to) || to - from > 11) return false;
    out = std::strtoll(text.substr(from, to - from).c_str(), nullptr, 10);
    return out >= INT_MIN && out <= INT_MAX;
  };
  long long k = 0, n = -1;
  // n = -1 makes every shape fault, such as a missing slash or "1/2/3", fail the check below with
  // one message. "2/4" is taken, "4/4" is refused.
  if (slash == std::string::npos || !as_int(0, slash, k) || !as_int(slash + 1, text.size(), n)) n = -1;
  if (n < 1 || k < 0 || k >= n) throw usage("--shard takes K/N with 0 <= K < N, not '" + text + "'");
  p.options.batch.shard = static_cast<int>(k);
  p.options.batch.shards = static_cast<int>(n);
  // "0/1" is the whole list, so it is accepted without being recorded as a batch option.
  if (n != 1) p.batch_given.push_back("--shard");
}

// Batch options that only store their value.
#define PW_BATCH_TEXT(field, option)                              \
  [](Parsing &p, const std::string *v) {                          \
    p.options.batch.field = v[0];                                 \
    p.batch_given.push_back(option);                              \
  }

// Fields are: name, the value's placeholder, the number of values the setter reads through v,
// whether the option is batch-only, the help (wrapped for --help), and the setter. The order here
// is the order in --help and the man page.
const std::vector<OptionRow> kTable = {
    {"--range", "START END", 2, false, "candidate levels, in the image's units (default: all)", set_range},
    {"--values", "RANGE", 1, false,
     "the values that images above 8 bits bin over: min..max\n"
     "(default: the image's own), full (the type's: 0..65535),\n"
     "LO..HI (values outside go to the end levels), or\n"
     "pLO..pHI (percentiles, e.g. p0.1..p99.9: hot pixels\n"
     "cannot move it)",
     set_values},
    {"--gray", "RULE", 1, false,
     "colour to gray: bt601 (default: 0.299 R + 0.587 G +\n"
     "0.114 B, rounded), bt709, mean ((R + G + B) / 3), red,\n"
     "green or blue",
     set_gray},
    {"--dark", nullptr, 0, false,
     "the objects are darker than their background: levels at\n"
     "or below N become white",
     [](Parsing &p, const std::string *) { p.options.settings.options.side = PELLWICK_DARK; }},
    {"--stack", nullptr, 0, false, "one level for all pages of a TIFF, from their pooled pairs",
     [](Parsing &p, const std::string *) { p.options.settings.options.separate = 0; }},
    {"--mask", "FILE", 1, false,
     "only the pixels that are not zero in FILE (an image of the\n"
     "input's size) count; the mask is background elsewhere",
     [](Parsing &p, const std::string *v) { p.options.mask = v[0]; }},
    {"--median", "3", 1, false, "a 3x3 median filter first, against noise", set_median},
    {"--mask-values", "V", 1, false,
     "0,1 or 0,255: the mask as 8-bit gray with these values\n"
     "(default: one bit a pixel)",
     set_mask_values},
    {"--force", nullptr, 0, false, "replace an existing OUTPUT that this tool did not write",
     [](Parsing &p, const std::string *) { p.options.force = true; }},
    {"--strict", nullptr, 0, false, "exit status 1 when an input has no threshold",
     [](Parsing &p, const std::string *) { p.options.strict = true; }},
    {"--compare", "FILE", 1, false, "also write the input and the result side by side, as\n"
     "PNG (of a multi-page TIFF, the first page)",
     [](Parsing &p, const std::string *v) { p.options.compare = output_name(v[0]); }},
    {"--json", nullptr, 0, false,
     "one JSON object per input (per page) on standard output:\n"
     "input, page (of a multi-page TIFF), found, level (null\n"
     "when not found), bin, min, max, reason (when not found),\n"
     "output, ms, margin, fragile; or input and error",
     [](Parsing &p, const std::string *) { p.options.json = true; }},
    {"--verbose", nullptr, 0, false,
     "a line per image on standard error: size, pages, levels,\n"
     "the outcome and the time",
     [](Parsing &p, const std::string *) { p.options.verbose = true; }},
    {"--plot", "FILE", 1, false,
     "the score of every level over the image's histogram, the\n"
     "chosen level marked, as .svg or .png",
     [](Parsing &p, const std::string *v) { p.options.plot = output_name(v[0]); }},
    {"--max-pixels", "N", 1, false,
     "refuse images of more pixels, all pages together\n"
     "(default: 100 million)",
     [](Parsing &p, const std::string *v) {
       // The bounds 1..2147483647 make the cast to uint64_t exact.
       p.options.max_pixels = static_cast<uint64_t>(parse_integer(v[0], "--max-pixels", 1, 2147483647));
     }},
    {"--matrix", "FILE", 1, false,
     "goes first, as --matrix FILE [START END]: reads a\n"
     "co-occurrence matrix from FILE, one cell per line as\n"
     "'row column count' (levels 0..255, counts\n"
     "0..2147483647, each cell once), and prints the scan's\n"
     "progress, then 'FILE: threshold N', the level chosen in\n"
     "START..END (default 0..255)",
     // Met here it follows other arguments: matrix_command_line takes it first.
     [](Parsing &, const std::string *) -> void { throw usage("--matrix goes first: --matrix FILE [START END]"); }},
    {"--out-dir", "DIR", 1, true, "where the results go",
     [](Parsing &p, const std::string *v) {
       p.options.batch.out_dir = v[0];
       // Besides the directory, p.out_dir records that --out-dir was given.
       p.out_dir = true;
     }},
    {"--format", "FORMAT", 1, true, "png (default) or tif: the outputs' format", set_format},
    {"--suffix", "TEXT", 1, true, "DIR/NAME<TEXT>.png, such as _mask", set_suffix},
    {"--list", "FILE", 1, true, "also the inputs listed in FILE, one per line (- for stdin)", PW_BATCH_TEXT(list, "--list")},
    {"--shard", "K/N", 1, true, "only inputs K, K+N, K+2N, ... of the whole list (0 <= K < N)", set_shard},
    {"--results", "FILE", 1, true,
     "append a row per input (a row per page) as each file ends:\n"
     "input, level, output, ms, bin, MIN..MAX, found, page\n"
     "(tab-separated; level and bin empty when not found)",
     [](Parsing &p, const std::string *v) {
       p.options.batch.results = output_name(v[0]);
       // p.results records that --results was given, besides batch_given.
       p.results = true;
       p.batch_given.push_back("--results");
     }},
    {"--resume", nullptr, 0, true, "skip inputs whose output exists and whose row is in --results",
     [](Parsing &p, const std::string *) {
       p.options.batch.resume = true;
       p.batch_given.push_back("--resume");
     }},
    {"--threads", "N", 1, true, "images thresholded at once, 1..64 (default: the number of processors)",
     [](Parsing &p, const std::string *v) {
       // Bounded by kMaxThreads, so the value fits an int.
       p.options.batch.threads = static_cast<int>(parse_integer(v[0], "--threads", 1, kMaxThreads));
       p.batch_given.push_back("--threads");
     }},
    {"--plot-dir", "PLOTS", 1, true, "each input's plot (see --plot) into PLOTS/NAME.svg", PW_BATCH_TEXT(plot_dir, "--plot-dir")},
    {"--keep-tree", "ROOT", 1, true,
     "each input into DIR/<its path below ROOT>, folders made as\n"
     "needed (a/x.jpg and b/x.jpg no longer clash); an input\n"
     "outside ROOT is refused",
     PW_BATCH_TEXT(keep_tree, "--keep-tree")},
    {"--mask-dir", "DIR", 1, true,
     "each input's --mask from DIR/<its path below its FOLDER\n"
     "or ROOT>",
     PW_BATCH_TEXT(mask_dir, "--mask-dir")},
};

#undef PW_BATCH_TEXT

}  // namespace

// The same static vector on every call, in the table's order.
const std::vector<OptionRow> &option_table() { return kTable; }

// A linear scan with exact comparison. An unknown name, or one with "=VALUE" still attached, gives
// nullptr.
const OptionRow *find_option(const std::string &name) {
  for (const OptionRow &row : kTable) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

}  // namespace pw
