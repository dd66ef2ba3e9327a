// One input's work, all of it through the C interface: the tool only says
// which pixels, which options and which candidate levels, and words the
// outcome as the tool always has.
#include "tool/pipeline.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace pw {

namespace {

void check(int status) {
  if (status == PELLWICK_OK) return;
  if (status == PELLWICK_ERROR_NO_MEMORY) throw std::bad_alloc();
  if (status == PELLWICK_ERROR_TOO_MANY_PAIRS) {
    throw Refused("too many pairs of pixels for the scan (more than 2147483647 of two levels)");
  }
  if (status == PELLWICK_ERROR_VALUES) {
    throw Refused("--values full has no meaning for floating-point samples; give LO..HI or pLO..pHI");
  }
  throw Refused(std::string("cannot be thresholded (") + pellwick_strerror(status) + ")");
}

// One matrix's worth of pixels: a page, or the stack of all pages, laid
// out as planes of one size or, for pages of different sizes, one below the
// other inside a mask (which keeps pairs within pages).
struct Target {
  pellwick_image image;
  int page;                    // from 1 among several; 0 for one page or the stack
  std::vector<size_t> starts;  // each page's first pixel in the image (rows image.width apart)
};

std::string page_words(int page) { return page > 0 ? " of page " + std::to_string(page) : ""; }

// Whether the pixels that count make any pair, which tells "no pairs of
// pixels" (one pixel) from "one gray level" where the core says one level.
bool has_pairs(const pellwick_image &image, const pellwick_options &options) {
  const std::unique_ptr<int64_t[]> counts(new int64_t[65536]);
  check(pellwick_cooccurrence_with(&image, &options, counts.get(), nullptr));
  for (size_t i = 0; i < 65536; ++i) {
    if (counts[i] != 0) return true;
  }
  return false;
}

std::string reason_text(const pellwick_choice &c, const Settings &s, const pellwick_image &image,
                        const pellwick_options &options) {
  switch (c.reason) {
    case PELLWICK_NO_PIXELS:
    case PELLWICK_NO_PAIRS: return "no pairs of pixels";
    case PELLWICK_ONE_LEVEL: return has_pairs(image, options) ? "one gray level" : "no pairs of pixels";
    default:
      if (s.range_given) {
        return "no level in " + format_number(s.start) + ".." + format_number(s.end) + " scores above zero";
      }
      return "no level scores above zero";
  }
}

// Chooses the level of `t`; fills its outcome and, for the first, the plot.
void choose(const Target &t, const Settings &s, pellwick_choice &c, Outcome &outcome, PlotData *plot) {
  pellwick_options options = s.options;
  options.size = sizeof options;
  options.separate = 0;  // one choice for all of the target's planes
  int64_t histogram[256];
  pellwick_values values;
  check(pellwick_histogram(&t.image, &options, histogram, &values));
  if (s.range_given) {
    // --range is in the image's units: its ends become the levels of the
    // values they fall in, under this target's value range.
    uint64_t counted = 0;
    for (int64_t n : histogram) counted += static_cast<uint64_t>(n);
    if (counted > 0 && (s.end < values.min || s.start > values.max)) {
      throw Refused("--range " + format_number(s.start) + ".." + format_number(s.end) +
                    " lies outside the values " + format_number(values.min) + ".." +
                    format_number(values.max) + page_words(t.page));
    }
    check(pellwick_level_of_value(&values, s.start, &options.start));
    check(pellwick_level_of_value(&values, s.end, &options.end));
    options.levels_given = 1;
  }
  std::memset(&c, 0, sizeof c);
  c.size = sizeof c;
  check(pellwick_choose(&t.image, &options, &c, 1));
  outcome.page = t.page;
  outcome.found = c.found != 0;
  outcome.level = c.found ? c.value : 0;
  outcome.bin = c.level;
  outcome.min = c.values.min;
  outcome.max = c.values.max;
  outcome.binned = c.values.binned != 0;
  outcome.margin = c.margin;
  outcome.fragile = c.fragile != 0;
  if (!c.found) outcome.reason = reason_text(c, s, t.image, options);
  if (plot != nullptr) {
    plot->choice = c;
    plot->binned = outcome.binned;
    for (int i = 0; i < 256; ++i) plot->histogram[i] = static_cast<uint64_t>(histogram[i]);
  }
}

// The objects of the target's pages under the choice, into `masks` from `first`.
void objects(const Target &t, const Settings &s, const pellwick_choice &c, const std::vector<Page> &pages,
             std::vector<Mask> &masks, size_t first) {
  const size_t planes = t.image.planes > 1 ? t.image.planes : 1;
  std::vector<unsigned char> all(t.image.width * t.image.height * planes, 0);
  if (c.found) {
    pellwick_options options = s.options;
    options.size = sizeof options;
    options.separate = 0;
    check(pellwick_objects(&t.image, &options, &c.values, c.level, all.data(), all.size()));
  }
  for (size_t k = 0; k < t.starts.size(); ++k) {
    const Page &page = pages[first + k];
    Mask &m = masks[first + k];
    m.width = page.width;
    m.height = page.height;
    m.objects.resize(page.width * page.height);
    for (size_t y = 0; y < page.height; ++y) {
      const unsigned char *row = all.data() + t.starts[k] + y * t.image.width;
      std::memcpy(m.objects.data() + y * page.width, row, page.width);
    }
  }
}

void use_mask(pellwick_image &image, const Mask *mask) {
  if (mask == nullptr) return;
  if (mask->width != image.width || mask->height != image.height) {
    throw Refused("the mask is " + std::to_string(mask->width) + " x " + std::to_string(mask->height) +
                  " pixels, the image " + std::to_string(image.width) + " x " + std::to_string(image.height));
  }
  image.mask = mask->objects.data();
  image.mask_size = mask->objects.size();
}

// The pages as one target for --stack. Pages of one size and type are the
// core's stack of planes; pages of different sizes go one below another,
// a row apart, inside a mask of their pixels: the pairs, the value range
// and the choice are the same as planes would give.
Target pool(const std::vector<Page> &pages, const Settings &s, const Mask *mask, std::vector<unsigned char> &pixels,
            std::vector<unsigned char> &inside) {
  const Page &first = pages[0];
  const size_t size = bytes_per_pixel(first.type);
  bool same = true;
  size_t width = 0, height = 0, counted = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (pages[p].type != first.type) {
      throw Refused("--stack needs pages of one sample type; page " + std::to_string(p + 1) +
                    " has another than page 1");
    }
    same &= pages[p].width == first.width && pages[p].height == first.height;
    width = std::max(width, pages[p].width);
    height += pages[p].height + (p > 0);
    counted += pages[p].width * pages[p].height;
  }
  Target t{first.image(), 0, {}};
  if (same) {
    const size_t bytes = first.samples.size();
    pixels.resize(bytes * pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      if (bytes) std::memcpy(pixels.data() + p * bytes, pages[p].samples.data(), bytes);
      t.starts.push_back(p * first.width * first.height);
    }
    t.image.pixels = pixels.data();
    t.image.planes = pages.size();
    t.image.plane_stride = bytes;
    use_mask(t.image, mask);
    return t;
  }
  // A mask or median of one page's size cannot follow pages of others.
  for (const Page &page : pages) {
    pellwick_image each = page.image();
    use_mask(each, mask);
  }
  if (s.options.median != 0) throw Refused("--stack --median needs pages of one size");
  // Pages of very unlike shapes would pad out more than they hold.
  if (width * height > 4 * counted + 65536) {
    throw Refused("--stack: the pages' sizes differ too much to pool (" + std::to_string(width) + " pixels wide, " +
                  std::to_string(counted) + " pixels in all)");
  }
  pixels.assign(width * height * size, 0);
  inside.assign(width * height, 0);
  size_t y = 0;
  for (const Page &page : pages) {
    t.starts.push_back(y * width);
    for (size_t row = 0; row < page.height; ++row, ++y) {
      std::memcpy(pixels.data() + y * width * size, page.samples.data() + row * page.width * size, page.width * size);
      std::memset(inside.data() + y * width, 1, page.width);
    }
    ++y;  // a row outside the mask between pages
  }
  t.image.pixels = pixels.data();
  t.image.width = width;
  t.image.height = height;
  t.image.stride = width * size;
  t.image.mask = inside.data();
  t.image.mask_size = inside.size();
  return t;
}

}  // namespace

