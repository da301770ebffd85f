// bitmap_layouts.h - bitmaps stored the ways other programs store them, for
// the tests of what quiltpart accepts and refuses: the 40-byte info header
// and longer ones (V4, V5) with any field changed, and the OS/2 core header.
#pragma once
#include <cstdint>
#include <string>

#include "bytes.h"

namespace e2e {

// The fields of a bitmap header with the 40-byte info header or a longer
// one; the bytes between the end of that header and `offset` are filled
// with `gap_byte` (a colour table, or junk a reader must not take as pixels).
struct InfoHeader {
    std::string signature = "BM";
    std::uint32_t file_size = 0;
    std::uint32_t offset = 54;
    std::uint32_t info_size = 40;
    std::uint32_t width = 2;
    std::uint32_t height = 2;
    std::uint32_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t image_size = 0;
    char gap_byte = '\xAA';
};

inline std::string info_bitmap(const InfoHeader& h, const std::string& pixels) {
    using support::u16le;
    using support::u32le;
    std::string bytes = h.signature + u32le(h.file_size) + u32le(0) + u32le(h.offset) + u32le(h.info_size) +
                        u32le(h.width) + u32le(h.height) + u16le(1) + u16le(h.bits) + u32le(h.compression) +
                        u32le(h.image_size) + u32le(2835) + u32le(2835) + u32le(0) + u32le(0);
    // The rest of a V4 / V5 header: colour masks, colour space, gamma...
    while (bytes.size() < 14 + h.info_size) bytes += static_cast<char>(0x40 + bytes.size() % 32);
    while (bytes.size() < h.offset) bytes += h.gap_byte;
    return bytes + pixels;
}

// The OS/2 core header: 12-byte info header with 16-bit width and height.
inline std::string core_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                               const std::string& pixels, std::uint32_t offset = 26) {
    using support::u16le;
    using support::u32le;
    std::string bytes = "BM" + u32le(0) + u32le(0) + u32le(offset) + u32le(12) + u16le(width) + u16le(height) +
                        u16le(1) + u16le(bits);
    while (bytes.size() < offset) bytes += '\xAA';
    return bytes + pixels;
}

inline std::string drop_last(const std::string& bytes, std::size_t count) {
    return bytes.substr(0, bytes.size() - count);
}

}  // namespace e2e
