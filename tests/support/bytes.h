// bytes.h - byte strings in tests: written as hex, shown in failure
// messages, compared, and the little-endian fields of the binary formats.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// "42 4D 46 ..." -> the bytes; anything but hex digits only separates them.
std::string from_hex(std::string_view text);

// Bytes as C-style escapes in quotes, cut after `limit` bytes (the full
// length then follows).
std::string shown(const std::string& bytes, std::size_t limit = 200);

// Where two byte strings first differ: "same", or the offset, both lengths
// and both sides from a little before it, shown as by shown().
std::string first_difference(const std::string& actual, const std::string& expected);

// Text as the programs write it and plane files keep it: every "\n" as CR LF.
std::string crlf(const std::string& text);
// Lines, each ended by CR LF.
std::string lines(const std::vector<std::string>& text_lines);

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string u16le(std::uint32_t value);
std::string u32le(std::uint32_t value);
// The little-endian field at byte `at`.
inline std::uint32_t u16_at(const unsigned char* bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}
inline std::uint32_t u32_at(const unsigned char* bytes, std::size_t at) {
    return u16_at(bytes, at) | u16_at(bytes, at + 2) << 16;
}
inline std::uint32_t u16_at(std::string_view bytes, std::size_t at) {
    return u16_at(reinterpret_cast<const unsigned char*>(bytes.data()), at);
}
inline std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return u32_at(reinterpret_cast<const unsigned char*>(bytes.data()), at);
}

}  // namespace support
