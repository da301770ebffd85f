#include "image_formats.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCoreHeaderSize = 12;      // OS/2 1.x BITMAPCOREHEADER
constexpr std::uint32_t kShortOs2HeaderSize = 16;  // OS/2 2.x header cut after the bit count
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeadersEnd = kFileHeaderSize + kCoreHeaderSize;          // 26
constexpr std::size_t kShortOs2HeadersEnd = kFileHeaderSize + kShortOs2HeaderSize;  // 30

void put_u16(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}
void put_u32(unsigned char* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFFu);
    put_u16(at + 2, value >> 16);
}
std::uint32_t get_u16(const unsigned char* at) { return at[0] | (std::uint32_t{at[1]} << 8); }
std::uint32_t get_u32(const unsigned char* at) { return get_u16(at) | (get_u16(at + 2) << 16); }

}  // namespace

RowGeometry row_geometry(std::uint16_t yoko0, std::uint16_t tate0) {
    // Integer form of "truncate(yoko0 * 3 / 4 - 0.001) * 4 + 4": for width 0
    // the truncation gives 0 and so a row of 4 pad bytes; otherwise it is the
    // row length rounded up to a multiple of 4. Taken modulo 65536, as the
    // field is 16 bits.
    const std::uint32_t pixel_bytes = 3u * yoko0;
    const std::uint32_t row_bytes = yoko0 == 0 ? 4u : (pixel_bytes + 3u) / 4u * 4u;
    RowGeometry geometry;
    geometry.yoko0 = yoko0;
    geometry.tate0 = tate0;
    geometry.yokoall = static_cast<std::uint16_t>(row_bytes);
    geometry.redund = static_cast<std::uint16_t>(row_bytes - pixel_bytes);
    return geometry;
}

BitmapHeader build_bitmap_header(const RowGeometry& geometry) {
    const std::uint64_t pixel_bytes = std::uint64_t{geometry.tate0} * stored_row_bytes(geometry);
    const std::uint64_t file_bytes = kBitmapHeaderSize + pixel_bytes;
    const bool sizes_fit = file_bytes <= 0xFFFFFFFFu;

    BitmapHeader header;
    unsigned char* b = header.bytes;
    b[0] = 'B';
    b[1] = 'M';
    put_u32(b + 2, sizes_fit ? static_cast<std::uint32_t>(file_bytes) : 0);
    put_u32(b + 10, kBitmapHeaderSize);
    put_u32(b + 14, kInfoHeaderSize);
    put_u32(b + 18, geometry.yoko0);
    put_u32(b + 22, geometry.tate0);
    put_u16(b + 26, 1);   // colour planes
    put_u16(b + 28, 24);  // bits per pixel
    put_u32(b + 34, sizes_fit ? static_cast<std::uint32_t>(pixel_bytes) : 0);
    return header;
}

std::size_t bitmap_headers_length(const unsigned char* bytes) {
    switch (get_u32(bytes + 14)) {
    case kCoreHeaderSize: return kCoreHeadersEnd;
    case kShortOs2HeaderSize: return kShortOs2HeadersEnd;
    default: return kBitmapHeaderSize;
    }
}

HeaderVerdict check_bitmap_header(const unsigned char* bytes, std::size_t size, BitmapLayout& layout) {
    if (size < kInfoHeaderSizeEnd || bytes[0] != 'B' || bytes[1] != 'M') return HeaderVerdict::NotBitmap;
    const std::uint32_t info_header_size = get_u32(bytes + 14);
    const bool core_layout = info_header_size == kCoreHeaderSize;
    const std::size_t headers_end = bitmap_headers_length(bytes);
    if (size < headers_end) return HeaderVerdict::NotBitmap;

    const std::uint32_t bit_count = get_u16(bytes + (core_layout ? 24 : 28));
    if (bit_count == 8) return HeaderVerdict::EightBit;
    if (bit_count != 24) return HeaderVerdict::NotTwentyFourBit;
    // A compressed 24-bit bitmap holds a JPEG or PNG stream, not pixel rows.
    // The 16-byte OS/2 header ends before the compression field: never compressed.
    if (headers_end == kBitmapHeaderSize && get_u32(bytes + 30) != 0) return HeaderVerdict::NotTwentyFourBit;

    if (core_layout) {
        layout.yoko0 = static_cast<std::uint16_t>(get_u16(bytes + 18));
        layout.tate0 = static_cast<std::uint16_t>(get_u16(bytes + 20));
        layout.top_row_first = false;
        layout.size_wrapped = false;
    } else {
        const std::uint32_t height = get_u32(bytes + 22);
        layout.top_row_first = (height & 0x80000000u) != 0;
        const std::uint32_t magnitude = layout.top_row_first ? 0u - height : height;
        const std::uint32_t width = get_u32(bytes + 18);
        layout.yoko0 = static_cast<std::uint16_t>(width);
        layout.tate0 = static_cast<std::uint16_t>(magnitude);
        layout.size_wrapped = width > 0xFFFFu || magnitude > 0xFFFFu;
    }
    // An offset that points into the headers (0 is common in V5 headers)
    // cannot be where the pixels are: they then follow the info header.
    const std::uint64_t info_header_end = kFileHeaderSize + std::uint64_t{info_header_size};
    const std::uint64_t offset = get_u32(bytes + 10);
    layout.pixel_data_offset = std::max({offset, info_header_end, std::uint64_t{headers_end}});
    return HeaderVerdict::Accepted;
}
