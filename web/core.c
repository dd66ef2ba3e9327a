/* The C interface with flat arguments for JavaScript, which then needs no
 * knowledge of the structs' layout: an image is its pixels, sample type,
 * width, height, plane count, optional mask and optional fixed value range;
 * results come back in a double array. */
#include <stdint.h>

#include "pellwick.h"

static pellwick_image image_of(const void *pixels, int type, size_t width, size_t height,
                               size_t planes, const uint8_t *mask, int fixed, double lo,
                               double hi) {
  pellwick_image im = {0};
  size_t bytes = type == PELLWICK_U8 ? 1
                 : type == PELLWICK_U16 || type == PELLWICK_I16 ? 2
                 : type == PELLWICK_F64 ? 8
                 : type == PELLWICK_RGB8 ? 3
                 : 4;
  im.pixels = pixels;
  im.type = type;
  im.width = width;
  im.height = height;
  im.stride = width * bytes;
  im.planes = planes;
  im.plane_stride = width * height * bytes;
  im.mask = mask;
  im.mask_size = mask != NULL ? width * height : 0;
  im.fixed_values = fixed;
  im.values_lo = lo;
  im.values_hi = hi;
  return im;
}

static void put_values(const pellwick_values *v, double *out) {
  out[0] = v->binned;
  out[1] = v->fixed;
  out[2] = v->min;
  out[3] = v->max;
}

/* out: value, level, score, found, then binned, fixed, min, max. */
int web_threshold(const void *pixels, int type, size_t width, size_t height, size_t planes,
                  const uint8_t *mask, int fixed, double lo, double hi, int start, int end,
                  double *out, double *scores) {
  pellwick_image im = image_of(pixels, type, width, height, planes, mask, fixed, lo, hi);
  pellwick_result r;
  pellwick_values v;
  int status = pellwick_threshold(&im, start, end, &r, scores, &v);
  if (status != PELLWICK_OK) return status;
  out[0] = r.value;
  out[1] = r.level;
  out[2] = r.score;
  out[3] = r.found;
  put_values(&v, out + 4);
  return PELLWICK_OK;
}

/* counts: 65536 doubles (exact: no image here has 2^53 pixels); out: binned, fixed, min, max. */
int web_cooccurrence(const void *pixels, int type, size_t width, size_t height, size_t planes,
                     const uint8_t *mask, int fixed, double lo, double hi, int64_t *counts,
                     double *out) {
  pellwick_image im = image_of(pixels, type, width, height, planes, mask, fixed, lo, hi);
  pellwick_values v;
  int status = pellwick_cooccurrence(&im, counts, &v);
  if (status == PELLWICK_OK) put_values(&v, out);
  return status;
}

/* levels: width * height * planes bytes; out: binned, fixed, min, max. */
int web_levels(const void *pixels, int type, size_t width, size_t height, size_t planes,
               const uint8_t *mask, int fixed, double lo, double hi, uint8_t *levels,
               double *out) {
  pellwick_image im = image_of(pixels, type, width, height, planes, mask, fixed, lo, hi);
  pellwick_values v;
  int status = pellwick_levels(&im, levels, width * height * (planes == 0 ? 1 : planes), &v);
  if (status == PELLWICK_OK) put_values(&v, out);
  return status;
}

/* in: binned, fixed, min, max; out: the level's value in the image's units. */
int web_value_of_level(int type, const double *in, int level, double *out) {
  pellwick_values v = {(int)in[0], (int)in[1], in[2], in[3]};
  return pellwick_value_of_level(type, &v, level, out);
}

/* out: value (the level), level, score, found. */
int web_select(const int32_t *matrix, int start, int end, double *out) {
  pellwick_result r;
  int status = pellwick_select(matrix, start, end, &r);
  if (status != PELLWICK_OK) return status;
  out[0] = r.value;
  out[1] = r.level;
  out[2] = r.score;
  out[3] = r.found;
  return PELLWICK_OK;
}
