// plane_cell_forms.h - a cell in the form quiltpart writes it (1 to 3 digits
// and a comma), told from a word of its bytes: for the cell parser and the
// plain kernels.
#pragma once
#include <bit>
#include <cstdint>

// The number that a cell's 1 to 3 digits spell, given as the low bytes of
// `word` (the bytes after them are dropped): shifted up to the top bytes
// (hundreds in byte 1, tens in byte 2, units in byte 3), so that zeros come
// in for missing hundreds and tens.
inline std::int32_t number_of_digits(std::uint32_t word, unsigned digits) {
    const std::uint32_t aligned = (word - 0x30303030u) << (8 * (4 - digits));
    return static_cast<std::int32_t>(((aligned >> 8) & 0xFFu) * 100 + ((aligned >> 16) & 0xFFu) * 10 + (aligned >> 24));
}

// The four bytes at `at` (all four must be readable), little-endian
// whatever the machine: byte k is bits 8k..8k+7.
inline std::uint32_t cell_word(const char* at) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// How many of the word's bytes, from byte 0 on, are digits (0 to 4). A byte
// is a digit when its high nibble is 3 and stays 3 when 6 is added
// (0x3A..0x3F carry into 4). A carry out of a byte can only come from a
// non-digit, so it never spoils the bytes before the first non-digit, which
// are all that count.
inline unsigned leading_digits(std::uint32_t word) {
    const std::uint32_t not_digit =
        ((word & 0xF0F0F0F0u) ^ 0x30303030u) | (((word + 0x06060606u) & 0xF0F0F0F0u) ^ 0x30303030u);
    return static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
}

// A cell in the form quiltpart writes, one to three digits and a comma,
// told from the four bytes at `at` (all four must be readable): its length
// with the comma (2 to 4) and its number (which may be above 255) into
// `number`; 0, and `number` untouched, for a cell in any other form. As the
// comma lies among the four, they are all the cell's.
//
// It has no branch on the count of digits: in an image of noise the counts
// are mixed at random, and a mispredicted branch per cell cost more than the
// whole parse.
inline unsigned quiltpart_cell(const char* at, std::int32_t& number) {
    const std::uint32_t word = cell_word(at);
    const unsigned digits = leading_digits(word);
    if (digits - 1 >= 3 || ((word >> (8 * digits)) & 0xFFu) != ',') return 0;
    number = number_of_digits(word, digits);
    return digits + 1;
}

// Two cells in quiltpart's form, told from the eight bytes at `at` (all
// eight must be readable): their length with both commas (4 to 8) and their
// numbers (which may be above 255) into `first` and `second`; 0, and the
// numbers untouched, when either is in another form. The plain kernels take
// a row so: each cell's place depends on the length of the one before, and
// one step for two cells shortens that chain of steps by a third.
inline unsigned two_quiltpart_cells(const char* at, std::int32_t& first, std::int32_t& second) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    std::uint64_t word = 0;  // little-endian whatever the machine, as in quiltpart_cell
    for (int k = 0; k < 8; ++k) word |= std::uint64_t{p[k]} << (8 * k);
    // As in quiltpart_cell. A comma or a digit carries nothing out of its
    // byte, so the second cell's bytes are told right too.
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t kThrees = 0x3030303030303030u;
    const std::uint64_t not_digit = ((word & kHighNibbles) ^ kThrees) | (((word + 0x0606060606060606u) & kHighNibbles) ^ kThrees);
    const unsigned digits = static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
    if (digits - 1 >= 3 || ((word >> (8 * digits)) & 0xFFu) != ',') return 0;
    const unsigned next = digits + 1;  // 2 to 4
    // Bytes shifted in from above are zero, so "digits"; more than three
    // fail the test.
    const unsigned next_digits = static_cast<unsigned>(std::countr_zero(not_digit >> (8 * next))) / 8;
    if (next_digits - 1 >= 3 || ((word >> (8 * (next + next_digits))) & 0xFFu) != ',') return 0;
    first = number_of_digits(static_cast<std::uint32_t>(word), digits);
    second = number_of_digits(static_cast<std::uint32_t>(word >> (8 * next)), next_digits);
    return next + next_digits + 1;
}
