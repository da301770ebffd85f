// The fuzz targets take the set of kernels that QUILT_KERNELS names, as the
// programs do (kernels.h), so that one build fuzzes every set that runs here
// (.ci/steps/40-fuzz.sh). A name that is refused stops the target at once.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernels.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (choose_kernels() != KernelChoice::Chosen) {
        std::fprintf(stderr, "QUILT_KERNELS=%s: no such set of kernels runs here (%s do)\n",
                     std::string(asked_kernels_name()).c_str(), kernel_set_names(true).c_str());
        std::exit(1);
    }
    std::fprintf(stderr, "kernels: %s\n", kernels().name);
    return 0;
}
