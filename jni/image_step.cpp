// org.pellwick.ImageStep: the C interface's image step on copies of Java
// arrays.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "jni/binding.h"
#include "org_pellwick_ImageStep.h"  // generated: the signatures are checked

namespace {

using pellwick::jni::Copy;
using pellwick::jni::copy_elements;
using pellwick::jni::copy_samples;
using pellwick::jni::throw_illegal_argument;
using pellwick::jni::throw_null_pointer;
using pellwick::jni::throw_out_of_memory;
using pellwick::jni::succeeded;

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_ImageStep_nativeLevels(
    JNIEnv* env, jclass, jobject samples, jint type, jint width, jint height,
    jdoubleArray fixed_range, jbyteArray levels, jdoubleArray range) {
  if (samples == nullptr || levels == nullptr || range == nullptr) {
    throw_null_pointer(env, "samples, levels and range are required");
    return;
  }
  if (width <= 0 || height <= 0 || env->GetArrayLength(range) < 2 ||
      (fixed_range != nullptr && env->GetArrayLength(fixed_range) < 2)) {
    throw_illegal_argument(env, "a %d x %d image, or a range of fewer than two values",
                           int{width}, int{height});
    return;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (static_cast<std::size_t>(env->GetArrayLength(levels)) != pixels) {
    throw_illegal_argument(env, "room for %d levels, for a %d x %d image",
                           int{env->GetArrayLength(levels)}, int{width}, int{height});
    return;
  }
  Copy copy;
  std::size_t element = 0;
  if (!copy_samples(env, samples, type, copy, element)) return;
  const std::size_t channels = pellwick::jni::channels_of(type);
  if (static_cast<std::size_t>(copy.length) != pixels * channels) {
    throw_illegal_argument(env, "%d samples for a %d x %d image", int{copy.length}, int{width},
                           int{height});
    return;
  }
  pellwick_image image;
  std::memset(&image, 0, sizeof image);
  image.pixels = copy.bytes.get();
  image.type = type;
  image.width = static_cast<std::size_t>(width);
  image.height = static_cast<std::size_t>(height);
  image.stride = image.width * channels * element;
  if (fixed_range != nullptr) {
    jdouble lo_hi[2];
    env->GetDoubleArrayRegion(fixed_range, 0, 2, lo_hi);
    image.fixed_values = 1;
    image.values_lo = lo_hi[0];
    image.values_hi = lo_hi[1];
  }
  std::unique_ptr<std::uint8_t[]> out(new (std::nothrow_t{}) std::uint8_t[pixels]);
  if (!out) {
    throw_out_of_memory(env, "no memory for the levels");
    return;
  }
  pellwick_values values;
  if (!succeeded(env, pellwick_levels(&image, out.get(), pixels, &values))) return;
  env->SetByteArrayRegion(levels, 0, static_cast<jsize>(pixels), reinterpret_cast<jbyte*>(out.get()));
  const jdouble used[2] = {values.min, values.max};
  env->SetDoubleArrayRegion(range, 0, 2, used);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_ImageStep_nativeCooccurrence(
    JNIEnv* env, jclass, jbyteArray levels, jint width, jint height, jbooleanArray inside,
    jlongArray counts) {
  if (levels == nullptr || counts == nullptr) {
    throw_null_pointer(env, "levels and counts are required");
    return;
  }
  const std::size_t pixels = width > 0 && height > 0
      ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
  if (pixels == 0 || static_cast<std::size_t>(env->GetArrayLength(levels)) != pixels ||
      (inside != nullptr && static_cast<std::size_t>(env->GetArrayLength(inside)) != pixels) ||
      env->GetArrayLength(counts) != 65536) {
    throw_illegal_argument(env, "levels and selection of a %d x %d image, and 65536 counts",
                           int{width}, int{height});
    return;
  }
  Copy pixels_copy, inside_copy;
  if (!copy_elements(env, levels, pixels_copy, &JNIEnv::GetByteArrayRegion)) return;
  static_assert(sizeof(jboolean) == 1, "a jboolean is one byte, 0 or 1");
  if (inside != nullptr &&
      !copy_elements(env, inside, inside_copy, &JNIEnv::GetBooleanArrayRegion)) {
    return;
  }
  std::unique_ptr<std::int64_t[]> out(new (std::nothrow_t{}) std::int64_t[65536]);
  if (!out) {
    throw_out_of_memory(env, "no memory for the counts");
    return;
  }
  const int status = pellwick_cooccurrence_u8(pixels_copy.bytes.get(), static_cast<std::size_t>(width),
                                              static_cast<std::size_t>(height),
                                              static_cast<std::size_t>(width),
                                              inside_copy.bytes.get(), out.get());
  if (!succeeded(env, status)) return;
  static_assert(sizeof(jlong) == sizeof(std::int64_t), "a jlong is 64 bits");
  env->SetLongArrayRegion(counts, 0, 65536, reinterpret_cast<jlong*>(out.get()));
}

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

namespace {

// A raster's rows, a band at a time: copied from the Java array (never
// pinned), their red, green and blue laid out as pellwick.h's RGB8, turned
// into gray levels by pellwick_levels, and written into `levels`, so that
// neither the samples nor the levels are copied whole.
// `offset`, `stride` and `step` count the array's elements; red, green and
// blue are byte offsets within a pixel of `step` elements.
template <class Array, class Element>
void raster_levels(JNIEnv* env, Array data, jint offset, jint stride, jint step, jint red, jint green,
                   jint blue, jint width, jint height, jbyteArray levels,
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
    if (!succeeded(env, pellwick_levels(&image, out.get(), count_levels, nullptr))) return;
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
    jint blue, jint width, jint height, jbyteArray levels) {
  raster_levels(env, data, offset, stride, step, red, green, blue, width, height, levels,
                &JNIEnv::GetByteArrayRegion);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_ImageStep_nativeIntRasterLevels(
    JNIEnv* env, jclass, jintArray data, jint offset, jint stride, jint red_shift, jint green_shift,
    jint blue_shift, jint width, jint height, jbyteArray levels) {
  for (jint shift : {red_shift, green_shift, blue_shift}) {
    if (shift != 0 && shift != 8 && shift != 16 && shift != 24) {
      throw_illegal_argument(env, "a colour at bit %d of a packed pixel", int{shift});
      return;
    }
  }
  raster_levels(env, data, offset, stride, 1, byte_of_shift(red_shift), byte_of_shift(green_shift),
                byte_of_shift(blue_shift), width, height, levels, &JNIEnv::GetIntArrayRegion);
}
