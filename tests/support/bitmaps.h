// bitmaps.h - 24-bit bitmaps for tests, and the worked examples kept as
// files in tests/fixtures/. The stored row length comes from the library
// (image_formats.h), which the geometry tests hold against the definition.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// The bytes a stored row of `yoko0` pixels takes, pad bytes included, and
// those pad bytes (4 for width 0). Only the low 16 bits of yoko0 count.
std::uint32_t stored_row_length(std::uint32_t yoko0);
std::uint32_t pad_length(std::uint32_t yoko0);

// A bitmap with the 54-byte header quiltjoin writes; `rows` are given bottom
// row first, 3 * width bytes each, and each gets its pad bytes of `pad_byte`.
std::string bitmap24(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& rows,
                     char pad_byte = 0);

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
