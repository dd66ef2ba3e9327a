// What thresholding one input (or one page of a multi-page TIFF) gave: the one
// record behind the level line, the JSON object, the results row and the
// merge. "level" is always the threshold in the image's units; "bin" is the
// same threshold as one of the 256 levels.
#pragma once

#include <optional>
#include <string>

namespace pw {

struct Outcome {
  std::string input;      // as given
  int page = 0;           // from 1 for a page of a multi-page TIFF; 0 for one page
  bool found = false;
  double level = 0;       // the largest value of `bin`, in the image's units (when found)
  int bin = 0;            // 0..255 (when found)
  double min = 0, max = 255;  // the values the bins cover
  bool binned = false;    // more than 8 bits (or signed, or float): level != bin in general
  std::string reason;     // why there is no threshold (when not found)
  double margin = 0;      // how decisive the choice is (pellwick_choice's margin)
  bool fragile = false;
  std::string output;     // where the mask went, "" for none
  double ms = 0;

  std::string name() const;      // "input", or "input[page]"
  std::string describe() const;  // "threshold N", "threshold V (bin N of MIN..MAX)", "no threshold (R)"
  std::string line() const;      // name() + ": " + describe()
  std::string json() const;      // one line, no line end
  std::string row() const;       // the results file's row, no line end
  std::string table_row() const; // the batch table's row
  static std::string table_heading();

  // A complete results row of this version or an earlier one; nothing for a
  // line that is not one.
  static std::optional<Outcome> parse(const std::string &line);
};

// A number as the tool prints it: a point as decimal separator whatever the
// locale, integers without a fraction, others in the fewest digits that read
// back to the same double.
std::string format_number(double value);
// Milliseconds with one decimal: "12.5".
std::string format_millis(double ms);
// A JSON string literal.
std::string json_string(const std::string &text);

}  // namespace pw
