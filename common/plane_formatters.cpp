#include "plane_formatters.h"

#include <algorithm>
#include <cstring>

namespace {

// The pixels of one block of rows: about 3.5 times as much text, 224 KiB
// a file, so that each write call moves nearly as much as an OutputFile's
// (io_block.h). At least one row, whatever the width.
constexpr std::size_t kBlockPixelBytes = 192 * 1024;

}  // namespace

PlaneFormatters::PlaneFormatters(std::uint32_t width, std::size_t threads, Threading write_calls)
    : width_(width), row_bytes_(3 * std::size_t{width}), writer_(threads == 0 ? write_calls : Threading::InTheCaller) {
    if (threads > 0) start_threads(threads);
    if (thread_count_ > 0) return;
    // In the caller, as when no formatting thread could start.
    for (OutputFile& file : files_) file = OutputFile(writer_);
}

void PlaneFormatters::start_threads(std::size_t threads) {
    rows_per_block_ = row_bytes_ == 0 ? 65535u
                                      : static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockPixelBytes / row_bytes_));
    const std::size_t text_capacity =
        kPlaneSizeLineRoom + rows_per_block_ * plane_data_line_room(width_) + kPlaneRunRoom;
    formatters_ = std::vector<Formatter>(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        Formatter& formatter = formatters_[i];
        for (IoBlock<unsigned char>& pixels : formatter.pixels) {
            pixels = new_io_block<unsigned char>(rows_per_block_ * row_bytes_ + 1);
        }
        for (PlaneTextBlock& text : formatter.text) {
            text.bytes = new_io_block<char>(text_capacity);
            text.capacity = text_capacity;
        }
    }
    // Each thread that starts takes its share of the blocks; one that
    // cannot start leaves them to those that did, or to the caller.
    for (std::size_t i = 0; i < threads; ++i) {
        Formatter& formatter = formatters_[i];
        const bool started = formatter.worker.start([this, i] { run(i); },
                                                    [this, &formatter] {
                                                        const std::lock_guard lock(hand_off_mutex_);
                                                        formatter.ending = true;
                                                        formatter.work_changed.notify_one();
                                                    });
        if (!started) break;
        ++thread_count_;
    }
    if (thread_count_ == 0) formatters_ = std::vector<Formatter>();
}

void PlaneFormatters::take(std::size_t plane, os::Handle handle) {
    if (thread_count_ == 0) {
        files_[plane].take(handle);
    } else {
        handles_[plane] = handle;
    }
}

void PlaneFormatters::write_size_lines(std::uint16_t yoko0, std::uint16_t tate0) {
    if (thread_count_ == 0) {
        for (OutputFile& file : files_) write_plane_size_line(file, yoko0, tate0);
        return;
    }
    // Into the text of the first block (the first thread's): it is handed
    // over, and so seen by that thread, only later.
    for (PlaneTextBlock& text : formatters_[0].text) write_plane_size_line(text, yoko0, tate0);
}

void PlaneFormatters::add_row(const unsigned char* pixels) {
    if (thread_count_ == 0) {
        write_plane_data_lines(files_, pixels, width_);
        return;
    }
    Formatter& formatter = formatters_[filling_];
    if (filled_rows_ == 0) wait_for_pixels(formatter);
    const std::uint64_t slot = formatter.handed % kPixelSlots;
    // A row of width 0 has no pixel: its pointer need not point anywhere.
    if (row_bytes_ > 0) std::memcpy(formatter.pixels[slot].get() + filled_rows_ * row_bytes_, pixels, row_bytes_);
    if (++filled_rows_ == rows_per_block_) hand_over();
}

bool PlaneFormatters::failed(std::size_t plane) const {
    return thread_count_ == 0 ? files_[plane].failed() : planes_[plane].failed.load(std::memory_order_acquire);
}

