// The conformance table (cases.tsv) and its images, read into the C
// interface's records: what every front end's runner does in its own
// language (README.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pellwick.h"

namespace pellwick_conformance {

// The columns, in their order; the answer columns start at kFirstAnswer.
extern const std::vector<std::string> kColumns;
constexpr std::size_t kFirstAnswer = 8;

// A fault of the table or of its files (not of the library): the runner
// stops, naming the line.
struct TableError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A line as read: a comment (or the header) is kept as text, a case as cells.
struct Line {
  std::string text;
  std::vector<std::string> cells;  // empty for comments and the header
  int number = 0;
};

std::vector<Line> read_table(const std::string& path);
// Writes the lines beside path and renames them over it, so that a failed
// write leaves the old table whole.
void write_table(const std::string& path, const std::vector<Line>& lines);

// One case's image and options, ready for pellwick_choose.
struct Case {
  std::vector<unsigned char> pixels;
  std::vector<std::uint8_t> mask;
  pellwick_image image{};
  pellwick_options options{};
  std::size_t planes = 1;
};

// Reads a case's image (and mask) from images_dir and parses its options.
Case load_case(const Line& line, const std::string& images_dir);

}  // namespace pellwick_conformance
