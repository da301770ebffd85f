#include "plane_formatters.h"

#include <algorithm>
#include <cstring>

PlaneFormatters::PlaneFormatters(BitmapSource& source, std::size_t workers)
    : source_(source), width_(source.geometry().yoko0), height_(source.geometry().tate0) {
    // A block holds at most the image's rows: a small image takes no more
    // memory than its own rows and their text.
    const std::size_t row_bytes = 3 * std::size_t{width_};
    const std::uint32_t full_block =
        row_bytes == 0 ? 65535u : static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockPixelBytes / row_bytes));
    rows_per_block_ = std::max<std::uint32_t>(1, std::min(full_block, height_));
    const std::size_t text_capacity =
        kPlaneSizeLineRoom + rows_per_block_ * plane_data_line_room(width_) + kPlaneRunRoom;
    for (PlaneState& plane : planes_) plane.carry = new_io_block<char>(kPlaneWriteAlignment);
    formatters_ = std::vector<Formatter>(std::max<std::size_t>(1, workers));
    for (Formatter& formatter : formatters_) {
        formatter.rows = source_.new_row_block(rows_per_block_);
        for (PlaneTextBlock& text : formatter.text) {
            text.bytes = new_io_block<char>(text_capacity);
            text.capacity = text_capacity;
        }
    }
    start_workers(workers);
}

void PlaneFormatters::start_workers(std::size_t workers) {
    // Each worker that starts takes its share of the blocks; one that
    // cannot start leaves them to those that did, or to the caller.
    for (std::size_t i = 0; i < workers; ++i) {
        Formatter& formatter = formatters_[i];
        const bool started = formatter.worker.start([this, i] { run(i); },
                                                    [this, &formatter] {
                                                        const std::lock_guard lock(hand_off_mutex_);
                                                        formatter.ending = true;
                                                        formatter.turn_changed.notify_one();
                                                    });
        if (!started) break;
        ++worker_count_;
    }
}

void PlaneFormatters::take(std::size_t plane, os::Handle handle) { handles_[plane] = handle; }

void PlaneFormatters::write_size_lines(std::uint16_t yoko0, std::uint16_t tate0) {
    // Into the text of the first block (the first formatter's): its step
    // takes it up only once the first row is asked for.
    for (PlaneTextBlock& text : formatters_[0].text) write_plane_size_line(text, yoko0, tate0);
}

bool PlaneFormatters::row_settled(std::uint32_t row_number) const {
    // A failed write ends the wait too: the row may be in a read that waits
    // for a pipe sending nothing more, and the run ends with the failure.
    return reads_.rows >= row_number || reads_.end != SourceRead::Ok || failed(0) || failed(1) || failed(2);
}

SourceRead PlaneFormatters::next_row(std::uint32_t row_number) {
    if (row_number <= rows_seen_) return SourceRead::Ok;
    std::unique_lock lock(hand_off_mutex_);
    if (!reads_.opened) {
        reads_.opened = true;
        reads_.turn = 0;
        formatters_[0].turn_changed.notify_one();
    }
    while (!row_settled(row_number)) {
        if (worker_count_ > 0) {
            reads_.rows_changed.wait(lock);
            continue;
        }
        // No worker: the read turn is the caller's, and the step runs here.
        const std::uint64_t block = reads_.turn;
        if (block == kNoBlock) break;  // past the last row
        reads_.turn = kNoBlock;
        lock.unlock();
        if (block == 0) commit_memory(0);
        run_block(formatters_[0], block);
        lock.lock();
    }
    rows_seen_ = reads_.rows;
    if (row_number <= rows_seen_ || failed(0) || failed(1) || failed(2)) return SourceRead::Ok;
    return reads_.end == SourceRead::Ok ? SourceRead::Ended : reads_.end;
}

PlaneFormatters::Formatter& PlaneFormatters::formatter_of(std::uint64_t block) {
    return formatters_[block % std::max<std::size_t>(1, worker_count_)];
}

void PlaneFormatters::commit_memory(std::size_t index) {
    // The memory its blocks will fill, given its pages at once, here beside
    // the other workers' work, not a fault at a time as each is first
    // filled (os.h: 810 faults in a run of 4096 x 4096, 102 this way).
    if (index * std::uint64_t{rows_per_block_} >= height_) return;  // no block of its own
    Formatter& formatter = formatters_[index];
    os::commit_memory(formatter.rows.bytes.get(), std::size_t{rows_per_block_} * stored_row_bytes(source_.geometry()));
    const std::size_t text_bytes = kPlaneSizeLineRoom + rows_per_block_ * plane_data_line_room(width_);
    for (PlaneTextBlock& text : formatter.text) os::commit_memory(text.bytes.get(), text_bytes);
}

void PlaneFormatters::run(std::size_t index) {
    Formatter& formatter = formatters_[index];
    commit_memory(index);
    for (std::uint64_t block = index;; block += worker_count_) {
        {
            std::unique_lock lock(hand_off_mutex_);
            formatter.turn_changed.wait(lock,
                                        [this, &formatter, block] { return reads_.turn == block || formatter.ending; });
            if (reads_.turn != block) return;  // ending
            reads_.turn = kNoBlock;
        }
        run_block(formatter, block);
    }
}

