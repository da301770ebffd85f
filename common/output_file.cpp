#include "output_file.h"

// Moves hand the open file over: the moved-from object no longer owns it.
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, os::kNoHandle);
        block_ = std::move(other.block_);
        used_ = std::exchange(other.used_, 0);
        failed_ = std::exchange(other.failed_, false);
        spare_ = std::move(other.spare_);
        spare_block_number_ = std::exchange(other.spare_block_number_, 0);
        writer_ = std::exchange(other.writer_, nullptr);
        lane_ = std::move(other.lane_);
    }
    return *this;
}

void OutputFile::write_slow(const void* data, std::size_t size) {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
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
    if (used_ > 0 && !failed()) {
        if (writer_ == nullptr) {
            if (!os::write_all(handle_, block_.get(), used_)) failed_ = true;
        } else {
            const std::uint64_t handed = writer_->hand_over(*lane_, block_.get(), used_);
            std::swap(block_, spare_);
            writer_->wait_for_lane(*lane_, spare_block_number_);
            spare_block_number_ = handed;
        }
    }
    used_ = 0;
}

bool OutputFile::flush() {
    write_out();
    if (writer_ != nullptr) writer_->wait_for_lane(*lane_, lane_->handed_over);
    return !failed();
}

bool OutputFile::close() {
    if (!is_open()) return !failed();
    flush();
    if (!os::close_handle(handle_)) failed_ = true;
    handle_ = os::kNoHandle;
    return !failed();
}
