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
 * 0.299 R + 0.587 G + 0.114 B, rounded; alpha is ignored (version 2's
 * options choose other weights). 16-bit colour becomes a 16-bit gray by
 * the same rule, binned like 16-bit gray samples. Every other type is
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
 * prints nothing (but pellwick_select_printed, on purpose): any number of
 * threads may call it at once.
 */
#ifndef PELLWICK_H
#define PELLWICK_H

#include <stddef.h>
#include <stdint.h>

#if defined(PELLWICK_STATIC)
#  define PELLWICK_API
#elif defined(_WIN32)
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

/* The library's version (pellwick_version() gives it as text), and the
 * interface's: a program built against ABI n runs with every library whose
 * pellwick_abi() is at least n (version 2 only adds to version 1). */
#define PELLWICK_VERSION_MAJOR 1
#define PELLWICK_VERSION_MINOR 0
#define PELLWICK_VERSION_PATCH 0
#define PELLWICK_ABI 2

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
#define PELLWICK_ERROR_OPTIONS (-11)      /* an unknown option, or a record larger than this version's */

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
  PELLWICK_RGBA8 = 9,
  PELLWICK_I8 = 10,     /* signed 8 bits, binned like the other integer types */
  PELLWICK_RGB16 = 11,  /* 16 bits a channel, native byte order: gray at 16 bits, then binned */
  PELLWICK_RGBA16 = 12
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


/* ------------------------------------------------------------------------
 * Version 2: every option of the method in one record, and one call that
 * gives the threshold with why there is none and how decisive it is.
 *
 * Records that grow: pellwick_options and pellwick_choice start with their
 * size. Set it to sizeof the record your program was built with (0 is
 * taken as this version's size); a record from an older version (smaller)
 * is read or filled only up to its size, a larger one is
 * PELLWICK_ERROR_OPTIONS. A zero-initialised pellwick_options (or NULL) is
 * the defaults, which give the version-1 results bit for bit.
 *
 * The order of the rules: colour becomes gray (`gray`); the 3x3 median, if
 * asked, filters the samples (colour: the gray); the value range is taken
 * over the pixels that count (inside the mask, with a level); levels are
 * binned over it; pairs are counted; the scan chooses. 8-bit gray and 8-bit
 * colour keep their levels whatever `values` says.
 */

/* Which values the 256 levels are bins of (binned types). */
typedef enum {
  PELLWICK_VALUES_OWN = 0,         /* the smallest..largest value among the pixels that count
                                    * (or the image's fixed_values range when set) */
  PELLWICK_VALUES_FULL = 1,        /* the type's whole range (16-bit colour: 0..65535);
                                    * floating point: PELLWICK_ERROR_VALUES */
  PELLWICK_VALUES_FIXED = 2,       /* values_lo..values_hi, finite, lo <= hi */
  PELLWICK_VALUES_PERCENTILES = 3  /* values_lo..values_hi are percentiles, 0 <= lo <= hi <= 100:
                                    * each the smallest value that at least that share of the
                                    * counted samples do not exceed (the nearest rank, at least
                                    * the first: rank max(1, ceil(p / 100 * n)) of n sorted);
                                    * 0..100 is the own range */
} pellwick_values_mode;

/* How a colour pixel becomes gray: (wr R + wg G + wb B) / (wr + wg + wb) in
 * integers, rounded half up; alpha is ignored. 16-bit colour gives a 16-bit
 * gray by the same sum. */
typedef enum {
  PELLWICK_GRAY_BT601 = 0,  /* 299, 587, 114 */
  PELLWICK_GRAY_BT709 = 1,  /* 2126, 7152, 722 */
  PELLWICK_GRAY_MEAN = 2,   /* 1, 1, 1 */
  PELLWICK_GRAY_RED = 3,
  PELLWICK_GRAY_GREEN = 4,
  PELLWICK_GRAY_BLUE = 5
} pellwick_gray;

/* Which side of the level is object: bright, level > threshold; dark,
 * level <= threshold. */
#define PELLWICK_BRIGHT 0
#define PELLWICK_DARK 1

typedef struct {
  size_t size;          /* sizeof(pellwick_options), or 0 */
  int levels_given;     /* 0: candidates 0..255; 1: start..end (0 <= start <= end <= 255) */
  int start, end;
  int values;           /* a pellwick_values_mode */
  double values_lo, values_hi;
  int gray;             /* a pellwick_gray */
  int side;             /* PELLWICK_BRIGHT or PELLWICK_DARK, for pellwick_objects */
  int separate;         /* stacks: 0 pools the planes' pairs into one level; 1 gives each
                         * plane its own level and value range (OWN, PERCENTILES) */
  int median;           /* 0: none; 3: a 3x3 median first, edges replicated; pixels without
                         * a level keep none and are left out of their neighbours' medians
                         * (the lower median of an even count); the mask does not limit it */
} pellwick_options;

/* Why there is no threshold. */
typedef enum {
  PELLWICK_FOUND = 0,
  PELLWICK_NO_PIXELS = 1,  /* no pixel with a level counts (an empty mask, all NaN) */
  PELLWICK_ONE_LEVEL = 2,  /* every counted pixel has one level */
  PELLWICK_NO_PAIRS = 3,   /* pixels of several levels, but no counted pair */
  PELLWICK_NO_SCORE = 4    /* pairs, but no candidate scores above 0 */
} pellwick_reason;

