/* The C interface with flat arguments for JavaScript, which then needs no
 * knowledge of the structs' layout: an image is its pixels, sample type,
 * width, height, plane count and optional mask; options are eight integers
 * (levels given, start, end, values mode, gray, side, separate, median) and
 * the value range's two numbers; results come back in double arrays. */
#include <stdint.h>
#include <stdlib.h>

#include "pellwick.h"

static size_t sample_bytes(int type) {
  switch (type) {
    case PELLWICK_U8: case PELLWICK_I8: return 1;
    case PELLWICK_U16: case PELLWICK_I16: return 2;
    case PELLWICK_RGB8: return 3;
    case PELLWICK_RGB16: return 6;
    case PELLWICK_F64: case PELLWICK_RGBA16: return 8;
    default: return 4;  /* U32, I32, F32, RGBA8; an unknown type is the core's to refuse */
  }
}

static pellwick_image image_of(const void *pixels, int type, size_t width, size_t height,
                               size_t planes, const uint8_t *mask) {
  pellwick_image im = {0};
  const size_t bytes = sample_bytes(type);
  im.pixels = pixels;
  im.type = type;
  im.width = width;
  im.height = height;
  im.stride = width * bytes;
  im.planes = planes;
  im.plane_stride = width * height * bytes;
  im.mask = mask;
  im.mask_size = mask != NULL ? width * height : 0;
  return im;
}

static pellwick_options options_of(const int32_t *in, double lo, double hi) {
  pellwick_options o = {0};
  o.size = sizeof o;
  o.levels_given = in[0];
  o.start = in[1];
  o.end = in[2];
  o.values = in[3];
  o.values_lo = lo;
  o.values_hi = hi;
  o.gray = in[4];
  o.side = in[5];
  o.separate = in[6];
  o.median = in[7];
  return o;
}

static void put_values(const pellwick_values *v, double *out) {
  out[0] = v->binned;
  out[1] = v->fixed;
  out[2] = v->min;
  out[3] = v->max;
}

static pellwick_values values_from(const double *in) {
  pellwick_values v = {(int)in[0], (int)in[1], in[2], in[3]};
  return v;
}

/* The doubles of one choice in out: found, level, value, score, the value
 * range (binned, fixed, min, max), reason, plateau_lo, plateau_hi, margin,
 * fragile, then the 256 scores. */
#define CHOICE_DOUBLES (13 + 256)

/* out: room for count choices (count: 1 pooled, the planes separate). */
int web_choose(const void *pixels, int type, size_t width, size_t height, size_t planes,
               const uint8_t *mask, const int32_t *options, double lo, double hi, size_t count,
               double *out) {
  const pellwick_image im = image_of(pixels, type, width, height, planes, mask);
  const pellwick_options o = options_of(options, lo, hi);
  if (count == 0) return PELLWICK_ERROR_SIZE;
  pellwick_choice *choices = calloc(count, sizeof *choices);
  if (choices == NULL) return PELLWICK_ERROR_NO_MEMORY;
  choices[0].size = sizeof *choices;
  const int status = pellwick_choose(&im, &o, choices, count);
  for (size_t k = 0; status == PELLWICK_OK && k < count; k++) {
    const pellwick_choice *c = &choices[k];
    double *d = out + k * CHOICE_DOUBLES;
    d[0] = c->found;
    d[1] = c->level;
    d[2] = c->value;
    d[3] = c->score;
    put_values(&c->values, d + 4);
    d[8] = c->reason;
    d[9] = c->plateau_lo;
    d[10] = c->plateau_hi;
    d[11] = c->margin;
    d[12] = c->fragile;
    for (int i = 0; i < 256; i++) d[13 + i] = c->scores[i];
  }
  free(choices);
  return status;
}

/* counts: 256; out: the value range. */
int web_histogram(const void *pixels, int type, size_t width, size_t height, size_t planes,
                  const uint8_t *mask, const int32_t *options, double lo, double hi,
                  int64_t *counts, double *out) {
  const pellwick_image im = image_of(pixels, type, width, height, planes, mask);
  const pellwick_options o = options_of(options, lo, hi);
  pellwick_values v;
  const int status = pellwick_histogram(&im, &o, counts, &v);
  if (status == PELLWICK_OK) put_values(&v, out);
  return status;
}

/* values: a choice's value range (4 doubles), or NULL for the options' pooled one. */
int web_objects(const void *pixels, int type, size_t width, size_t height, size_t planes,
                const uint8_t *mask, const int32_t *options, double lo, double hi,
                const double *values, int level, uint8_t *out, size_t size) {
  const pellwick_image im = image_of(pixels, type, width, height, planes, mask);
  const pellwick_options o = options_of(options, lo, hi);
  const pellwick_values v = values != NULL ? values_from(values) : (pellwick_values){0};
  return pellwick_objects(&im, &o, values != NULL ? &v : NULL, level, out, size);
}

/* counts: 65536; out: the value range. */
int web_cooccurrence(const void *pixels, int type, size_t width, size_t height, size_t planes,
                     const uint8_t *mask, const int32_t *options, double lo, double hi,
                     int64_t *counts, double *out) {
  const pellwick_image im = image_of(pixels, type, width, height, planes, mask);
  const pellwick_options o = options_of(options, lo, hi);
  pellwick_values v;
  const int status = pellwick_cooccurrence_with(&im, &o, counts, &v);
  if (status == PELLWICK_OK) put_values(&v, out);
  return status;
}

/* levels: width * height * planes bytes; out: the value range. */
int web_levels(const void *pixels, int type, size_t width, size_t height, size_t planes,
               const uint8_t *mask, const int32_t *options, double lo, double hi,
               uint8_t *levels, size_t size, double *out) {
  const pellwick_image im = image_of(pixels, type, width, height, planes, mask);
  const pellwick_options o = options_of(options, lo, hi);
  pellwick_values v;
  const int status = pellwick_levels_with(&im, &o, levels, size, &v);
  if (status == PELLWICK_OK) put_values(&v, out);
  return status;
}

/* in: binned, fixed, min, max; out: the level's value in the image's units. */
int web_value_of_level(int type, const double *in, int level, double *out) {
  const pellwick_values v = values_from(in);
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
