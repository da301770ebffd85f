// bytes.h - byte strings in tests: written as hex, shown in failure
// messages, compared, and the little-endian fields of the binary formats.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// "42 4D 46 ..." -> the bytes; anything but hex digits only separates them.
std::string from_hex(std::string_view text);

// Bytes as C-style escapes in quotes, cut after `limit` bytes (the full
// length then follows).
std::string shown(const std::string& bytes, std::size_t limit = 200);

// Where two byte strings first differ: "same" or "first difference at byte
// N of A (expected E): XX, expected YY".
std::string first_difference(const std::string& actual, const std::string& expected);

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string u16le(std::uint32_t value);
std::string u32le(std::uint32_t value);

}  // namespace support
