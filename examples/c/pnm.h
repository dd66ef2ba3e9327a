/* Reading and writing binary PGM and PPM files (P5 gray, 8 or 16 bits; P6
 * colour, 8 bits): enough of an image library for the examples. Plain C99,
 * usable from C++. */
#ifndef PELLWICK_EXAMPLE_PNM_H
#define PELLWICK_EXAMPLE_PNM_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct {
  size_t width, height;
  int channels;       /* 1 (gray) or 3 (RGB) */
  int bytes;          /* bytes a sample: 1 or 2 */
  void *pixels;       /* rows without padding; 16-bit samples in host order */
} pnm_image;

static inline int pnm_number(FILE *f, size_t *out) {
  int c = fgetc(f);
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#') {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = fgetc(f);
    }
    c = fgetc(f);
  }
  if (c < '0' || c > '9') return 0;
  *out = 0;
  for (; c >= '0' && c <= '9'; c = fgetc(f)) {
    if (*out > 100000000u) return 0;
    *out = *out * 10 + (size_t)(c - '0');
  }
  return 1;  /* the one whitespace after the number is read */
}

/* 0 on success; otherwise a message for the reader. */
static inline const char *pnm_read(const char *path, pnm_image *im) {
  FILE *f = fopen(path, "rb");
  size_t maxval = 0, count, i;
  char magic[2];
  if (f == NULL) return "cannot be opened";
  if (fread(magic, 1, 2, f) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6') ||
      !pnm_number(f, &im->width) || !pnm_number(f, &im->height) || !pnm_number(f, &maxval) ||
      im->width == 0 || im->height == 0 || maxval == 0 || maxval > 65535 ||
      (magic[1] == '6' && maxval > 255)) {
    fclose(f);
    return "is not a binary PGM (8 or 16 bits) or PPM (8 bits) file";
  }
  im->channels = magic[1] == '5' ? 1 : 3;
  im->bytes = maxval > 255 ? 2 : 1;
  count = im->width * im->height * (size_t)im->channels;
  im->pixels = malloc(count * (size_t)im->bytes);
  if (im->pixels == NULL || fread(im->pixels, (size_t)im->bytes, count, f) != count) {
    free(im->pixels);
    fclose(f);
    return "is cut short, or too large for memory";
  }
  fclose(f);
  if (im->bytes == 2) { /* big-endian in the file */
    uint8_t *b = (uint8_t *)im->pixels;
    uint16_t *s = (uint16_t *)im->pixels;
    for (i = 0; i < count; i++) s[i] = (uint16_t)(b[2 * i] << 8 | b[2 * i + 1]);
  }
  return NULL;
}

/* A PGM of 0 and 255; 0 on success. */
static inline int pnm_write_mask(const char *path, const uint8_t *mask, size_t width, size_t height) {
  FILE *f = fopen(path, "wb");
  int ok;
  if (f == NULL) return -1;
  ok = fprintf(f, "P5\n%zu %zu\n255\n", width, height) > 0 &&
       fwrite(mask, 1, width * height, f) == width * height;
  return fclose(f) == 0 && ok ? 0 : -1;
}

#endif
