// Fuzz target: the bitmap header check and the reading of the rows. The
// input is the whole bitmap file.
//
// check_bitmap_header sees exactly the bytes the file delivers (at most 54,
// as quiltpart reads them), in a buffer of exactly that size, so a read past
// them is an AddressSanitizer finding. Its verdict and layout are held
// against the model in reference_models.h. For an accepted header the
// header that quiltjoin would write for the same size must be accepted again
// with that size (the row geometry itself is checked for every width by the
// unit tests), and the rows are read the way
// quiltpart reads them (seek to each row, read its pixels) through
// InputFile, every delivered byte compared with the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "byte_files.h"
#include "image_formats.h"
#include "reference_models.h"

namespace {

using reference::expect;

HeaderVerdict as_library(reference::Verdict verdict) {
    switch (verdict) {
    case reference::Verdict::Accepted: return HeaderVerdict::Accepted;
    case reference::Verdict::NotBitmap: return HeaderVerdict::NotBitmap;
    case reference::Verdict::EightBit: return HeaderVerdict::EightBit;
    case reference::Verdict::NotTwentyFourBit: return HeaderVerdict::NotTwentyFourBit;
    }
    return HeaderVerdict::NotBitmap;
}

// What quiltjoin writes for a size is accepted again with that size.
void check_written_header(std::uint16_t yoko0, std::uint16_t tate0) {
    const RowGeometry geometry = row_geometry(yoko0, tate0);
    const BitmapHeader header = build_bitmap_header(geometry);
    BitmapLayout layout;
    expect(check_bitmap_header(header.bytes, sizeof header.bytes, layout) == HeaderVerdict::Accepted &&
               layout.yoko0 == yoko0 && layout.tate0 == tate0 && !layout.top_row_first &&
               layout.pixel_data_offset == kBitmapHeaderSize,
           "a written header is not accepted as written");
    const std::uint64_t file_size = kBitmapHeaderSize + std::uint64_t{tate0} * stored_row_bytes(geometry);
    const std::uint32_t size_field = reference::u32_at(header.bytes, 2);
    expect(size_field == (file_size <= 0xFFFFFFFFu ? file_size : 0), "file size field");
}

// The rows as quiltpart reads them, up to the first that the file cannot
// deliver whole.
void check_rows(const std::string& bytes, const BitmapLayout& layout) {
    const RowGeometry geometry = row_geometry(layout.yoko0, layout.tate0);
    const std::uint32_t pixel_bytes = 3u * geometry.yoko0;
    const std::uint64_t stride = stored_row_bytes(geometry);

    const int descriptor = ::memfd_create("bitmap", MFD_CLOEXEC);
    expect(descriptor >= 0, "memfd_create");
    expect(::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "memfd write");
    expect(::lseek(descriptor, 0, SEEK_SET) == 0, "memfd seek");
    InputFile file(descriptor);
    unsigned char header[kBitmapHeaderSize];
    file.read(header, sizeof header);

    const std::unique_ptr<unsigned char[]> row(new unsigned char[pixel_bytes + 1]);
    for (std::uint32_t row_number = 1; row_number <= geometry.tate0; ++row_number) {
        const std::uint32_t file_row = layout.top_row_first ? geometry.tate0 - row_number : row_number - 1;
        const std::uint64_t offset = layout.pixel_data_offset + file_row * stride;
        // The last row's offset is far from wrapping: 2^32 + 65535 * 196608.
        expect(offset >= layout.pixel_data_offset && offset < (std::uint64_t{1} << 35), "row offset");
        file.seek(offset);
        const std::size_t delivered = file.read(row.get(), pixel_bytes);
        const std::size_t available = offset >= bytes.size() ? 0 : bytes.size() - static_cast<std::size_t>(offset);
        expect(delivered == (available < pixel_bytes ? available : pixel_bytes), "bytes delivered",
               "row " + std::to_string(row_number) + " offset " + std::to_string(offset));
        expect(delivered == 0 || std::memcmp(row.get(), bytes.data() + offset, delivered) == 0, "bytes read",
               "row " + std::to_string(row_number));
        if (delivered < pixel_bytes) break;  // quiltpart stops here (status 9)
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The header as quiltpart reads it: what the file delivers of 54 bytes.
    const std::size_t header_size = size < kBitmapHeaderSize ? size : kBitmapHeaderSize;
    const std::unique_ptr<unsigned char[]> header(new unsigned char[header_size + (header_size == 0 ? 1 : 0)]);
    std::memcpy(header.get(), data, header_size);

    BitmapLayout layout;
    const HeaderVerdict verdict = check_bitmap_header(header.get(), header_size, layout);
    const reference::Layout expected = reference::layout_of(header.get(), header_size);
    expect(verdict == as_library(expected.verdict), "verdict differs from the model");
    if (verdict != HeaderVerdict::Accepted) return 0;
    expect(layout.yoko0 == expected.yoko0 && layout.tate0 == expected.tate0 &&
               layout.top_row_first == expected.top_row_first &&
               layout.pixel_data_offset == expected.pixel_data_offset,
           "layout differs from the model",
           "yoko0 " + std::to_string(layout.yoko0) + " tate0 " + std::to_string(layout.tate0) + " offset " +
               std::to_string(layout.pixel_data_offset));
    expect(layout.pixel_data_offset >= 26, "pixel data inside the headers");

    check_written_header(layout.yoko0, layout.tate0);
    check_rows(bytes, layout);
    return 0;
}