void PlaneFormatters::run_block(Formatter& formatter, std::uint64_t block) {
    std::uint32_t rows = 0;
    if (!read_block(formatter, block, rows)) return;  // dropped: no turn of a file's is its
    format_rows(formatter, rows);
    // Each file's blocks go out in the rows' order: this block's turn
    // comes when the block before it is written (at once, with no worker).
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
        plane.written_changed.notify_all();  // the next block's worker, and a caller that flushes
    }
}

bool PlaneFormatters::read_block(Formatter& formatter, std::uint64_t block, std::uint32_t& whole) {
    BitmapSource::RowBlock& rows = formatter.rows;
    const auto first_row = static_cast<std::uint32_t>(block * rows_per_block_ + 1);
    source_.read_rows(rows, first_row);
    // The rows that came whole, up to the first that did not.
    whole = rows.rows;
    SourceRead end = SourceRead::Ok;
    if (rows.came_short()) {
        const unsigned char* pixels = nullptr;
        for (whole = 0; whole < rows.rows; ++whole) {
            end = source_.row_in(rows, first_row + whole, pixels);
            if (end != SourceRead::Ok) break;
        }
    }
    Formatter* next = nullptr;
    {
        const std::lock_guard lock(hand_off_mutex_);
        if (reads_.stopped) return false;
        reads_.blocks = block + 1;
        reads_.rows = first_row - 1 + whole;
        reads_.end = end;
        if (end == SourceRead::Ok && reads_.rows < height_) {
            reads_.turn = block + 1;
            next = &formatter_of(block + 1);
        }
    }
    if (next != nullptr) next->turn_changed.notify_one();
    reads_.rows_changed.notify_one();
    return true;
}

void PlaneFormatters::format_rows(Formatter& formatter, std::uint32_t rows) const {
    const unsigned char* pixels = nullptr;
    for (std::uint32_t row = 0; row < rows; ++row) {
        source_.row_in(formatter.rows, formatter.rows.first_row + row, pixels);
        write_plane_data_lines(formatter.text, pixels, width_);
    }
}

void PlaneFormatters::write_text(PlaneTextBlock& text, std::size_t plane) {
    PlaneState& state = planes_[plane];
    const char* next = text.bytes.get();
    std::size_t left = text.used;
    text.used = 0;
    if (state.carried + left < kPlaneWriteAlignment) {
        // Less than a span in all: the whole of an image of one block, or
        // the last block's text. Written now, not held back, so that a
        // failed write shows with its block as it would unaligned.
        std::memcpy(state.carry.get() + state.carried, next, left);
        state.carried += left;
        write_carried(plane);
        return;
    }
    if (state.carried > 0) {
        // The carried span filled up first, and written.
        const std::size_t taken = kPlaneWriteAlignment - state.carried;
        std::memcpy(state.carry.get() + state.carried, next, taken);
        state.carried = kPlaneWriteAlignment;
        next += taken;
        left -= taken;
        write_carried(plane);
    }
    const std::size_t whole = left - left % kPlaneWriteAlignment;
    write_bytes(plane, next, whole);
    std::memcpy(state.carry.get(), next + whole, left - whole);
    state.carried = left - whole;
}

void PlaneFormatters::write_carried(std::size_t plane) {
    PlaneState& state = planes_[plane];
    write_bytes(plane, state.carry.get(), state.carried);
    state.carried = 0;
}

void PlaneFormatters::write_bytes(std::size_t plane, const char* bytes, std::size_t size) {
    if (size > 0 && !failed(plane) && !os::write_all(handles_[plane], bytes, size)) {
        // Under the lock, so that a caller waiting for rows sees it.
        const std::lock_guard lock(hand_off_mutex_);
        planes_[plane].failed.store(true, std::memory_order_release);
        reads_.rows_changed.notify_one();
    }
}

bool PlaneFormatters::flush() {
    std::unique_lock lock(hand_off_mutex_);
    // No read starts after this; one under way is dropped.
    reads_.stopped = true;
    reads_.turn = kNoBlock;
    const std::uint64_t blocks = reads_.blocks;
    for (PlaneState& plane : planes_) {
        plane.written_changed.wait(lock, [&plane, blocks] { return plane.written == blocks; });
    }
    lock.unlock();
    // With no block read (no row, or none asked for), the size lines are
    // still in the first block's text, which no step takes now.
    if (blocks == 0) {
        for (std::size_t i = 0; i < formatters_[0].text.size(); ++i) write_text(formatters_[0].text[i], i);
    }
    // Every file's text past its last boundary goes out now.
    for (std::size_t i = 0; i < planes_.size(); ++i) write_carried(i);
    return !failed(0) && !failed(1) && !failed(2);
}

bool PlaneFormatters::close(std::size_t plane) {
    if (handles_[plane] == os::kNoHandle) return !failed(plane);
    if (!os::close_handle(handles_[plane])) planes_[plane].failed.store(true, std::memory_order_release);
    handles_[plane] = os::kNoHandle;
    return !failed(plane);
}

void PlaneFormatters::end_threads() {
    for (std::size_t i = 0; i < worker_count_; ++i) formatters_[i].worker.stop();
}
