// The table of kernel sets: every set this build holds, best first, with
// the processor check of each. The one file outside the kernels' own that
// knows instruction sets: CMake tells it which kernel files this build holds
// (QUILT_KERNELS_X86, QUILT_KERNELS_NEON), and the processor checks are
// asked here. It stands above the entries it lists (kernel_entries.h); the
// choice among the sets (kernels.cpp) sees the table alone.
#include "kernels.h"

#if defined(QUILT_KERNELS_X86)
#include <cpuid.h>
#endif

#include "kernel_entries.h"

namespace {

bool always() { return true; }

#if defined(QUILT_KERNELS_X86)
// __builtin_cpu_init: the checks may be asked before any constructor has run
// (the choice is made during the program's static initialisation).
bool has_ssse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
// The avx2 set's functions are built for AVX2 with BMI1, BMI2 and POPCNT.
bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}
// The avx512 set's functions are built for the avx2 set's instructions and
// AVX-512 F, BW, VL, VBMI and VBMI2 (CPUID leaf 7). A processor that has
// them is not enough: the system must also save and restore the opmask and
// ZMM registers when it switches threads (XCR0 bits 5, 6 and 7, beside the
// SSE and AVX state of bits 1 and 2), which XGETBV tells where OSXSAVE
// says the system uses XSAVE at all. Valgrind, which runs no AVX-512,
// clears those CPUID bits, so a run under it takes the avx2 set.
bool has_avx512() {
    if (!has_avx2()) return false;
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kLeaf7Ebx = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    constexpr unsigned kLeaf7Ecx = bit_AVX512VBMI | bit_AVX512VBMI2;
    if ((ebx & kLeaf7Ebx) != kLeaf7Ebx || (ecx & kLeaf7Ecx) != kLeaf7Ecx) return false;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
    unsigned xcr0 = 0;
    unsigned xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    constexpr unsigned kSavedState = 1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7;
    return (xcr0 & kSavedState) == kSavedState;
}
#endif

constexpr KernelSet kSets[] = {
#if defined(QUILT_KERNELS_X86)
    // SSE2 is part of every x86-64 processor. SSSE3 has no token or window
    // kernel of its own, SSE2 none for the row formatter or the weave.
    {"avx512", has_avx512, x86_kernels::find_token_end_avx512, x86_kernels::take_clean_cells_avx512,
     x86_kernels::format_cells_avx512, x86_kernels::weave_pixels_avx512},
    {"avx2", has_avx2, x86_kernels::find_token_end_avx2, x86_kernels::take_clean_cells_avx2,
     x86_kernels::format_cells_avx2, x86_kernels::weave_pixels_ssse3},
    {"ssse3", has_ssse3, x86_kernels::find_token_end_sse2, x86_kernels::take_clean_cells_sse2,
     x86_kernels::format_cells_ssse3, x86_kernels::weave_pixels_ssse3},
    {"sse2", always, x86_kernels::find_token_end_sse2, x86_kernels::take_clean_cells_sse2,
     plain_kernels::format_cells, plain_kernels::weave_pixels},
#endif
#if defined(QUILT_KERNELS_NEON)
    // Advanced SIMD is part of every aarch64 processor.
    {"neon", always, neon_kernels::find_token_end, neon_kernels::take_clean_cells, neon_kernels::format_cells,
     neon_kernels::weave_pixels},
#endif
    {"plain", always, plain_kernels::find_token_end, plain_kernels::take_clean_cells, plain_kernels::format_cells,
     plain_kernels::weave_pixels},
};

}  // namespace

// Constant-initialised, so the choice made during static initialisation
// (kernels.cpp) finds it whole.
std::span<const KernelSet> kernel_sets() { return kSets; }
