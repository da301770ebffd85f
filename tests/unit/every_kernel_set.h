// every_kernel_set.h - a test of a job that calls kernels (kernels.h), run
// once for every set this processor runs, the set's name ending the test's:
//
//   class NextCleanCells : public EveryKernelSet {};
//   TEST_P(NextCleanCells, StopsAtTheFirstCellInAnotherForm) { ... }
//   INSTANTIATE_FOR_EVERY_KERNEL_SET(NextCleanCells);
//
// gives Kernels/NextCleanCells.StopsAtTheFirstCellInAnotherForm/avx2, .../sse2,
// .../plain and so on. The set is the one kernels() gives while the test runs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels.h"

class EveryKernelSet : public ::testing::TestWithParam<const KernelSet*> {
protected:
    void SetUp() override { use_kernels(*GetParam()); }
    void TearDown() override { use_kernels(*before_); }

private:
    const KernelSet* before_ = &kernels();
};

inline std::vector<const KernelSet*> kernel_sets_that_run_here() {
    std::vector<const KernelSet*> sets;
    for (const KernelSet& set : kernel_sets()) {
        if (set.runs_here()) sets.push_back(&set);
    }
    return sets;
}

inline std::string kernel_set_name(const ::testing::TestParamInfo<const KernelSet*>& info) { return info.param->name; }

#define INSTANTIATE_FOR_EVERY_KERNEL_SET(suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Kernels, suite, ::testing::ValuesIn(kernel_sets_that_run_here()), kernel_set_name)
