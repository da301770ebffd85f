// read_failure_shim.cpp - a preloaded library (LD_PRELOAD) that makes reading
// one file fail part way, as a failing disk would.
//
// QUILT_FAILING_FILE names the file (the end of its path) and
// QUILT_FAILING_AFTER how many of its bytes read as usual; the next read of
// it fails with EIO, and so does every one after. Reads of every other file
// pass through untouched.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

constexpr int kTrackedDescriptors = 1024;
std::atomic<unsigned long long> delivered[kTrackedDescriptors];

bool is_failing_file(int descriptor, const char* failing) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    const std::size_t wanted = std::strlen(failing);
    const auto got = static_cast<std::size_t>(length);
    return got >= wanted && std::strcmp(target + got - wanted, failing) == 0 &&
           (got == wanted || target[got - wanted - 1] == '/');
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* buffer, size_t size) {
    static const auto real_read = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
    static const char* const failing = std::getenv("QUILT_FAILING_FILE");
    static const unsigned long long allowed = std::strtoull(std::getenv("QUILT_FAILING_AFTER") != nullptr
                                                                ? std::getenv("QUILT_FAILING_AFTER")
                                                                : "0",
                                                            nullptr, 10);
    if (failing == nullptr || descriptor < 0 || descriptor >= kTrackedDescriptors ||
        !is_failing_file(descriptor, failing)) {
        return real_read(descriptor, buffer, size);
    }
    const unsigned long long so_far = delivered[descriptor].load();
    if (so_far >= allowed) {
        errno = EIO;
        return -1;
    }
    if (size > allowed - so_far) size = static_cast<size_t>(allowed - so_far);
    const ssize_t count = real_read(descriptor, buffer, size);
    if (count > 0) delivered[descriptor] += static_cast<unsigned long long>(count);
    return count;
}
