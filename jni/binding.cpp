#include "jni/binding.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace pellwick::jni {
namespace {

// If the class cannot be found, FindClass has left its own error pending;
// if ThrowNew fails, the JVM has left the error that made it fail. Either is
// as good a report.
void throw_new(JNIEnv* env, const char* class_name, const char* format, std::va_list args) {
  char message[256];
  std::vsnprintf(message, sizeof message, format, args);
  const LocalRef<jclass> type(env, env->FindClass(class_name));
  if (type.get() == nullptr) return;
  if (env->ThrowNew(type.get(), message) != 0 && !env->ExceptionCheck()) {
    // Nothing could be thrown: leave the plainest error there is.
    env->ThrowNew(type.get(), nullptr);
  }
}

}  // namespace

#define PELLWICK_THROW_HELPER(name, class_name)             \
  void name(JNIEnv* env, const char* format, ...) {         \
    std::va_list args;                                      \
    va_start(args, format);                                 \
    throw_new(env, class_name, format, args);               \
    va_end(args);                                           \
  }
PELLWICK_THROW_HELPER(throw_null_pointer, "java/lang/NullPointerException")
PELLWICK_THROW_HELPER(throw_illegal_argument, "java/lang/IllegalArgumentException")
PELLWICK_THROW_HELPER(throw_out_of_memory, "java/lang/OutOfMemoryError")
#undef PELLWICK_THROW_HELPER

bool copy_matrix(JNIEnv* env, jobjectArray matrix, NativeMatrix& out) {
  if (matrix == nullptr) {
    throw_null_pointer(env, "matrix is null");
    return false;
  }
  const jsize row_count = env->GetArrayLength(matrix);
  if (row_count < kLevelCount) {
    throw_illegal_argument(env, "matrix has %d rows; %d are required", int{row_count},
                           kLevelCount);
    return false;
  }
  // A tag of our own rather than std::nothrow, an object of the C++ runtime.
  out.counts.reset(new (std::nothrow_t{}) std::int32_t[kLevelCount * kLevelCount]);
  if (!out.counts) {
    throw_out_of_memory(env, "no memory for the native copy of the matrix");
    return false;
  }
  static_assert(sizeof(jint) == sizeof(std::int32_t), "jint is 32 bits");
  for (int r = 0; r < kLevelCount; ++r) {
    const LocalRef<jintArray> row(
        env, static_cast<jintArray>(env->GetObjectArrayElement(matrix, r)));
    if (env->ExceptionCheck()) return false;
    if (row.get() == nullptr) {
      throw_null_pointer(env, "matrix row %d is null", r);
      return false;
    }
    const jsize length = env->GetArrayLength(row.get());
    if (length < kLevelCount) {
      throw_illegal_argument(env, "matrix row %d has %d elements; %d are required", r,
                             int{length}, kLevelCount);
      return false;
    }
    std::int32_t* const values = &out.counts[static_cast<std::size_t>(r) * kLevelCount];
    env->GetIntArrayRegion(row.get(), 0, kLevelCount, reinterpret_cast<jint*>(values));
    if (env->ExceptionCheck()) return false;
    out.rows[r] = values;
  }
  return true;
}

}  // namespace pellwick::jni
