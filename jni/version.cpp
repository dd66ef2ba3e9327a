// org.pellwick.NativeLibrary.nativeVersion: the version this library was
// built as, which the loader holds against its jar's.
#include <jni.h>

#include "org_pellwick_NativeLibrary.h"  // generated: the signature is checked

extern "C" JNIEXPORT jstring JNICALL Java_org_pellwick_NativeLibrary_nativeVersion(JNIEnv* env,
                                                                                  jclass) {
  return env->NewStringUTF(PELLWICK_VERSION);  // null with an OutOfMemoryError pending
}
