// The C interface against the conformance table: every case's answer
// computed through pellwick_choose and pellwick_objects, then compared with
// the table's text cell by cell, or (--write) written into it.
//
//   pellwick_conformance [--write] DIR     (DIR holds cases.tsv and images/)
//
// Exit status 0 when every case answers as the table says, 1 when some do
// not (each difference on stderr), 2 when the table or its files are faulty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pellwick.h"
#include "testing/conformance/table.h"

namespace {

using namespace pellwick_conformance;

const char* status_name(int status) {
  switch (status) {
    case PELLWICK_ERROR_NULL: return "PELLWICK_ERROR_NULL";
    case PELLWICK_ERROR_SIZE: return "PELLWICK_ERROR_SIZE";
    case PELLWICK_ERROR_STRIDE: return "PELLWICK_ERROR_STRIDE";
    case PELLWICK_ERROR_RANGE: return "PELLWICK_ERROR_RANGE";
    case PELLWICK_ERROR_CHANNELS: return "PELLWICK_ERROR_CHANNELS";
    case PELLWICK_ERROR_TOO_MANY_PAIRS: return "PELLWICK_ERROR_TOO_MANY_PAIRS";
    case PELLWICK_ERROR_NO_MEMORY: return "PELLWICK_ERROR_NO_MEMORY";
    case PELLWICK_ERROR_SAMPLE_TYPE: return "PELLWICK_ERROR_SAMPLE_TYPE";
    case PELLWICK_ERROR_VALUES: return "PELLWICK_ERROR_VALUES";
    case PELLWICK_ERROR_MASK: return "PELLWICK_ERROR_MASK";
    case PELLWICK_ERROR_OPTIONS: return "PELLWICK_ERROR_OPTIONS";
    default: return "PELLWICK_ERROR_UNKNOWN";
  }
}

const char* reason_name(int reason) {
  switch (reason) {
    case PELLWICK_FOUND: return "found";
    case PELLWICK_NO_PIXELS: return "no-pixels";
    case PELLWICK_ONE_LEVEL: return "one-level";
    case PELLWICK_NO_PAIRS: return "no-pairs";
    case PELLWICK_NO_SCORE: return "no-score";
    default: return "unknown";
  }
}

// %.17g gives every double a text of its own, the same in every locale this
// program runs in (it never calls setlocale, so it stays in "C").
std::string exact(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// Appends to a cell of several planes' answers, "," between them.
void add(std::string& cell, const std::string& answer) {
  cell += (cell.empty() ? "" : ",") + answer;
}

// The answer columns for one case, in the table's order.
std::vector<std::string> answer(Case& c) {
  const std::size_t count = c.options.separate ? c.planes : 1;
  std::vector<pellwick_choice> choices(count, pellwick_choice{});
  for (pellwick_choice& choice : choices) choice.size = sizeof choice;
  const std::size_t answers = kColumns.size() - kFirstAnswer;
  const int status = pellwick_choose(&c.image, &c.options, choices.data(), count);
  if (status != PELLWICK_OK) {
    std::vector<std::string> refused(answers, "-");
    refused.back() = status_name(status);
    return refused;
  }
  const std::size_t plane_size = c.image.width * c.image.height;
  std::vector<std::uint8_t> objects(plane_size * c.planes);
  std::vector<std::string> cells(answers);
  for (std::size_t i = 0; i < count; ++i) {
    const pellwick_choice& choice = choices[i];
    const int drawn = pellwick_objects(&c.image, &c.options, &choice.values, choice.level,
                                       objects.data(), objects.size());
    if (drawn != PELLWICK_OK) {
      throw TableError(std::string("pellwick_objects refused the choice: ") + status_name(drawn));
    }
    // Pooled: the whole stack's object pixels; separate: this plane's.
    const std::size_t from = count == 1 ? 0 : i * plane_size;
    const std::size_t to = count == 1 ? objects.size() : from + plane_size;
    std::size_t inside = 0;
    for (std::size_t p = from; p < to; ++p) inside += objects[p] != 0;
    add(cells[0], std::to_string(choice.found));
    add(cells[1], std::to_string(choice.level));
    add(cells[2], exact(choice.value));
    add(cells[3], reason_name(choice.reason));
    add(cells[4], exact(choice.score));
    add(cells[5], exact(choice.margin));
    add(cells[6], std::to_string(choice.fragile));
    add(cells[7], std::to_string(inside));
  }
  cells[8] = "-";
  return cells;
}

int run(bool write, const std::string& dir) {
  const std::string table = dir + "/cases.tsv";
  std::vector<Line> lines = read_table(table);
  int cases = 0;
  int differing = 0;
  for (Line& line : lines) {
    if (line.cells.empty()) continue;
    ++cases;
    Case c = load_case(line, dir + "/images");
    std::vector<std::string> got;
    try {
      got = answer(c);
    } catch (const TableError& e) {
      throw TableError("line " + std::to_string(line.number) + ": " + e.what());
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::string& cell = line.cells[kFirstAnswer + i];
      if (cell == got[i]) continue;
      if (!write) {
        std::fprintf(stderr, "pellwick_conformance: %s: %s is %s, the table says %s\n",
                     line.cells[0].c_str(), kColumns[kFirstAnswer + i].c_str(), got[i].c_str(),
                     cell.c_str());
      }
      cell = got[i];
      ++differing;
    }
  }
  if (write) {
    write_table(table, lines);
    std::printf("pellwick_conformance: %d cases written into %s\n", cases, table.c_str());
    return 0;
  }
  if (differing > 0) {
    std::fprintf(stderr, "pellwick_conformance: %d cells differ from %s (%d cases)\n", differing,
                 table.c_str(), cases);
    return 1;
  }
  std::printf("pellwick_conformance: %d cases as %s says\n", cases, table.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool write = argc == 3 && std::string(argv[1]) == "--write";
  if (argc != 2 + int(write) || argv[argc - 1][0] == '-') {
    std::fprintf(stderr, "usage: pellwick_conformance [--write] DIR\n");
    return 2;
  }
  try {
    return run(write, argv[argc - 1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pellwick_conformance: %s\n", e.what());
    return 2;
  }
}
