// plane_cell_words.h - for the plain clean-cell kernel (kernels_plain.cpp):
// the bytes of a row token told 8 at a time as one 64-bit word (SWAR), and a
// cell's number worked out at its comma, in standard C++ for any processor.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
inline constexpr std::uint64_t kLowSevenBits = 0x7F * kEveryByte;
inline constexpr std::uint64_t kHighBits = 0x80 * kEveryByte;

// The bytes at `at` as a word whose byte k (bits 8k to 8k + 7) is at[k],
// whatever the machine's byte order: one load where it is little-endian.
template <class Word>
inline Word word_of_bytes(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        Word reversed = 0;
        for (unsigned k = 0; k < sizeof word; ++k) reversed |= ((word >> (8 * k)) & 0xFFu) << (8 * (sizeof word - 1 - k));
        word = reversed;
    }
    return word;
}

// The high bit of each byte is set where that byte of `word` is not 0, or
// above 9; the other bits are of no use. Exact for every byte: the addition
// on the low seven bits carries into the byte's own high bit, never into the
// next byte, and the byte's own high bit is put back by the or.
inline std::uint64_t nonzero_bytes(std::uint64_t word) { return ((word & kLowSevenBits) + kLowSevenBits) | word; }
inline std::uint64_t bytes_above_9(std::uint64_t word) { return ((word & kLowSevenBits) + 0x76 * kEveryByte) | word; }

// Bit k of the result is the high bit of byte k of `high`, whose other bits
// are clear. The multiply puts byte k's bit at bit 56 + k, each by a term of
// its own; no two terms meet there, and nothing carries into those bits.
inline std::uint64_t gathered_high_bits(std::uint64_t high) { return (high * 0x0002040810204081u) >> 56; }

// 64 bytes of a row token: bit k of `commas` is set when byte k is a comma,
// of `others` when it is neither a comma nor a digit.
struct WindowClasses {
    std::uint64_t commas = 0;
    std::uint64_t others = 0;
};

// For each byte of the 8 at `at`, the high bit: not a digit, not a comma.
struct WordClasses {
    std::uint64_t not_digit;
    std::uint64_t not_comma;
};
inline WordClasses classify_word(const char* at) {
    const std::uint64_t digits = word_of_bytes<std::uint64_t>(at) ^ (std::uint64_t{'0'} * kEveryByte);  // 0 to 9 for a digit
    return {bytes_above_9(digits), nonzero_bytes(digits ^ (std::uint64_t{',' ^ '0'} * kEveryByte))};
}

inline WindowClasses classify_window(const char* at) {
    WindowClasses window;
    std::uint64_t not_commas = 0;
    std::uint64_t neither = 0;
    for (unsigned part = 0; part < 8; ++part) {
        const WordClasses word = classify_word(at + 8 * part);
        neither |= word.not_digit & word.not_comma;
        not_commas |= gathered_high_bits(word.not_comma & kHighBits) << (8 * part);
    }
    window.commas = ~not_commas;
    // Where each other byte is gathered only when there is one: most windows
    // lie inside a row, all in quiltpart's form.
    if ((neither & kHighBits) != 0) {
        for (unsigned part = 0; part < 8; ++part) {
            const WordClasses word = classify_word(at + 8 * part);
            window.others |= gathered_high_bits(word.not_digit & word.not_comma & kHighBits) << (8 * part);
        }
    }
    return window;
}

// The digits of the cell whose comma is at `comma`, `digits` (1 to 3) of
// them before it, as the values 0 to 9: its hundreds in byte 0, tens in
// byte 1, units in byte 2, the missing ones and byte 3 zero. Reads the three
// bytes before the comma and the comma.
inline std::uint32_t digits_before_comma(const char* comma, unsigned digits) {
    static constexpr std::uint32_t kCellBytes[4] = {0, 0x00FF0000u, 0x00FFFF00u, 0x00FFFFFFu};
    const std::uint32_t word = word_of_bytes<std::uint32_t>(comma - 3) ^ 0x30303030u;
    return word & kCellBytes[digits & 3];
}

// The number those digits spell, modulo 256: one multiply adds 100 times
// byte 0, 10 times byte 1 and byte 2 into bits 16 on. What the other
// products add lands below (at most 99 in byte 1, carrying nothing) or in
// bits 24 on, which the result drops.
inline std::uint32_t cell_low_byte(std::uint32_t digits) { return (digits * 0x640A01u) >> 16 & 0xFFu; }

// Whether the number is above 255, told from its low byte: with h hundreds
// it is one of 100h to 100h + 99, so above 255 exactly when its low byte is
// below 100h (for h = 2, 256 to 299 leave 0 to 43; h = 3 or more is always
// above; h = 0 or 1 never).
inline bool spells_above_255(std::uint32_t digits, std::uint32_t low_byte) { return low_byte < (digits & 0xFFu) * 100; }
