/*
 * Reads a source bitmap's headers, works out where its stored rows lie, then serves blocks of
 * whole rows in bottom-up row numbering whatever the file's order. read_header must come first: it
 * sets the layout, geometry, stride and pixel extent that every later method uses. prepare_rows
 * then swaps a top-down source that cannot seek for a seekable temporary copy, so plan_rows and
 * read_planned_rows can seek to each block. row_in finds a row inside a filled block, or reports
 * whether the block came short by ending or by failing.
 */
#include "bitmap_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

BitmapSource::BitmapSource(os::Handle source) : file_(source) {}

HeaderRead BitmapSource::read_header() {
    unsigned char header[kBitmapHeaderSize];
    std::size_t header_size = file_.read(header, kInfoHeaderSizeEnd);
    if (header_size == kInfoHeaderSizeEnd) {
        // The first bytes give the headers' full length, so the second read stops exactly at their
        // end and a pipe stays at or before its pixels.
        header_size += file_.read(header + header_size, bitmap_headers_length(header) - header_size);
    }
    if (file_.read_failed()) return HeaderRead::ReadFailed;
    const HeaderVerdict verdict = check_bitmap_header(header, header_size, layout_);
    if (verdict != HeaderVerdict::Accepted) return header_read_of(verdict);

    geometry_ = row_geometry(layout_.yoko0, layout_.tate0);
    pixel_bytes_ = 3u * geometry_.yoko0;
    row_stride_ = stored_row_bytes(geometry_);
    pixel_start_ = layout_.pixel_data_offset;
    // The last stored row is counted without its pad: with a 12-byte stride and 9 pixel bytes, two
    // rows need 12 + 9 = 21 bytes.
    pixel_data_length_ =
        pixel_bytes_ == 0 || geometry_.tate0 == 0 ? 0 : (geometry_.tate0 - 1u) * row_stride_ + pixel_bytes_;
    return HeaderRead::Accepted;
}

bool BitmapSource::known_to_be_short() const {
    std::uint64_t size = 0;
    // Only a regular file reports its size, and with no pixel data nothing can be missing, so both
    // cases answer false.
    return os::size_of_regular_file(file_.handle(), size) && pixel_data_length_ > 0 &&
           size < pixel_start_ + pixel_data_length_;
}

SourceRead BitmapSource::prepare_rows() {
    if (pixel_data_length_ == 0) return SourceRead::Ok;  // no pixel to read
    if (layout_.top_row_first && !file_.can_seek()) {
        // The copy holds just the pixel data, so the new file's pixels start at offset 0, as set
        // below.
        file_.seek(pixel_start_);
        InputFile copy;
        switch (copy_to_temporary(file_, pixel_data_length_, copy)) {
        case CopyOutcome::Copied: break;
        case CopyOutcome::SourceEnded: return SourceRead::Ended;
        case CopyOutcome::SourceFailed: return SourceRead::Failed;
        case CopyOutcome::TemporaryFailed: return SourceRead::CopyFailed;
        case CopyOutcome::NoDescriptor: return SourceRead::CopyNoDescriptor;
        case CopyOutcome::NoMemory: return SourceRead::CopyNoMemory;
        }
        file_ = std::move(copy);
        pixel_start_ = 0;
    }
    return SourceRead::Ok;
}

void BitmapSource::plan_rows(RowBlock& block, std::uint32_t first_row, std::uint32_t rows) const {
    block.first_row = first_row;
    // Clamps the block to the rows left: with tate0 10, first_row 9 and a capacity of 4, rows is
    // 10 - 9 + 1 = 2.
    block.rows = std::min<std::uint32_t>(rows, geometry_.tate0 - first_row + 1u);
    // A row of width 0 has no byte to read.
    if (pixel_bytes_ == 0) {
        block.asked = 0;
        return;
    }
    // The file's last stored row may lack its pad bytes: they are not asked for.
    const bool holds_last_stored_row =
        layout_.top_row_first ? block.first_row == 1 : block.first_row + block.rows - 1u == geometry_.tate0;
    block.asked = static_cast<std::size_t>(block.rows * row_stride_ - (holds_last_stored_row ? geometry_.redund : 0u));
}

void BitmapSource::read_planned_rows(RowBlock& block) {
    block.filled = 0;
    block.read_failed = false;
    if (block.asked == 0) return;
    // A top-down file holds the block's rows from its highest row on.
    const std::uint32_t first_file_row =
        layout_.top_row_first ? geometry_.tate0 - (block.first_row + block.rows - 1u) : block.first_row - 1u;
    file_.seek(pixel_start_ + first_file_row * row_stride_);
    block.filled = file_.read(block.bytes.get(), block.asked);
    block.read_failed = file_.read_failed();
}

BitmapSource::RowBlock BitmapSource::new_row_block(std::uint32_t rows) const {
    RowBlock block;
    block.capacity = std::max<std::uint32_t>(1, rows);
    block.bytes = new_io_block<unsigned char>(std::max<std::size_t>(1, block.capacity * row_stride_));
    return block;
}

void BitmapSource::read_rows(RowBlock& block, std::uint32_t first_row) {
    plan_rows(block, first_row, block.capacity);
    read_planned_rows(block);
}

SourceRead BitmapSource::row_in(const RowBlock& block, std::uint32_t row_number, const unsigned char*& pixels) const {
    pixels = block.bytes.get();
    if (pixel_bytes_ == 0) return SourceRead::Ok;  // a row of width 0 has no pixel to read
    // Inside a top-down block the rows lie highest first, so the index counts back from the
    // block's top row.
    const std::uint32_t index = layout_.top_row_first ? block.first_row + block.rows - 1u - row_number
                                                      : row_number - block.first_row;
    const std::size_t offset = std::size_t{index} * row_stride_;
    // A row counts as present only if all its pixel bytes were filled; its pad bytes may be
    // missing.
    if (!block.holds_row(row_number) || offset + pixel_bytes_ > block.filled) {
        return block.read_failed ? SourceRead::Failed : SourceRead::Ended;
    }
    pixels = block.bytes.get() + offset;
    return SourceRead::Ok;
}

CopyOutcome copy_to_temporary(InputFile& source, std::uint64_t size, InputFile& copy) {
    os::CreateFailure failure = os::CreateFailure::InTheFolder;
    const os::Handle temporary = os::create_unnamed_temporary(failure);
    if (temporary == os::kNoHandle) {
        return failure == os::CreateFailure::NoDescriptor ? CopyOutcome::NoDescriptor
               : failure == os::CreateFailure::NoMemory   ? CopyOutcome::NoMemory
                                                          : CopyOutcome::TemporaryFailed;
    }
    InputFile copied(temporary);  // closes the temporary file on every early return
    while (size > 0) {
        if (!source.refill()) return source.read_failed() ? CopyOutcome::SourceFailed : CopyOutcome::SourceEnded;
        // The loop copies whatever the source's buffer holds, capped at the bytes still wanted, so
        // memory use does not grow with the size.
        const auto available = static_cast<std::size_t>(source.end() - source.begin());
        const std::size_t count = available < size ? available : static_cast<std::size_t>(size);
        if (!os::write_all(temporary, source.begin(), count)) return CopyOutcome::TemporaryFailed;
        source.consume(count);
        size -= count;
    }
    if (!os::seek_to(temporary, 0)) return CopyOutcome::TemporaryFailed;
    copy = std::move(copied);
    return CopyOutcome::Copied;
}
