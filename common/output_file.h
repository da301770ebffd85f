// output_file.h - buffered binary writing of a whole file, in the caller's
// thread or in a writer's (background_writer.h).
//
// Both programs stream: a file is written front to back through one fixed
// buffer, in large blocks (io_block.h), never one system call per pixel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "background_writer.h"
#include "io_block.h"
#include "os.h"

// Writes through a buffer. The first failure is latched: later writes are
// dropped and failed() stays true, so a caller can check once per row.
//
// Given a BackgroundWriter, the file writes its full blocks in the writer's
// thread: it fills one block while the other is written (given a writer
// without a thread, it writes them itself, as without one). A failed write is
// then latched in that thread and seen by failed() a little later (within a
// block or two of the bytes that failed); flush() and close() still return
// only once every byte handed over is written. The writer must outlive the
// file.
class OutputFile {
public:
    OutputFile() = default;
    explicit OutputFile(os::Handle handle) : handle_(handle), block_(new_io_block<char>(kFileBlockSize)) {}
    OutputFile(os::Handle handle, BackgroundWriter& writer) : OutputFile(writer) { take(handle); }
    // Takes its memory before there is a file to write: a run takes every
    // buffer before it creates its first output. take() then gives it the file.
    explicit OutputFile(BackgroundWriter& writer) : block_(new_io_block<char>(kFileBlockSize)) {
        if (!writer.has_thread()) return;
        spare_ = new_io_block<char>(kFileBlockSize);
        // A writer thread is for files of many blocks, which fill both
        // blocks whole: their pages are given memory at once (os.h), not a
        // fault at a time.
        os::commit_memory(block_.get(), kFileBlockSize);
        os::commit_memory(spare_.get(), kFileBlockSize);
        writer_ = &writer;
        lane_.reset(new BackgroundWriter::Lane(os::kNoHandle));
    }
    void take(os::Handle handle) {
        handle_ = handle;
        if (lane_) lane_->handle = handle;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }
    OutputFile& operator=(OutputFile&& other) noexcept;
    // Closing is the owner's to do and check; this only releases the handle.
    ~OutputFile() { close(); }

    bool is_open() const { return handle_ != os::kNoHandle; }
    os::Handle handle() const { return handle_; }
    bool failed() const { return failed_ || (lane_ && lane_->failed.load(std::memory_order_acquire)); }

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
    // Writes out the buffer, or hands it to the writer and moves on to the
    // spare block (once the writer is done with it).
    void write_out();
    void write_slow(const void* data, std::size_t size);

    os::Handle handle_ = os::kNoHandle;
    IoBlock<char> block_;
    std::size_t used_ = 0;
    bool failed_ = false;
    // With a writer only: the other block, and its number in the lane when
    // it was last handed over (0: never).
    IoBlock<char> spare_;
    std::uint64_t spare_block_number_ = 0;
    BackgroundWriter* writer_ = nullptr;
    std::unique_ptr<BackgroundWriter::Lane> lane_;
};
