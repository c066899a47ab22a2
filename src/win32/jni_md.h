/* The machine-dependent part of the Java Native Interface for 32-bit Windows,
   which the platform-independent jni.h includes: native methods are exported
   from the DLL and called with the stdcall convention, and jint, jlong and
   jbyte are Java's 32-, 64- and 8-bit signed integers. This directory comes
   before any JDK platform directory on the include path of the Windows build. */
#ifndef TARVEK_WIN32_JNI_MD_H
#define TARVEK_WIN32_JNI_MD_H

#if !defined(_WIN32) || defined(_WIN64)
#error "this jni_md.h is for 32-bit Windows only"
#endif

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* TARVEK_WIN32_JNI_MD_H */
