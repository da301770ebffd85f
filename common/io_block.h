// io_block.h - memory for the blocks that the system's read and write calls fill and empty.
//
// Each such block starts on a page. The kernel copies between the page cache
// and a program's buffer with one string move, and on some processors (AMD
// Zen, for one) that move runs several times slower when the buffer starts a
// few bytes past where the file's page does: a read into a 256 KiB block from
// new[], which malloc places 16 bytes into a fresh mapping, took 110 ms
// where the same read into a page-aligned block took 18 ms (178 MB of plane
// text from the page cache). Buffers that only the programs' own code copies
// need no such care.
#pragma once
#include <cstddef>
#include <memory>
#include <new>

inline constexpr std::size_t kIoBlockAlignment = 4096;

// The files' blocks, 256 KiB: large enough that system calls cost nothing next to the
// conversion, small enough that three plane files and a bitmap stay far
// below a few megabytes of memory.
inline constexpr std::size_t kFileBlockSize = 256 * 1024;

struct IoBlockDelete {
    void operator()(void* block) const { ::operator delete(block, std::align_val_t{kIoBlockAlignment}); }
};

template <class Byte>
using IoBlock = std::unique_ptr<Byte[], IoBlockDelete>;

// `size` bytes, uninitialised; throws std::bad_alloc as new[] does.
template <class Byte>
IoBlock<Byte> new_io_block(std::size_t size) {
    static_assert(sizeof(Byte) == 1);
    return IoBlock<Byte>(static_cast<Byte*>(::operator new(size, std::align_val_t{kIoBlockAlignment})));
}
