/*
 * Reads the conformance table, a tab-separated file whose header must match kColumns, into Lines,
 * builds a pellwick_image and pellwick_options from a case line's cells by loading its sample and
 * mask files, and writes the table back. read_table checks each line's shape and that case names
 * are unique. load_case checks each cell's values and file sizes. write_table rebuilds case lines
 * from their cells and keeps every other line's text. Every fault is a TableError that names its
 * line of the table.
 */
#include "testing/conformance/table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace pellwick_conformance {

// read_table compares the header with this list, every case line must have this many cells, and
// load_case reads cells 1 to 7 by position.
const std::vector<std::string> kColumns = {"case",  "image",   "type",    "width",   "height", "planes",
                                           "mask",  "options", "found",   "level",   "value",  "reason",
                                           "score", "margin",  "fragile", "objects", "error"};

namespace {

// One entry for each sample type name a table may use. A pixel is sample_bytes * channels bytes,
// so 6 for rgb16.
struct TypeInfo {
  const char* name;
  int type;
  std::size_t sample_bytes;  // one channel's
  std::size_t channels;
};

const TypeInfo kTypes[] = {
    {"u8", PELLWICK_U8, 1, 1},       {"i8", PELLWICK_I8, 1, 1},       {"u16", PELLWICK_U16, 2, 1},
    {"i16", PELLWICK_I16, 2, 1},     {"u32", PELLWICK_U32, 4, 1},     {"i32", PELLWICK_I32, 4, 1},
    {"f32", PELLWICK_F32, 4, 1},     {"f64", PELLWICK_F64, 8, 1},     {"rgb8", PELLWICK_RGB8, 1, 3},
    {"rgba8", PELLWICK_RGBA8, 1, 4}, {"rgb16", PELLWICK_RGB16, 2, 3}, {"rgba16", PELLWICK_RGBA16, 2, 4}};

[[noreturn]] void fail(const Line& line, const std::string& what) {
  throw TableError("line " + std::to_string(line.number) + ": " + what);
}

// Empty parts are kept: two separators in a row give an empty part between them, a trailing
// separator gives a last empty part, and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t i; (i = text.find(at, from)) != std::string::npos; from = i + 1) {
    parts.push_back(text.substr(from, i - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

// Whole-text numbers only: "12x" or "" is a fault of the table, not 12 or 0.
long whole_number(const Line& line, const std::string& text, long lo, long hi) {
  char* end = nullptr;
  // errno is cleared because strtol only sets it on overflow. end is read only when strtol ran,
  // since an empty text leaves it null.
  errno = 0;
  const long n = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || n < lo || n > hi) {
    fail(line, "\"" + text + "\" is not a whole number in " + std::to_string(lo) + ".." + std::to_string(hi));
  }
  return n;
}

// The whole text must be consumed, so "1.5e3" is 1500 while "1.5x" is a fault.
double decimal(const Line& line, const std::string& text) {
  char* end = nullptr;
  const double d = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') fail(line, "\"" + text + "\" is not a number");
  return d;
}

// "A..B" into its two ends.
std::pair<std::string, std::string> ends(const Line& line, const std::string& text) {
  // Splits at the first "..", so "-5..10" gives -5 and 10, while "1..2..3" gives 1 and "2..3",
  // which the number parsers then refuse.
  const std::size_t at = text.find("..");
  if (at == std::string::npos) fail(line, "\"" + text + "\" is not a range A..B");
  return {text.substr(0, at), text.substr(at + 2)};
}

std::vector<unsigned char> file_bytes(const Line& line, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(line, path + " cannot be read");
  // Reading to the end sets eof and fail, so only bad marks a read error.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail(line, path + " cannot be read");
  return bytes;
}

// True when the low byte of 1 is stored first.
bool host_is_little_endian() {
  const std::uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Applies one key=value item to o, with the value being everything after the first '='. A repeated
// key overwrites the earlier one, and a side or stack with any other value falls through to the
// unknown-option fault.
void parse_option(const Line& line, const std::string& item, pellwick_options& o) {
  const std::size_t eq = item.find('=');
  if (eq == std::string::npos) fail(line, "option \"" + item + "\" is not key=value");
  const std::string key = item.substr(0, eq);
  const std::string value = item.substr(eq + 1);
  if (key == "levels") {
    const auto range = ends(line, value);
    o.levels_given = 1;
    o.start = int(whole_number(line, range.first, -1000, 1000));
    o.end = int(whole_number(line, range.second, -1000, 1000));
  } else if (key == "values" && value == "own") {
    o.values = PELLWICK_VALUES_OWN;
  } else if (key == "values" && value == "full") {
    o.values = PELLWICK_VALUES_FULL;
  } else if (key == "values") {
    const auto range = ends(line, value);
    // Percentiles carry a leading p on both ends, so "p5..p95" gives 5 and 95, while a mix such as
    // "p5..95" is refused.
    const bool percent = !range.first.empty() && range.first[0] == 'p';
    if (percent != (!range.second.empty() && range.second[0] == 'p')) {
      fail(line, "\"" + value + "\": both ends percentiles or neither");
    }
    o.values = percent ? PELLWICK_VALUES_PERCENTILES : PELLWICK_VALUES_FIXED;
    o.values_lo = decimal(line, range.first.substr(percent ? 1 : 0));
    o.values_hi = decimal(line, range.second.substr(percent ? 1 : 0));
  } else if (key == "gray") {
    const char* const names[] = {"bt601", "bt709", "mean", "red", "green", "blue"};
    // names and grays are parallel, so the index of the name found picks the gray.
    const int grays[] = {PELLWICK_GRAY_BT601, PELLWICK_GRAY_BT709, PELLWICK_GRAY_MEAN,
                         PELLWICK_GRAY_RED,   PELLWICK_GRAY_GREEN, PELLWICK_GRAY_BLUE};
    const auto* found = std::find(std::begin(names), std::end(names), value);
    if (found == std::end(names)) fail(line, "unknown gray \"" + value + "\"");
    o.gray = grays[found - std::begin(names)];
  } else if (key == "side" && (value == "bright" || value == "dark")) {
    o.side = value == "dark" ? PELLWICK_DARK : PELLWICK_BRIGHT;
  } else if (key == "stack" && (value == "pooled" || value == "separate")) {
    o.separate = value == "separate";
  } else if (key == "median") {
    // Passed on as it is: the library says which sizes it takes.
    o.median = int(whole_number(line, value, 0, 1000));
  } else {
    fail(line, "unknown option \"" + item + "\"");
  }
}

}  // namespace

// The first line must be the header. Lines starting with '#' keep no cells, so run skips them and
// write_table writes their text back. Every other line, even an empty one, must split into all the
// columns.
std::vector<Line> read_table(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TableError(path + " cannot be read");
  std::vector<Line> lines;
  std::set<std::string> names;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    // A CRLF table reads the same as an LF one, and write_table writes LF only.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line line;
    line.text = text;
    line.number = number;
    if (number == 1) {
      if (split(text, '\t') != kColumns) fail(line, "the header is not the columns of README.md");
    } else if (text.empty() || text[0] != '#') {
      line.cells = split(text, '\t');
      if (line.cells.size() != kColumns.size()) {
        fail(line, std::to_string(line.cells.size()) + " cells, not " + std::to_string(kColumns.size()));
      }
      // Case names must be unique, since differences are reported by case name.
      if (!names.insert(line.cells[0]).second) fail(line, "case \"" + line.cells[0] + "\" again");
    }
    lines.push_back(line);
  }
  // An empty file yields no lines, not even a header, and is refused like an unreadable one.
  if (in.bad() || lines.empty()) throw TableError(path + " cannot be read");
  return lines;
}

void write_table(const std::string& path, const std::vector<Line>& lines) {
  // The table is written to path.tmp and renamed over the real table only once complete, so a
  // failed write leaves the table as it was.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const Line& line : lines) {
      std::string text = line.text;
      if (!line.cells.empty()) {
        text = line.cells[0];
        for (std::size_t i = 1; i < line.cells.size(); ++i) text += "\t" + line.cells[i];
      }
      out << text << '\n';
    }
    // Closing before the check makes a failed final flush count as a failed write.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      throw TableError(temporary + " cannot be written");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw TableError(path + " cannot be replaced");
  }
}

