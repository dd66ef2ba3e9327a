// org.pellwick.ImageStep: the C interface's image step on copies of Java
// arrays: AWT's colour rasters and the levels of binned values.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "jni/binding.h"
#include "org_pellwick_ImageStep.h"  // generated: the signatures are checked

namespace {

using pellwick::jni::throw_illegal_argument;
using pellwick::jni::throw_null_pointer;
using pellwick::jni::throw_out_of_memory;
using pellwick::jni::succeeded;

}  // namespace

extern "C" JNIEXPORT jdouble JNICALL Java_org_pellwick_ImageStep_nativeValueOfLevel(
    JNIEnv* env, jclass, jint type, jdouble min, jdouble max, jboolean fixed, jint level) {
  const pellwick_values values{1, fixed ? 1 : 0, min, max};
  double value = 0;
  if (!succeeded(env, pellwick_value_of_level(type, &values,
                                              level, &value))) {
    return 0;
  }
  return value;
}

extern "C" JNIEXPORT jint JNICALL Java_org_pellwick_ImageStep_nativeLevelOfValue(
    JNIEnv* env, jclass, jdouble min, jdouble max, jboolean fixed, jdouble value) {
  const pellwick_values values{1, fixed ? 1 : 0, min, max};
  int level = 0;
  return succeeded(env, pellwick_level_of_value(&values, value, &level)) ? level : 0;
}

namespace {

// A raster's rows, a band at a time: copied from the Java array (never
// pinned), their red, green and blue laid out as pellwick.h's RGB8, turned
// into gray levels by pellwick_levels, and written into `levels`, so that
// neither the samples nor the levels are copied whole.
// `offset`, `stride` and `step` count the array's elements; red, green and
// blue are byte offsets within a pixel of `step` elements.
template <class Array, class Element>
void raster_levels(JNIEnv* env, Array data, jint offset, jint stride, jint step, jint red, jint green,
                   jint blue, jint gray, jint width, jint height, jbyteArray levels,
                   void (JNIEnv::*get)(Array, jsize, jsize, Element*)) {
  if (data == nullptr || levels == nullptr) {
    throw_null_pointer(env, "the samples and the levels are required");
    return;
  }
  const std::int64_t pixel_bytes = std::int64_t{step} * std::int64_t{sizeof(Element)};
  const std::int64_t row = std::int64_t{width} * step;  // elements a row's pixels span
  const std::int64_t last = std::int64_t{offset} + (std::int64_t{height} - 1) * stride + row;
  if (width <= 0 || height <= 0 || offset < 0 || step <= 0 || stride < row ||
      last > env->GetArrayLength(data) || red < 0 || green < 0 || blue < 0 || red >= pixel_bytes ||
      green >= pixel_bytes || blue >= pixel_bytes ||
      std::int64_t{width} * height != env->GetArrayLength(levels)) {
    throw_illegal_argument(env, "a %d x %d raster at %d, rows %d and pixels %d elements apart, does "
                           "not fit its arrays", int{width}, int{height}, int{offset}, int{stride}, int{step});
    return;
  }
  // Bands of about a megabyte of samples, at least one row.
  const jint rows = static_cast<jint>(std::max<std::int64_t>(1, std::min<std::int64_t>(
      height, (std::int64_t{1} << 20) / (std::int64_t{stride} * std::int64_t{sizeof(Element)} + 1))));
  const std::size_t band_elements = static_cast<std::size_t>((rows - 1) * std::int64_t{stride} + row);
  std::unique_ptr<Element[]> band(new (std::nothrow_t{}) Element[band_elements]);
  const std::size_t band_pixels = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
  std::unique_ptr<std::uint8_t[]> rgb(new (std::nothrow_t{}) std::uint8_t[band_pixels * 3]);
  std::unique_ptr<std::uint8_t[]> out(new (std::nothrow_t{}) std::uint8_t[band_pixels]);
  if (!band || !rgb || !out) {
    throw_out_of_memory(env, "no memory for a band of the raster");
    return;
  }
  for (jint y0 = 0; y0 < height; y0 += rows) {
    const jint n = std::min(rows, height - y0);
    const jsize count = static_cast<jsize>((n - 1) * std::int64_t{stride} + row);
    (env->*get)(data, static_cast<jsize>(offset + std::int64_t{y0} * stride), count, band.get());
    if (env->ExceptionCheck()) return;
    std::uint8_t* at = rgb.get();
    for (jint y = 0; y < n; ++y) {
      const auto* pixel = reinterpret_cast<const std::uint8_t*>(band.get() + std::size_t(y) * stride);
      for (jint x = 0; x < width; ++x, pixel += pixel_bytes) {
        *at++ = pixel[red];
        *at++ = pixel[green];
        *at++ = pixel[blue];
      }
    }
    pellwick_image image;
    std::memset(&image, 0, sizeof image);
    image.pixels = rgb.get();
    image.type = PELLWICK_RGB8;
    image.width = static_cast<std::size_t>(width);
    image.height = static_cast<std::size_t>(n);
    image.stride = image.width * 3;
    const std::size_t count_levels = static_cast<std::size_t>(n) * image.width;
    pellwick_options options;
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.gray = gray;
    if (!succeeded(env, pellwick_levels_with(&image, &options, out.get(), count_levels, nullptr))) return;
    env->SetByteArrayRegion(levels, static_cast<jsize>(std::int64_t{y0} * width), n * width,
                            reinterpret_cast<const jbyte*>(out.get()));
    if (env->ExceptionCheck()) return;
  }
}

// The byte of a 32-bit word that holds bits shift..shift + 7, in this machine's order.
jint byte_of_shift(jint shift) {
  const std::uint32_t probe = 0x03020100u;
  unsigned char bytes[4];
  std::memcpy(bytes, &probe, 4);
  for (jint i = 0; i < 4; ++i) {
    if (bytes[i] == shift / 8) return i;
  }
  return -1;
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_ImageStep_nativeByteRasterLevels(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint stride, jint step, jint red, jint green,
    jint blue, jint gray, jint width, jint height, jbyteArray levels) {
  raster_levels(env, data, offset, stride, step, red, green, blue, gray, width, height, levels,
                &JNIEnv::GetByteArrayRegion);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_ImageStep_nativeIntRasterLevels(
    JNIEnv* env, jclass, jintArray data, jint offset, jint stride, jint red_shift, jint green_shift,
    jint blue_shift, jint gray, jint width, jint height, jbyteArray levels) {
  for (jint shift : {red_shift, green_shift, blue_shift}) {
    if (shift != 0 && shift != 8 && shift != 16 && shift != 24) {
      throw_illegal_argument(env, "a colour at bit %d of a packed pixel", int{shift});
      return;
    }
  }
  raster_levels(env, data, offset, stride, 1, byte_of_shift(red_shift), byte_of_shift(green_shift),
                byte_of_shift(blue_shift), gray, width, height, levels, &JNIEnv::GetIntArrayRegion);
}
