/* pellwick: a gray-level threshold chosen by the exponential conditional
 * entropy of a co-occurrence matrix's two off-diagonal blocks.
 *
 * The C interface of libpellwick (C99 and C++).
 *
 * Images: `pixels` points to the first row; `stride` is the distance in bytes
 * between the starts of two rows (at least a row's bytes, no alignment
 * required), so a sub-image or padded buffer needs no copy. `mask` is NULL
 * (every pixel) or width * height bytes, row by row, non-zero inside. A pair
 * of pixels (each pixel with its right and with its lower neighbour) counts
 * when both are inside.
 *
 * Levels: 8-bit gray samples are the levels 0..255. RGB and RGBA (8 bits a
 * channel, interleaved R, G, B[, A]) become gray by the ITU-R BT.601 weights,
 * 0.299 R + 0.587 G + 0.114 B, rounded; alpha is ignored. Every other type is
 * binned into 256 levels over the smallest and largest value among the
 * pixels that count (or a range the caller fixes): value v goes to level
 * (int) ((v - min) * (256.0 / (max - min))), at most 255, in double
 * arithmetic. NaN and infinite samples are left out of every pair.
 *
 * Results: the level that maximises the score, the lowest on ties, provided
 * its score is above 0; otherwise `found` is 0 and the level is the range's
 * first. `value` is the level in the image's units: the largest value of the
 * image's sample type whose level is at most `level`, so that `pixel > value`
 * marks exactly the pixels above the threshold (and `pixel <= value` the
 * others); for 8-bit gray and colour images it is the level itself.
 *
 * Every function returns PELLWICK_OK (0) or a negative status, checks every
 * argument before it reads or writes anything, and writes only into the
 * buffers it is given. The library keeps no state, starts no threads and
 * prints nothing: any number of threads may call it at once.
 */
#ifndef PELLWICK_H
#define PELLWICK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(PELLWICK_BUILDING)
#    define PELLWICK_API __declspec(dllexport)
#  else
#    define PELLWICK_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define PELLWICK_API __attribute__((visibility("default")))
#else
#  define PELLWICK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The interface's version: a program built against ABI n runs with every
 * library whose pellwick_abi() is n. */
#define PELLWICK_ABI 1

/* Statuses. */
#define PELLWICK_OK 0
#define PELLWICK_ERROR_NULL (-1)          /* a required pointer is NULL */
#define PELLWICK_ERROR_SIZE (-2)          /* a width, height or plane count of 0, or sizes beyond memory */
#define PELLWICK_ERROR_STRIDE (-3)        /* a stride shorter than a row (or a plane) */
#define PELLWICK_ERROR_RANGE (-4)         /* candidate levels outside 0..255, or start > end */
#define PELLWICK_ERROR_CHANNELS (-5)      /* channels other than 3 or 4 */
#define PELLWICK_ERROR_TOO_MANY_PAIRS (-6) /* a matrix cell past 2147483647, which the scan cannot take */
#define PELLWICK_ERROR_NO_MEMORY (-7)     /* the working memory could not be had */
#define PELLWICK_ERROR_SAMPLE_TYPE (-8)   /* an unknown pellwick_sample_type */
#define PELLWICK_ERROR_VALUES (-9)        /* a fixed value range not finite, or lo > hi */
#define PELLWICK_ERROR_MASK (-10)         /* a mask whose size is not width * height */

/* Sample types, for the general functions. */
typedef enum {
  PELLWICK_U8 = 1,
  PELLWICK_U16 = 2,
  PELLWICK_I16 = 3,
  PELLWICK_U32 = 4,
  PELLWICK_I32 = 5,
  PELLWICK_F32 = 6,
  PELLWICK_F64 = 7,
  PELLWICK_RGB8 = 8,
  PELLWICK_RGBA8 = 9
} pellwick_sample_type;

typedef struct {
  double value;  /* the level in the image's units (see above) */
  int level;     /* 0..255 */
  double score;  /* the level's score */
  int found;     /* 1 if the score is above 0, else 0 (a flat image, no pairs) */
} pellwick_result;

/* An image, or a stack of planes of one size (pairs lie within a plane; the
 * planes' counts are summed), for the general functions. Zero-initialise it
 * (`pellwick_image im = {0};`) and set what applies. */
