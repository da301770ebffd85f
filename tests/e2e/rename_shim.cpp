// rename_shim.cpp - a preloaded library (LD_PRELOAD) that stands in the way
// of one rename of a run, as a failing disk or a signal at the worst moment
// would.
//
// QUILT_RENAME_NUMBER names the rename (1: the run's first renameat) and
// QUILT_RENAME_DOES what happens there: "fail" makes it fail with EIO, and
// "signal" sends the process SIGTERM just before it goes ahead. Every other
// rename passes through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
using RenameatFunction = int (*)(int, const char*, int, const char*);
std::atomic<long> renames{0};
}  // namespace

extern "C" int renameat(int old_folder, const char* old_name, int new_folder, const char* new_name) {
    static const auto real_renameat = reinterpret_cast<RenameatFunction>(::dlsym(RTLD_NEXT, "renameat"));
    static const char* const number = std::getenv("QUILT_RENAME_NUMBER");
    static const char* const does = std::getenv("QUILT_RENAME_DOES");
    if (number != nullptr && does != nullptr && ++renames == std::atol(number)) {
        if (std::strcmp(does, "fail") == 0) {
            errno = EIO;
            return -1;
        }
        if (std::strcmp(does, "signal") == 0) ::kill(::getpid(), SIGTERM);
    }
    return real_renameat(old_folder, old_name, new_folder, new_name);
}
