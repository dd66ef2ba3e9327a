// org.pellwick.Samples: pellwick.h's version 2 calls on copies of Java
// arrays. The options come as two arrays, so that no Java object's fields
// are read here; the results go back into arrays the Java side shapes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "jni/binding.h"
#include "org_pellwick_Samples.h"  // generated: the signatures are checked

namespace {

using pellwick::jni::Copy;
using pellwick::jni::kLevels;
using pellwick::jni::succeeded;
using pellwick::jni::throw_illegal_argument;
using pellwick::jni::throw_null_pointer;
using pellwick::jni::throw_out_of_memory;

// The order of Samples.optionInts and of a choice's doubles (Samples.java).
enum { kLevelsGiven, kStart, kEnd, kValues, kGray, kSide, kSeparate, kMedian, kOptionInts };
// A choice's numbers in out are thirteen single values, with binned, fixed, min and max at 4 to 7
// in put_values' order, followed by the scores from kScores onward. Each choice therefore takes
// kChoiceDoubles doubles, and choice i starts at i * kChoiceDoubles.
enum { kFound, kLevel, kValue, kScore, kBinned, kFixed, kMin, kMax, kReason, kPlateauLo,
       kPlateauHi, kMargin, kFragile, kScores, kChoiceDoubles = kScores + kLevels };

// An image and its options, their arrays copied.
struct Call {
  // These copies own the samples and the mask, and image points into them, so a Call must outlive
  // every library call made with its image.
  Copy samples, mask;
  pellwick_image image;
  pellwick_options options;
  std::size_t pixels = 0;  // width * height * planes
};

// Checks the arguments and fills call, returning false with a Java exception pending on any fault.
// Each entry point calls this first and returns at once on false, so no Java array is written
// then.
bool prepare(JNIEnv* env, jobject samples, jint type, jint width, jint height, jint planes,
             jbyteArray mask, jintArray option_ints, jdoubleArray value_range, Call& call) {
  if (samples == nullptr || option_ints == nullptr || value_range == nullptr) {
    throw_null_pointer(env, "the samples and the options are required");
    return false;
  }
  // Zero or negative sizes are refused before any product is formed from them.
  if (width <= 0 || height <= 0 || planes <= 0) {
    throw_illegal_argument(env, "a %d x %d image of %d planes", int{width}, int{height}, int{planes});
    return false;
  }
  // The options arrive as an int array in the enum's order plus a two-element value range, so both
  // lengths are checked before the region reads below.
  if (env->GetArrayLength(option_ints) != kOptionInts || env->GetArrayLength(value_range) != 2) {
    throw_illegal_argument(env, "%d option integers and a value range of 2 are required", kOptionInts);
    return false;
  }
  std::size_t element = 0;
  if (!pellwick::jni::copy_samples(env, samples, type, call.samples, element)) return false;
  // Products are taken in 64 bits because a 65536 x 65536 image already has 2^32 pixels, more than
  // a jint holds. expected counts every channel of every plane: 4 x 3 pixels, 2 planes and 3
  // channels give 72 samples.
  const std::int64_t area = std::int64_t{width} * height;
  const std::int64_t expected = area * planes * static_cast<std::int64_t>(pellwick::jni::channels_of(type));
  if (call.samples.length != expected) {
    throw_illegal_argument(env, "%d samples for a %d x %d image of %d planes of sample type %d",
                           int{call.samples.length}, int{width}, int{height}, int{planes}, int{type});
    return false;
  }
  // The mask is optional and holds one byte per pixel of one plane, so its length is width *
  // height whatever the plane count.
  if (mask != nullptr) {
    if (env->GetArrayLength(mask) != area) {
      throw_illegal_argument(env, "a mask of %d bytes for a %d x %d image",
                             int{env->GetArrayLength(mask)}, int{width}, int{height});
      return false;
    }
    if (!pellwick::jni::copy_elements(env, mask, call.mask, &JNIEnv::GetByteArrayRegion)) return false;
  }
  jint ints[kOptionInts];
  env->GetIntArrayRegion(option_ints, 0, kOptionInts, ints);
  jdouble range[2];
  env->GetDoubleArrayRegion(value_range, 0, 2, range);
  // Both region reads are checked at once, since their lengths were already checked above.
  if (env->ExceptionCheck()) return false;

  // Zeroing first leaves every field not set below at zero.
  std::memset(&call.image, 0, sizeof call.image);
  call.image.pixels = call.samples.bytes.get();
  call.image.type = type;
  call.image.width = static_cast<std::size_t>(width);
  call.image.height = static_cast<std::size_t>(height);
  // Rows and planes are packed: stride is width * channels * element bytes, and plane_stride is
  // stride * height. For 10 pixels of 3 channels of 2 bytes and 5 rows, that gives 60 and 300.
  call.image.stride = call.image.width * pellwick::jni::channels_of(type) * element;
  call.image.planes = static_cast<std::size_t>(planes);
  call.image.plane_stride = call.image.stride * call.image.height;
  call.image.mask = reinterpret_cast<const std::uint8_t*>(call.mask.bytes.get());
  call.image.mask_size = mask != nullptr ? static_cast<std::size_t>(area) : 0;
  // pixels counts one entry per pixel of each plane, with channels left out; it sizes the object
  // and level outputs.
  call.pixels = static_cast<std::size_t>(area) * call.image.planes;

  std::memset(&call.options, 0, sizeof call.options);
  call.options.size = sizeof call.options;
  // Options are copied slot by slot without range checks here, and range[0] and range[1] become
  // the value bounds.
  call.options.levels_given = ints[kLevelsGiven];
  call.options.start = ints[kStart];
  call.options.end = ints[kEnd];
  call.options.values = ints[kValues];
  call.options.values_lo = range[0];
  call.options.values_hi = range[1];
  call.options.gray = ints[kGray];
  call.options.side = ints[kSide];
  call.options.separate = ints[kSeparate];
  call.options.median = ints[kMedian];
  return true;
}

// Writes the four fields in the order binned, fixed, min, max, with the bools becoming 0 or 1.
// nativeObjects reads this same order back.
void put_values(const pellwick_values& v, double* out) {
  out[0] = v.binned;
  out[1] = v.fixed;
  out[2] = v.min;
  out[3] = v.max;
}

// Room of `size` elements in `array` (not null), or an exception pending.
bool has_room(JNIEnv* env, jarray array, std::size_t size, const char* what) {
  if (array == nullptr) {
    throw_null_pointer(env, "room for the %s is required", what);
    return false;
  }
  // The length must match exactly, not just be large enough, so an array of the wrong shape is
  // refused rather than partly filled.
  if (static_cast<std::size_t>(env->GetArrayLength(array)) != size) {
    throw_illegal_argument(env, "room for %d %s, for %d", int{env->GetArrayLength(array)}, what, int(size));
    return false;
  }
  return true;
}

// Allocates with the nothrow array new, asking for one element when size is 0 so that null can
// only mean failure, and leaves an OutOfMemoryError pending on failure.
template <class T>
std::unique_ptr<T[]> buffer(JNIEnv* env, std::size_t size) {
  std::unique_ptr<T[]> out(new (std::nothrow_t{}) T[size == 0 ? 1 : size]);
  if (!out) throw_out_of_memory(env, "no memory for the results");
  return out;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_org_pellwick_Samples_nativeChoose(
    JNIEnv* env, jclass, jobject samples, jint type, jint width, jint height, jint planes,
    jbyteArray mask, jintArray option_ints, jdoubleArray value_range, jdoubleArray out) {
  Call call;
  if (!prepare(env, samples, type, width, height, planes, mask, option_ints, value_range, call)) return 0;
  // There is one choice per plane when planes are chosen separately, otherwise one for the whole
  // stack. For 3 separate planes, out must hold 3 * kChoiceDoubles doubles.
  const std::size_t count = call.options.separate ? call.image.planes : 1;
  if (!has_room(env, out, count * kChoiceDoubles, "choices' numbers")) return 0;
  auto choices = buffer<pellwick_choice>(env, count);
  auto numbers = buffer<double>(env, count * kChoiceDoubles);
  // Either failed allocation has already left an OutOfMemoryError pending.
  if (!choices || !numbers) return 0;
  choices[0].size = sizeof(pellwick_choice);
  if (!succeeded(env, pellwick_choose(&call.image, &call.options, choices.get(), count))) return 0;
  // Each choice is flattened into its own block of numbers, laid out as the enum gives.
  for (std::size_t i = 0; i < count; ++i) {
    const pellwick_choice& c = choices[i];
    double* const n = &numbers[i * kChoiceDoubles];
    n[kFound] = c.found;
    n[kLevel] = c.level;
    n[kValue] = c.value;
    n[kScore] = c.score;
    put_values(c.values, &n[kBinned]);
    n[kReason] = c.reason;
    n[kPlateauLo] = c.plateau_lo;
    n[kPlateauHi] = c.plateau_hi;
    n[kMargin] = c.margin;
    n[kFragile] = c.fragile;
    std::memcpy(&n[kScores], c.scores, sizeof c.scores);
  }
  // All results go to Java in one write, made only after the library call succeeded, so out is
  // untouched on any failure.
  env->SetDoubleArrayRegion(out, 0, static_cast<jsize>(count * kChoiceDoubles), numbers.get());
  // The return value tells Java how many blocks of out were filled.
  return static_cast<jint>(count);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_Samples_nativeObjects(
    JNIEnv* env, jclass, jobject samples, jint type, jint width, jint height, jint planes,
    jbyteArray mask, jintArray option_ints, jdoubleArray value_range, jdoubleArray values,
    jint level, jbyteArray out) {
  Call call;
  if (!prepare(env, samples, type, width, height, planes, mask, option_ints, value_range, call)) return;
  if (!has_room(env, out, call.pixels, "object flags")) return;
  // When values is given, it is four doubles in put_values' order: two flags, then min and max.
  // Without it, nullptr is passed and range is never read.
  pellwick_values range{};
  if (values != nullptr) {
    if (!has_room(env, values, 4, "value range's numbers")) return;
    jdouble v[4];
    env->GetDoubleArrayRegion(values, 0, 4, v);
    range = {v[0] != 0, v[1] != 0, v[2], v[3]};
  }
  // One output byte per pixel of each plane.
  auto objects = buffer<std::uint8_t>(env, call.pixels);
  if (!objects) return;
  if (!succeeded(env, pellwick_objects(&call.image, &call.options, values != nullptr ? &range : nullptr,
                                       level, objects.get(), call.pixels))) {
    return;
  }
  // out is written only once the library call has succeeded.
  env->SetByteArrayRegion(out, 0, static_cast<jsize>(call.pixels), reinterpret_cast<const jbyte*>(objects.get()));
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_Samples_nativeHistogram(
    JNIEnv* env, jclass, jobject samples, jint type, jint width, jint height, jint planes,
    jbyteArray mask, jintArray option_ints, jdoubleArray value_range, jlongArray counts,
    jdoubleArray values) {
  Call call;
  if (!prepare(env, samples, type, width, height, planes, mask, option_ints, value_range, call)) return;
  if (!has_room(env, counts, kLevels, "counts") || !has_room(env, values, 4, "value range's numbers")) return;
  std::int64_t out[kLevels];
  pellwick_values range;
  if (!succeeded(env, pellwick_histogram(&call.image, &call.options, out, &range))) return;
  // The reinterpret_cast below relies on the two types having the same size.
  static_assert(sizeof(jlong) == sizeof(std::int64_t), "a jlong is 64 bits");
  env->SetLongArrayRegion(counts, 0, kLevels, reinterpret_cast<const jlong*>(out));
  double numbers[4];
  put_values(range, numbers);
  env->SetDoubleArrayRegion(values, 0, 4, numbers);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_Samples_nativeLevels(
    JNIEnv* env, jclass, jobject samples, jint type, jint width, jint height, jint planes,
    jbyteArray mask, jintArray option_ints, jdoubleArray value_range, jbyteArray levels,
    jdoubleArray values) {
  Call call;
  if (!prepare(env, samples, type, width, height, planes, mask, option_ints, value_range, call)) return;
  // levels takes one byte per pixel of each plane, sized like the object flags.
  if (!has_room(env, levels, call.pixels, "levels") || !has_room(env, values, 4, "value range's numbers")) return;
  auto out = buffer<std::uint8_t>(env, call.pixels);
  if (!out) return;
  pellwick_values range;
  if (!succeeded(env, pellwick_levels_with(&call.image, &call.options, out.get(), call.pixels, &range))) return;
  env->SetByteArrayRegion(levels, 0, static_cast<jsize>(call.pixels), reinterpret_cast<const jbyte*>(out.get()));
  double numbers[4];
  put_values(range, numbers);
  env->SetDoubleArrayRegion(values, 0, 4, numbers);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_Samples_nativeCooccurrence(
    JNIEnv* env, jclass, jobject samples, jint type, jint width, jint height, jint planes,
    jbyteArray mask, jintArray option_ints, jdoubleArray value_range, jlongArray counts,
    jdoubleArray values) {
  Call call;
  if (!prepare(env, samples, type, width, height, planes, mask, option_ints, value_range, call)) return;
  // A kLevels by kLevels matrix of counts, sized in size_t and allocated through buffer.
  constexpr std::size_t kCells = std::size_t{kLevels} * kLevels;
  if (!has_room(env, counts, kCells, "counts") || !has_room(env, values, 4, "value range's numbers")) return;
  auto out = buffer<std::int64_t>(env, kCells);
  if (!out) return;
  pellwick_values range;
  if (!succeeded(env, pellwick_cooccurrence_with(&call.image, &call.options, out.get(), &range))) return;
  env->SetLongArrayRegion(counts, 0, static_cast<jsize>(kCells), reinterpret_cast<const jlong*>(out.get()));
  double numbers[4];
  put_values(range, numbers);
  env->SetDoubleArrayRegion(values, 0, 4, numbers);
}

extern "C" JNIEXPORT jstring JNICALL Java_org_pellwick_Samples_nativeReasonText(JNIEnv* env, jclass,
                                                                               jint reason) {
  return env->NewStringUTF(pellwick_reason_text(reason));  // null with an OutOfMemoryError pending
}
