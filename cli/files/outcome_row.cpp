// The results file's rows and the batch table: tab-separated input, level,
// output, ms, bin, MIN..MAX, found (true or false), page (empty for a
// one-page image). Rows of earlier versions (four columns: input, bin,
// output, ms; or six: input, bin, output, ms, level, MIN..MAX) still read.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "files/outcome.h"

namespace pw {

namespace {

bool digits(const std::string &text, size_t &at, size_t most = 64) {
  size_t begin = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < most) at++;
  return at > begin && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// Only digits, 1..`most` of them.
bool whole(const std::string &text, size_t most) {
  size_t at = 0;
  return digits(text, at, most) && at == text.size();
}

// A number as format_number writes it: [-]digits[.digits][e[+-]digits].
bool number(const std::string &text, double &value) {
  size_t at = 0;
  if (text.size() > 40) return false;
  if (at < text.size() && text[at] == '-') at++;
  if (!digits(text, at)) return false;
  if (at < text.size() && text[at] == '.' && !digits(text, ++at)) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    at++;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) at++;
    if (!digits(text, at)) return false;
  }
  if (at != text.size()) return false;
  value = std::strtod(text.c_str(), nullptr);  // the C locale's point: the tool never sets a locale
  return std::isfinite(value);
}

// Milliseconds as written: digits, a point, one digit.
bool millis(const std::string &text, double &value) {
  size_t at = 0;
  if (!digits(text, at) || at + 2 != text.size() || text[at] != '.' || text[at + 1] < '0' || text[at + 1] > '9') {
    return false;
  }
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

bool range(const std::string &text, double &min, double &max) {
  size_t dots = text.find("..");
  return dots != std::string::npos && number(text.substr(0, dots), min) && number(text.substr(dots + 2), max);
}

// A level and bin that a run could have written: the bin a level, the level within MIN..MAX.
bool plausible(double level, int bin, double min, double max) {
  return bin >= 0 && bin <= 255 && min <= max && level >= min && level <= max;
}

std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  size_t begin = 0;
  for (size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1) {
    out.push_back(line.substr(begin, tab - begin));
  }
  out.push_back(line.substr(begin));
  return out;
}

// `text` padded with spaces to `width` characters (not bytes), on the left or right.
std::string pad(const std::string &text, size_t width, bool left) {
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  std::string spaces(characters < width ? width - characters : 0, ' ');
  return left ? spaces + text : text + spaces;
}

}  // namespace

std::string Outcome::row() const {
  return input + "\t" + (found ? format_number(level) : "") + "\t" + output + "\t" + format_millis(ms) + "\t" +
         (found ? std::to_string(bin) : "") + "\t" + format_number(min) + ".." + format_number(max) + "\t" +
         (found ? "true" : "false") + "\t" + (page > 0 ? std::to_string(page) : "");
}

std::optional<Outcome> Outcome::parse(const std::string &line) {
  std::vector<std::string> f = fields(line);
  Outcome o;
  o.input = f[0];
  if (f.size() == 8) {
    if (f[6] != "true" && f[6] != "false") return std::nullopt;
    o.found = f[6] == "true";
    if (!millis(f[3], o.ms) || !range(f[5], o.min, o.max)) return std::nullopt;
    if (o.found) {
      if (!number(f[1], o.level) || !whole(f[4], 3)) return std::nullopt;
      o.bin = std::atoi(f[4].c_str());
      if (!plausible(o.level, o.bin, o.min, o.max)) return std::nullopt;
    } else if (!f[1].empty() || !f[4].empty() || o.min > o.max) {
      return std::nullopt;
    }
    if (!f[7].empty()) {
      if (!whole(f[7], 10) || f[7][0] == '0' || std::strtoll(f[7].c_str(), nullptr, 10) > 2147483647) {
        return std::nullopt;
      }
      o.page = std::atoi(f[7].c_str());
    }
  } else if (f.size() == 4 || f.size() == 6) {
    if (!whole(f[1], 3) || !millis(f[3], o.ms)) return std::nullopt;
    o.found = true;
    o.bin = std::atoi(f[1].c_str());
    o.level = o.bin;
    if (f.size() == 6) {
      size_t dots = f[5].find("..");
      if (!whole(f[4], 5) || dots == std::string::npos || !whole(f[5].substr(0, dots), 5) ||
          !whole(f[5].substr(dots + 2), 5)) {
        return std::nullopt;
      }
      o.level = std::atoi(f[4].c_str());
      o.min = std::atoi(f[5].substr(0, dots).c_str());
      o.max = std::atoi(f[5].substr(dots + 2).c_str());
      if (!plausible(o.level, o.bin, o.min, o.max) || o.max > 65535) return std::nullopt;
    } else if (o.bin > 255) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  o.output = f[2];
  o.binned = !(o.min == 0 && o.max == 255);
  return o;
}

std::string Outcome::table_row() const {
  return pad(name(), 40, false) + " " + pad(found ? format_number(level) : "none", 5, true) + " " +
         pad(format_millis(ms), 10, true);
}

std::string Outcome::table_heading() { return pad("file", 40, false) + " " + pad("level", 5, true) + " " + pad("ms", 10, true); }

}  // namespace pw
