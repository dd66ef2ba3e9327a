// What the C interface's calls share: checking an image and its options,
// turning them into the image step's terms, and memory for a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/image.h"
#include "image/options.h"
#include "pellwick.h"
#include "threshold/threshold.h"

namespace pellwick::capi {

constexpr std::size_t kCells = image::kCells;

// One malloc'd block, freed with the object.
class Block {
 public:
  explicit Block(std::size_t bytes) : p_(std::malloc(bytes == 0 ? 1 : bytes)) {}
  ~Block() { std::free(p_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  void* get() const { return p_; }

 private:
  void* p_;
};

bool sample_of(int type, image::Sample& out);

// A checked image: its pixels for the image step and its binning.
struct Image {
  image::Pixels pixels;
  image::Binning binning;
  int type;
};

// Checks every field; the binning is the image's own range (or its fixed
// one) unless `binned` is false, when it is left for the options.
int check_image(const pellwick_image* im, Image& out, bool binned = true);

void put_values(const image::Binning& b, pellwick_values* out);
image::Binning binning_from(const pellwick_values& v);
// A caller's range for `type` as value_of_level takes it.
int check_values(const pellwick_values& v);

// The checked image's pairs into counts (zeroed first).
int count(const Image& im, std::int64_t* counts);

struct RowsOf {
  const std::int32_t* rows[kLevelCount];
  explicit RowsOf(const std::int32_t* matrix) {
    for (int r = 0; r < kLevelCount; ++r) rows[r] = matrix + r * kLevelCount;
  }
};

// 64-bit counts into 32-bit ones for the scan; false if a cell does not fit.
bool narrow(const std::int64_t* wide, std::int32_t* matrix);

bool in_range(int start, int end);

void put_result(const Choice& c, double value, pellwick_result* out);

}  // namespace pellwick::capi
