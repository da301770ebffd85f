/*
 * Byte-string helpers for tests. from_hex reads loosely spaced hex text into bytes. shown and
 * first_difference render bytes as escaped text for failure messages, cut to a length. u16le and
 * u32le write little-endian fields, and crlf and lines build CR LF text as plane files keep it.
 */
#include "bytes.h"

#include <cstdio>

namespace support {
namespace {

int nibble_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hex_byte(unsigned char byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

}  // namespace

std::string from_hex(std::string_view text) {
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        const int nibble = nibble_of(c);
        // Any non-hex character also drops a waiting high digit, so bytes need both digits side by
        // side: "42 4D" gives two bytes, "4 2" gives none, and an odd last digit is lost.
        if (nibble < 0) {
            high = -1;
        } else if (high < 0) {
            high = nibble;
        } else {
            bytes += static_cast<char>(high * 16 + nibble);
            high = -1;
        }
    }
    return bytes;
}

std::string shown(const std::string& bytes, std::size_t limit) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Printable ASCII is kept except the quote and the backslash, which are escaped like all
        // other bytes, so the output is never ambiguous: a quote shows as \x22.
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            out += static_cast<char>(byte);
        } else {
            out += "\\x" + hex_byte(byte);
        }
    }
    out += "\"";
    // After a cut, the full length follows, so a 300-byte string shown with limit 200 ends with
    // "...(300 bytes)".
    if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::string first_difference(const std::string& actual, const std::string& expected) {
    if (actual == expected) return "same";
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Context starts up to 24 bytes before the difference and shows 48 bytes; a difference at byte
    // 100 is shown from byte 76, and a side that ends before then shows "(the end)".
    const std::size_t from = at < 24 ? 0 : at - 24;
    const auto around = [from](const std::string& bytes) {
        return from < bytes.size() ? shown(bytes.substr(from), 48) : std::string("(the end)");
    };
    return "first difference at byte " + std::to_string(at) + " of " + std::to_string(actual.size()) +
           " (expected " + std::to_string(expected.size()) + "); from byte " + std::to_string(from) + ": " +
           around(actual) + ", expected " + around(expected);
}

std::string u16le(std::uint32_t value) {
    // Low byte first, and bits above 16 are dropped.
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// u32le(0x12345678) gives the bytes 78 56 34 12.
std::string u32le(std::uint32_t value) { return u16le(value & 0xFFFF) + u16le(value >> 16); }

std::string crlf(const std::string& text) {
    std::string sent;
    for (const char byte : text) {
        // Each LF gains a CR in front of it, even one that already had a CR: "\r\n" becomes
        // "\r\r\n".
        if (byte == '\n') sent += '\r';
        sent += byte;
    }
    return sent;
}

std::string lines(const std::vector<std::string>& text_lines) {
    std::string bytes;
    for (const std::string& line : text_lines) bytes += line + "\r\n";
    return bytes;
}

}  // namespace support
