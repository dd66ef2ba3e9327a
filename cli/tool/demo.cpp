// --demo: the bundled sample (built into the executable, so that an
// installed tool and one in a build tree find it alike) copied into
// ./pellwick-sample/ and thresholded there.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "files/input.h"
#include "files/safe_write.h"
#include "tool/single.h"

namespace pw {

extern const unsigned char kSamplePng[];
extern const size_t kSamplePngSize;

namespace {

// Whether `path` already holds the sample: an earlier demo's copy is left as it is.
bool holds_sample(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != kSamplePngSize) {
    return false;
  }
  Bytes bytes;
  try {
    read_input(path, kSamplePngSize, bytes);
  } catch (const Refused &) {
    return false;
  }
  return bytes.size() == kSamplePngSize && std::memcmp(bytes.data(), kSamplePng, kSamplePngSize) == 0;
}

}  // namespace

int run_demo() {
  const std::string dir = "pellwick-sample";
  const std::string input = dir + "/sample.png";
  const std::string output = dir + "/sample-threshold.png";
  const std::string compare = dir + "/sample-compare.png";
  std::error_code error;
  std::filesystem::create_directory(dir, error);
  if (error) throw Refused(dir + ": cannot be created (" + error.message() + ")");
  SafeWriter writer(false);
  const bool copy = !holds_sample(input);
  if (copy) writer.claim(input);
  writer.claim(output);
  writer.claim(compare);
  Picture picture;
  try {
    decode_image(kSamplePng, kSamplePngSize, DecodeLimits{}, picture);
  } catch (const Refused &e) {
    throw Refused(std::string("the bundled sample: ") + e.what());
  }
  Work work;
  threshold_picture(picture, Settings(), nullptr, work);
  std::vector<PendingFile> files;
  if (copy) files.push_back({input, Bytes(kSamplePng, kSamplePng + kSamplePngSize)});
  files.push_back({output, encode_masks(Format::kPng, work.masks, MaskValues::kBits, picture.resolution)});
  std::vector<std::vector<uint8_t>> levels;
  comparison_levels(picture, Settings(), work, levels);
  files.push_back({compare, encode_comparisons(Format::kPng, levels, work.masks, picture.resolution)});
  writer.commit(std::move(files));
  Outcome &outcome = work.outcomes[0];
  outcome.input = "sample.png";
  outcome.output = output;
  std::printf("%s\nwrote %s (input), %s (result) and %s (side by side)\n", outcome.line().c_str(), input.c_str(),
              output.c_str(), compare.c_str());
  check_stdout();
  return 0;
}

}  // namespace pw
