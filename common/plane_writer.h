// plane_writer.h - writing plane files as quiltpart does, into OutputFiles.
//
// Values are written as plain decimal numbers 0..255, cells separated by
// commas, each line ended by CR LF (the file is a text file of the console's
// home system). Formatting is a table lookup: no printf per cell.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

#include "output_file.h"

namespace plane_writer_detail {
// Eight bytes, so that an entry is found by scaling the value alone (the
// table is read once per cell of every row).
struct alignas(8) CellText {
    char text[4];          // the digits, then the comma ("255,"), or fewer digits
    unsigned char digits;  // 1 to 3
};
constexpr std::array<CellText, 256> make_cell_texts() {
    std::array<CellText, 256> texts{};
    for (unsigned value = 0; value < 256; ++value) {
        CellText& cell = texts[value];
        unsigned char length = 0;
        if (value >= 100) cell.text[length++] = static_cast<char>('0' + value / 100);
        if (value >= 10) cell.text[length++] = static_cast<char>('0' + value / 10 % 10);
        cell.text[length++] = static_cast<char>('0' + value % 10);
        cell.digits = length;
        for (unsigned i = length; i < 4; ++i) cell.text[i] = ',';
    }
    return texts;
}
inline constexpr std::array<CellText, 256> kCellTexts = make_cell_texts();
}  // namespace plane_writer_detail

// "yoko0,tate0" and the line end.
void write_plane_size_line(OutputFile& file, std::uint16_t yoko0, std::uint16_t tate0);

// The value and a comma, or for the last cell of a row the value and the
// line end.
inline void write_plane_cell(OutputFile& file, std::uint8_t value, bool last_of_row) {
    const plane_writer_detail::CellText& cell = plane_writer_detail::kCellTexts[value];
    char* out = file.reserve(5);
    std::memcpy(out, cell.text, 4);  // the digits and the comma, whatever the length
    if (last_of_row) {
        out[cell.digits] = '\r';
        out[cell.digits + 1] = '\n';
        file.commit(cell.digits + 2u);
    } else {
        file.commit(cell.digits + 1u);
    }
}

// The three data lines of one stored row of `width` pixels, each pixel three
// bytes (blue, green, red) going to planes[0], [1] and [2]. Each file
// receives exactly the bytes of write_plane_cell called for every cell in
// pixel order; at width 0, whose rows have no pixel, those of one cell of
// value 0 (a data line "0", so that every row has a row token). A buffer may be written out a few cells away from
// where write_plane_cell would write it out (the room is checked once per
// run of cells, not per cell): that moves only where the file's writes split
// its bytes, never the bytes. The cells are made by the run's row formatter
// (kernels.h), up to 32 pixels at a time. The pixels are only read, so they
// may be those of a row in the source's own read block.
void write_plane_data_lines(std::array<OutputFile, 3>& planes, const unsigned char* pixels, std::uint32_t width);
