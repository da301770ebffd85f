// The choice of a run's kernel set among the table's (kernel_sets.cpp),
// once per run, and the set the jobs call.
#include "kernels.h"

#include <cstdlib>
#include <cstring>

namespace {

const KernelSet& best_that_runs_here() {
    const std::span<const KernelSet> sets = kernel_sets();
    for (const KernelSet& set : sets) {
        if (set.runs_here()) return set;
    }
    return sets.back();
}

// Read by every kernel call, written before main and by choose_kernels at
// the start of a run: on a cache line of its own, so that no write nearby
// (the console's state) sends it back and forth between the cores.
alignas(64) const KernelSet* chosen = &best_that_runs_here();
const char* asked_name = "";

}  // namespace

const KernelSet& kernels() { return *chosen; }

void use_kernels(const KernelSet& set) { chosen = &set; }

KernelChoice choose_kernels() {
    const char* name = std::getenv("QUILT_KERNELS");
    asked_name = name == nullptr ? "" : name;
    if (*asked_name == '\0') {
        chosen = &best_that_runs_here();
        return KernelChoice::Chosen;
    }
    for (const KernelSet& set : kernel_sets()) {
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
    for (const KernelSet& set : kernel_sets()) {
        if (only_runnable && !set.runs_here()) continue;
        if (!names.empty()) names += ", ";
        names += set.name;
    }
    return names;
}
