// x86_simd.h - whether this build has x86 SIMD code, and which parts of it
// the running processor can take.
//
// Every SIMD kernel of the library is written for x86 and has a plain form
// beside it that serves everywhere else. Which kernels a build holds:
//
//   QUILT_X86_SSE2   SSE2, part of every x86-64 processor: used directly.
//   QUILT_X86_SSSE3  SSSE3 functions, and QUILT_X86_AVX2 AVX2 functions,
//   QUILT_X86_AVX2   built for newer processors than the rest of the program
//                    (QUILT_SSSE3_TARGET, QUILT_AVX2_TARGET) and called only
//                    where processor_has_ssse3() or processor_has_avx2() says
//                    the processor running them has what they need. This
//                    takes a compiler that builds single functions for other
//                    targets (GCC and clang) on x86-64.
//
// The build options QUILT_NO_AVX2 and QUILT_NO_SIMD (CMakeLists.txt) define
// the macros of those names: the first leaves out the AVX2 kernels, the
// second all of them, so that the forms a newer machine never runs are built
// and tested there too.
#pragma once

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUILT_NO_SIMD)
#define QUILT_X86_SSE2 1
#include <emmintrin.h>
#endif

#if defined(QUILT_X86_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#define QUILT_X86_SSSE3 1
#define QUILT_SSSE3_TARGET __attribute__((target("ssse3")))
#if !defined(QUILT_NO_AVX2)
#define QUILT_X86_AVX2 1
#define QUILT_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif
// Helpers that a kernel calls at every step are inlined into it whatever the
// compiler's estimate: so they are built for the kernel's target, and cost no
// call per step.
#define QUILT_ALWAYS_INLINE __attribute__((always_inline)) inline

// Each question is asked of the processor once.
inline bool processor_has_ssse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// AVX2 with BMI1, BMI2 and POPCNT, as QUILT_AVX2_TARGET builds for.
inline bool processor_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return has;
}
#else
#define QUILT_ALWAYS_INLINE inline
#endif
