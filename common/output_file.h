// output_file.h - buffered binary writing of a whole file.
//
// Both programs stream: a file is written front to back through one fixed
// buffer, in large blocks (io_block.h), never one system call per pixel.
#pragma once
#include <cstddef>
#include <cstring>
#include <utility>

#include "io_block.h"
#include "os.h"

// Writes through a buffer. The first failure is latched: later writes are
// dropped and failed() stays true, so a caller can check once per row.
class OutputFile {
public:
    OutputFile() = default;
    // Takes its memory before there may be a file to write (kNoHandle): a
    // run takes every buffer before it creates its first output. take()
    // then gives it the file.
    explicit OutputFile(os::Handle handle) : handle_(handle), block_(new_io_block<char>(kFileBlockSize)) {}
    void take(os::Handle handle) { handle_ = handle; }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }
    OutputFile& operator=(OutputFile&& other) noexcept;
    // Closing is the owner's to do and check; this only releases the handle.
    ~OutputFile() { close(); }

    bool is_open() const { return handle_ != os::kNoHandle; }
    os::Handle handle() const { return handle_; }
    bool failed() const { return failed_; }

    void write(const void* data, std::size_t size) {
        if (size <= kFileBlockSize - used_) {
            std::memcpy(block_.get() + used_, data, size);
            used_ += size;
        } else {
            write_slow(data, size);
        }
    }

    // Room for at least `size` more bytes (size at most kFileBlockSize);
    // write into it, then commit what was written.
    char* reserve(std::size_t size) {
        if (kFileBlockSize - used_ < size) write_out();
        return block_.get() + used_;
    }
    void commit(std::size_t size) { used_ += size; }
    // Free bytes in the buffer, before it must be written out.
    std::size_t room() const { return kFileBlockSize - used_; }

    // Writes out the buffer; false once any write has failed.
    bool flush();

    // Flushes and closes; false when either failed (or any earlier write).
    bool close();

private:
    void write_out();
    void write_slow(const void* data, std::size_t size);

    os::Handle handle_ = os::kNoHandle;
    IoBlock<char> block_;
    std::size_t used_ = 0;
    bool failed_ = false;
};
