// processor_features.h - which instruction sets the running processor has.
//
// The SIMD forms of the row code are built for newer processors than the
// rest of the program (GCC and clang, x86-64) and taken only where the
// processor running it has what they need; each question is asked once.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
// SSSE3: quiltpart's row formatting and quiltjoin's pixel weave.
inline bool processor_has_ssse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// AVX2 with BMI1, BMI2 and POPCNT: quiltjoin's row parse.
inline bool processor_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return has;
}
#endif
