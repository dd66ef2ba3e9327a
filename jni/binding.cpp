/*
 * The helpers shared by the native entry points, and used before and after the C interface.
 * copy_matrix and copy_samples move Java arrays into native buffers, succeeded turns a library
 * status into a pending Java exception, and three throw helpers format the messages. Each helper
 * returns false only once a Java exception is pending, so a caller checks the result and returns
 * at once. The allocations use nothrow new, so running out of memory becomes an OutOfMemoryError
 * instead of a C++ exception.
 */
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
  // vsnprintf cuts a longer message to 255 characters plus the terminator instead of overflowing
  // the buffer.
  char message[256];
  std::vsnprintf(message, sizeof message, format, args);
  const LocalRef<jclass> type(env, env->FindClass(class_name));
  if (type.get() == nullptr) return;
  // ThrowNew returns non-zero on failure; it is retried only when no exception is pending, so an
  // error already left by the JVM is kept.
  if (env->ThrowNew(type.get(), message) != 0 && !env->ExceptionCheck()) {
    // Nothing could be thrown: leave the plainest error there is.
    env->ThrowNew(type.get(), nullptr);
  }
}

}  // namespace

// Each generated helper gathers its variadic arguments into a va_list for throw_new and ends it in
// the same function that started it.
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
  // Only the first kLevels rows and elements are read; a 300 x 300 matrix gives its 256 x 256
  // top-left corner.
  if (row_count < kLevels) {
    throw_illegal_argument(env, "matrix has %d rows; %d are required", int{row_count},
                           kLevels);
    return false;
  }
  // A tag of our own rather than std::nothrow, an object of the C++ runtime.
  out.counts.reset(new (std::nothrow_t{}) std::int32_t[kLevels * kLevels]);
  if (!out.counts) {
    throw_out_of_memory(env, "no memory for the native copy of the matrix");
    return false;
  }
  // The reinterpret_cast below, which copies jints straight into int32_t storage, depends on this.
  static_assert(sizeof(jint) == sizeof(std::int32_t), "jint is 32 bits");
  for (int r = 0; r < kLevels; ++r) {
    // The LocalRef deletes each row's reference before the next row, so 256 rows do not pile up
    // local references.
    const LocalRef<jintArray> row(
        env, static_cast<jintArray>(env->GetObjectArrayElement(matrix, r)));
    if (env->ExceptionCheck()) return false;
    if (row.get() == nullptr) {
      throw_null_pointer(env, "matrix row %d is null", r);
      return false;
    }
    const jsize length = env->GetArrayLength(row.get());
    if (length < kLevels) {
      throw_illegal_argument(env, "matrix row %d has %d elements; %d are required", r,
                             int{length}, kLevels);
      return false;
    }
    // Row r starts at r * 256; row 2, for example, fills indices 512..767.
    std::int32_t* const values = &out.counts[static_cast<std::size_t>(r) * kLevels];
    env->GetIntArrayRegion(row.get(), 0, kLevels, reinterpret_cast<jint*>(values));
    if (env->ExceptionCheck()) return false;
  }
  return true;
}

namespace {

// FindClass takes array descriptors such as "[B"; if the class is not found, an exception is
// pending and the result is false.
bool is_array_of(JNIEnv* env, jobject object, const char* signature) {
  const LocalRef<jclass> type(env, env->FindClass(signature));
  return type.get() != nullptr && env->IsInstanceOf(object, type.get());
}

}  // namespace

bool copy_samples(JNIEnv* env, jobject samples, jint type, Copy& out, std::size_t& element) {
  const char* signature = nullptr;
  // Maps each sample type to its element size and Java array descriptor; an unknown type leaves
  // signature null.
  switch (type) {
    case PELLWICK_U8: case PELLWICK_I8: case PELLWICK_RGB8: case PELLWICK_RGBA8:
      element = 1;
      signature = "[B";
      break;
    case PELLWICK_U16: case PELLWICK_I16: case PELLWICK_RGB16: case PELLWICK_RGBA16:
      element = 2;
      signature = "[S";
      break;
    case PELLWICK_U32: case PELLWICK_I32:
      element = 4;
      signature = "[I";
      break;
    case PELLWICK_F32:
      element = 4;
      signature = "[F";
      break;
    case PELLWICK_F64:
      element = 8;
      signature = "[D";
      break;
    default:
      break;
  }
  if (signature == nullptr || !is_array_of(env, samples, signature)) {
    // This check keeps an error already left by FindClass instead of replacing it.
    if (!env->ExceptionCheck()) {
      throw_illegal_argument(env, "the samples' array does not hold sample type %d", int{type});
    }
    return false;
  }
  // signature[1] is the letter after '['; the default case can only be 'D'.
  switch (signature[1]) {
    case 'B':
      return copy_elements(env, static_cast<jbyteArray>(samples), out, &JNIEnv::GetByteArrayRegion);
    case 'S':
      return copy_elements(env, static_cast<jshortArray>(samples), out, &JNIEnv::GetShortArrayRegion);
    case 'I':
      return copy_elements(env, static_cast<jintArray>(samples), out, &JNIEnv::GetIntArrayRegion);
    case 'F':
      return copy_elements(env, static_cast<jfloatArray>(samples), out, &JNIEnv::GetFloatArrayRegion);
    default:
      return copy_elements(env, static_cast<jdoubleArray>(samples), out, &JNIEnv::GetDoubleArrayRegion);
  }
}

bool succeeded(JNIEnv* env, int status) {
  if (status == PELLWICK_OK) return true;
  if (status == PELLWICK_ERROR_NO_MEMORY) {
    // The status text goes through "%s", so it is never read as a format.
    throw_out_of_memory(env, "%s", pellwick_strerror(status));
  } else {
    throw_illegal_argument(env, "%s", pellwick_strerror(status));
  }
  return false;
}

}  // namespace pellwick::jni
