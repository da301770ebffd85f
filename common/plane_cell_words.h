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
        for (unsigned k = 0; k < sizeof word; ++k) {
            reversed |= ((word >> (8 * k)) & 0xFFu) << (8 * (sizeof word - 1 - k));
        }
        word = reversed;
    }
    return word;
}

// The high bit of each byte is set where that byte of `word` is above 9;
// the other bits are of no use. Exact for every byte: the addition on the
// low seven bits carries into the byte's own high bit, never into the next
// byte, and the byte's own high bit is put back by the or.
inline std::uint64_t bytes_above_9(std::uint64_t word) { return ((word & kLowSevenBits) + 0x76 * kEveryByte) | word; }

// Bit k of the result is the high bit of byte k of `high`, whose other bits
// are clear. The multiply puts byte k's bit at bit 56 + k, each by a term of
// its own; no two terms meet there, and nothing carries into those bits.
inline std::uint64_t gathered_high_bits(std::uint64_t high) { return (high * 0x0002040810204081u) >> 56; }

// Bit k set where byte k of the 64 at `at` is not a digit: where a cell in
// quiltpart's form ends, at its comma, or where the form is broken.
inline std::uint64_t non_digits_of_window(const char* at) {
    std::uint64_t non_digits = 0;
    for (unsigned part = 0; part < 8; ++part) {
        const std::uint64_t values = word_of_bytes<std::uint64_t>(at + 8 * part) ^ (std::uint64_t{'0'} * kEveryByte);
        non_digits |= gathered_high_bits(bytes_above_9(values) & kHighBits) << (8 * part);
    }
    return non_digits;
}

// The 1 to 3 digits of a cell, `digits` of them, as the values 0 to 9: the
// hundreds in byte 0, tens in byte 1, units in byte 2, the missing ones and
// byte 3 zero. `values` holds the three bytes before the cell's end, each
// less '0' (by an exclusive or), in bytes 0 to 2. The caller's tests of the
// window (no empty cell, no fourth digit in a row) leave no other count, so
// the count indexes the table as it is (masking it cost about 8 % of the
// kernel's time).
inline std::uint32_t digits_of_cell(std::uint32_t values, unsigned digits) {
    static constexpr std::uint32_t kCellBytes[4] = {0, 0x00FF0000u, 0x00FFFF00u, 0x00FFFFFFu};
    return values & kCellBytes[digits];
}

// The number those digits spell, modulo 256: one multiply adds 100 times
// byte 0, 10 times byte 1 and byte 2 into bits 16 on. What the other
// products add lands below (at most 99 in byte 1, carrying nothing) or in
// bits 24 on, which the result drops.
inline std::uint32_t cell_low_byte(std::uint32_t digits) { return (digits * 0x640A01u) >> 16 & 0xFFu; }

// Whether the number is above 255: with the hundreds first (the bytes in
// the other order, as GCC and clang make one instruction of these steps),
// the digits compare as the number does.
inline bool spells_above_255(std::uint32_t digits) {
    const std::uint32_t hundreds_first =
        (digits >> 24) | ((digits >> 8) & 0xFF00u) | ((digits << 8) & 0xFF0000u) | (digits << 24);
    return hundreds_first > 0x02050500u;
}