// Cells by position: 1 image file, 2 sample type, 3 width, 4 height, 5 planes, 6 mask file or -, 7
// options or -.
Case load_case(const Line& line, const std::string& images_dir) {
  const std::vector<std::string>& cell = line.cells;
  const auto* info = std::find_if(std::begin(kTypes), std::end(kTypes),
                                  [&](const TypeInfo& t) { return cell[2] == t.name; });
  if (info == std::end(kTypes)) fail(line, "unknown type \"" + cell[2] + "\"");
  const std::size_t width = std::size_t(whole_number(line, cell[3], 1, 1 << 16));
  const std::size_t height = std::size_t(whole_number(line, cell[4], 1, 1 << 16));
  const std::size_t planes = std::size_t(whole_number(line, cell[5], 1, 1 << 10));
  const std::size_t pixel_bytes = info->sample_bytes * info->channels;

  Case c;
  c.planes = planes;
  c.pixels = file_bytes(line, images_dir + "/" + cell[1]);
  // The file must hold exactly every plane's pixels, so a 4 x 3 rgb16 image of 2 planes is 4 * 3 *
  // 2 * 6 = 144 bytes.
  if (c.pixels.size() != width * height * planes * pixel_bytes) {
    fail(line, cell[1] + " has " + std::to_string(c.pixels.size()) + " bytes, not " +
                   std::to_string(width * height * planes * pixel_bytes));
  }
  // The files store samples little-endian. On any other host each sample's bytes are reversed in
  // place, stepping by sample_bytes so that each rgb16 channel is swapped on its own.
  if (!host_is_little_endian()) {
    for (std::size_t i = 0; i < c.pixels.size(); i += info->sample_bytes) {
      std::reverse(c.pixels.begin() + long(i), c.pixels.begin() + long(i + info->sample_bytes));
    }
  }
  if (cell[6] != "-") {
    c.mask = file_bytes(line, images_dir + "/" + cell[6]);
    // One mask byte per pixel of one plane.
    if (c.mask.size() != width * height) fail(line, cell[6] + " is not width * height bytes");
  }

  // image points into this Case's own vectors, so it stays valid only while those vectors keep
  // their buffers.
  c.image.pixels = c.pixels.data();
  c.image.type = info->type;
  c.image.width = width;
  c.image.height = height;
  c.image.stride = width * pixel_bytes;
  c.image.planes = planes;
  c.image.plane_stride = width * height * pixel_bytes;
  c.image.mask = c.mask.empty() ? nullptr : c.mask.data();
  c.image.mask_size = c.mask.size();

  c.options.size = sizeof c.options;
  if (cell[7] != "-") {
    // Options are ';'-separated key=value items, applied in order.
    for (const std::string& item : split(cell[7], ';')) parse_option(line, item, c.options);
  }
  return c;
}

}  // namespace pellwick_conformance
