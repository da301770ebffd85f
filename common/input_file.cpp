#include "input_file.h"

#include <cstring>

InputFile::InputFile(os::Handle handle)
    : handle_(handle), block_(new_io_block<unsigned char>(kFileBlockSize)), seekable_(os::can_seek(handle)) {
    // A file of a block or more fills the whole block at its first read:
    // its pages are given their memory at once, not a fault at a time.
    std::uint64_t size = 0;
    if (os::size_of_regular_file(handle, size) && size >= kFileBlockSize) {
        os::commit_memory(block_.get(), kFileBlockSize);
    }
}

// Moves hand the open file over: the moved-from object no longer owns it.
InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, os::kNoHandle);
        block_ = std::move(other.block_);
        next_ = std::exchange(other.next_, 0);
        filled_ = std::exchange(other.filled_, 0);
        block_offset_ = std::exchange(other.block_offset_, 0);
        ended_ = std::exchange(other.ended_, false);
        read_failed_ = std::exchange(other.read_failed_, false);
        seekable_ = std::exchange(other.seekable_, false);
    }
    return *this;
}

void InputFile::read_without_waiting() {
    if (seekable_ || ended_ || !is_open()) return;
    bool at_end = false;
    os::readable_without_waiting(handle_, held_bytes_, at_end);
    without_waiting_ = true;
    if (at_end) held_bytes_ = 0;
    // Nothing held and not at the end: the next refill says so.
}

bool InputFile::refill() {
    if (next_ < filled_) return true;
    block_offset_ += filled_;
    next_ = filled_ = 0;
    if (ended_ || !is_open()) return false;
    std::size_t asked = kFileBlockSize;
    if (without_waiting_) {
        if (held_bytes_ == 0) {
            bool at_end = false;
            os::readable_without_waiting(handle_, held_bytes_, at_end);  // more came since: not read
            stopped_short_ = !at_end;
            ended_ = true;
            return false;
        }
        if (held_bytes_ < asked) asked = static_cast<std::size_t>(held_bytes_);
    }
    const std::ptrdiff_t count = os::read_some(handle_, block_.get(), asked);
    if (count > 0 && without_waiting_) held_bytes_ -= static_cast<std::uint64_t>(count);
    if (count <= 0) {
        ended_ = true;
        read_failed_ = count < 0;
        return false;
    }
    filled_ = static_cast<std::size_t>(count);
    return true;
}

// From a page on: the few bytes of a header are still read a block at a time.
constexpr std::size_t kStraightReadSize = 4096;

std::size_t InputFile::read(void* target, std::size_t size) {
    auto* out = static_cast<unsigned char*>(target);
    std::size_t delivered = 0;
    while (delivered < size) {
        if (next_ == filled_ && size - delivered >= kStraightReadSize) {
            // What is left of a large read goes straight into the target:
            // its bytes are copied once, not twice.
            if (ended_ || !is_open()) break;
            block_offset_ += filled_;
            next_ = filled_ = 0;
            const std::ptrdiff_t count = os::read_some(handle_, out + delivered, size - delivered);
            if (count <= 0) {
                ended_ = true;
                read_failed_ = count < 0;
                break;
            }
            block_offset_ += static_cast<std::size_t>(count);
            delivered += static_cast<std::size_t>(count);
            continue;
        }
        if (!refill()) break;
        const std::size_t available = filled_ - next_;
        const std::size_t count = available < size - delivered ? available : size - delivered;
        std::memcpy(out + delivered, block_.get() + next_, count);
        next_ += count;
        delivered += count;
    }
    return delivered;
}

void InputFile::seek(std::uint64_t offset) {
    if (!seekable_) {
        // Each pass drops the rest of the block; refill() moves the block's
        // start past it. A position behind the block cannot be gone back to.
        while (block_offset_ + filled_ < offset) {
            next_ = filled_;
            if (!refill()) return;
        }
        if (offset >= block_offset_) next_ = static_cast<std::size_t>(offset - block_offset_);
        return;
    }
    if (offset >= block_offset_ && offset <= block_offset_ + filled_) {
        next_ = static_cast<std::size_t>(offset - block_offset_);
        return;
    }
    next_ = filled_ = 0;
    block_offset_ = offset;
    // A position beyond the end of the file reads as the end of the file.
    ended_ = !os::seek_to(handle_, offset);
}

void InputFile::close() {
    if (is_open()) os::close_handle(handle_);
    handle_ = os::kNoHandle;
}