/* The margin: how far the chosen level lies from where the pixels are.
 * margin = 1 - w(m) / max over l of w(l), where w(l) counts the pixels of
 * the pairs (both of each, from the matrix the scan read) at levels within
 * 5 of l, and m is the level itself, or the middle of the levels without
 * pixels just above it (thresholds anywhere there split the image alike).
 * Near 1: the level lies in a valley of the histogram, the classes apart.
 * Near 0: it lies where pixels are densest, inside one class, where the
 * method's wide plateau of scores often puts it on noisy images; another
 * noise draw may then move it across that class. fragile is 1 when margin
 * < PELLWICK_FRAGILE_MARGIN. Measured on two classes of levels 80 and 170
 * (64x64..256x256, one half or one quarter bright, Gaussian noise sigma
 * 2..60, ten draws each): every level closer than 2 sigma to a class's
 * level had a margin of at most 0.30 (most below 0.1); levels on a class's
 * edge or in the gap (sigma 2 and 5) 0.39 to 1, except 0.22 on 64x64 at
 * sigma 2; from sigma 50 the classes merge into one hump and levels between
 * them get 0.0 to 0.7. On scikit-image's 28 sample images none had less
 * than 0.37 (grass; camera 0.79, coins 0.63, moon 0.98). The margin is 0
 * when no level is found. */
#define PELLWICK_FRAGILE_MARGIN 0.33

typedef struct {
  size_t size;               /* sizeof(pellwick_choice), or 0 */
  int found;                 /* 1 if a level scores above 0 */
  int level;                 /* 0..255: the best, the lowest on ties; the range's first if none */
  double value;              /* the level in the image's units (pellwick_result's value) */
  double score;
  pellwick_values values;    /* the value range used */
  int reason;                /* a pellwick_reason */
  int plateau_lo, plateau_hi; /* the run of candidates around the level scoring at least 99 %
                              * of its score (the level alone when none is found) */
  double margin;             /* see PELLWICK_FRAGILE_MARGIN */
  int fragile;
  double scores[256];        /* every level's score, from the same scan */
} pellwick_choice;

/* A short English text for a reason; never NULL. */
PELLWICK_API const char *pellwick_reason_text(int reason);

/* The threshold of an image or stack under the options (NULL: defaults).
 * Pooled: out is room for count >= 1 choices, one is written. Separate:
 * count >= the planes, one choice per plane (fewer: PELLWICK_ERROR_SIZE).
 * out[0].size gives the size of every record of the array (their distance
 * apart). */
PELLWICK_API int pellwick_choose(const pellwick_image *image, const pellwick_options *options,
                                 pellwick_choice *out, size_t count);

/* Pixels per level among those that count, over every plane; values (NULL
 * or one) receives the range. */
PELLWICK_API int pellwick_histogram(const pellwick_image *image, const pellwick_options *options,
                                    int64_t counts[256], pellwick_values *values);

/* The object mask: width * height * planes bytes, 1 for object pixels
 * (options' side), 0 for the rest; pixels without a level and pixels outside
 * the mask are always 0. values is the range the level belongs to (a
 * choice's values), or NULL for the pooled range of the options. */
PELLWICK_API int pellwick_objects(const pellwick_image *image, const pellwick_options *options,
                                  const pellwick_values *values, int level, uint8_t *out,
                                  size_t size);

/* pellwick_levels and pellwick_cooccurrence under options (gray, median,
 * values; the planes pooled): frames counted with one FIXED range can be
 * summed and scanned as one. */
PELLWICK_API int pellwick_levels_with(const pellwick_image *image, const pellwick_options *options,
                                      uint8_t *levels, size_t size, pellwick_values *values);
PELLWICK_API int pellwick_cooccurrence_with(const pellwick_image *image,
                                            const pellwick_options *options,
                                            int64_t counts[65536], pellwick_values *values);

/* pellwick_select and pellwick_scores on 64-bit counts: the same results;
 * a cell outside the 32-bit range is PELLWICK_ERROR_TOO_MANY_PAIRS. */
PELLWICK_API int pellwick_select64(const int64_t *matrix, int start, int end,
                                   pellwick_result *out);
PELLWICK_API int pellwick_scores64(const int64_t *matrix, double scores[256]);

/* The scan of pellwick_select as the compatible Java entry point
 * Threshold.pell_wick runs it: after each candidate a progress line on
 * standard output, "-> buscando threshold: (nivel gris: %3d) (entropia
 * maxima: %f en %3d)\r" in the C locale (with "Division por cero => p=1"
 * lines where the score needs that fallback), then 77 spaces. Any
 * start and end are taken (candidates outside 0..254 score 0; start > end
 * scans none); level receives the lowest candidate with the highest score
 * above 0, or start. */
PELLWICK_API int pellwick_select_printed(const int32_t *matrix, int start, int end, int *level);

#ifdef __cplusplus
}
#endif

#endif /* PELLWICK_H */
