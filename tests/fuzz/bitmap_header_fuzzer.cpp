// Fuzz target: the bitmap header check and the reading of the rows. The
// input is the whole bitmap file.
//
// check_bitmap_header sees the first bytes the file delivers (at most 54),
// in a buffer of exactly that size, so a read past them is an
// AddressSanitizer finding. Its verdict and layout are held against the model
// in reference_models.h. For an accepted header the header that quiltjoin
// would write for the same size must be accepted again with that size (the
// row geometry itself is checked for every width by the unit tests). Then
// the file is read as quiltpart reads it, through BitmapSource: the same
// verdict and size, and every row it delivers compared with the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bitmap_source.h"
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

// The file as quiltpart reads it: its header gives the same verdict and size
// as the check above, and the rows come bottom row first, each compared with
// its bytes in the input. A file not known to be short delivers every row;
// one known to be short ends at a row that the file cannot deliver whole.
void check_source(const std::string& bytes, HeaderVerdict verdict, const BitmapLayout& layout) {
    const int descriptor = ::memfd_create("bitmap", MFD_CLOEXEC);
    expect(descriptor >= 0, "memfd_create");
    expect(::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "memfd write");
    expect(::lseek(descriptor, 0, SEEK_SET) == 0, "memfd seek");
    BitmapSource source(descriptor);
    expect(source.read_header() == header_read_of(verdict), "BitmapSource's verdict differs from the check's");
    if (verdict != HeaderVerdict::Accepted) return;
    const RowGeometry& geometry = source.geometry();
    expect(geometry.yoko0 == layout.yoko0 && geometry.tate0 == layout.tate0, "BitmapSource's size");
    expect(source.prepare_rows() == SourceRead::Ok, "a regular file is read as it is");

    const std::uint32_t pixel_bytes = 3u * geometry.yoko0;
    const std::uint64_t stride = stored_row_bytes(geometry);
    const bool short_source = source.known_to_be_short();
    // One row a block, as quiltpart's block step reads the widest rows.
    BitmapSource::RowBlock block = source.new_row_block(1);
    for (std::uint32_t row_number = 1; row_number <= geometry.tate0; ++row_number) {
        const std::uint32_t file_row = layout.top_row_first ? geometry.tate0 - row_number : row_number - 1;
        const std::uint64_t offset = layout.pixel_data_offset + file_row * stride;
        // The last row's offset is far from wrapping: 2^32 + 65535 * 196608.
        expect(offset >= layout.pixel_data_offset && offset < (std::uint64_t{1} << 35), "row offset");
        const bool whole = offset + pixel_bytes <= bytes.size();
        source.read_rows(block, row_number);
        const unsigned char* row = nullptr;
        const SourceRead read = source.row_in(block, row_number, row);
        expect(read == (whole || pixel_bytes == 0 ? SourceRead::Ok : SourceRead::Ended), "row read",
               "row " + std::to_string(row_number) + " offset " + std::to_string(offset));
        if (read != SourceRead::Ok) {
            expect(short_source, "a row missing from a source not known to be short");
            return;  // quiltpart stops here (status 9)
        }
        expect(pixel_bytes == 0 || std::memcmp(row, bytes.data() + offset, pixel_bytes) == 0, "bytes read",
               "row " + std::to_string(row_number));
    }
    expect(!short_source || pixel_bytes == 0, "every row read from a source known to be short");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first bytes the file delivers, up to the 54 the check looks at.
    const std::size_t header_size = size < kBitmapHeaderSize ? size : kBitmapHeaderSize;
    const std::unique_ptr<unsigned char[]> header(new unsigned char[header_size + (header_size == 0 ? 1 : 0)]);
    std::memcpy(header.get(), data, header_size);

    BitmapLayout layout;
    const HeaderVerdict verdict = check_bitmap_header(header.get(), header_size, layout);
    const reference::Layout expected = reference::layout_of(header.get(), header_size);
    expect(verdict == as_library(expected.verdict), "verdict differs from the model");
    if (verdict != HeaderVerdict::Accepted) {
        check_source(bytes, verdict, layout);
        return 0;
    }
    expect(layout.yoko0 == expected.yoko0 && layout.tate0 == expected.tate0 &&
               layout.top_row_first == expected.top_row_first &&
               layout.pixel_data_offset == expected.pixel_data_offset,
           "layout differs from the model",
           "yoko0 " + std::to_string(layout.yoko0) + " tate0 " + std::to_string(layout.tate0) + " offset " +
               std::to_string(layout.pixel_data_offset));
    expect(layout.pixel_data_offset >= 26, "pixel data inside the headers");

    check_written_header(layout.yoko0, layout.tate0);
    check_source(bytes, verdict, layout);
    return 0;
}
