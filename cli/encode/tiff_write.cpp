// TIFF through libtiff, in memory: big-endian like the Java tool's files,
// uncompressed, gray (black is 0), a row a strip; every page marked with the
// Software text and, in ImageDescription, the file's digest (tiff_mark.cpp).
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "encode/raster.h"

namespace pw {
namespace {

// libtiff's I/O target: a growing buffer and a position. out_of_memory records a failed resize, so
// write_tiff can throw bad_alloc rather than a refusal.
struct Memory {
  Bytes bytes;
  uint64_t at = 0;
  bool out_of_memory = false;
};

tmsize_t mem_read(thandle_t h, void *buf, tmsize_t size) {
  auto *m = static_cast<Memory *>(h);
  // At or past the end nothing is read, and the 0 tells libtiff so.
  if (size < 0 || m->at >= m->bytes.size()) return 0;
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), m->bytes.size() - m->at);
  std::memcpy(buf, m->bytes.data() + m->at, n);
  m->at += n;
  return static_cast<tmsize_t>(n);
}

// The exception is caught here and turned into −1, so it does not unwind through libtiff's C
// frames. Growing to at + size also zero-fills any gap left by a seek past the end.
tmsize_t mem_write(thandle_t h, void *buf, tmsize_t size) {
  auto *m = static_cast<Memory *>(h);
  if (size < 0) return -1;
  try {
    uint64_t end = m->at + static_cast<uint64_t>(size);
    if (end > m->bytes.size()) m->bytes.resize(end);
  } catch (const std::bad_alloc &) {
    m->out_of_memory = true;
    return -1;
  }
  if (size > 0) std::memcpy(m->bytes.data() + m->at, buf, static_cast<size_t>(size));
  m->at += static_cast<uint64_t>(size);
  return size;
}

toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
  auto *m = static_cast<Memory *>(h);
  // Any whence other than SEEK_CUR or SEEK_END counts as from the start. The position may pass the
  // end; the next write fills the gap.
  uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
  m->at = base + offset;
  return m->at;
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory *>(h)->bytes.size(); }
// Reports that no mapping exists.
int mem_map(thandle_t, void **, toff_t *) { return 0; }
void mem_unmap(thandle_t, void *, toff_t) {}

// libtiff's own messages never reach the user; a failure is reported below.
#if TIFFLIB_VERSION >= 20221213
int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }
#endif

// "wb" opens for writing in big-endian order. On libtiffs with open options, errors and warnings
// go to `quiet` for this handle only, and the options are freed once the handle exists.
TIFF *open(Memory &memory) {
#if TIFFLIB_VERSION >= 20221213
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFF *tif = TIFFClientOpenExt("pellwick", "wb", &memory, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                mem_map, mem_unmap, options);
  TIFFOpenOptionsFree(options);
  return tif;
#else
  return TIFFClientOpen("pellwick", "wb", &memory, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                        mem_unmap);
#endif
}

// Any failing TIFFSetField stops the chain. Rows are written one each as strips, and
// TIFFWriteDirectory closes the page so the next call starts a new directory.
bool write_page(TIFF *tif, const Raster &r, const Resolution &resolution, const std::string &software,
                const std::string &description) {
  double x = per_inch_x(resolution), y = per_inch_y(resolution);
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(r.width)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(r.height)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1) &&
            // Without a resolution, 1 a unit of none, as the Java tool's files say.
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, x > 0 && y > 0 ? x : 1.0) &&
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, x > 0 && y > 0 ? y : 1.0) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, x > 0 && y > 0 ? RESUNIT_INCH : RESUNIT_NONE) &&
            TIFFSetField(tif, TIFFTAG_SOFTWARE, software.c_str()) &&
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  for (size_t row = 0; ok && row < r.height; row++) {
    ok = TIFFWriteScanline(tif, const_cast<unsigned char *>(r.data.data() + row * r.row_bytes()),
                           static_cast<uint32_t>(row), 0) == 1;
  }
  return ok && TIFFWriteDirectory(tif);
}

}  // namespace

Bytes write_tiff(const std::vector<Raster> &pages, const Resolution &resolution) {
  // A classic TIFF's offsets are 32 bits; leave room for the directories.
  uint64_t total = 0;
  for (const Raster &r : pages) {
    if (r.width > 0xffffffffu || r.height > 0xffffffffu) throw Refused("is too large for a TIFF file");
    // Estimated size: the pixel data, plus 16 bytes per row for strip entries, plus 512 per page.
    // A 13 × 7 one-bit page gives 2 × 7 + 112 + 512 = 638.
    total += static_cast<uint64_t>(r.row_bytes()) * r.height + 16 * r.height + 512;
  }
  // The limit 0xfff00000 stays 1 MB under 4 GB, leaving room for offsets near the end.
  if (total > 0xfff00000u) throw Refused("is too large for a TIFF file (at most 4 GB)");
  Memory memory;
  const std::string software = software_text(), description = tiff_digest_placeholder();
  TIFF *tif = open(memory);
  if (!tif) throw std::bad_alloc();
  bool ok = true;
  for (size_t i = 0; ok && i < pages.size(); i++) ok = write_page(tif, pages[i], resolution, software, description);
  // Closing comes before the checks because closing flushes the last writes, which can also run
  // out of memory.
  TIFFClose(tif);
  if (memory.out_of_memory) throw std::bad_alloc();
  if (!ok) throw Refused("cannot be encoded as TIFF");
  // Replaces each page's placeholder digits with the digest of the finished bytes.
  seal_tiff(memory.bytes);
  return std::move(memory.bytes);
}

}  // namespace pw
