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

struct Name {
  int code;
  const char* name;
};

const Name kStatuses[] = {{PELLWICK_ERROR_NULL, "PELLWICK_ERROR_NULL"},
                          {PELLWICK_ERROR_SIZE, "PELLWICK_ERROR_SIZE"},
                          {PELLWICK_ERROR_STRIDE, "PELLWICK_ERROR_STRIDE"},
                          {PELLWICK_ERROR_RANGE, "PELLWICK_ERROR_RANGE"},
                          {PELLWICK_ERROR_CHANNELS, "PELLWICK_ERROR_CHANNELS"},
                          {PELLWICK_ERROR_TOO_MANY_PAIRS, "PELLWICK_ERROR_TOO_MANY_PAIRS"},
                          {PELLWICK_ERROR_NO_MEMORY, "PELLWICK_ERROR_NO_MEMORY"},
                          {PELLWICK_ERROR_SAMPLE_TYPE, "PELLWICK_ERROR_SAMPLE_TYPE"},
                          {PELLWICK_ERROR_VALUES, "PELLWICK_ERROR_VALUES"},
                          {PELLWICK_ERROR_MASK, "PELLWICK_ERROR_MASK"},
                          {PELLWICK_ERROR_OPTIONS, "PELLWICK_ERROR_OPTIONS"}};

const Name kReasons[] = {{PELLWICK_FOUND, "found"},
                         {PELLWICK_NO_PIXELS, "no-pixels"},
                         {PELLWICK_ONE_LEVEL, "one-level"},
                         {PELLWICK_NO_PAIRS, "no-pairs"},
                         {PELLWICK_NO_SCORE, "no-score"}};

// A code the table has no name for is its number, which no cell holds.
template <std::size_t N>
std::string name_of(const Name (&names)[N], int code) {
  for (const Name& n : names) {
    if (n.code == code) return n.name;
  }
  return std::to_string(code);
}

// %.17g gives every double a text of its own, the same in every locale this
// program runs in (it never calls setlocale, so it stays in "C").
std::string exact(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// Appends to a cell of several planes' answers, "," between them.
void add(std::string& cell, const std::string& answer) { cell += (cell.empty() ? "" : ",") + answer; }

// The answer columns for one case, in the table's order.
std::vector<std::string> answer(Case& c) {
  const bool separate = c.options.separate != 0;
  const std::size_t count = separate ? c.planes : 1;
  std::vector<pellwick_choice> choices(count, pellwick_choice{});
  for (pellwick_choice& choice : choices) choice.size = sizeof choice;
  const std::size_t answers = kColumns.size() - kFirstAnswer;
  const int status = pellwick_choose(&c.image, &c.options, choices.data(), count);
  if (status != PELLWICK_OK) {
    std::vector<std::string> refused(answers, "-");
    refused.back() = name_of(kStatuses, status);
    return refused;
  }
  const std::size_t plane_size = c.image.width * c.image.height;
  std::vector<std::uint8_t> objects(plane_size * c.planes);
  std::vector<std::string> cells(answers);
  for (std::size_t i = 0; i < count; ++i) {
    const pellwick_choice& choice = choices[i];
    const int drawn =
        pellwick_objects(&c.image, &c.options, &choice.values, choice.level, objects.data(), objects.size());
    if (drawn != PELLWICK_OK) {
      throw TableError(std::string("pellwick_objects refused the choice: ") + name_of(kStatuses, drawn));
    }
    // Pooled: the whole stack's object pixels; separate: this plane's.
    const std::size_t from = separate ? i * plane_size : 0;
    const std::size_t to = separate ? from + plane_size : objects.size();
    std::size_t inside = 0;
    for (std::size_t p = from; p < to; ++p) inside += objects[p] != 0;
    add(cells[0], std::to_string(choice.found));
    add(cells[1], std::to_string(choice.level));
    add(cells[2], exact(choice.value));
    add(cells[3], name_of(kReasons, choice.reason));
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
        std::fprintf(stderr, "pellwick_conformance: %s: %s is %s, the table says %s\n", line.cells[0].c_str(),
                     kColumns[kFirstAnswer + i].c_str(), got[i].c_str(), cell.c_str());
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
