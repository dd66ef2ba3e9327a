#include "threshold/console.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define PELLWICK_ISATTY(fd) _isatty(fd)
#define PELLWICK_FILENO(f) _fileno(f)
#else
#include <unistd.h>
#define PELLWICK_ISATTY(fd) isatty(fd)
#define PELLWICK_FILENO(f) fileno(f)
#endif

namespace pellwick::console {
namespace {

constexpr char kProgressHead[] = "-> buscando threshold: (nivel gris: ";
constexpr char kProgressMiddle[] = ") (entropia maxima: ";
constexpr char kProgressAt[] = " en ";
constexpr char kProgressTail[] = ")\r";
constexpr char kDivisionMessage[] = "Division por cero => p=1\n";

// Appends a literal without its terminating NUL.
template <std::size_t N>
char* put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// printf's "%3d": right-aligned in at least three characters, never cut.
char* put_level(char* at, char* end, int level) {
  char digits[12];
  const auto written = std::to_chars(digits, digits + sizeof digits, level).ptr;
  const auto width = static_cast<std::size_t>(written - digits);
  for (std::size_t pad = width; pad < 3; ++pad) *at++ = ' ';
  return std::to_chars(at, end, level).ptr;
}

// A non-negative integer of up to 36 32-bit limbs, least significant first:
// room for the largest double times 10^6 (below 2^1045).
class BigInteger {
 public:
  explicit BigInteger(std::uint64_t value) {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    size_ = limbs_[1] != 0 ? 2 : limbs_[0] != 0 ? 1 : 0;
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      carry += std::uint64_t{limbs_[i]} * factor;
      limbs_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
  }

  void shift_left(int bits) {
    if (size_ == 0) return;
    const int words = bits / 32, rest = bits % 32;
    limbs_[size_ + words] = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      const std::uint64_t wide = std::uint64_t{limbs_[i]} << rest;
      limbs_[i + words + 1] |= static_cast<std::uint32_t>(wide >> 32);
      limbs_[i + words] = static_cast<std::uint32_t>(wide);
    }
    for (int i = 0; i < words; ++i) limbs_[i] = 0;
    size_ += words + 1;
    trim();
  }

  // Divides by 2^bits, rounding to nearest, ties to even.
  void shift_right_rounded(int bits) {
    if (bits > 32 * size_) {  // below half of 2^bits: rounds to zero
      size_ = 0;
      return;
    }
    const bool half = bit(bits - 1);
    bool below_half = false;
    for (int b = 0; b < bits - 1 && !below_half; ++b) below_half = bit(b);
    const int words = bits / 32, rest = bits % 32;
    for (int i = 0; i + words < size_; ++i) {
      std::uint64_t wide = limbs_[i + words] >> rest;
      if (rest != 0 && i + words + 1 < size_)
        wide |= std::uint64_t{limbs_[i + words + 1]} << (32 - rest);
      limbs_[i] = static_cast<std::uint32_t>(wide);
    }
    size_ -= words;
    trim();
    if (half && (below_half || bit(0))) add_one();
  }

  // Divides by divisor (> 0) and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      const std::uint64_t wide = remainder << 32 | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(wide / divisor);
      remainder = wide % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
  }

  bool zero() const { return size_ == 0; }

 private:
  bool bit(int b) const {
    return b / 32 < size_ && (limbs_[b / 32] >> (b % 32) & 1u) != 0;
  }
  void add_one() {
    for (int i = 0; i < size_; ++i)
      if (++limbs_[i] != 0) return;
    limbs_[size_++] = 1;
  }
  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  std::uint32_t limbs_[36]{};
  int size_;
};

// printf's "%.6f" in the C locale: the exact value rounded half to even,
// with "inf" and "nan" as std::to_chars writes them. Room for 318
// characters is needed.
char* put_fixed6(char* at, double x) {
  if (std::signbit(x)) *at++ = '-';
  if (std::isnan(x)) return put(at, "nan");
  if (std::isinf(x)) return put(at, "inf");
  // |x| = mantissa * 2^exponent exactly, mantissa below 2^53.
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);
  BigInteger scaled(static_cast<std::uint64_t>(std::ldexp(fraction, 53)));
  exponent -= 53;
  scaled.multiply(1000000);
  if (exponent >= 0) {
    scaled.shift_left(exponent);
  } else {
    scaled.shift_right_rounded(-exponent);
  }
  // Digits least significant first, at least seven: six decimals and a unit.
  char digits[320];
  int n = 0;
  while (!scaled.zero() || n < 7) {
    std::uint32_t chunk = scaled.divide(1000000000u);
    for (int k = 0; k < 9 && (!scaled.zero() || chunk != 0 || n < 7); ++k) {
      digits[n++] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  while (n > 6) *at++ = digits[--n];
  *at++ = '.';
  while (n > 0) *at++ = digits[--n];
  return at;
}

// Lost text is acceptable: a failed or short write is deliberately ignored.
void write_out(const char* text, std::size_t size, bool flush) {
  std::fwrite(text, 1, size, stdout);
  if (flush) std::fflush(stdout);
}

}  // namespace

std::size_t format_progress_line(char (&out)[kMaxProgressLine], int level,
                                 double best_score, int best_level) {
  char* const end = out + kMaxProgressLine;
  char* at = put(out, kProgressHead);
  at = put_level(at, end, level);
  at = put(at, kProgressMiddle);
  at = put_fixed6(at, best_score);
  at = put(at, kProgressAt);
  at = put_level(at, end, best_level);
  at = put(at, kProgressTail);
  return static_cast<std::size_t>(at - out);
}

bool stdout_is_terminal() { return PELLWICK_ISATTY(PELLWICK_FILENO(stdout)) != 0; }

void write_progress_line(int level, double best_score, int best_level,
                         bool flush) {
  char line[kMaxProgressLine];
  write_out(line, format_progress_line(line, level, best_score, best_level),
            flush);
}

void write_clearing_string() {
  char spaces[kClearingWidth];
  std::memset(spaces, ' ', sizeof spaces);
  write_out(spaces, sizeof spaces, true);
}

void write_division_message() {
  write_out(kDivisionMessage, sizeof kDivisionMessage - 1, stdout_is_terminal());
}

}  // namespace pellwick::console
