#include "plane_parse_ahead.h"

#include <algorithm>
#include <utility>

#include "os.h"

namespace {

// Rows of a slot: as many as fill it, at least one. A file of width 0 has
// rows without values; its row tokens are still read, one per row.
std::uint32_t rows_per_slot(std::uint32_t width, std::size_t slot_bytes) {
    if (width == 0) return static_cast<std::uint32_t>(slot_bytes);
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, slot_bytes / width));
}

std::size_t whole_lines(std::size_t bytes) { return (bytes + kCacheLineSpan - 1) / kCacheLineSpan * kCacheLineSpan; }

}  // namespace

PlaneParseAhead::PlaneParseAhead(PlaneTokenReader reader, std::uint32_t width, std::uint32_t rows,
                                 Threading threading)
    : width_(width),
      rows_(rows),
      rows_per_slot_(rows_per_slot(width, kSlotBytes)),
      slot_bytes_(whole_lines(std::size_t{rows_per_slot_} * width)),
      slots_(new_io_block<unsigned char>(std::max<std::size_t>(1, kSlotCount * slot_bytes_))),
      readable_rows_(rows),
      file_rows_(std::move(reader), width),
      readable_rows_seen_(rows) {
    // Without a thread, rows_ahead parses each row itself.
    parse_on_demand_ = threading == Threading::InTheCaller || !worker_.start([this] { run(); }, [this] { ask_to_stop(); });
}

void PlaneParseAhead::ask_to_stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    slot_freed_.notify_one();
}

PlaneParseAhead::RowRun PlaneParseAhead::rows_ahead(std::uint32_t most) {
    if (parse_on_demand_) {
        // Every row in the same place, one at a time: a repeated row is
        // filled in place.
        if (row_in_slot_ != 0) {
            row_in_slot_ = 0;
            row_parsed_ = false;
        }
        if (rows_taken_ == readable_rows_seen_) return {RowsAhead::ReadFailed, nullptr, 0};
        if (!row_parsed_) {
            file_rows_.next_row(slots_.get());
            if (file_rows_.read_failed()) {
                readable_rows_seen_ = rows_taken_;
                return {RowsAhead::ReadFailed, nullptr, 0};
            }
            row_parsed_ = true;
        }
        return {RowsAhead::Parsed, slots_.get(), 1};
    }
    if (row_in_slot_ == rows_per_slot_) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++freed_slots_;
        }
        slot_freed_.notify_one();
        ++reading_slot_;
        row_in_slot_ = 0;
    }
    if (row_in_slot_ == 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        slot_filled_.wait(lock, [this] { return filled_slots_ > reading_slot_; });
        readable_rows_seen_ = readable_rows_;
    }
    const std::uint32_t count =
        std::min({most, rows_per_slot_ - row_in_slot_, readable_rows_seen_ - rows_taken_});
    if (count == 0) return {RowsAhead::ReadFailed, nullptr, 0};
    return {RowsAhead::Parsed,
            slots_.get() + (reading_slot_ % kSlotCount) * slot_bytes_ + std::size_t{row_in_slot_} * width_, count};
}

const PlaneRepairs& PlaneParseAhead::repairs() {
    worker_.join();  // it ends by itself once every row is parsed
    if (!rest_counted_ && !file_rows_.read_failed()) file_rows_.count_rest();
    if (!rest_counted_) file_rows_.close();  // done with the file
    rest_counted_ = true;
    return file_rows_.repairs();
}

void PlaneParseAhead::run() {
    // The slots the rows will fill, their pages given memory at once (here,
    // beside the caller's work, not a fault at a time as each is first filled).
    const std::uint64_t slots_filled = (std::uint64_t{rows_} + rows_per_slot_ - 1) / rows_per_slot_;
    const std::uint64_t slots_used = std::min<std::uint64_t>(kSlotCount, slots_filled);
    os::commit_memory(slots_.get(), static_cast<std::size_t>(slots_used) * slot_bytes_);
    std::uint32_t row = 0;
    for (std::uint64_t slot = 0; row < rows_; ++slot) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            slot_freed_.wait(lock, [this, slot] { return stopping_ || slot - freed_slots_ < kSlotCount; });
            if (stopping_) return;
        }
        unsigned char* out = slots_.get() + (slot % kSlotCount) * slot_bytes_;
        const std::uint32_t count = std::min(rows_per_slot_, rows_ - row);
        bool read_failed = false;
        for (std::uint32_t k = 0; k < count; ++k, out += width_) {
            file_rows_.next_row(out);  // the row before is still in its slot, this one's or the one before
            if (file_rows_.read_failed()) {
                read_failed = true;
                row += k;
                break;
            }
        }
        if (!read_failed) row += count;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (read_failed) readable_rows_ = row;
            ++filled_slots_;
        }
        slot_filled_.notify_one();
        if (read_failed) break;
    }
}