void PlaneFormatters::wait_for_pixels(Formatter& formatter) {
    // The thread must have read the pixels of the block that last had the slot.
    std::unique_lock lock(hand_off_mutex_);
    formatter.pixels_freed.wait(lock, [&formatter] { return formatter.pixels_read + kPixelSlots > formatter.handed; });
}

void PlaneFormatters::hand_over() {
    Formatter& formatter = formatters_[filling_];
    {
        const std::lock_guard lock(hand_off_mutex_);
        formatter.rows[formatter.handed % kPixelSlots] = filled_rows_;
        ++formatter.handed;
    }
    formatter.work_changed.notify_one();
    ++handed_blocks_;
    filled_rows_ = 0;
    filling_ = (filling_ + 1) % thread_count_;
}

void PlaneFormatters::run(std::size_t index) {
    Formatter& formatter = formatters_[index];
    for (std::uint64_t taken = 0;; ++taken) {
        {
            std::unique_lock lock(hand_off_mutex_);
            formatter.work_changed.wait(lock, [&formatter, taken] { return formatter.handed > taken || formatter.ending; });
            if (formatter.handed == taken) return;  // ending, and no block left
        }
        const std::uint64_t block = taken * thread_count_ + index;
        format_rows(formatter, taken % kPixelSlots);
        {
            const std::lock_guard lock(hand_off_mutex_);
            formatter.pixels_read = taken + 1;
        }
        formatter.pixels_freed.notify_one();
        // Each file's blocks go out in the rows' order: this block's turn
        // comes when the block before it is written.
        for (std::size_t i = 0; i < formatter.text.size(); ++i) {
            PlaneState& plane = planes_[i];
            {
                std::unique_lock lock(hand_off_mutex_);
                plane.written_changed.wait(lock, [&plane, block] { return plane.written == block; });
            }
            write_text(formatter.text[i], i);
            {
                const std::lock_guard lock(hand_off_mutex_);
                plane.written = block + 1;
            }
            plane.written_changed.notify_all();  // the next block's thread, and a caller that flushes
        }
    }
}

void PlaneFormatters::format_rows(Formatter& formatter, std::size_t slot) const {
    for (std::uint32_t row = 0; row < formatter.rows[slot]; ++row) {
        write_plane_data_lines(formatter.text, formatter.pixels[slot].get() + row * row_bytes_, width_);
    }
}

void PlaneFormatters::write_text(PlaneTextBlock& text, std::size_t plane) {
    if (text.used > 0 && !failed(plane) && !os::write_all(handles_[plane], text.bytes.get(), text.used)) {
        planes_[plane].failed.store(true, std::memory_order_release);
    }
    text.used = 0;
}

bool PlaneFormatters::flush() {
    if (thread_count_ == 0) {
        bool flushed = true;
        for (OutputFile& file : files_) flushed = file.flush() && flushed;
        return flushed;
    }
    // A run with no row still has its size lines, the first block's text:
    // they go out as a block of no rows.
    if (filled_rows_ > 0 || handed_blocks_ == 0) {
        if (filled_rows_ == 0) wait_for_pixels(formatters_[filling_]);
        hand_over();
    }
    std::unique_lock lock(hand_off_mutex_);
    for (PlaneState& plane : planes_) {
        plane.written_changed.wait(lock, [this, &plane] { return plane.written == handed_blocks_; });
    }
    lock.unlock();
    return !failed(0) && !failed(1) && !failed(2);
}

bool PlaneFormatters::close(std::size_t plane) {
    if (thread_count_ == 0) return files_[plane].close();
    if (handles_[plane] == os::kNoHandle) return !failed(plane);
    if (!os::close_handle(handles_[plane])) planes_[plane].failed.store(true, std::memory_order_release);
    handles_[plane] = os::kNoHandle;
    return !failed(plane);
}

void PlaneFormatters::end_threads() {
    for (std::size_t i = 0; i < thread_count_; ++i) formatters_[i].worker.stop();
    writer_.end_thread();
}