void threshold_picture(const Picture &picture, const Settings &settings, const Mask *mask, Work &out) {
  const std::vector<Page> &pages = picture.pages;
  if (pages.empty()) throw Refused("has no page");
  out.outcomes.clear();
  out.masks.assign(pages.size(), Mask());
  out.plot = PlotData();
  std::vector<pellwick_choice> choices;
  if (settings.options.separate == 0 && pages.size() > 1) {
    std::vector<unsigned char> pixels, inside;
    const Target t = pool(pages, settings, mask, pixels, inside);
    choices.resize(1);
    out.outcomes.resize(1);
    choose(t, settings, choices[0], out.outcomes[0], &out.plot);
    objects(t, settings, choices[0], pages, out.masks, 0);
  } else {
    choices.resize(pages.size());
    out.outcomes.resize(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      Target t{pages[p].image(), pages.size() > 1 ? static_cast<int>(p + 1) : 0, {0}};
      use_mask(t.image, mask);
      choose(t, settings, choices[p], out.outcomes[p], p == 0 ? &out.plot : nullptr);
      objects(t, settings, choices[p], pages, out.masks, p);
    }
  }
}

void comparison_levels(const Picture &picture, const Settings &settings, const Work &work,
                       std::vector<std::vector<uint8_t>> &out) {
  out.resize(picture.pages.size());
  for (size_t p = 0; p < picture.pages.size(); ++p) {
    const Page &page = picture.pages[p];
    const Outcome &o = work.outcomes[work.outcomes.size() == 1 ? 0 : p];
    pellwick_image image = page.image();
    pellwick_options options = settings.options;
    options.size = sizeof options;
    options.median = 0;  // the input as it is, every pixel
    if (o.binned) {      // under the range the level was chosen in
      options.values = PELLWICK_VALUES_FIXED;
      options.values_lo = o.min;
      options.values_hi = o.max;
    }
    out[p].assign(page.width * page.height, 0);
    check(pellwick_levels_with(&image, &options, out[p].data(), out[p].size(), nullptr));
  }
}

}  // namespace pw
