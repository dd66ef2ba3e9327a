// What every native entry point shares: the copy of a Java matrix into one
// native buffer, scoped local references, one throw helper per exception
// kind. Every helper that fails leaves a Java exception pending and says so
// by its result; the caller returns at once.
//
// The library is built without C++ exceptions (and links no C++ runtime), so
// none can reach the JVM: every failure is a result, turned here into a
// pending Java exception.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "pellwick.h"

namespace pellwick::jni {

// A local reference deleted when it goes out of scope.
template <class T>
class LocalRef {
 public:
  LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  T get() const { return ref_; }

 private:
  JNIEnv* env_;
  T ref_;
};

#if defined(__GNUC__)
#define PELLWICK_PRINTF_LIKE __attribute__((format(printf, 2, 3)))
#else
#define PELLWICK_PRINTF_LIKE
#endif

// Messages formatted as by printf.
void throw_null_pointer(JNIEnv* env, const char* format, ...) PELLWICK_PRINTF_LIKE;
void throw_illegal_argument(JNIEnv* env, const char* format, ...) PELLWICK_PRINTF_LIKE;
void throw_out_of_memory(JNIEnv* env, const char* format, ...) PELLWICK_PRINTF_LIKE;

// The side of a matrix: pellwick.h's 256 levels.
constexpr int kLevels = 256;

// The native copy of a matrix's top-left kLevels x kLevels corner, row-major
// as pellwick.h's scans take it, released with the object.
struct NativeMatrix {
  std::unique_ptr<std::int32_t[]> counts;
  const std::int32_t* get() const { return counts.get(); }
};

// Copies `matrix` (at least kLevels rows of at least kLevels elements) into
// `out` with GetIntArrayRegion. Returns false with a Java exception pending
// if it is malformed or memory runs out.
bool copy_matrix(JNIEnv* env, jobjectArray matrix, NativeMatrix& out);

// A Java primitive array's elements, copied.
struct Copy {
  std::unique_ptr<std::uint8_t[]> bytes;
  jsize length = 0;
};

// Copies every element of `array` (not null) with `get`; false with a Java
// exception pending if memory runs out.
template <class Array, class Element>
bool copy_elements(JNIEnv* env, Array array, Copy& out,
                   void (JNIEnv::*get)(Array, jsize, jsize, Element*)) {
  out.length = env->GetArrayLength(array);
  const std::size_t bytes = static_cast<std::size_t>(out.length) * sizeof(Element);
  out.bytes.reset(new (std::nothrow_t{}) std::uint8_t[bytes == 0 ? 1 : bytes]);
  if (!out.bytes) {
    throw_out_of_memory(env, "no memory for the native copy of an array");
    return false;
  }
  (env->*get)(array, 0, out.length, reinterpret_cast<Element*>(out.bytes.get()));
  return !env->ExceptionCheck();
}

// The samples (not null) of a pellwick_sample_type, copied from the array
// Java holds them in: byte[] for the 8-bit types, short[] for the 16-bit
// ones, int[] for the 32-bit integers, float[] and double[]. `element` gets
// the bytes of one. False with an IllegalArgumentException pending if the
// array is of another kind, or another exception if the copy fails.
bool copy_samples(JNIEnv* env, jobject samples, jint type, Copy& out, std::size_t& element);

// The samples of one pixel of a sample type: 3 or 4 for colour, else 1.
inline std::size_t channels_of(jint type) {
  return type == PELLWICK_RGB8 || type == PELLWICK_RGB16    ? 3
         : type == PELLWICK_RGBA8 || type == PELLWICK_RGBA16 ? 4
                                                             : 1;
}

// False with a Java exception pending (OutOfMemoryError for
// PELLWICK_ERROR_NO_MEMORY, else IllegalArgumentException with the
// status's text) unless status is PELLWICK_OK.
bool succeeded(JNIEnv* env, int status);

}  // namespace pellwick::jni
