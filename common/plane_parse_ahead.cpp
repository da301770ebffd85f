#include "plane_parse_ahead.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Rows of a slot: as many as fill it, at least one. A file of width 0 has
// rows without values; its row tokens are still read, one per row.
std::uint32_t rows_per_slot(std::uint32_t width, std::size_t slot_bytes) {
    if (width == 0) return static_cast<std::uint32_t>(slot_bytes);
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, slot_bytes / width));
}

}  // namespace

PlaneParseAhead::PlaneParseAhead(PlaneTokenReader reader, std::uint32_t width, std::uint32_t rows, Parsing parsing)
    : width_(width),
      rows_(rows),
      rows_per_slot_(rows_per_slot(width, kSlotBytes)),
      slot_bytes_(std::size_t{rows_per_slot_} * width),
      slots_(new unsigned char[std::max<std::size_t>(1, kSlotCount * slot_bytes_)]),
      reader_(std::move(reader)) {
    if (parsing == Parsing::OnDemand) {
        parse_on_demand_ = true;
        return;
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
        parse_on_demand_ = true;  // next_row parses each row itself
    }
}

void PlaneParseAhead::stop() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    slot_freed_.notify_one();
    thread_.join();
}

void PlaneParseAhead::parse_row(unsigned char* values) {
    next_plane_token(reader_);
    CellCursor cursor = cells_of(reader_.token());
    next_plane_cells(cursor, cell_value_, width_, values, 1);
}

const unsigned char* PlaneParseAhead::next_row() {
    if (parse_on_demand_) {
        parse_row(slots_.get());
        return slots_.get();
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
    }
    const unsigned char* row =
        slots_.get() + (reading_slot_ % kSlotCount) * slot_bytes_ + std::size_t{row_in_slot_} * width_;
    ++row_in_slot_;
    return row;
}

void PlaneParseAhead::run() {
    std::uint32_t row = 0;
    for (std::uint64_t slot = 0; row < rows_; ++slot) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            slot_freed_.wait(lock, [this, slot] { return stopping_ || slot - freed_slots_ < kSlotCount; });
            if (stopping_) return;
        }
        unsigned char* out = slots_.get() + (slot % kSlotCount) * slot_bytes_;
        const std::uint32_t count = std::min(rows_per_slot_, rows_ - row);
        for (std::uint32_t k = 0; k < count; ++k, out += width_) parse_row(out);
        row += count;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++filled_slots_;
        }
        slot_filled_.notify_one();
    }
    reader_.close();  // done with the file
}
