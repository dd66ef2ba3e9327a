// The level line and the JSON object of an outcome, and the numbers in them.
#include "files/outcome.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace pw {

std::string Outcome::name() const { return page > 0 ? input + "[" + std::to_string(page) + "]" : input; }

std::string Outcome::describe() const {
  if (!found) return "no threshold (" + reason + ")";
  std::string text = "threshold " + format_number(level);
  if (binned) {
    text += " (bin " + std::to_string(bin) + " of " + format_number(min) + ".." + format_number(max) + ")";
  }
  return text;
}

std::string Outcome::line() const { return name() + ": " + describe(); }

std::string Outcome::json() const {
  // The keys and their order are what scripts of earlier versions read;
  // margin and fragile came later, so they go last.
  std::string out = "{\"input\": " + json_string(input);
  if (page > 0) out += ", \"page\": " + std::to_string(page);
  out += std::string(", \"found\": ") + (found ? "true" : "false");
  out += ", \"level\": " + (found ? format_number(level) : "null");
  out += ", \"bin\": " + (found ? std::to_string(bin) : "null");
  out += ", \"min\": " + format_number(min) + ", \"max\": " + format_number(max);
  if (!found) out += ", \"reason\": " + json_string(reason);
  out += ", \"output\": " + (output.empty() ? "null" : json_string(output));
  out += ", \"ms\": " + format_millis(ms);
  out += ", \"margin\": " + format_number(margin);
  out += std::string(", \"fragile\": ") + (fragile ? "true" : "false");
  return out + "}";
}

std::string format_number(double value) {
  // Integers as integers (-0 included) while a double holds them exactly.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    return std::to_string(static_cast<long long>(value));
  }
  // to_chars is locale-free and gives the shortest text that reads back.
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

std::string format_millis(double ms) {
  // One decimal, rounded as printf does, without printf's locale.
  char text[64];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed, 1);
  return r.ec == std::errc() ? std::string(text, r.ptr) : "0.0";
}

namespace {

// The code point of the UTF-8 sequence at text[i], and its length; a byte
// that begins no valid sequence is U+FFFD of length 1.
char32_t next_code_point(const std::string &text, size_t i, size_t &length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  length = 1;
  if (b < 0x80) return b;
  size_t n;
  char32_t c;
  char32_t least;
  if ((b & 0xE0) == 0xC0) n = 2, c = b & 0x1F, least = 0x80;
  else if ((b & 0xF0) == 0xE0) n = 3, c = b & 0x0F, least = 0x800;
  else if ((b & 0xF8) == 0xF0) n = 4, c = b & 0x07, least = 0x10000;
  else return 0xFFFD;
  if (i + n > text.size()) return 0xFFFD;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  length = n;
  return c;
}

void append_escape(std::string &out, unsigned unit) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", unit);
  out += text;
}

}  // namespace

std::string json_string(const std::string &text) {
  // Everything outside printable ASCII escaped, so that any encoding of
  // standard output carries it; bytes that are not UTF-8 (a file name may
  // hold any) become U+FFFD, as JSON has no way to carry them.
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t length;
    const char32_t c = next_code_point(text, i, length);
    i += length;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      append_escape(out, static_cast<unsigned>(c));
    } else {
      const char32_t v = c - 0x10000;
      append_escape(out, static_cast<unsigned>(0xD800 + (v >> 10)));
      append_escape(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out + "\"";
}

}  // namespace pw
