// Threshold.pell_wick: copies the Java matrix, runs the printed scan, and
// turns every failure into a pending Java exception.
#include "Threshold.h"  // generated from Threshold.java: the signature is checked
#include "jni/binding.h"

extern "C" JNIEXPORT jint JNICALL Java_Threshold_pell_1wick(JNIEnv* env, jclass,
                                                            jobjectArray matrix, jint start,
                                                            jint end) {
  pellwick::jni::NativeMatrix native;
  if (!pellwick::jni::copy_matrix(env, matrix, native)) return 0;
  int level = 0;
  if (!pellwick::jni::succeeded(env, pellwick_select_printed(native.get(), start, end, &level))) {
    return 0;
  }
  return level;
}
