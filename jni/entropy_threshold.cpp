// org.pellwick.EntropyThreshold: the quiet entry points.
#include "jni/binding.h"
#include "org_pellwick_EntropyThreshold.h"  // generated: the signatures are checked

extern "C" JNIEXPORT jint JNICALL Java_org_pellwick_EntropyThreshold_nativeSelect(
    JNIEnv* env, jclass, jobjectArray matrix, jint start, jint end) {
  pellwick::jni::NativeMatrix native;
  if (!pellwick::jni::copy_matrix(env, matrix, native)) return 0;
  return pellwick::select_threshold_quietly(native, start, end);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_EntropyThreshold_nativeScores(
    JNIEnv* env, jclass, jobjectArray matrix, jdoubleArray scores) {
  using pellwick::kLevelCount;
  if (scores == nullptr || env->GetArrayLength(scores) < kLevelCount) {
    pellwick::jni::throw_illegal_argument(env, "room for %d scores is required", kLevelCount);
    return;
  }
  pellwick::jni::NativeMatrix native;
  if (!pellwick::jni::copy_matrix(env, matrix, native)) return;
  double out[kLevelCount];
  pellwick::score_candidates(native, 0, kLevelCount - 1, out);
  env->SetDoubleArrayRegion(scores, 0, kLevelCount, out);
}

extern "C" JNIEXPORT void JNICALL Java_org_pellwick_EntropyThreshold_nativeChoose(
    JNIEnv* env, jclass, jobjectArray matrix, jint start, jint end, jdoubleArray out) {
  if (out == nullptr || env->GetArrayLength(out) < 3) {
    pellwick::jni::throw_illegal_argument(env, "room for the level, its score and whether it was found is required");
    return;
  }
  pellwick::jni::NativeMatrix native;
  if (!pellwick::jni::copy_matrix(env, matrix, native)) return;
  const pellwick::Choice c = pellwick::choose_threshold(native, start, end);
  const double choice[3] = {double(c.level), c.score, c.found ? 1.0 : 0.0};
  env->SetDoubleArrayRegion(out, 0, 3, choice);
}
