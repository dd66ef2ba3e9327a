// The tool's mark, and the test of it on files a user points at: bounded
// reads only, nothing trusted, no library's parser on hostile bytes. A file
// counts as the tool's only when its Software text is exactly this
// version's and a digest of the whole file beside it still matches: a mark
// copied into another file, or a file edited after the tool wrote it, is
// no longer the tool's. Files of the Java tool (a Software text alone)
// cannot be told from a copy, and count as anyone's.
#include <zlib.h>

#include <cstring>

#include "encode/raster.h"

namespace pw {

std::string Digest::text() const {
  static const char hex[] = "0123456789abcdef";
  std::string out = "fnv1a64 ";
  for (int shift = 60; shift >= 0; shift -= 4) out += hex[(state_ >> shift) & 0xf];
  return out;
}

namespace {

uint32_t be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put_be32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool is(const unsigned char *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

// Whether a text chunk's keyword is `key`.
bool keyword(const unsigned char *body, uint32_t length, const std::string &key) {
  return length > key.size() && std::memcmp(body, key.data(), key.size()) == 0 && body[key.size()] == 0;
}

// The digest's tEXt chunk comes last but for IEND, and covers every byte
// before it.
bool png_marked(const unsigned char *data, size_t size) {
  if (size < 8 || std::memcmp(data, kPngSignature, 8) != 0) return false;
  const std::string software = "Software", digest_key = kDigestKeyword, expected = software_text();
  int softwares = 0;
  bool software_ok = false;
  size_t at = 8, last = 0;  // last: where the chunk before the current one began
  while (size - at >= 12) {
    uint32_t length = be32(data + at);
    if (length > size - at - 12) return false;
    const unsigned char *type = data + at + 4, *body = data + at + 8;
    if (static_cast<uint32_t>(crc32(0, type, length + 4)) != be32(body + length)) return false;
    if ((is(type, "tEXt") || is(type, "iTXt") || is(type, "zTXt")) && keyword(body, length, software)) {
      softwares++;
      software_ok = is(type, "tEXt") && length == software.size() + 1 + expected.size() &&
                    std::memcmp(body + software.size() + 1, expected.data(), expected.size()) == 0;
    }
    if (is(type, "IEND")) {
      if (length != 0 || at + 12 != size || last == 0 || softwares != 1 || !software_ok) return false;
      const unsigned char *mark = data + last;
      uint32_t n = be32(mark);
      if (!is(mark + 4, "tEXt") || !keyword(mark + 8, n, digest_key)) return false;
      Digest digest;
      digest.add(data, last);
      std::string stated(reinterpret_cast<const char *>(mark) + 8 + digest_key.size() + 1, n - digest_key.size() - 1);
      return stated == digest.text();
    }
    last = at;
    at += 12 + length;
  }
  return false;
}

const char kXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string digest_line(const unsigned char *body, size_t size) {
  Digest digest;
  digest.add(body, size);
  return std::string("<!-- ") + kDigestKeyword + ": " + digest.text() + " -->\n";
}

bool svg_marked(const unsigned char *data, size_t size) {
  std::string head = svg_header();
  if (size < head.size() || std::memcmp(data, head.data(), head.size()) != 0) return false;
  // The digest line is of fixed length: "<!-- Digest: fnv1a64 " 16 digits " -->\n".
  size_t line = digest_line(data, 0).size();
  if (size - head.size() < line) return false;
  const unsigned char *body = data + head.size() + line;
  std::string expected = digest_line(body, size - head.size() - line);
  return std::memcmp(data + head.size(), expected.data(), line) == 0;
}

}  // namespace

void seal_png(Bytes &png) {
  if (png.size() < 20) throw Refused("cannot be encoded as PNG");
  Digest digest;
  digest.add(png.data(), png.size() - 12);  // all but IEND, the last 12 bytes
  std::string text = std::string(kDigestKeyword) + '\0' + digest.text();
  Bytes chunk(12 + text.size());
  put_be32(chunk.data(), static_cast<uint32_t>(text.size()));
  std::memcpy(chunk.data() + 4, "tEXt", 4);
  std::memcpy(chunk.data() + 8, text.data(), text.size());
  put_be32(chunk.data() + 8 + text.size(), static_cast<uint32_t>(crc32(0, chunk.data() + 4, text.size() + 4)));
  png.insert(png.end() - 12, chunk.begin(), chunk.end());
}

std::string svg_header() {
  std::string software = software_text();
  // "--" may not appear inside an XML comment.
  for (size_t at; (at = software.find("--")) != std::string::npos;) software.replace(at, 2, "- -");
  return kXml + std::string("<!-- Software: ") + software + " -->\n";
}

Bytes seal_svg(const std::string &body) {
  std::string text = svg_header() +
                     digest_line(reinterpret_cast<const unsigned char *>(body.data()), body.size()) + body;
  return Bytes(text.begin(), text.end());
}

bool bears_mark(const unsigned char *data, size_t size) {
  if (!data || size < 8) return false;
  if (data[0] == 0x89) return png_marked(data, size);
  if ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')) return tiff_marked(data, size);
  if (data[0] == '<') return svg_marked(data, size);
  return false;
}

}  // namespace pw
