// The C interface of version 2: options and choices read and written up to
// the caller's record sizes, every argument checked first, then the image
// step's rules (image/options.h) and the scan.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "capi/checked.h"
#include "threshold/margin.h"

namespace {

using namespace pellwick::capi;
using pellwick::image::Binning;
using pellwick::image::Gray;
using pellwick::image::Pixels;

// The options, checked.
struct Options {
  // The defaults are the full candidate range and the image's own values. lo and hi matter only
  // for the fixed and percentile modes.
  int start = 0, end = pellwick::kLevelCount - 1;
  int values = PELLWICK_VALUES_OWN;
  double lo = 0, hi = 0;
  pellwick::image::Treatment treatment;
  bool dark = false;
  bool separate = false;
};

// Copies the caller's record into a zeroed one, up to the caller's size, so any field past that
// size reads as 0. A record larger than this library's is rejected.
int read_options(const pellwick_options* given, Options& out) {
  pellwick_options o;
  std::memset(&o, 0, sizeof o);
  if (given != nullptr) {
    if (given->size > sizeof o) return PELLWICK_ERROR_OPTIONS;
    // A size of 0 is taken as the full record.
    std::memcpy(&o, given, given->size == 0 ? sizeof o : given->size);
  }
  // Without levels_given, start and end are ignored and the full range 0..255 is kept.
  if (o.levels_given) {
    if (!in_range(o.start, o.end)) return PELLWICK_ERROR_RANGE;
    out.start = o.start;
    out.end = o.end;
  }
  switch (o.values) {
    case PELLWICK_VALUES_OWN:
    case PELLWICK_VALUES_FULL: break;
    case PELLWICK_VALUES_FIXED:
      // lo equal to hi passes. An infinite or NaN bound fails.
      if (!std::isfinite(o.values_lo) || !std::isfinite(o.values_hi) || o.values_lo > o.values_hi) {
        return PELLWICK_ERROR_VALUES;
      }
      break;
    case PELLWICK_VALUES_PERCENTILES:
      // Written so that NaN fails too.
      if (!(o.values_lo >= 0 && o.values_lo <= o.values_hi && o.values_hi <= 100)) {
        return PELLWICK_ERROR_VALUES;
      }
      break;
    default: return PELLWICK_ERROR_OPTIONS;
  }
  // lo and hi are stored in every mode, but binning() reads them only for the fixed and percentile
  // modes.
  out.values = o.values;
  out.lo = o.values_lo;
  out.hi = o.values_hi;
  // Accepts any value from PELLWICK_GRAY_BT601 to PELLWICK_GRAY_BLUE inclusive and casts it
  // directly to Gray.
  if (o.gray < PELLWICK_GRAY_BT601 || o.gray > PELLWICK_GRAY_BLUE) return PELLWICK_ERROR_OPTIONS;
  out.treatment.gray = static_cast<Gray>(o.gray);
  // A median size of 3 turns the filter on, 0 leaves it off, and any other size is an error.
  if (o.median != 0 && o.median != 3) return PELLWICK_ERROR_OPTIONS;
  out.treatment.median = o.median == 3;
  if (o.side != PELLWICK_BRIGHT && o.side != PELLWICK_DARK) return PELLWICK_ERROR_OPTIONS;
  out.dark = o.side == PELLWICK_DARK;
  if (o.separate != 0 && o.separate != 1) return PELLWICK_ERROR_OPTIONS;
  out.separate = o.separate == 1;
  return PELLWICK_OK;
}

// An image and options, checked, with the pixels treated (gray, median)
// where the options ask: the memory of the treated copy lives as long as
// this.
class Prepared {
 public:
  // Call order: check, then treat, then binning and plane on the treated pixels. block_ is owned
  // here and freed by the destructor. Copying is deleted so the block is never freed twice.
  Prepared() = default;
  ~Prepared() { std::free(block_); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  int check(const pellwick_image* image, const pellwick_options* options) {
    // The image's own checks come first, then the options. The first failing status is returned.
    if (const int status = check_image(image, im_, false); status != PELLWICK_OK) return status;
    if (const int status = read_options(options, options_); status != PELLWICK_OK) return status;
    fixed_ = image->fixed_values != 0;
    if (options_.values == PELLWICK_VALUES_FULL) {
      Binning unused;
      // For the full mode, whether the sample type has a full range is tested up front. binning()
      // later calls full_binning without looking at its result.
      if (!pellwick::image::full_binning(im_.pixels.type, unused)) return PELLWICK_ERROR_VALUES;
    }
    return PELLWICK_OK;
  }

  // After check: the treated pixels.
  int treat() {
    const pellwick::image::Treatment& t = options_.treatment;
    pixels_ = im_.pixels;
    if (!pellwick::image::needs_treatment(pixels_, t)) return PELLWICK_OK;
    // needs_treatment decides whether a copy is made at all. Untreated pixels point straight at
    // the caller's memory, and a byte count of 0 means the copy's size cannot be expressed.
    const std::size_t bytes = pellwick::image::treatment_bytes(pixels_, t);
    if (bytes == 0) return PELLWICK_ERROR_SIZE;
    block_ = std::malloc(bytes);
    if (block_ == nullptr) return PELLWICK_ERROR_NO_MEMORY;
    pixels_ = pellwick::image::treat(pixels_, t, block_);
    return PELLWICK_OK;
  }

  // The value range of some of the treated pixels (a plane, or all).
  int binning(const Pixels& p, Binning& out) const {
    // Sample types that are not binned get a default Binning, whatever the options say.
    if (!pellwick::image::is_binned(p.type)) {
      out = Binning{};
      return PELLWICK_OK;
    }
    switch (options_.values) {
      case PELLWICK_VALUES_FULL: pellwick::image::full_binning(p.type, out); break;
      case PELLWICK_VALUES_FIXED:
        out = pellwick::image::fixed_binning(p.type, options_.lo, options_.hi);
        break;
      case PELLWICK_VALUES_PERCENTILES: {
        const std::size_t n = pellwick::image::counted_samples(p);
        // One double per counted sample. The product is checked against SIZE_MAX before it is
        // formed so it cannot wrap.
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(double)) return PELLWICK_ERROR_SIZE;
        const Block scratch(n * sizeof(double));
        if (scratch.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
        out = pellwick::image::percentile_binning(p, options_.lo, options_.hi,
                                                  static_cast<double*>(scratch.get()));
        break;
      }
      default:
        out = im_.binning;  // the image's fixed range, if it has one
        if (!fixed_) out = pellwick::image::binning_of(p);
    }
    return PELLWICK_OK;
  }

  const Options& options() const { return options_; }
  const Pixels& pixels() const { return pixels_; }
  // Moves data forward by z * plane_stride bytes and narrows to one plane. z must be below the
  // plane count, which pellwick_choose keeps by looping k < choices.
  Pixels plane(std::size_t z) const {
    Pixels p = pixels_;
    p.data = static_cast<const std::uint8_t*>(p.data) + z * p.plane_stride;
    p.planes = 1;
    return p;
  }

 private:
  Image im_;
  Options options_;
  bool fixed_ = false;
  Pixels pixels_;
  void* block_ = nullptr;
};

// The choice for some pixels under their range, into a whole record.
int choose(const Prepared& prep, const Pixels& p, const Binning& b, pellwick_choice& c,
           std::int64_t* wide, std::int32_t* matrix) {
  // Counts, narrows and scores one set of pixels into c. When a threshold is found it adds the
  // plateau and margin. Otherwise it records why none was found.
  Image im;
  im.pixels = p;
  im.binning = b;
  if (const int status = count(im, wide); status != PELLWICK_OK) return status;
  if (!narrow(wide, matrix)) return PELLWICK_ERROR_TOO_MANY_PAIRS;
  const Options& o = prep.options();
  const RowsOf m(matrix);
  const pellwick::Choice chosen = pellwick::choose_threshold(m.rows, o.start, o.end, c.scores);
  c.found = chosen.found;
  c.level = chosen.level;
  c.score = chosen.score;
  c.value = pellwick::image::value_of_level(p.type, b, chosen.level);
  put_values(b, &c.values);
  // The plateau defaults to the chosen level alone and is widened only when a threshold is found.
  c.plateau_lo = c.plateau_hi = chosen.level;
  if (chosen.found) {
    c.reason = PELLWICK_FOUND;
    const pellwick::Assessment a =
        pellwick::assess_choice(m.rows, c.scores, chosen.level, o.start, o.end);
    c.plateau_lo = a.plateau_lo;
    c.plateau_hi = a.plateau_hi;
    c.margin = a.margin;
    // A choice is flagged fragile when its margin falls below PELLWICK_FRAGILE_MARGIN.
    c.fragile = a.margin < PELLWICK_FRAGILE_MARGIN;
    return PELLWICK_OK;
  }
  std::int64_t histogram[pellwick::kLevelCount] = {};
  pellwick::image::histogram_of(p, b, histogram);
  int levels = 0;
  for (std::int64_t n : histogram) levels += n > 0;
  std::int64_t pairs = 0;
  // wide still holds this call's counts, so summing it gives the total number of pairs.
  for (std::size_t i = 0; i < kCells; ++i) pairs += wide[i];
  // The reasons are tried in order. For example, two levels whose pixels are never neighbours
  // (say, under a mask) give NO_PAIRS, not ONE_LEVEL.
  c.reason = levels == 0   ? PELLWICK_NO_PIXELS
             : levels == 1 ? PELLWICK_ONE_LEVEL
             : pairs == 0  ? PELLWICK_NO_PAIRS
                           : PELLWICK_NO_SCORE;
  return PELLWICK_OK;
}

// The size of a caller's record, or 0 if this version does not know it.
std::size_t record_size(std::size_t given, std::size_t ours) {
  // A size of 0 means this library's record. A larger record is rejected by returning 0.
  if (given == 0) return ours;
  return given > ours ? 0 : given;
}

}  // namespace

extern "C" {

const char* pellwick_reason_text(int reason) {
  switch (reason) {
    case PELLWICK_FOUND: return "a threshold was found";
    case PELLWICK_NO_PIXELS: return "no pixel with a level counts (an empty mask, or no finite value)";
    case PELLWICK_ONE_LEVEL: return "every counted pixel has the same level";
    case PELLWICK_NO_PAIRS: return "no two counted pixels are neighbours";
    case PELLWICK_NO_SCORE: return "no candidate level scores above 0";
    default: return "unknown reason";
  }
}

int pellwick_choose(const pellwick_image* image, const pellwick_options* options,
                    pellwick_choice* out, size_t count) {
  Prepared prep;
  if (const int status = prep.check(image, options); status != PELLWICK_OK) return status;
  if (out == nullptr) return PELLWICK_ERROR_NULL;
  const std::size_t size = record_size(out->size, sizeof(pellwick_choice));
  if (size == 0) return PELLWICK_ERROR_OPTIONS;
  // A plane count of 0 is treated as 1.
  const std::size_t planes = image->planes == 0 ? 1 : image->planes;
  // With separate set there is one choice per plane. Otherwise there is one choice for all planes
  // together.
  const std::size_t choices = prep.options().separate ? planes : 1;
  if (count < choices) return PELLWICK_ERROR_SIZE;
  if (const int status = prep.treat(); status != PELLWICK_OK) return status;
  // One block holds the 64-bit counts, the 32-bit matrix and one full-size scratch choice. Each
  // record is built whole there and then copied out up to the caller's record size.
  const Block space(kCells * (sizeof(std::int64_t) + sizeof(std::int32_t)) + sizeof(pellwick_choice));
  if (space.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  auto* const wide = static_cast<std::int64_t*>(space.get());
  auto* const matrix = reinterpret_cast<std::int32_t*>(wide + kCells);
  auto* const c = reinterpret_cast<pellwick_choice*>(matrix + kCells);
  auto* const records = reinterpret_cast<unsigned char*>(out);
  for (std::size_t k = 0; k < choices; ++k) {
    const Pixels p = prep.options().separate ? prep.plane(k) : prep.pixels();
    // Zeroed on every pass, so fields that choose leaves unset, such as the margin when nothing is
    // found, are 0 and not the previous plane's.
    std::memset(c, 0, sizeof *c);
    Binning b;
    if (const int status = prep.binning(p, b); status != PELLWICK_OK) return status;
    if (const int status = choose(prep, p, b, *c, wide, matrix); status != PELLWICK_OK) return status;
    // Each record carries the caller's own size, as read from the first record.
    c->size = out->size;
    // Records are laid out size bytes apart, so a caller with a smaller record gets a prefix of
    // each.
    std::memcpy(records + k * size, c, size);
  }
  return PELLWICK_OK;
}

int pellwick_histogram(const pellwick_image* image, const pellwick_options* options,
                       int64_t counts[256], pellwick_values* values) {
  Prepared prep;
  if (const int status = prep.check(image, options); status != PELLWICK_OK) return status;
  if (counts == nullptr) return PELLWICK_ERROR_NULL;
  if (const int status = prep.treat(); status != PELLWICK_OK) return status;
  Binning b;
  if (const int status = prep.binning(prep.pixels(), b); status != PELLWICK_OK) return status;
  // Cleared before histogram_of fills the counts.
  std::memset(counts, 0, pellwick::kLevelCount * sizeof *counts);
  pellwick::image::histogram_of(prep.pixels(), b, counts);
  put_values(b, values);
  return PELLWICK_OK;
}

int pellwick_objects(const pellwick_image* image, const pellwick_options* options,
                     const pellwick_values* values, int level, uint8_t* out, size_t size) {
  Prepared prep;
  if (const int status = prep.check(image, options); status != PELLWICK_OK) return status;
  if (out == nullptr) return PELLWICK_ERROR_NULL;
  if (level < 0 || level > pellwick::kLevelCount - 1) return PELLWICK_ERROR_RANGE;
  if (values != nullptr) {
    if (const int status = check_values(*values); status != PELLWICK_OK) return status;
  }
  const std::size_t planes = image->planes == 0 ? 1 : image->planes;
  // The size is checked against the caller's image dimensions, before treatment.
  if (size != image->width * image->height * planes) return PELLWICK_ERROR_SIZE;
  if (const int status = prep.treat(); status != PELLWICK_OK) return status;
  Binning b;
  // A caller's value range, for instance one from an earlier choice, is used as given. Without
  // one, the range comes from the options as in the other entries.
  if (values != nullptr) {
    b = binning_from(*values);
  } else if (const int status = prep.binning(prep.pixels(), b); status != PELLWICK_OK) {
    return status;
  }
  pellwick::image::objects_of(prep.pixels(), b, level, prep.options().dark, out);
  return PELLWICK_OK;
}

int pellwick_levels_with(const pellwick_image* image, const pellwick_options* options,
                         uint8_t* levels, size_t size, pellwick_values* values) {
  Prepared prep;
  if (const int status = prep.check(image, options); status != PELLWICK_OK) return status;
  if (levels == nullptr) return PELLWICK_ERROR_NULL;
  const std::size_t planes = image->planes == 0 ? 1 : image->planes;
  if (size != image->width * image->height * planes) return PELLWICK_ERROR_SIZE;
  if (const int status = prep.treat(); status != PELLWICK_OK) return status;
  Binning b;
  if (const int status = prep.binning(prep.pixels(), b); status != PELLWICK_OK) return status;
  // A scratch buffer of width bytes for levels_of, as in the v1 pellwick_levels.
  const Block valid(image->width);
  if (valid.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  pellwick::image::levels_of(prep.pixels(), b, static_cast<std::uint8_t*>(valid.get()), levels);
  put_values(b, values);
  return PELLWICK_OK;
}

int pellwick_cooccurrence_with(const pellwick_image* image, const pellwick_options* options,
                               int64_t counts[65536], pellwick_values* values) {
  Prepared prep;
  if (const int status = prep.check(image, options); status != PELLWICK_OK) return status;
  if (counts == nullptr) return PELLWICK_ERROR_NULL;
  if (const int status = prep.treat(); status != PELLWICK_OK) return status;
  Image im;
  im.pixels = prep.pixels();
  if (const int status = prep.binning(im.pixels, im.binning); status != PELLWICK_OK) return status;
  // The counts stay 64-bit, so unlike pellwick_choose there is no narrowing and no TOO_MANY_PAIRS.
  if (const int status = count(im, counts); status != PELLWICK_OK) return status;
  put_values(im.binning, values);
  return PELLWICK_OK;
}

int pellwick_select64(const int64_t* matrix, int start, int end, pellwick_result* out) {
  if (matrix == nullptr || out == nullptr) return PELLWICK_ERROR_NULL;
  // The range is checked before allocating. pellwick_select then checks it again on the narrowed
  // copy.
  if (!in_range(start, end)) return PELLWICK_ERROR_RANGE;
  const Block narrowed(kCells * sizeof(std::int32_t));
  if (narrowed.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  auto* const m32 = static_cast<std::int32_t*>(narrowed.get());
  // Each cell is narrowed into a 32-bit copy. A cell above 2147483647 stops the call.
  if (!narrow(matrix, m32)) return PELLWICK_ERROR_TOO_MANY_PAIRS;
  return pellwick_select(m32, start, end, out);
}

int pellwick_scores64(const int64_t* matrix, double scores[256]) {
  if (matrix == nullptr || scores == nullptr) return PELLWICK_ERROR_NULL;
  const Block narrowed(kCells * sizeof(std::int32_t));
  if (narrowed.get() == nullptr) return PELLWICK_ERROR_NO_MEMORY;
  auto* const m32 = static_cast<std::int32_t*>(narrowed.get());
  // The matrix is narrowed the same way as in pellwick_select64, then scored over the full range
  // by the 32-bit entry.
  if (!narrow(matrix, m32)) return PELLWICK_ERROR_TOO_MANY_PAIRS;
  return pellwick_scores(m32, scores);
}

}  // extern "C"
