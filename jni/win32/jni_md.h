/* The platform part of the JNI declarations for Windows x86-64, for building
 * pellwick.dll on another system, whose JDK ships only its own jni_md.h. The
 * types are those JNI defines for a 64-bit Windows (LLP64: long
 * is 32 bits there, so jlong is a 64-bit integer type of its own). */
#ifndef PELLWICK_WIN32_JNI_MD_H
#define PELLWICK_WIN32_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
