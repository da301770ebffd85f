// input_file.h - buffered binary reading of a whole file.
//
// Both programs stream: a file is read front to back through one fixed
// buffer, in large blocks (io_block.h), never one system call per pixel.
// Reading needs nothing of writing: the output side is output_file.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "io_block.h"
#include "os.h"

class InputFile {
public:
    InputFile() = default;
    explicit InputFile(os::Handle handle);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept { *this = std::move(other); }
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile() { close(); }

    bool is_open() const { return handle_ != os::kNoHandle; }
    os::Handle handle() const { return handle_; }

    // The unread part of the current block; empty at the end of the file.
    // refill() fetches the next block when the current one is used up and
    // returns false at the end of the file, or once a read has failed.
    const unsigned char* begin() const { return block_.get() + next_; }
    const unsigned char* end() const { return block_.get() + filled_; }
    void consume(std::size_t count) { next_ += count; }
    bool refill();

    // Reads up to `size` bytes into `target`; returns the count delivered,
    // fewer only at the end of the file or after a failed read.
    std::size_t read(void* target, std::size_t size);

    // True once a read has failed (an I/O error, not the end of the file).
    // The end of a file and a failed read end the data alike; this tells
    // them apart, so that a damaged source is never taken for a short one.
    bool read_failed() const { return read_failed_; }

    // True when the file can be read from any position; a pipe or a FIFO
    // is read forward only.
    bool can_seek() const { return seekable_; }

    // From here on, a file read forward only is read no further than what
    // it holds now: a read never waits for its writer. Where the file did
    // not end there, stopped_short() is true. A disk file reads on as before.
    void read_without_waiting();
    bool stopped_short() const { return stopped_short_; }

    // Moves to `offset` bytes from the start of the file. A file read
    // forward only moves forward by reading and dropping the bytes between.
    void seek(std::uint64_t offset);

    void close();

private:
    os::Handle handle_ = os::kNoHandle;
    IoBlock<unsigned char> block_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t block_offset_ = 0;  // file offset of block_[0]
    bool ended_ = false;
    bool read_failed_ = false;
    bool seekable_ = false;
    bool without_waiting_ = false;
    std::uint64_t held_bytes_ = 0;  // without waiting: what is left of the bytes held
    bool stopped_short_ = false;
};
