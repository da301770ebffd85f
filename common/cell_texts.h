// cell_texts.h - the text of each value a plane cell holds, as quiltpart
// writes it: for the cell writer (plane_writer.h) and the plain row
// formatter (kernels_plain.cpp), beside the vector formatters' table
// (cell_text_groups.h).
#pragma once
#include <array>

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
