// The C++ side of the same: the threshold of a PGM or PPM image, its level,
// score and value range, through the C interface.
//
//   threshold_pnm_cpp IN.pgm    ->  IN.pgm: threshold 2007 (level 81 of 1024..4095)
#include <pellwick.h>

#include <cstdio>
#include <memory>

#include "pnm.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: threshold_pnm_cpp IN.pgm|IN.ppm\n");
    return 2;
  }
  pnm_image im{};
  if (const char* problem = pnm_read(argv[1], &im)) {
    std::fprintf(stderr, "threshold_pnm_cpp: %s %s\n", argv[1], problem);
    return 2;
  }
  const std::unique_ptr<void, decltype(&std::free)> pixels(im.pixels, &std::free);
  pellwick_image desc{};
  desc.pixels = im.pixels;
  desc.type = im.channels == 3 ? PELLWICK_RGB8 : im.bytes == 2 ? PELLWICK_U16 : PELLWICK_U8;
  desc.width = im.width;
  desc.height = im.height;
  desc.stride = im.width * static_cast<std::size_t>(im.channels * im.bytes);
  pellwick_result result{};
  pellwick_values values{};
  double scores[256];
  if (const int status = pellwick_threshold(&desc, 0, 255, &result, scores, &values)) {
    std::fprintf(stderr, "threshold_pnm_cpp: %s: %s\n", argv[1], pellwick_strerror(status));
    return 1;
  }
  if (!result.found) {
    std::printf("%s: no threshold\n", argv[1]);
  } else if (values.binned) {
    std::printf("%s: threshold %.17g (level %d of %.17g..%.17g)\n", argv[1], result.value,
                result.level, values.min, values.max);
  } else {
    std::printf("%s: threshold %.17g\n", argv[1], result.value);
  }
  return scores[result.level] == result.score ? 0 : 1;
}
