// The table of kernel sets and the choice among them. The one file outside
// the kernels' own that knows instruction sets: CMake tells it which kernel
// files this build holds (QUILT_KERNELS_X86, QUILT_KERNELS_NEON), and the
// processor checks are asked here.
#include "kernels.h"

#include <cstdlib>
#include <cstring>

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
#endif

constexpr KernelSet kSets[] = {
#if defined(QUILT_KERNELS_X86)
    // SSE2 is part of every x86-64 processor. SSSE3 has no token or window
    // kernel of its own, SSE2 none for the row formatter or the weave.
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

const KernelSet& best_that_runs_here() {
    for (const KernelSet& set : kSets) {
        if (set.runs_here()) return set;
    }
    return kSets[std::size(kSets) - 1];
}

// Read by every kernel call, written before main and by choose_kernels at
// the start of a run: on a cache line of its own, so that no write nearby
// (the console's state) sends it back and forth between the cores.
alignas(64) const KernelSet* chosen = &best_that_runs_here();
const char* asked_name = "";

}  // namespace

std::span<const KernelSet> kernel_sets() { return kSets; }

const KernelSet& kernels() { return *chosen; }

void use_kernels(const KernelSet& set) { chosen = &set; }

KernelChoice choose_kernels() {
    const char* name = std::getenv("QUILT_KERNELS");
    asked_name = name == nullptr ? "" : name;
    if (*asked_name == '\0') {
        chosen = &best_that_runs_here();
        return KernelChoice::Chosen;
    }
    for (const KernelSet& set : kSets) {
        if (std::strcmp(set.name, asked_name) != 0) continue;
        if (!set.runs_here()) return KernelChoice::CannotRunHere;
        chosen = &set;
        return KernelChoice::Chosen;
    }
    return KernelChoice::UnknownName;
}

std::string_view asked_kernels_name() { return asked_name; }

std::string kernel_set_names(bool only_runnable) {
    std::string names;
    for (const KernelSet& set : kSets) {
        if (only_runnable && !set.runs_here()) continue;
        if (!names.empty()) names += ", ";
        names += set.name;
    }
    return names;
}
