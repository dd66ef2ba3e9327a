// org.pellwick.EntropyThreshold: the quiet entry points.
#include "jni/binding.h"
#include "org_pellwick_EntropyThreshold.h"  // generated: the signatures are checked

namespace {

using pellwick::jni::kLevels;

// The choice of pellwick_select, or false with a Java exception pending.
bool select(JNIEnv* env, jobjectArray matrix, jint start, jint end, pellwick_result& out) {
  // native owns the copy and frees it when select returns, after pellwick_select has read it.
  pellwick::jni::NativeMatrix native;
  // pellwick_select runs only if the copy succeeded; either failure leaves an exception pending.
  return pellwick::jni::copy_matrix(env, matrix, native) &&
         pellwick::jni::succeeded(env, pellwick_select(native.get(), start, end, &out));
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_org_pellwick_EntropyThreshold_nativeSelect(
    JNIEnv* env, jclass, jobjectArray matrix, jint start, jint end) {
  pellwick_result result;
  // The 0 returned on failure goes unused, because Java sees the pending exception.
  return select(env, matrix, start, end, result) ? result.level : 0;
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_EntropyThreshold_nativeScores(
    JNIEnv* env, jclass, jobjectArray matrix, jdoubleArray scores) {
  // The array is checked before the matrix is copied; a null array also gives an
  // IllegalArgumentException.
  if (scores == nullptr || env->GetArrayLength(scores) < kLevels) {
    pellwick::jni::throw_illegal_argument(env, "room for %d scores is required", kLevels);
    return;
  }
  pellwick::jni::NativeMatrix native;
  if (!pellwick::jni::copy_matrix(env, matrix, native)) return;
  // The scores are written to Java only when pellwick_scores succeeds.
  double out[kLevels];
  if (!pellwick::jni::succeeded(env, pellwick_scores(native.get(), out))) return;
  env->SetDoubleArrayRegion(scores, 0, kLevels, out);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_EntropyThreshold_nativeChoose(
    JNIEnv* env, jclass, jobjectArray matrix, jint start, jint end, jdoubleArray out) {
  if (out == nullptr || env->GetArrayLength(out) < 3) {
    pellwick::jni::throw_illegal_argument(env, "room for the level, its score and whether it was found is required");
    return;
  }
  pellwick_result result;
  if (!select(env, matrix, start, end, result)) return;
  // The record is [level, score, found as 1.0 or 0.0]; for example, level 117 found gives {117.0,
  // its score, 1.0}.
  const double choice[3] = {double(result.level), result.score, result.found ? 1.0 : 0.0};
  env->SetDoubleArrayRegion(out, 0, 3, choice);
}
