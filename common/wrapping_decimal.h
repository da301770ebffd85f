// wrapping_decimal.h - a decimal number taken a digit at a time, as the
// loose reading of plane files takes every number: the size line's two and
// each cell's. One stepper, so that the size parser, the cell parsers and
// the streamed cells wrap and range their numbers alike.
#pragma once
#include <cstdint>

// The digits of one number after its optional sign. The magnitude wraps in
// 32 bits; `Limit` is the largest number the reader takes as it stands (255
// for a cell, 65535 for a size), and outside() tells whether the number lay
// outside 0 to `Limit`, even where the wrap brought it back inside.
template <std::uint32_t Limit>
class WrappingDecimal {
public:
    // The number's first digit (0 to 9), and whether a minus came before it.
    void start(bool negative, unsigned digit) {
        negative_ = negative;
        magnitude_ = digit;
        above_ = false;
    }
    // Its next digit.
    void step(unsigned digit) {
        magnitude_ = magnitude_ * 10u + digit;
        above_ = above_ || magnitude_ > Limit;
    }
    // The number, its sign applied, modulo 2^32.
    std::uint32_t value() const { return negative_ ? 0u - magnitude_ : magnitude_; }
    // Digits that went past `Limit`, or a minus before digits not all zeros.
    bool outside() const { return above_ || (negative_ && magnitude_ != 0); }

private:
    std::uint32_t magnitude_ = 0;
    bool negative_ = false;
    bool above_ = false;
};

// The digit a byte stands for, or 10 or more when it is no digit.
inline unsigned decimal_digit(char byte) { return static_cast<unsigned>(static_cast<unsigned char>(byte) - '0'); }
