// cell_text_groups.h - for the row formatter kernels: how a group of four
// cells' text, each cell written as [hundreds][tens][units][','] with its
// leading zeros, is packed to its real length by one byte shuffle.
#pragma once

// Indexed by a group's key: bit k (0..3) set when cell k is >= 10, bit 4 + k
// when it is >= 100. Keys with a bit 4 + k but no bit k never occur.
struct PackTable {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char length[256];
};
constexpr PackTable make_pack_table() {
    PackTable table{};
    for (unsigned key = 0; key < 256; ++key) {
        unsigned length = 0;
        for (unsigned cell = 0; cell < 4; ++cell) {
            const unsigned digits = (key >> (4 + cell) & 1u) != 0 ? 3 : (key >> cell & 1u) != 0 ? 2 : 1;
            for (unsigned byte = 4 - digits - 1; byte < 4; ++byte) {
                table.shuffle[key][length++] = static_cast<unsigned char>(4 * cell + byte);
            }
        }
        table.length[key] = static_cast<unsigned char>(length);
        while (length < 16) table.shuffle[key][length++] = 0x80;
    }
    return table;
}
inline constexpr PackTable kPackTable = make_pack_table();
