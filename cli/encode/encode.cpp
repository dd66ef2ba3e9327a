#include "encode/encode.h"

namespace pw {

Format format_of_name(const std::string &) { return Format::kPng; }
std::string software_text() { return std::string("pellwick ") + pellwick_version(); }
Bytes encode_masks(Format, const std::vector<Mask> &, MaskValues, const Resolution &) { return {}; }
bool bears_mark(const unsigned char *, size_t) { return false; }
Bytes encode_comparison(const std::vector<uint8_t> &, const Mask &) { return {}; }

}  // namespace pw
