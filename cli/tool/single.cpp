// One INPUT and its outputs, or many INPUTs and their levels.
#include "tool/single.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "files/input.h"
#include "files/safe_write.h"
#include "tool/report.h"

namespace pw {

// run_single compares a message with this text so that a lost standard output is not written to
// again as JSON.
const char *const kStdoutLost = "standard output: cannot be written";

// named("a.png", "a.png: cannot open") returns the reason unchanged; named("a.png", "bad header")
// gives "a.png: bad header".
std::string named(const std::string &name, const std::string &reason) {
  // Some layers name their file already (the writer names its target).
  if (reason.compare(0, name.size() + 1, name + ":") == 0) return reason;
  return name + ": " + reason;
}

void check_stdout() {
  // Flushing now makes a closed pipe or full disk show up as an error for this input rather than
  // going unnoticed until exit.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw Refused(kStdoutLost);
}

size_t max_input_bytes(uint64_t max_pixels) {
  // Eight bytes a pixel (16-bit RGBA, 64-bit floats) stored plainly, and
  // room for what files hold beside pixels (many pages' headers, metadata).
  const uint64_t slack = uint64_t{64} << 20;
  const uint64_t most = std::numeric_limits<size_t>::max();
  // With the default 100000000 pixels the limit is 800000000 + 67108864 = 867108864 bytes. The
  // guard keeps max_pixels * 8 + slack within size_t; beyond that the limit is the largest size_t.
  if (max_pixels > (most - slack) / 8) return static_cast<size_t>(most);
  return static_cast<size_t>(max_pixels * 8 + slack);
}

Mask load_mask(const std::string &name, uint64_t max_pixels) {
  Bytes bytes;
  Picture picture;
  try {
    read_input(name, max_input_bytes(max_pixels), bytes);
    // A mask is read and decoded under the same limits as an input in threshold_input.
    decode_image(bytes.data(), bytes.size(), DecodeLimits{max_pixels, 65536}, picture);
  } catch (const Refused &e) {
    throw Refused(named(name, e.what()));
  }
  if (picture.pages.size() != 1) {
    throw Refused(name + ": has " + std::to_string(picture.pages.size()) + " pages; a mask is one image");
  }
  const Page &page = picture.pages[0];
  const size_t size = bytes_per_pixel(page.type);
  // Alpha says nothing about which pixels count: an opaque black pixel is 0.
  const size_t channels = page.type == PELLWICK_RGBA8 ? 3 : page.type == PELLWICK_RGBA16 ? 3 : 0;
  const size_t channel = channels ? size / 4 : size;
  const size_t checked = channels ? channel * channels : size;
  Mask mask;
  mask.width = page.width;
  mask.height = page.height;
  mask.objects.assign(page.width * page.height, 0);
  for (size_t i = 0; i < mask.objects.size(); ++i) {
    const unsigned char *pixel = page.samples.data() + i * size;
    bool nonzero = false;
    // Floating-point samples are compared as values, so -0.0 counts as zero even though its bytes
    // are not all zero.
    if (page.type == PELLWICK_F32) {
      float v;
      std::memcpy(&v, pixel, sizeof v);
      nonzero = v != 0;
    } else if (page.type == PELLWICK_F64) {
      double v;
      std::memcpy(&v, pixel, sizeof v);
      nonzero = v != 0;
    } else {
      for (size_t b = 0; b < checked && !nonzero; ++b) nonzero = pixel[b] != 0;
    }
    // Each entry is 0 or 1: whether the pixel counts.
    mask.objects[i] = nonzero;
  }
  return mask;
}

// Two operands are always INPUT OUTPUT, as they have ever been: taking an
// existing OUTPUT for a second input would print two levels and exit 0
// without the mask that was asked for.
bool second_is_output(const Options &o) { return o.operands.size() == 2; }

namespace {

const char *const kNoMemory = "not enough memory for it (lower --max-pixels)";

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// The comparison ignores case, so "PLOT.SVG" matches ".svg".
bool ends_with_nocase(const std::string &name, const char *end) {
  const size_t n = std::strlen(end);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, end) == 0;
}

// Decodes and thresholds one input; its outcomes named, without an output.
void refuse_folder(const std::string &name) {
  struct stat st;
  // "-" is standard input and is not checked. A name that stat cannot read is left to read_input
  // to report.
  if (name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw Refused(name + ": is a directory; with --out-dir DIR every image in it is done");
  }
}

void threshold_input(const std::string &name, const Options &o, const Mask *mask, Bytes &bytes,
                     Picture &picture, Work &work) {
  // Run before read_input, so a directory gets the hint about --out-dir.
  refuse_folder(name);
  try {
    read_input(name, max_input_bytes(o.max_pixels), bytes);
    decode_image(bytes.data(), bytes.size(), DecodeLimits{o.max_pixels, 65536}, picture);
    const Page &first = picture.pages.at(0);
    // Checked against the first page here, so the message can name the mask's file.
    if (mask != nullptr && (mask->width != first.width || mask->height != first.height)) {
      throw Refused("the mask " + o.mask + " is " + std::to_string(mask->width) + " x " +
                    std::to_string(mask->height) + " pixels, the image " + std::to_string(first.width) + " x " +
                    std::to_string(first.height));
    }
    threshold_picture(picture, o.settings, mask, work);
  } catch (const Refused &e) {
    // Every refusal from reading, decoding or thresholding is prefixed with the input's name once,
    // through named.
    throw Refused(named(name, e.what()));
  }
  // Outcomes get their input name only on success. The callers fill in output and ms.
  for (Outcome &outcome : work.outcomes) outcome.input = name;
}

// Many INPUTs, no outputs: each input's lines, or its failure.
int run_levels(const Options &o, const Mask *mask) {
  bool failed = false, missing = false;
  // These buffers are reused from one input to the next.
  Bytes bytes;
  Picture picture;
  Work work;
  for (const std::string &name : o.operands) {
    const Clock::time_point begin = Clock::now();
    try {
      threshold_input(name, o, mask, bytes, picture, work);
    } catch (const std::bad_alloc &) {
      // A failed input is reported and the remaining inputs still run. The failure only shows in
      // the exit status at the end.
      say_failure(name + ": " + kNoMemory, name, o.json, stdout);
      failed = true;
      continue;
    } catch (const Refused &e) {
      say_failure(e.what(), name, o.json, stdout);
      failed = true;
      continue;
    }
    const double ms = millis_since(begin);
    for (Outcome &outcome : work.outcomes) outcome.ms = ms;
    missing |= report_outcomes(work.outcomes, o.json, stdout);
    if (o.verbose) report_verbose(name, picture, work, ms);
    check_stdout();  // results that cannot be told end the run
  }
  // Exit status 1 if any input failed, or with --strict if any outcome had no level.
  return failed || (o.strict && missing) ? 1 : 0;
}

int run_one(const Options &o, const std::string &name, const std::string &output, const Mask *mask) {
  const bool to_stdout = output == "-";
  refuse_folder(name);
  // Refused before any reading or decoding, so a terminal never receives image bytes.
  if (to_stdout && isatty(1)) {
    throw Refused("standard output is a terminal, which image data would garble;"
                  " redirect it (> mask.png) or name OUTPUT");
  }
  // Every output's format, kind and owner checked before any work.
  SafeWriter writer(o.force);
  if (name != "-") writer.protect(name, "the input");
  // The format stays PNG when the mask goes to standard output or there is no OUTPUT.
  Format format = Format::kPng;
  if (!output.empty() && !to_stdout) {
    try {
      format = format_of_name(output);
    } catch (const Refused &e) {
      throw Refused(named(output, e.what()));
    }
    writer.claim(output, "OUTPUT");
  }
  if (!o.compare.empty()) {
    try {
      // Only the name's format is checked here. The result is discarded and worked out again when
      // encoding.
      format_of_name(o.compare);
    } catch (const Refused &e) {
      throw Refused(named(o.compare, e.what()));
    }
    writer.claim(o.compare, "--compare");
  }
  // An empty --plot matches neither suffix, so svg is false and the block below is skipped.
  const bool svg = ends_with_nocase(o.plot, ".svg");
  if (!o.plot.empty()) {
    if (!svg && !ends_with_nocase(o.plot, ".png")) throw Refused(o.plot + ": a plot is an .svg or a .png file");
    writer.claim(o.plot, "--plot");
  }
  const Clock::time_point begin = Clock::now();
  Bytes bytes;
  Picture picture;
  Work work;
  threshold_input(name, o, mask, bytes, picture, work);
  const size_t pages = work.masks.size();
  // The page count is known only after decoding. work.masks holds one mask a page even with
  // --stack, so a three-page input refuses a .png OUTPUT.
  if (pages > 1 && (to_stdout || (!output.empty() && format != Format::kTiff))) {
    throw Refused((to_stdout ? std::string("-") : output) + ": the input has " + std::to_string(pages) +
                  " pages, which only a TIFF holds; name a .tif " + (to_stdout ? "OUTPUT" : "file"));
  }
  std::vector<PendingFile> files;
  Bytes mask_bytes;
  try {
    // Encoded for standard output too; commit writes these bytes there.
    if (!output.empty()) mask_bytes = encode_masks(format, work.masks, o.settings.mask_values, picture.resolution);
  } catch (const Refused &e) {
    throw Refused(named(output, e.what()));
  }
  if (!output.empty() && !to_stdout) files.push_back({output, std::move(mask_bytes)});
  if (!o.compare.empty()) {
    std::vector<std::vector<uint8_t>> levels;
    comparison_levels(picture, o.settings, work, levels);
    try {
      files.push_back({o.compare, encode_comparisons(format_of_name(o.compare), levels, work.masks,
                                                     picture.resolution)});
    } catch (const Refused &e) {
      throw Refused(named(o.compare, e.what()));
    }
  }
  if (!o.plot.empty()) {
    // Outputs are set before the title is taken from line(), so the title sees OUTPUT.
    for (Outcome &outcome : work.outcomes) outcome.output = output;
    work.plot.title = work.outcomes[0].line();
    files.push_back({o.plot, svg ? plot_svg(work.plot) : plot_png(work.plot)});
  }
  // Standard output is written before any file is in place: if it fails,
  // nothing new is left.
  writer.commit(std::move(files), to_stdout ? &mask_bytes : nullptr);
  const double ms = millis_since(begin);
  for (Outcome &outcome : work.outcomes) {
    outcome.output = output;
    outcome.ms = ms;
  }
  // Messages go where the image does not.
  const bool missing = report_outcomes(work.outcomes, o.json, to_stdout ? stderr : stdout);
  // Raises kStdoutLost if the level lines, or with "-" the image, could not be written.
  check_stdout();
  if (o.verbose) report_verbose(name, picture, work, ms);
  return o.strict && missing ? 1 : 0;
}

}  // namespace

int run_single(const Options &o) {
  // main hands over every mode it does not run itself.
  const bool one = o.operands.size() == 1 || second_is_output(o);
  Mask mask;
  // The mask is loaded once and used for every input.
  if (!o.mask.empty()) mask = load_mask(o.mask, o.max_pixels);
  const Mask *counted = o.mask.empty() ? nullptr : &mask;
  if (!one) return run_levels(o, counted);
  const std::string &name = o.operands[0];
  const std::string output = o.operands.size() > 1 ? o.operands[1] : "";
  try {
    try {
      // The inner catch turns an allocation failure into a Refused, so the outer catch also
      // reports it as JSON.
      return run_one(o, name, output, counted);
    } catch (const std::bad_alloc &) {
      throw Refused(name + ": " + kNoMemory);
    }
  } catch (const Refused &e) {
    // With OUTPUT "-" the JSON error goes to standard error rather than into the image stream.
    if (o.json && std::strcmp(e.what(), kStdoutLost) != 0) {
      say_json_error(name, e.what(), output == "-" ? stderr : stdout);
    }
    throw;
  }
}

}  // namespace pw
