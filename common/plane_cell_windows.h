// plane_cell_windows.h - for the clean-cell kernels (plane_cells_*.cpp): a
// row token taken 64 bytes (a window) at a time where it is in quiltpart's
// form. What a target gives is the classifier of a window (and, where it has
// a byte shuffle, a packer of its values); the rest is written once, here.
// (The avx512 set's windows follow each other at a fixed stride, not from
// comma to comma, and have a loop of their own: plane_cells_x86.cpp.)
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels.h"
#include "plane_cell_forms.h"

// A window is 64 bytes of a row token, classified at once: bit k of `commas`
// is set when byte k is a comma, bit k of `others` when it is neither a
// comma nor a digit, and `comma_count` is the count of commas. Classifying
// also stores, for every byte that ends a cell, the cell's number modulo
// 256: values[k], for every byte k that is the last digit of its cell in a
// window of quiltpart's form (other bytes get values of no use). A
// classifier may read the kCellLookBehind bytes before the window.
struct CellWindow {
    std::uint64_t commas = 0;
    std::uint64_t others = 0;
    // Bit k set when byte k is a digit ending a number above 255 (if it
    // ends a cell): such a window is taken cell by cell, where the repair is
    // noted. Set at other bytes too; only digits count.
    std::uint64_t above_255 = 0;
    std::uint32_t comma_count = 0;

    // Only the first `bytes` bytes (1 to 63) are the token's: the commas
    // after them end no cell of its. What the other masks say of those bytes
    // never counts, as take_window looks only up to the last comma.
    void end_at(std::ptrdiff_t bytes) {
        commas &= (std::uint64_t{1} << bytes) - 1;
        comma_count = static_cast<std::uint32_t>(std::popcount(commas));
    }
    // For a window not in quiltpart's form as a whole: the bytes before the
    // first that is neither a digit nor a comma (where a token ends, most
    // often) may still be. False when that byte is the first.
    bool end_at_first_other() {
        const int first_other = std::countr_zero(others);
        if (first_other == 0 || first_other == 64) return false;
        end_at(first_other);
        return true;
    }
};

// For every 8-bit mask, the positions of its set bits in ascending order:
// the byte shuffle that packs the bytes those bits mark to the front, for
// the low (0) or high (1) 8 bytes of a 16-byte part. For a packer: it stores
// 8 bytes a step whatever the count it keeps, so up to 8 bytes after the
// last cell are overwritten (take_window calls it only where that is room).
struct PackShuffles {
    unsigned char index[2][256][8];
};
constexpr PackShuffles make_pack_shuffles() {
    PackShuffles shuffles{};
    for (int high = 0; high < 2; ++high) {
        for (int mask = 0; mask < 256; ++mask) {
            int next = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if ((mask >> bit & 1) != 0) shuffles.index[high][mask][next++] = static_cast<unsigned char>(8 * high + bit);
            }
        }
    }
    return shuffles;
}
inline constexpr PackShuffles kPackShuffles = make_pack_shuffles();

// The lowest `count` bits set in `bits`, the others cleared.
inline std::uint64_t lowest_bits(std::uint64_t bits, std::uint32_t count) {
    std::uint64_t kept = 0;
    for (; count > 0 && bits != 0; --count) {
        kept |= bits & (0 - bits);
        bits &= bits - 1;
    }
    return kept;
}

