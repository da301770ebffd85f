// x86_targets.h - for the x86 kernel files alone (*_x86.cpp): the intrinsics,
// and the attributes that build one function for a newer processor than the
// rest of the program.
//
// The files are built for baseline x86-64, whose SSE2 a kernel uses freely.
// A kernel for SSSE3, AVX2 or AVX-512 carries QUILT_SSSE3_TARGET,
// QUILT_AVX2_TARGET or QUILT_AVX512_TARGET, and runs only where its set's
// check (kernels.cpp) found what it needs. No
// file is built with -mavx2 as a whole: an inline function of a shared header
// would then be built for AVX2 there, and the linker could keep that copy for
// every caller.
//
// An entry is also QUILT_FLATTEN: every helper it calls is built into it, for
// its target, at no call per step. A helper of a shared header (the window
// loop of plane_cell_windows.h) thus takes the target of the entry that runs it.
#pragma once
#include <immintrin.h>

#define QUILT_SSSE3_TARGET __attribute__((target("ssse3")))
#define QUILT_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
// AVX-512's foundation, its byte and word instructions (BW), their 128- and
// 256-bit forms (VL) and the byte permutes and compress (VBMI, VBMI2), over
// the AVX2 target's.
#define QUILT_AVX512_TARGET \
    __attribute__((target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2")))
#define QUILT_FLATTEN __attribute__((flatten))
#define QUILT_ALWAYS_INLINE __attribute__((always_inline)) inline
