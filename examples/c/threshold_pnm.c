/* Thresholds a PGM or PPM image with libpellwick and writes the mask:
 *
 *   threshold_pnm IN.pgm [MASK.pgm]    ->  IN.pgm: threshold 2007
 *
 * The mask is 255 where a pixel is above the threshold (its gray level, for
 * colour), else 0. */
#include <pellwick.h>
#include <stdio.h>
#include <stdlib.h>

#include "pnm.h"

int main(int argc, char **argv) {
  pnm_image im;
  pellwick_image desc = {0};
  pellwick_result result;
  const char *problem;
  int status;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: threshold_pnm IN.pgm|IN.ppm [MASK.pgm]\n");
    return 2;
  }
  if ((problem = pnm_read(argv[1], &im)) != NULL) {
    fprintf(stderr, "threshold_pnm: %s %s\n", argv[1], problem);
    return 2;
  }
  desc.pixels = im.pixels;
  desc.type = im.channels == 3 ? PELLWICK_RGB8 : im.bytes == 2 ? PELLWICK_U16 : PELLWICK_U8;
  desc.width = im.width;
  desc.height = im.height;
  desc.stride = im.width * (size_t)(im.channels * im.bytes);
  status = pellwick_threshold(&desc, 0, 255, &result, NULL, NULL);
  if (status != PELLWICK_OK) {
    fprintf(stderr, "threshold_pnm: %s: %s\n", argv[1], pellwick_strerror(status));
    return 1;
  }
  if (result.found) {
    printf("%s: threshold %.17g\n", argv[1], result.value);
  } else {
    printf("%s: no threshold\n", argv[1]);
  }
  if (argc == 3) {
    /* Above the value in the image's units; colour through its gray levels. */
    size_t n = im.width * im.height, i;
    uint8_t *mask = malloc(n);
    if (mask == NULL || (im.channels == 3 && pellwick_levels(&desc, mask, n, NULL) != PELLWICK_OK)) {
      fprintf(stderr, "threshold_pnm: out of memory\n");
      return 1;
    }
    for (i = 0; i < n; i++) {
      double v = im.channels == 3 ? mask[i]
                 : im.bytes == 2 ? ((uint16_t *)im.pixels)[i] : ((uint8_t *)im.pixels)[i];
      mask[i] = result.found && v > result.value ? 255 : 0;
    }
    if (pnm_write_mask(argv[2], mask, im.width, im.height) != 0) {
      fprintf(stderr, "threshold_pnm: %s cannot be written\n", argv[2]);
      return 1;
    }
    free(mask);
  }
  free(im.pixels);
  return 0;
}
