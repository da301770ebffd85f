// io_floor: the I/O floors of a conversion, the least a program that reads
// its inputs and writes its outputs must spend.
//
//   io_floor [--limit] [--replace] IN... -- OUT SIZE [OUT SIZE ...]
//
// The tight floor (no option): one thread reads every IN to its end, then
// writes each OUT (a new file) of SIZE bytes, the outputs in turn a block at
// a time, as the programs interleave theirs.
//
// The limit (--limit): what the machine allows at best, every file on a
// thread of its own at once, each IN read and each OUT written from start to
// end by one thread (a file system serialises the writes to one file, so a
// thread each is the most that helps): three writers and a reader for a
// split, three readers and a writer for a join.
//
// Every read and write call moves 256 KiB (the last of a file less), through
// a page-aligned buffer per thread, as the programs' own blocks are (a buffer
// off a page makes the kernel's copy several times slower). The bytes written
// are whatever the buffer holds: only their count matters. Unlike cat plus
// dd, nothing else is read (dd reads /dev/zero) and no second process is
// started, so the floor is what the disk cache itself costs.
//
// --replace replaces the outputs as a run does over old ones, and as dd to a
// temporary name and mv over the old file do: each OUT is written as
// OUT.new, then renamed over OUT (which frees the old file), after all
// outputs are written for the tight floor, as soon as its own is for the
// limit. Without it, OUT is created (or truncated: the benchmark removes the
// old outputs first, untimed).
//
// Like make_bitmap it links nothing of the library.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlock = 256 * 1024;

[[noreturn]] void fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "io_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
    std::exit(1);
}

struct Output {
    std::string name;     // the name it ends under
    std::string written;  // the name it is written under: name, or name.new with --replace
    unsigned long long left = 0;
    int fd = -1;
};

char* new_buffer() {
    void* memory = std::aligned_alloc(4096, kBlock);
    if (memory == nullptr) {
        std::fprintf(stderr, "io_floor: out of memory\n");
        std::exit(1);
    }
    std::memset(memory, '7', kBlock);
    return static_cast<char*>(memory);
}

void read_whole(const char* name, char* buffer) {
    const int fd = open(name, O_RDONLY);
    if (fd < 0) fail("cannot open", name);
    for (;;) {
        const ssize_t got = read(fd, buffer, kBlock);
        if (got < 0) fail("cannot read", name);
        if (got == 0) break;
    }
    close(fd);
}

void open_output(Output& output) {
    output.fd = open(output.written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output.fd < 0) fail("cannot create", output.written);
}

// Writes the next block of the output (256 KiB, or what is left); false once
// nothing is left.
bool write_block(Output& output, const char* buffer) {
    if (output.left == 0) return false;
    const std::size_t size = output.left < kBlock ? static_cast<std::size_t>(output.left) : kBlock;
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = write(output.fd, buffer + done, size - done);
        if (put < 0) fail("cannot write", output.written);
        done += static_cast<std::size_t>(put);
    }
    output.left -= size;
    return true;
}

void finish_output(Output& output) {
    if (close(output.fd) != 0) fail("cannot close", output.written);
    if (output.written != output.name && rename(output.written.c_str(), output.name.c_str()) != 0) {
        fail("cannot rename over", output.name);
    }
}

void tight_floor(const std::vector<const char*>& inputs, std::vector<Output>& outputs) {
    char* buffer = new_buffer();
    for (const char* input : inputs) read_whole(input, buffer);
    for (Output& output : outputs) open_output(output);
    for (bool any = true; any;) {
        any = false;
        for (Output& output : outputs) any = write_block(output, buffer) || any;
    }
    for (Output& output : outputs) finish_output(output);
    std::free(buffer);
}

void limit(const std::vector<const char*>& inputs, std::vector<Output>& outputs) {
    std::vector<std::thread> threads;
    for (const char* input : inputs) {
        threads.emplace_back([input] {
            char* buffer = new_buffer();
            read_whole(input, buffer);
            std::free(buffer);
        });
    }
    for (Output& output : outputs) {
        threads.emplace_back([&output] {
            char* buffer = new_buffer();
            open_output(output);
            while (write_block(output, buffer)) {
            }
            finish_output(output);
            std::free(buffer);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
    bool at_limit = false;
    bool replace = false;
    int next = 1;
    for (; next < argc && argv[next][0] == '-' && argv[next][1] == '-' && argv[next][2] != '\0'; ++next) {
        if (std::strcmp(argv[next], "--limit") == 0) {
            at_limit = true;
        } else if (std::strcmp(argv[next], "--replace") == 0) {
            replace = true;
        } else {
            break;
        }
    }
    int split = next;
    while (split < argc && std::strcmp(argv[split], "--") != 0) ++split;
    if (split == argc || (argc - split - 1) % 2 != 0 || split == argc - 1) {
        std::fprintf(stderr, "usage: io_floor [--limit] [--replace] IN... -- OUT SIZE [OUT SIZE ...]\n");
        return 2;
    }
    const std::vector<const char*> inputs(argv + next, argv + split);
    std::vector<Output> outputs;
    for (int i = split + 1; i + 1 < argc; i += 2) {
        Output output;
        output.name = argv[i];
        output.written = replace ? output.name + ".new" : output.name;
        output.left = std::stoull(argv[i + 1]);
        outputs.push_back(std::move(output));
    }
    if (at_limit) {
        limit(inputs, outputs);
    } else {
        tight_floor(inputs, outputs);
    }
    return 0;
}
