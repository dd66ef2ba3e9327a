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

#include <array>
#include <cstdint>
#include <memory>

#include "threshold/threshold.h"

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

// The native copy of a matrix's top-left kLevelCount x kLevelCount corner,
// in one buffer released with the object.
struct NativeMatrix {
  std::unique_ptr<std::int32_t[]> counts;
  std::array<const std::int32_t*, kLevelCount> rows{};
  operator LevelPairMatrix() const { return rows.data(); }
};

// Copies `matrix` (at least kLevelCount rows of at least kLevelCount
// elements) into `out` with GetIntArrayRegion. Returns false with a Java
// exception pending if it is malformed or memory runs out.
bool copy_matrix(JNIEnv* env, jobjectArray matrix, NativeMatrix& out);

}  // namespace pellwick::jni
