// The tool's mark, and the test of it on files a user points at: bounded
// reads only, nothing trusted, no library's parser on hostile bytes. A file
// counts as the tool's only when its Software text is exactly this
// version's and a digest beside it matches the data it marks; files of the
// Java tool (a Software text alone) cannot be told from a copy and count
// as anyone's.
#include <zlib.h>

#include <cstring>
#include <vector>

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

// Walks a PNG's chunks; each seen only once its length and CRC hold.
template <typename Visit>
bool png_chunks(const unsigned char *data, size_t size, Visit visit) {
  if (size < 8 || std::memcmp(data, kPngSignature, 8) != 0) return false;
  size_t at = 8;
  while (size - at >= 12) {
    uint32_t length = be32(data + at);
    if (length > size - at - 12) return false;
    const unsigned char *type = data + at + 4;
    uint32_t crc = static_cast<uint32_t>(crc32(0, type, length + 4));
    if (crc != be32(data + at + 8 + length)) return false;
    if (!visit(type, data + at + 8, length)) return false;
    at += 12 + length;
    if (std::memcmp(type, "IEND", 4) == 0) return at == size;
  }
  return false;
}

bool is(const unsigned char *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

// Whether a text chunk's keyword is `key`.
bool keyword(const unsigned char *body, uint32_t length, const std::string &key) {
  return length > key.size() && std::memcmp(body, key.data(), key.size()) == 0 && body[key.size()] == 0;
}

bool png_marked(const unsigned char *data, size_t size) {
  const std::string software = "Software";
  const std::string digest_key = kDigestKeyword;
  const std::string expected = software_text();
  int softwares = 0, digests = 0, headers = 0;
  bool software_ok = false;
  std::string stated;
  Digest digest;
  bool walked = png_chunks(data, size, [&](const unsigned char *type, const unsigned char *body, uint32_t length) {
    if (is(type, "IHDR") || is(type, "IDAT")) {
      headers += is(type, "IHDR");
      digest.add(body, length);
    } else if (is(type, "tEXt") || is(type, "iTXt") || is(type, "zTXt")) {
      if (keyword(body, length, software)) {
        softwares++;
        software_ok = is(type, "tEXt") && length == software.size() + 1 + expected.size() &&
                      std::memcmp(body + software.size() + 1, expected.data(), expected.size()) == 0;
      } else if (keyword(body, length, digest_key)) {
        digests++;
        if (is(type, "tEXt")) stated.assign(reinterpret_cast<const char *>(body) + digest_key.size() + 1,
                                            length - digest_key.size() - 1);
      }
    }
    return true;
  });
  return walked && headers == 1 && softwares == 1 && software_ok && digests == 1 && stated == digest.text();
}

// A classic TIFF, read by hand with every offset checked against the size.
struct TiffReader {
  const unsigned char *data;
  size_t size;
  bool little;

  bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  uint32_t u16(uint64_t at) const {
    const unsigned char *p = data + at;
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
  }
  uint32_t u32(uint64_t at) const {
    const unsigned char *p = data + at;
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : be32(p);
  }
};

struct TiffField {
  uint32_t type = 0, count = 0;
  uint64_t at = 0;  // where the values are
  bool present = false;
};

// The values of a field of SHORTs or LONGs, or false.
bool tiff_numbers(const TiffReader &t, const TiffField &f, std::vector<uint32_t> &out) {
  uint64_t each = f.type == 3 ? 2 : f.type == 4 ? 4 : 0;
  if (!f.present || each == 0 || !t.has(f.at, each * f.count)) return false;
  out.resize(f.count);
  for (uint32_t i = 0; i < f.count; i++) out[i] = each == 2 ? t.u16(f.at + 2 * i) : t.u32(f.at + 4 * i);
  return true;
}

bool tiff_text(const TiffReader &t, const TiffField &f, const std::string &expected) {
  return f.present && f.type == 2 && f.count == expected.size() + 1 && t.has(f.at, f.count) &&
         std::memcmp(t.data + f.at, expected.data(), expected.size()) == 0 && t.data[f.at + expected.size()] == 0;
}

// `budget`: the bytes all pages may still hash. The tool's strips never
// overlap, so a file whose strips add up to more than its size is not its,
// and a hostile one cannot make the check hash the same bytes many times.
bool tiff_page_marked(const TiffReader &t, uint64_t ifd, uint64_t &next, uint64_t &budget) {
  if (!t.has(ifd, 2)) return false;
  uint32_t entries = t.u16(ifd);
  if (!t.has(ifd + 2, 12ull * entries + 4)) return false;
  TiffField width, height, bits, offsets, counts, software, description;
  for (uint32_t i = 0; i < entries; i++) {
    uint64_t e = ifd + 2 + 12ull * i;
    TiffField f;
    f.present = true;
    f.type = t.u16(e + 2);
    f.count = t.u32(e + 4);
    uint64_t each = f.type == 3 ? 2 : f.type == 4 ? 4 : 1;
    f.at = each * f.count <= 4 ? e + 8 : t.u32(e + 8);
    switch (t.u16(e)) {
      case 256: width = f; break;
      case 257: height = f; break;
      case 258: bits = f; break;
      case 273: offsets = f; break;
      case 279: counts = f; break;
      case 305: software = f; break;
      case 270: description = f; break;
      default: break;
    }
  }
  next = t.u32(ifd + 2 + 12ull * entries);
  if (!tiff_text(t, software, software_text())) return false;
  std::vector<uint32_t> w, h, b, at, n;
  if (!tiff_numbers(t, width, w) || !tiff_numbers(t, height, h) || !tiff_numbers(t, offsets, at) ||
      !tiff_numbers(t, counts, n) || w.size() != 1 || h.size() != 1 || at.size() != n.size()) {
    return false;
  }
  if (!bits.present) b = {1};
  else if (!tiff_numbers(t, bits, b) || b.size() != 1) return false;
  Digest digest;
  digest.add_u32(w[0]);
  digest.add_u32(h[0]);
  digest.add_u32(b[0]);
  for (size_t i = 0; i < at.size(); i++) {
    if (!t.has(at[i], n[i]) || n[i] > budget) return false;
    budget -= n[i];
    digest.add(t.data + at[i], n[i]);
  }
  return tiff_text(t, description, std::string(kDigestKeyword) + " " + digest.text());
}

bool tiff_marked(const unsigned char *data, size_t size) {
  if (size < 8) return false;
  TiffReader t{data, size, data[0] == 'I'};
  if (t.u16(2) != 42) return false;
  uint64_t ifd = t.u32(4), previous = 0, budget = size;
  int pages = 0;
  // Directories only forward, as the tool writes them: no loop can form.
  while (ifd != 0) {
    if (ifd <= previous || ifd < 8) return false;
    uint64_t next = 0;
    if (!tiff_page_marked(t, ifd, next, budget)) return false;
    previous = ifd;
    ifd = next;
    pages++;
  }
  return pages > 0;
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
  Digest digest;
  png_chunks(png.data(), png.size(), [&](const unsigned char *type, const unsigned char *body, uint32_t length) {
    if (is(type, "IHDR") || is(type, "IDAT")) digest.add(body, length);
    return true;
  });
  std::string text = std::string(kDigestKeyword) + '\0' + digest.text();
  Bytes chunk(12 + text.size());
  put_be32(chunk.data(), static_cast<uint32_t>(text.size()));
  std::memcpy(chunk.data() + 4, "tEXt", 4);
  std::memcpy(chunk.data() + 8, text.data(), text.size());
  put_be32(chunk.data() + 8 + text.size(), static_cast<uint32_t>(crc32(0, chunk.data() + 4, text.size() + 4)));
  png.insert(png.end() - 12, chunk.begin(), chunk.end());  // before IEND, the last 12 bytes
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
