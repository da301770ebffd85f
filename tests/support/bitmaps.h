// bitmaps.h - 24-bit bitmaps for tests, and the worked examples kept as
// files in tests/fixtures/. Every bitmap header a test needs is built here:
// the one quiltjoin writes, and the ways other programs store bitmaps (the
// 40-byte info header and longer ones with any field changed, the shorter
// OS/2 ones). The stored row length comes from the library (image_formats.h),
// which the geometry tests hold against the definition.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// The bytes a stored row of `yoko0` pixels takes, pad bytes included, and
// those pad bytes (4 for width 0). Only the low 16 bits of yoko0 count.
std::uint32_t stored_row_length(std::uint32_t yoko0);
std::uint32_t pad_length(std::uint32_t yoko0);

// The 54-byte header quiltjoin writes for `width` x `height`: its file size
// and pixel data size exact, or both 0 when the file would not fit 32 bits.
std::string joined_header(std::uint32_t width, std::uint32_t height);

// A bitmap with the 54-byte header quiltjoin writes; `rows` are given bottom
// row first, 3 * width bytes each, and each gets its pad bytes of `pad_byte`.
std::string bitmap24(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& rows,
                     char pad_byte = 0);

// The fields of a bitmap header with the 40-byte info header, a longer one
// (V4, V5: the fields past the first 40 bytes get a pattern of their own),
// or a shorter one (OS/2 2.x, 16 bytes and up: the fields that fit). The
// bytes between the end of that header and `offset` are filled with
// `gap_byte` (a colour table, or junk a reader must not take as pixels).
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
    std::uint32_t resolution = 2835;  // pixels per metre, across and down
    char gap_byte = '\xAA';
};
std::string info_bitmap(const InfoHeader& header, const std::string& pixels);

// The OS/2 core header: 12-byte info header with 16-bit width and height.
std::string core_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t bits, const std::string& pixels,
                        std::uint32_t offset = 26, std::uint32_t file_size = 0);

inline std::string drop_last(const std::string& bytes, std::size_t count) {
    return bytes.substr(0, bytes.size() - count);
}

// `height` rows of 3 * width bytes, bottom row first, every byte different
// from its neighbours, so that a lost, doubled or swapped row or byte shows.
std::vector<std::string> patterned_rows(std::uint32_t width, std::uint32_t height);

// A worked example: a bitmap and its three plane files, byte for byte.
struct Example {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string bitmap;
    std::string blue;
    std::string green;
    std::string red;
};
// "2x2" (a different value in every channel of every pixel, 2 pad bytes a
// row), "5x1" (one pad byte) and "3x1" (three pad bytes), read from
// tests/fixtures/<name>.bmp and <name>-blue.csv, -green.csv, -red.csv.
const Example& example(const std::string& name);
// An image of `rows` (bottom row first, 3 * width bytes each) as quiltjoin
// writes its bitmap and quiltpart its plane files.
Example example_of(std::uint32_t width, const std::vector<std::string>& rows);

}  // namespace support
