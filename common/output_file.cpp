/*
 * Fills one fixed block and hands it to the system in whole writes. write_slow splits a request
 * larger than the room left, write_out empties the block and latches the first failure, and flush
 * and close report that latch.
 */
#include "output_file.h"

// Moves hand the open file over: the moved-from object no longer owns it.
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, os::kNoHandle);
        block_ = std::move(other.block_);
        used_ = std::exchange(other.used_, 0);
        failed_ = std::exchange(other.failed_, false);
    }
    return *this;
}

void OutputFile::write_slow(const void* data, std::size_t size) {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        // Only a full block is written out here, so the last piece stays buffered until flush or
        // close.
        if (used_ == kFileBlockSize) write_out();
        const std::size_t room = kFileBlockSize - used_;
        const std::size_t count = room < size ? room : size;
        std::memcpy(block_.get() + used_, in, count);
        used_ += count;
        in += count;
        size -= count;
    }
}

void OutputFile::write_out() {
    if (used_ > 0 && !failed_ && !os::write_all(handle_, block_.get(), used_)) failed_ = true;
    // The block is emptied even after a failure, so later writes still find room; their bytes are
    // then dropped by the latch.
    used_ = 0;
}

bool OutputFile::flush() {
    write_out();
    return !failed_;
}

bool OutputFile::close() {
    if (!is_open()) return !failed();
    flush();
    if (!os::close_handle(handle_)) failed_ = true;
    handle_ = os::kNoHandle;
    return !failed();
}
