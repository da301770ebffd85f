#include "bitmap_source.h"

#include <algorithm>
#include <utility>

static_assert(kFileBlockSize >= 3u * 65535u + 3u, "a block holds at least one whole stored row");

BitmapSource::BitmapSource(os::Handle source) : file_(source) {}

SourceRead BitmapSource::read_header() {
    unsigned char header[kBitmapHeaderSize];
    std::size_t header_size = file_.read(header, kInfoHeaderSizeEnd);
    if (header_size == kInfoHeaderSizeEnd) {
        header_size += file_.read(header + header_size, bitmap_headers_length(header) - header_size);
    }
    if (file_.read_failed()) return SourceRead::Failed;
    verdict_ = check_bitmap_header(header, header_size, layout_);
    if (verdict_ != HeaderVerdict::Accepted) return SourceRead::Ok;

    geometry_ = row_geometry(layout_.yoko0, layout_.tate0);
    pixel_bytes_ = 3u * geometry_.yoko0;
    row_stride_ = stored_row_bytes(geometry_);
    pixel_start_ = layout_.pixel_data_offset;
    pixel_data_length_ =
        pixel_bytes_ == 0 || geometry_.tate0 == 0 ? 0 : (geometry_.tate0 - 1u) * row_stride_ + pixel_bytes_;
    return SourceRead::Ok;
}

bool BitmapSource::known_to_be_short() const {
    std::uint64_t size = 0;
    return os::size_of_regular_file(file_.handle(), size) && pixel_data_length_ > 0 &&
           size < pixel_start_ + pixel_data_length_;
}

SourceRead BitmapSource::prepare_rows() {
    if (!layout_.top_row_first || file_.can_seek() || pixel_data_length_ == 0) return SourceRead::Ok;
    file_.seek(pixel_start_);
    InputFile copy;
    switch (copy_to_temporary(file_, pixel_data_length_, copy)) {
    case CopyOutcome::Copied: break;
    case CopyOutcome::SourceEnded: return SourceRead::Ended;
    case CopyOutcome::SourceFailed: return SourceRead::Failed;
    case CopyOutcome::TemporaryFailed: return SourceRead::CopyFailed;
    }
    file_ = std::move(copy);
    pixel_start_ = 0;
    return SourceRead::Ok;
}

SourceRead BitmapSource::read_row(std::uint32_t row_number, unsigned char* pixels) {
    const std::uint32_t file_row = layout_.top_row_first ? geometry_.tate0 - row_number : row_number - 1;
    const std::uint64_t offset = pixel_start_ + file_row * row_stride_;
    if (layout_.top_row_first && pixel_bytes_ > 0 && file_.can_seek() && !file_.holds(offset, pixel_bytes_)) {
        // Backwards: the block ends with this row's pixels and holds as many
        // whole rows before it as fit, which are the rows read next.
        const std::uint64_t rows_before = std::min<std::uint64_t>(file_row, kFileBlockSize / row_stride_ - 1);
        file_.read_block_at(offset - rows_before * row_stride_,
                            static_cast<std::size_t>(rows_before * row_stride_ + pixel_bytes_));
    }
    file_.seek(offset);
    if (file_.read(pixels, pixel_bytes_) == pixel_bytes_) return SourceRead::Ok;
    return file_.read_failed() ? SourceRead::Failed : SourceRead::Ended;
}

CopyOutcome copy_to_temporary(InputFile& source, std::uint64_t size, InputFile& copy) {
    const os::Handle temporary = os::create_unnamed_temporary();
    if (temporary == os::kNoHandle) return CopyOutcome::TemporaryFailed;
    InputFile copied(temporary);  // closes the temporary file on every early return
    while (size > 0) {
        if (!source.refill()) return source.read_failed() ? CopyOutcome::SourceFailed : CopyOutcome::SourceEnded;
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
