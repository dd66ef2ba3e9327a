// A matrix file read line by line, and its scan with the printed progress.
#include "tool/matrix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "decode/decode.h"
#include "files/os.h"
#include "pellwick.h"

// Windows: bytes as they are (no text translation); no FIFOs to wait on.
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

namespace pw {

namespace {

constexpr size_t kCells = 256 * 256;
// Characters as the matrix tool has always counted them: UTF-16 units, so a
// character beyond U+FFFF counts two. A longer line is no cell, refused
// rather than read whole.
constexpr int kMaxLine = 256;

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

void check_kind(const std::string &name, const struct stat &st) {
  if (S_ISDIR(st.st_mode)) throw Refused(name + ": is a directory");
  if (!S_ISREG(st.st_mode)) throw Refused(name + ": not a regular file");  // a FIFO would never end
}

std::string cannot_read(const std::string &name, int error) {
  return name + ": cannot be read (" + os::reason(error) + ")";
}

// Strict UTF-8, a byte at a time: overlong forms, surrogates and code points
// beyond U+10FFFF are malformed.
class Utf8 {
 public:
  enum Step { kBad, kMore, kDone };

  Step feed(unsigned char b) {
    if (need_ == 0) {
      if (b < 0x80) {
        point_ = b;
        return kDone;
      }
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1, point_ = b & 0x1Fu;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2, point_ = b & 0x0Fu;
        if (b == 0xE0) low_ = 0xA0;
        if (b == 0xED) high_ = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3, point_ = b & 0x07u;
        if (b == 0xF0) low_ = 0x90;
        if (b == 0xF4) high_ = 0x8F;
      } else {
        return kBad;
      }
      return kMore;
    }
    if (b < low_ || b > high_) return kBad;
    low_ = 0x80, high_ = 0xBF;
    point_ = point_ << 6 | (b & 0x3Fu);
    return --need_ == 0 ? kDone : kMore;
  }

  bool pending() const { return need_ != 0; }
  uint32_t point() const { return point_; }

 private:
  int need_ = 0;
  uint32_t point_ = 0;
  unsigned char low_ = 0x80, high_ = 0xBF;
};

// A sign and ASCII digits, within lo..hi: what Integer.parseInt and
// Long.parseLong took in the matrix tool's files.
bool whole_number(const std::string &text, int64_t lo, int64_t hi, int64_t &out) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (i == text.size()) return false;
  const uint64_t limit = negative ? uint64_t{0} - static_cast<uint64_t>(lo) : static_cast<uint64_t>(hi);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (digit > limit || magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  out = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Java's \s: the fields of a line are apart by runs of these.
bool separator(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One line (without its '\n') into its cell; blank lines are skipped.
void cell(const std::string &raw, const std::string &where, std::vector<int32_t> &cells,
          std::vector<bool> &seen) {
  // Characters up to ' ' at either end go, as String.trim drops them.
  size_t from = 0, to = raw.size();
  while (from < to && static_cast<unsigned char>(raw[from]) <= ' ') ++from;
  while (to > from && static_cast<unsigned char>(raw[to - 1]) <= ' ') --to;
  if (from == to) return;
  const std::string line = raw.substr(from, to - from);
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    if (!separator(line[i])) {
      fields.back() += line[i];
    } else if (!separator(line[i - 1])) {  // the first character is no separator, being trimmed
      fields.emplace_back();
    }
  }
  int64_t row = 0, column = 0, count = 0;
  const int64_t int_min = std::numeric_limits<int32_t>::min(), int_max = std::numeric_limits<int32_t>::max();
  if (fields.size() != 3 || !whole_number(fields[0], int_min, int_max, row) ||
      !whole_number(fields[1], int_min, int_max, column) ||
      !whole_number(fields[2], std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), count)) {
    throw Refused(where + "expected 'row column count', not '" + line + "'");
  }
  if (row < 0 || row > 255 || column < 0 || column > 255) {
    throw Refused(where + "level outside 0..255 in '" + line + "'");
  }
  if (count < 0 || count > int_max) throw Refused(where + "count outside 0..2147483647 in '" + line + "'");
  const size_t at = static_cast<size_t>(row * 256 + column);
  if (seen[at]) {
    throw Refused(where + "cell (" + std::to_string(row) + ", " + std::to_string(column) + ") given a second time");
  }
  seen[at] = true;
  cells[at] = static_cast<int32_t>(count);
}

}  // namespace

std::vector<int32_t> read_matrix(const std::string &name) {
  // Asked before opening: opening a FIFO for reading waits for a writer.
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) check_kind(name, st);
  // O_NONBLOCK: should the name become a FIFO meanwhile, open does not wait.
  const Closer file{::open(name.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) throw Refused(cannot_read(name, errno));
  if (::fstat(file.fd, &st) != 0) throw Refused(cannot_read(name, errno));
  check_kind(name, st);

  std::vector<int32_t> cells(kCells, 0);
  std::vector<bool> seen(kCells, false);
  std::string line;
  int units = 0;        // the line's length in UTF-16 units
  uint64_t number = 0;  // lines ended so far
  Utf8 utf8;
  unsigned char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Refused(cannot_read(name, errno));
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const Utf8::Step step = utf8.feed(chunk[i]);
      if (step == Utf8::kBad) throw Refused(name + ": not text (invalid UTF-8)");
      if (step == Utf8::kDone && utf8.point() == '\n') {
        ++number;
        cell(line, name + ":" + std::to_string(number) + ": ", cells, seen);
        line.clear();
        units = 0;
        continue;
      }
      line += static_cast<char>(chunk[i]);
      if (step != Utf8::kDone) continue;
      units += utf8.point() > 0xFFFF ? 2 : 1;
      if (units > kMaxLine) {
        throw Refused(name + ":" + std::to_string(number + 1) + ": line longer than " + std::to_string(kMaxLine) +
                      " characters; expected 'row column count'");
      }
    }
  }
  if (utf8.pending()) throw Refused(name + ": not text (invalid UTF-8)");
  ++number;
  if (!line.empty()) cell(line, name + ":" + std::to_string(number) + ": ", cells, seen);
  return cells;
}

int run_matrix(const MatrixSettings &matrix) {
  const std::vector<int32_t> cells = read_matrix(matrix.file);
  int level = 0;
  const int status = pellwick_select_printed(cells.data(), matrix.start, matrix.end, &level);
  if (status != PELLWICK_OK) throw Refused(matrix.file + ": " + pellwick_strerror(status));
  // The carriage return ends the last progress line, as the matrix tool's did.
  const std::string said = "\r" + matrix.file + ": threshold " + std::to_string(level) + "\n";
  std::fwrite(said.data(), 1, said.size(), stdout);
  return 0;  // a line standard output could not take is said at exit
}

}  // namespace pw
