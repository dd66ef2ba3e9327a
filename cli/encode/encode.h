// What the tool writes: masks (PNG, TIFF, BMP, GIF), the comparison image, and
// the mark that tells the tool's own files from everyone else's. In memory:
// the files layer puts the bytes on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode.h"

namespace pw {

using Bytes = std::vector<unsigned char>;

// One page of a mask: width * height bytes, 1 an object, 0 background.
struct Mask {
  size_t width = 0, height = 0;
  std::vector<unsigned char> objects;
};

// What a mask's pixels hold in the file: one bit a pixel (0 black, 1 white),
// or 8-bit gray 0 and 1, or 0 and 255.
enum class MaskValues { kBits, kZeroOne, kZero255 };

enum class Format { kPng, kTiff, kBmp, kGif };

// The format an output's name picks by its extension (.png, .tif/.tiff,
// .bmp, .gif), in any case; none (a device such as /dev/null): PNG. Throws
// Refused for JPEG's extensions (lossy) and for an unknown one.
Format format_of_name(const std::string &name);

// The Software text of everything the tool writes: "pellwick VERSION".
std::string software_text();

// The pages as one file of `format`, carrying the tool's mark and the
// resolution; more than one page only as TIFF (Refused otherwise).
Bytes encode_masks(Format format, const std::vector<Mask> &pages, MaskValues values,
                   const Resolution &resolution);

// Whether a file's bytes bear the tool's own mark: its Software text is
// exactly software_text() and a digest beside it matches the whole file
// (PNG, TIFF, SVG). Such a file may be replaced without --force. A copied
// mark, a marked file edited since, BMP and GIF (which hold no mark) and the
// Java tool's files (a Software text alone, which any file may carry) do
// not bear it. Reads only within `size`, whatever the bytes.
bool bears_mark(const unsigned char *data, size_t size);

// The input's gray levels beside its mask, one PNG, marked.
Bytes encode_comparison(const std::vector<uint8_t> &levels, const Mask &mask);

// The same for every page (levels[i] beside pages[i]) as one file of
// `format` (more than one page only as TIFF), 8-bit gray: the levels, a
// band of 8 columns of 128, the mask's objects 255; marked like a mask and
// with the resolution, as --compare writes it.
Bytes encode_comparisons(Format format, const std::vector<std::vector<uint8_t>> &levels,
                         const std::vector<Mask> &pages, const Resolution &resolution);

}  // namespace pw
