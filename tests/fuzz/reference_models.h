// reference_models.h - the reading rules of both formats, written out a
// second time in the plainest way (no blocks, no fast paths), for the fuzz
// targets to hold the library against.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"

namespace reference {

// Prints what differs and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "\n*** fuzz check failed: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}
inline void expect(bool condition, const char* what, const std::string& detail = "") {
    if (!condition) fail(what, detail);
}

// ---- plane files ----------------------------------------------------------

inline bool is_separator(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// The tokens of a whole plane file: the text ends at the first 0x1A, a
// UTF-8 byte-order mark at its very start is dropped, the rest is split at
// runs of separators.
inline std::vector<std::string> tokens_of(const std::string& file) {
    std::string text = file.substr(0, file.find('\x1A'));
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> tokens;
    std::string token;
    for (const char byte : text) {
        if (is_separator(static_cast<unsigned char>(byte))) {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else {
            token += byte;
        }
    }
    if (!token.empty()) tokens.push_back(token);
    return tokens;
}

// An optional sign and at least one digit at `at`, wrapping in 32 bits;
// `at` moves past them. False (`at` unmoved) when no digit follows the sign.
inline bool decimal_at(const std::string& text, std::size_t& at, std::uint32_t& number) {
    std::size_t p = at;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
    std::uint32_t magnitude = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[p] - '0');
    }
    number = negative ? 0u - magnitude : magnitude;
    at = p;
    return true;
}

struct Size {
    bool parsed = false;
    std::uint16_t yoko0 = 0;
    std::uint16_t tate0 = 0;
};

// "%d,%d" with nothing between the first number and the comma.
inline Size size_of(const std::string& token) {
    Size size;
    std::size_t at = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!decimal_at(token, at, width)) return size;
    if (at >= token.size() || token[at] != ',') return size;
    ++at;
    if (!decimal_at(token, at, height)) return size;
    size.parsed = true;
    size.yoko0 = static_cast<std::uint16_t>(width);
    size.tate0 = static_cast<std::uint16_t>(height);
    return size;
}

// One cell at `at` in `token`: the value it gives (or `value` kept), and
// the position just past the next comma at or after `at` (or the end).
inline std::size_t next_cell(const std::string& token, std::size_t at, std::int32_t& value) {
    std::size_t digits_end = at;
    std::uint32_t number = 0;
    if (decimal_at(token, digits_end, number)) value = static_cast<std::int32_t>(number);
    const std::size_t comma = token.find(',', at);
    return comma == std::string::npos ? token.size() : comma + 1;
}

// ---- bitmaps ----------------------------------------------------------------

enum class Verdict { Accepted, NotBitmap, EightBit, NotTwentyFourBit };

struct Layout {
    Verdict verdict = Verdict::NotBitmap;
    std::uint16_t yoko0 = 0;
    std::uint16_t tate0 = 0;
    bool top_row_first = false;
    std::uint64_t pixel_data_offset = 0;
};

using support::u16_at;
using support::u32_at;

// What quiltpart accepts: "BM"; an info header of 12 bytes (OS/2 1.x:
// width, height and bit count as 16-bit values at 18, 20, 24; 26 header
// bytes in all), of 16 bytes (OS/2 2.x cut short: the 40-byte layout's
// width, height and bit count, no compression field; 30 header bytes) or of
// any other size (the 40-byte layout: 54 header bytes, compression at 30 must
// be 0); in the last two the height is signed; bit count 8 refused as such,
// any other but 24 refused; the pixels at the offset field when that lies
// past the info header, else right after it.
inline Layout layout_of(const unsigned char* bytes, std::size_t size) {
    Layout layout;
    if (size < 18 || bytes[0] != 'B' || bytes[1] != 'M') return layout;
    const std::uint32_t info_size = u32_at(bytes, 14);
    const bool core = info_size == 12;
    const bool short_os2 = info_size == 16;
    const std::size_t headers_end = core ? 26 : short_os2 ? 30 : 54;
    if (size < headers_end) return layout;
    const std::uint32_t bits = u16_at(bytes, core ? 24 : 28);
    if (bits == 8) {
        layout.verdict = Verdict::EightBit;
        return layout;
    }
    if (bits != 24 || (headers_end == 54 && u32_at(bytes, 30) != 0)) {
        layout.verdict = Verdict::NotTwentyFourBit;
        return layout;
    }
    layout.verdict = Verdict::Accepted;
    if (core) {
        layout.yoko0 = static_cast<std::uint16_t>(u16_at(bytes, 18));
        layout.tate0 = static_cast<std::uint16_t>(u16_at(bytes, 20));
    } else {
        const auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(u32_at(bytes, 22)));
        layout.top_row_first = height < 0;
        layout.yoko0 = static_cast<std::uint16_t>(u16_at(bytes, 18));
        layout.tate0 = static_cast<std::uint16_t>(static_cast<std::uint64_t>(height < 0 ? -height : height));
    }
    const std::uint64_t offset = u32_at(bytes, 10);
    std::uint64_t start = 14 + std::uint64_t{info_size};
    if (start < headers_end) start = headers_end;
    layout.pixel_data_offset = offset >= start ? offset : start;
    return layout;
}

}  // namespace reference