typedef struct {
  const void *pixels;
  int type;                /* a pellwick_sample_type */
  size_t width, height;
  size_t stride;           /* bytes between rows */
  size_t planes;           /* 0 or 1: one image */
  size_t plane_stride;     /* bytes between planes */
  const uint8_t *mask;     /* NULL, or width * height bytes, the same for every plane */
  size_t mask_size;        /* the mask's bytes, checked when not 0 */
  int fixed_values;        /* 0: bin over the image's own range; 1: over values_lo..values_hi, */
  double values_lo;        /*   values outside it going to levels 0 and 255 (binned types) */
  double values_hi;
} pellwick_image;

/* The value range that levels are bins of, as the functions above use it:
 * for 8-bit gray and colour images binned is 0, min 0 and max 255; fixed is
 * 1 when the caller gave the range (samples may lie outside it). */
typedef struct {
  int binned;
  int fixed;
  double min, max;
} pellwick_values;

PELLWICK_API const char *pellwick_version(void);
PELLWICK_API int pellwick_abi(void);
/* A short English text for a status; never NULL. */
PELLWICK_API const char *pellwick_strerror(int status);

/* The scan, on a caller's matrix of 256 * 256 counts, row-major
 * (matrix[a * 256 + b]: pixels of level a beside pixels of level b). */
PELLWICK_API int pellwick_select(const int32_t *matrix, int start, int end, pellwick_result *out);
PELLWICK_API int pellwick_scores(const int32_t *matrix, double scores[256]);

/* From pixels to the threshold, in one call. */
PELLWICK_API int pellwick_threshold_u8(const uint8_t *pixels, size_t width, size_t height,
                                       size_t stride, const uint8_t *mask, pellwick_result *out);
PELLWICK_API int pellwick_threshold_u16(const uint16_t *pixels, size_t width, size_t height,
                                        size_t stride, const uint8_t *mask, pellwick_result *out);
PELLWICK_API int pellwick_threshold_f32(const float *pixels, size_t width, size_t height,
                                        size_t stride, const uint8_t *mask, pellwick_result *out);
PELLWICK_API int pellwick_threshold_f64(const double *pixels, size_t width, size_t height,
                                        size_t stride, const uint8_t *mask, pellwick_result *out);
PELLWICK_API int pellwick_threshold_rgb8(const uint8_t *pixels, size_t width, size_t height,
                                         size_t stride, int channels, const uint8_t *mask,
                                         pellwick_result *out);
/* Any image or stack; scores (NULL or room for 256) receives every level's
 * score, values (NULL or one) the value range. */
PELLWICK_API int pellwick_threshold(const pellwick_image *image, int start, int end,
                                    pellwick_result *out, double *scores,
                                    pellwick_values *values);

/* The co-occurrence matrix of an image's levels, in 64-bit counts. */
PELLWICK_API int pellwick_cooccurrence_u8(const uint8_t *pixels, size_t width, size_t height,
                                          size_t stride, const uint8_t *mask,
                                          int64_t counts[65536]);
PELLWICK_API int pellwick_cooccurrence(const pellwick_image *image, int64_t counts[65536],
                                       pellwick_values *values);

/* The value range an image is binned over, and conversions between levels
 * and the image's units under it. A binned range must be finite with
 * min <= max (else PELLWICK_ERROR_VALUES); any such range is converted.
 * pellwick_value_of_level gives the largest value of the type whose level
 * is at most `level`, as in the results; for a range that is not fixed (an
 * image's own) it is at most max (held to the type's values). When every
 * value of the type is above `level` (a range reaching below the type's
 * values) it is one below the type's smallest value (the next double down
 * for floating types), so that `pixel > value` still marks every pixel. pellwick_level_of_value gives a NaN value level 0. */
PELLWICK_API int pellwick_values_of(const pellwick_image *image, pellwick_values *out);
PELLWICK_API int pellwick_value_of_level(int type, const pellwick_values *values,
                                         int level, double *out);
PELLWICK_API int pellwick_level_of_value(const pellwick_values *values, double value, int *out);

/* The levels themselves: width * height bytes row by row (plane by plane),
 * 0 for pixels without a level (NaN and infinite samples). */
PELLWICK_API int pellwick_levels(const pellwick_image *image, uint8_t *levels, size_t size,
                                 pellwick_values *values);

#ifdef __cplusplus
}
#endif

#endif /* PELLWICK_H */
