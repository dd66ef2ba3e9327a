// The matrices and ranges that fuzz inputs stand for, shared by the fuzzer
// and the corpus replay.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "threshold/threshold.h"

namespace pellwick::fuzz {

// Reads the input as an endless stream of bytes (it wraps around).
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return size_ == 0 ? 0 : data_[at_++ % size_]; }
  std::int32_t int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return static_cast<std::int32_t>(v);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Case {
  std::vector<std::int32_t> counts = std::vector<std::int32_t>(kLevelCount * kLevelCount, 0);
  std::array<const std::int32_t*, kLevelCount> rows{};
  int start = 0;
  int end = 0;
  std::int32_t& at(int r, int c) { return counts[std::size_t(r) * kLevelCount + c]; }
};

// Values that stress the arithmetic: zero, one, the int extremes, and
// counts whose block and column totals reach 2^31 * 2^16.
inline std::int32_t extreme(std::uint8_t b) {
  static const std::int32_t values[] = {0, 1, -1, 2, INT32_MAX, INT32_MIN, INT32_MAX - 1,
                                        1 << 30, -(1 << 30), 1000, 999983, 7};
  return values[b % (sizeof values / sizeof values[0])];
}

inline void make_case(Bytes& in, Case& c) {
  const int kind = in.byte() % 7;
  const int cells = 1 + in.byte() * 4;
  switch (kind) {
    case 0:  // sparse, any values
      for (int k = 0; k < cells; ++k) c.at(in.byte(), in.byte()) = in.int32();
      break;
    case 1:  // sparse, small non-negative counts
      for (int k = 0; k < cells; ++k) c.at(in.byte(), in.byte()) = in.byte() % 50;
      break;
    case 2:  // dense, positive
      for (int r = 0; r < kLevelCount; ++r)
        for (int col = 0; col < kLevelCount; ++col) c.at(r, col) = 1 + in.byte();
      break;
    case 3: {  // banded near the diagonal, like a photograph's
      const int width = 1 + in.byte() % 40;
      for (int r = 0; r < kLevelCount; ++r)
        for (int col = std::max(0, r - width); col <= std::min(kLevelCount - 1, r + width); ++col)
          c.at(r, col) = in.byte() % 7 == 0 ? 0 : in.byte();
      break;
    }
    case 4:  // extremes
      for (int k = 0; k < cells; ++k) c.at(in.byte(), in.byte()) = extreme(in.byte());
      break;
    case 5:  // dense near the int limit
      for (int r = 0; r < kLevelCount; ++r)
        for (int col = 0; col < kLevelCount; ++col) c.at(r, col) = INT32_MAX - in.byte();
      break;
    default:  // pairs that cancel block and column totals
      for (int k = 0; k < cells; ++k) {
        const int r = in.byte(), col = in.byte(), v = in.int32() % 100000;
        c.at(r, col) = v;
        c.at(in.byte() % (r + 1), col) = -v;
      }
      break;
  }
  for (int r = 0; r < kLevelCount; ++r) c.rows[r] = &c.counts[std::size_t(r) * kLevelCount];
  // A short range around the levels, now and then at the int limits; shorter
  // for dense matrices, whose candidates cost most.
  const int where = in.byte();
  const int length = in.byte() % (kind == 2 || kind == 5 ? 6 : 24);
  c.start = where >= 250 ? (where % 2 == 0 ? INT_MAX - length : INT_MIN) : where + in.byte() % 40 - 20;
  c.end = c.start > INT_MAX - length ? INT_MAX : c.start + length;
  if (in.byte() % 16 == 0) std::swap(c.start, c.end);  // an empty range
}

}  // namespace pellwick::fuzz
