// io_floor: the tight I/O floor of a conversion, the least a program that
// reads its inputs and writes its outputs must spend on one thread.
//
//   io_floor IN... -- OUT SIZE [OUT SIZE ...]
//
// Reads every IN to its end, then writes each OUT (a new file) of SIZE
// bytes, the outputs in turn a block at a time, as the programs interleave
// theirs. Every read and write call moves 256 KiB (the last of a file
// less), through one page-aligned buffer, as the programs' own blocks are
// (a buffer off a page makes the kernel's copy several times slower). The
// bytes written are whatever the buffer holds: only their count matters.
// Unlike cat plus dd, nothing else is read (dd reads /dev/zero) and no second
// process is started, so the floor is what the disk cache itself costs.
//
// Like make_bitmap it links nothing of the library.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 256 * 1024;

[[noreturn]] void fail(const char* what, const char* name) {
    std::fprintf(stderr, "io_floor: %s %s: %s\n", what, name, std::strerror(errno));
    std::exit(1);
}

struct Output {
    const char* name;
    int fd;
    unsigned long long left;
};

}  // namespace

int main(int argc, char** argv) {
    int split = 1;
    while (split < argc && std::strcmp(argv[split], "--") != 0) ++split;
    if (split == argc || (argc - split - 1) % 2 != 0 || split == argc - 1) {
        std::fprintf(stderr, "usage: io_floor IN... -- OUT SIZE [OUT SIZE ...]\n");
        return 2;
    }
    void* memory = std::aligned_alloc(4096, kBlock);
    if (memory == nullptr) return 1;
    auto* buffer = static_cast<char*>(memory);
    std::memset(buffer, '7', kBlock);

    for (int i = 1; i < split; ++i) {
        const int fd = open(argv[i], O_RDONLY);
        if (fd < 0) fail("cannot open", argv[i]);
        for (;;) {
            const ssize_t got = read(fd, buffer, kBlock);
            if (got < 0) fail("cannot read", argv[i]);
            if (got == 0) break;
        }
        close(fd);
    }

    std::vector<Output> outputs;
    for (int i = split + 1; i + 1 < argc; i += 2) {
        const int fd = open(argv[i], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) fail("cannot create", argv[i]);
        outputs.push_back({argv[i], fd, std::stoull(argv[i + 1])});
    }
    for (bool any = true; any;) {
        any = false;
        for (Output& output : outputs) {
            if (output.left == 0) continue;
            const std::size_t size = output.left < kBlock ? static_cast<std::size_t>(output.left) : kBlock;
            for (std::size_t done = 0; done < size;) {
                const ssize_t put = write(output.fd, buffer + done, size - done);
                if (put < 0) fail("cannot write", output.name);
                done += static_cast<std::size_t>(put);
            }
            output.left -= size;
            any = true;
        }
    }
    for (Output& output : outputs) {
        if (close(output.fd) != 0) fail("cannot close", output.name);
    }
    std::free(memory);
    return 0;
}
