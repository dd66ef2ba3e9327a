// JPEG through libjpeg-turbo: gray to U8, YCbCr and RGB to RGB8 by the
// library's own conversion; any warning (corrupt data, a premature end) is
// a refusal, as is an error; the library's words never reach the user.
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "decode/limits.h"

namespace pw {
namespace decode_detail {
namespace {

struct Errors {
  jpeg_error_mgr manager;
  jmp_buf jump;
  int code = 0;       // the library's message code
  bool warned = false;
};

void on_error(j_common_ptr cinfo) {
  auto *e = reinterpret_cast<Errors *>(cinfo->err);
  e->code = e->manager.msg_code;
  longjmp(e->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
  auto *e = reinterpret_cast<Errors *>(cinfo->err);
  if (level < 0) {  // a warning: the data is damaged; stop at the first
    e->code = e->manager.msg_code;
    e->warned = true;
    longjmp(e->jump, 1);
  }
}

// A progressive file may hold any number of scans, each a pass over the
// whole image: more than any encoder writes is refused rather than decoded.
constexpr int kMaxScans = 1000;

void on_progress(j_common_ptr cinfo) {
  auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxScans) {
    auto *e = reinterpret_cast<Errors *>(cinfo->err);
    e->code = -1;
    longjmp(e->jump, 1);
  }
}

std::string reason(const Errors &e) {
  switch (e.code) {
    case -1: return "more than " + std::to_string(kMaxScans) + " scans";
    case JWRN_JPEG_EOF: case JERR_INPUT_EOF: case JERR_INPUT_EMPTY: return "the file ends early";
    default: return e.warned ? "corrupt JPEG data" : "unreadable JPEG data";
  }
}

struct Jpeg {
  jpeg_decompress_struct cinfo;
  ~Jpeg() { jpeg_destroy_decompress(&cinfo); }
};

}  // namespace

void decode_jpeg(const unsigned char *data, size_t size, const DecodeLimits &limits, Picture &out) {
  Errors errors;
  Jpeg j;
  std::memset(&j.cinfo, 0, sizeof j.cinfo);
  j.cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = on_error;
  errors.manager.emit_message = on_message;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  // Only trivially destroyed objects between here and the last library call.
  if (setjmp(errors.jump)) {
    if (errors.code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    damaged(reason(errors));
  }
  jpeg_create_decompress(&j.cinfo);
  j.cinfo.progress = &progress;
  jpeg_mem_src(&j.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&j.cinfo, TRUE);

  const J_COLOR_SPACE space = j.cinfo.jpeg_color_space;
  if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB)
    unsupported(std::string(space == JCS_CMYK ? "CMYK colour" : space == JCS_YCCK ? "YCCK colour"
                                                                                   : "non-RGB colour") +
                " (" + std::to_string(j.cinfo.num_components) + " components of " +
                std::to_string(j.cinfo.data_precision) + " bits)");
  uint64_t total = 0;
  count_pixels(j.cinfo.image_width, j.cinfo.image_height, 1, total, limits);
  j.cinfo.out_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  const int type = space == JCS_GRAYSCALE ? PELLWICK_U8 : PELLWICK_RGB8;

  Resolution resolution;
  if (j.cinfo.saw_JFIF_marker && j.cinfo.X_density > 0 && j.cinfo.Y_density > 0) {
    resolution.unit = j.cinfo.density_unit == 1   ? Resolution::kInch
                      : j.cinfo.density_unit == 2 ? Resolution::kCentimetre
                                                  : Resolution::kNone;
    resolution.x = j.cinfo.X_density;
    resolution.y = j.cinfo.Y_density;
  }
  set_page_count(out, 1);
  Page &page = set_page(out, 0, j.cinfo.image_width, j.cinfo.image_height, type);
  jpeg_start_decompress(&j.cinfo);
  const size_t stride = page.width * bytes_per_pixel(type);
  if (j.cinfo.output_width != page.width || j.cinfo.output_height != page.height ||
      static_cast<size_t>(j.cinfo.output_components) != bytes_per_pixel(type))
    damaged("unreadable JPEG data");
  while (j.cinfo.output_scanline < j.cinfo.output_height) {
    JSAMPROW row = page.samples.data() + j.cinfo.output_scanline * stride;
    jpeg_read_scanlines(&j.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&j.cinfo);  // reads to the end marker: a warning there refuses too
  out.resolution = resolution;
}

}  // namespace decode_detail
}  // namespace pw
