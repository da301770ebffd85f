// rename_shim.cpp - a preloaded library (LD_PRELOAD) that stands in the way
// of a run putting its files in place, as a failing disk, a signal at the
// worst moment, another run or an odd file system would.
//
// QUILT_RENAME_NUMBER names one rename (1: the run's first renameat) and
// QUILT_RENAME_DOES what happens there: "fail" makes it fail with EIO,
// "signal" sends the process SIGTERM just before it goes ahead, and "slow"
// makes the file QUILT_RENAME_MARK (when set) and then waits a second before
// it goes ahead, so that a test can start another run in that second.
// QUILT_LINK_FAILS set makes every linkat fail with EPERM, as on a file
// system without hard links; QUILT_XATTR_FAILS=N makes every fsetxattr fail
// with the error number N; QUILT_COPY_FAILS set makes every copy_file_range,
// pwrite and ftruncate fail with EIO, as a disk failing while a file is
// copied into (ThreadSanitizer's runtime copies ranges itself: there the
// copy goes through and the cut after it fails).
// Every other call passes through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
using RenameatFunction = int (*)(int, const char*, int, const char*);
using Renameat2Function = int (*)(int, const char*, int, const char*, unsigned);
using LinkatFunction = int (*)(int, const char*, int, const char*, int);
using FsetxattrFunction = int (*)(int, const char*, const void*, size_t, int);
using CopyFileRangeFunction = ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);
using FtruncateFunction = int (*)(int, off_t);
std::atomic<long> renames{0};
}  // namespace

namespace {
// What happens at the run's renames (renameat and renameat2 counted as one
// sequence): false where this one fails.
bool rename_may_go_ahead() {
    static const char* const number = std::getenv("QUILT_RENAME_NUMBER");
    static const char* const does = std::getenv("QUILT_RENAME_DOES");
    if (number != nullptr && does != nullptr && ++renames == std::atol(number)) {
        if (std::strcmp(does, "fail") == 0) {
            errno = EIO;
            return false;
        }
        if (std::strcmp(does, "signal") == 0) ::kill(::getpid(), SIGTERM);
        if (std::strcmp(does, "slow") == 0) {
            if (const char* mark = std::getenv("QUILT_RENAME_MARK")) {
                const int made = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (made >= 0) ::close(made);
            }
            const struct timespec second {1, 0};
            ::nanosleep(&second, nullptr);
        }
    }
    return true;
}
}  // namespace

extern "C" int renameat(int old_folder, const char* old_name, int new_folder, const char* new_name) {
    static const auto real_renameat = reinterpret_cast<RenameatFunction>(::dlsym(RTLD_NEXT, "renameat"));
    if (!rename_may_go_ahead()) return -1;
    return real_renameat(old_folder, old_name, new_folder, new_name);
}

extern "C" int renameat2(int old_folder, const char* old_name, int new_folder, const char* new_name, unsigned flags) {
    static const auto real_renameat2 = reinterpret_cast<Renameat2Function>(::dlsym(RTLD_NEXT, "renameat2"));
    if (!rename_may_go_ahead()) return -1;
    return real_renameat2(old_folder, old_name, new_folder, new_name, flags);
}

extern "C" int linkat(int old_folder, const char* old_name, int new_folder, const char* new_name, int flags) {
    static const auto real_linkat = reinterpret_cast<LinkatFunction>(::dlsym(RTLD_NEXT, "linkat"));
    if (std::getenv("QUILT_LINK_FAILS") != nullptr) {
        errno = EPERM;
        return -1;
    }
    return real_linkat(old_folder, old_name, new_folder, new_name, flags);
}

extern "C" int fsetxattr(int file, const char* name, const void* value, size_t size, int flags) {
    static const auto real_fsetxattr = reinterpret_cast<FsetxattrFunction>(::dlsym(RTLD_NEXT, "fsetxattr"));
    if (const char* error = std::getenv("QUILT_XATTR_FAILS")) {
        errno = std::atoi(error);
        return -1;
    }
    return real_fsetxattr(file, name, value, size, flags);
}

extern "C" ssize_t copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset, size_t size, unsigned flags) {
    static const auto real_copy_file_range =
        reinterpret_cast<CopyFileRangeFunction>(::dlsym(RTLD_NEXT, "copy_file_range"));
    if (std::getenv("QUILT_COPY_FAILS") != nullptr) {
        errno = EIO;
        return -1;
    }
    return real_copy_file_range(from, from_offset, to, to_offset, size, flags);
}

extern "C" ssize_t pwrite(int file, const void* data, size_t size, off_t offset) {
    static const auto real_pwrite = reinterpret_cast<PwriteFunction>(::dlsym(RTLD_NEXT, "pwrite"));
    if (std::getenv("QUILT_COPY_FAILS") != nullptr) {
        errno = EIO;
        return -1;
    }
    return real_pwrite(file, data, size, offset);
}

extern "C" int ftruncate(int file, off_t size) {
    static const auto real_ftruncate = reinterpret_cast<FtruncateFunction>(::dlsym(RTLD_NEXT, "ftruncate"));
    if (std::getenv("QUILT_COPY_FAILS") != nullptr) {
        errno = EIO;
        return -1;
    }
    return real_ftruncate(file, size);
}
