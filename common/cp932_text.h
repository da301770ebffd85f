// cp932_text.h - console texts written in UTF-8, compiled to code page 932.
//
// The texts stay readable in the source, and the binary holds their Shift_JIS
// bytes beside the UTF-8 they were written in:
//     inline constexpr auto kDone = "処理が完了しました。\n"_cp932;
//     kDone.c_str()  // the CP932 bytes, zero-terminated
//     kDone.utf8()   // the same characters in UTF-8, as the source holds them
// Files and pipes always get the CP932 bytes; a terminal that reads UTF-8
// (and the Windows console, which takes characters) gets the UTF-8 form.
// The conversion runs in the compiler (a C++20 string-literal template), so it
// works the same under GCC, clang and MinGW; GCC's -fexec-charset is not
// needed. The table (tools/make_cp932_table.py) holds the whole of code page
// 932, so only a character that code page lacks stops the build; the
// programs look names and quoted file text up in the same table at run time.
#pragma once
#include <algorithm>
#include <cstddef>
#include <iterator>

#include "cp932_table.h"

namespace cp932_detail {

// A string literal as a template argument.
template <std::size_t N>
struct Utf8Literal {
    char bytes[N];
    constexpr Utf8Literal(const char (&text)[N]) {  // NOLINT: implicit by design
        for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
    }
};

struct Decoded {
    char32_t code_point;
    std::size_t length;  // UTF-8 bytes taken
};

constexpr Decoded decode_utf8(const char* text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0Fu;
    } else {
        throw "console texts must be valid UTF-8 of at most three bytes a character";
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) throw "console texts must be valid UTF-8";
        code_point = (code_point << 6) | (next & 0x3Fu);
    }
    return {code_point, length};
}

// The code page 932 bytes of a character outside ASCII, as the table has them
// (below 0x100: one byte), or 0 when code page 932 lacks it. A binary search:
// the table is sorted by code point.
constexpr unsigned find_cp932(char32_t code_point) {
    const TableEntry* const end = std::end(kTable);
    const TableEntry* const found = std::lower_bound(
        std::begin(kTable), end, code_point,
        [](const TableEntry& entry, char32_t wanted) { return entry.code_point < wanted; });
    return found != end && found->code_point == code_point ? found->cp932 : 0;
}

// Whether two bytes, the lead in the high half, are a code that reads as a
// character (the table's runs of such codes are sorted too).
constexpr bool is_double_byte_code(unsigned code) {
    const CodeRange* const end = std::end(kDoubleByteRanges);
    const CodeRange* const found = std::lower_bound(
        std::begin(kDoubleByteRanges), end, code,
        [](const CodeRange& range, unsigned wanted) { return range.last < wanted; });
    return found != end && found->first <= code;
}

constexpr unsigned cp932_of(char32_t code_point) {
    const unsigned encoded = find_cp932(code_point);
    if (encoded == 0) throw "a console text holds a character that code page 932 lacks";
    return encoded;
}

// Bytes of the converted text, without the terminating zero.
template <std::size_t N>
constexpr std::size_t converted_length(const Utf8Literal<N>& source) {
    std::size_t length = 0;
    for (std::size_t i = 0; i + 1 < N;) {
        const Decoded decoded = decode_utf8(source.bytes + i);
        length += decoded.length == 1 || cp932_of(decoded.code_point) < 0x100 ? 1u : 2u;
        i += decoded.length;
    }
    return length;
}

}  // namespace cp932_detail

// Both forms of one text, each zero-terminated: what console output takes.
struct TextForms {
    const char* cp932;
    const char* utf8;
};

// A zero-terminated code page 932 text of Length bytes, and the UTF-8 text
// it was compiled from (kept in the literal's own static storage).
template <std::size_t Length>
struct Cp932Text {
    char bytes[Length + 1] = {};
    const char* source = "";
    constexpr const char* c_str() const { return bytes; }
    constexpr const char* utf8() const { return source; }
    constexpr TextForms forms() const { return {bytes, source}; }
    static constexpr std::size_t size() { return Length; }
};

template <cp932_detail::Utf8Literal Source>
constexpr auto operator""_cp932() {
    using namespace cp932_detail;
    constexpr std::size_t kLength = converted_length(Source);
    Cp932Text<kLength> text;
    text.source = Source.bytes;
    std::size_t out = 0;
    for (std::size_t i = 0; i + 1 < sizeof(Source.bytes);) {
        const Decoded decoded = decode_utf8(Source.bytes + i);
        if (decoded.length == 1) {
            text.bytes[out++] = Source.bytes[i];
        } else {
            const unsigned encoded = cp932_of(decoded.code_point);
            if (encoded >= 0x100) text.bytes[out++] = static_cast<char>(encoded >> 8);
            text.bytes[out++] = static_cast<char>(encoded & 0xFFu);
        }
        i += decoded.length;
    }
    return text;
}