// Takes a classified window whole, up to its last comma, when every cell in
// it is quiltpart's form: 1 to 3 digits and a comma. That is, no byte but
// digits and commas, no comma at its start or right after another (an empty
// cell), no four digits in a row, no number above 255. Its cells then need
// no test of their own.
// False, and nothing taken, when the window is not in that form.
// kPack (a target with a byte shuffle): stores the values while 8 cells or
// more are left after the window, in place of a loop over the cells (a
// window holds up to 32, and the loop's cost per cell was most of the parse).
template <auto kPack>
__attribute__((always_inline)) inline bool take_window(CellRun& row, const CellWindow& window,
                                                       const unsigned char* values) {
    if (window.commas == 0) return false;
    const int last_comma = 63 - std::countl_zero(window.commas);
    const std::uint64_t span = ~std::uint64_t{0} >> (63 - last_comma);
    const std::uint64_t digits = ~window.commas & span;
    const std::uint64_t faults = (window.others & span) | (window.commas & ((window.commas << 1) | 1)) |
                                 (digits & (digits >> 1) & (digits >> 2) & (digits >> 3)) |
                                 (digits & window.above_255);
    if (faults != 0) return false;
    // Near the end of the row a window can hold more cells than are left.
    std::uint64_t commas = window.commas;
    std::uint32_t taken = window.comma_count;
    if (taken > row.count) {
        commas = lowest_bits(commas, row.count);
        taken = row.count;
    }
    const auto final_comma = static_cast<unsigned>(63 - std::countl_zero(commas));
    // Bit k set when byte k is the last digit of a cell: the byte before
    // each comma (the fault test rules out a comma at byte 0).
    std::uint64_t cell_ends = commas >> 1;
    unsigned char* out = row.out;
    if constexpr (!std::is_null_pointer_v<decltype(kPack)>) {
        if (row.count - taken >= 8) {
            out = kPack(cell_ends, values, out);
            cell_ends = 0;
        }
    }
    while (cell_ends != 0) {
        // The mask only tells GCC that the index stays inside the window (the
        // scan never meets an empty mask, and a bit index is below 64 anyway).
        *out++ = values[static_cast<unsigned>(std::countr_zero(cell_ends)) & (kCellWindowBytes - 1)];
        cell_ends &= cell_ends - 1;
    }
    row.count -= taken;
    row.out = out;
    row.at += final_comma + 1;  // row.number is set once the windows stop (number_of_last_cell)
    return true;
}

// The whole number of the last cell the windows took, for the cells after
// it: the 1 to 3 digits before the comma at after[-1], back to the comma
// before them. Every cell a window takes starts just after a comma and
// kCellLookBehind bytes or more into the token, so the four bytes read
// are the token's.
inline std::int32_t number_of_last_cell(const char* after) {
    static_assert(std::endian::native == std::endian::little, "the word's byte 0 is the first byte");
    std::uint32_t word;  // byte 3 is the comma
    std::memcpy(&word, after - 4, sizeof word);
    unsigned digits = 3;
    if (after[-4] == ',') digits = 2;
    if (after[-3] == ',') digits = 1;
    return number_of_digits(word >> (8 * (3 - digits)), digits);  // the cell's first digit in byte 0
}

// The clean-cell entry of kernels.h, given a target's classifier
// (CellWindow kClassify(const char* at, unsigned char* values)) and packer
// (unsigned char* kPack(std::uint64_t cell_ends, const unsigned char* values,
// unsigned char* out), or nullptr): takes windows while they are in
// quiltpart's form and a whole window can be read before `readable_end`;
// stops at the first that is not, or when the cells run out. A window that
// runs past `end` takes only the cells that end before it. An entry that
// calls it is built with everything it calls inlined (flatten), so that the
// classifier is built into the loop for the entry's target.
template <auto kClassify, auto kPack>
__attribute__((always_inline)) inline void take_windows(CellRun& progress, const char* end,
                                                        const char* readable_end) {
    CellRun row = progress;
    alignas(32) unsigned char values[kCellWindowBytes];
    while (row.count > 0 && row.at < end && readable_end - row.at >= kCellWindowBytes) {
        CellWindow window = kClassify(row.at, values);
        if (end - row.at < kCellWindowBytes) window.end_at(end - row.at);
        if (take_window<kPack>(row, window, values)) continue;
        // Its cells before the first byte of another kind: a row's last
        // cells before the token's end, with no window of their own.
        if (window.end_at_first_other()) take_window<kPack>(row, window, values);
        break;
    }
    if (row.at != progress.at) row.number = number_of_last_cell(row.at);
    progress = row;
}
