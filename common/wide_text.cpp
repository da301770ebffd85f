/*
 * Converts between UTF-16 units and an 8-bit form: UTF-8, plus the three-byte encoding of any
 * unpaired surrogate. append_utf8 joins valid surrogate pairs and encodes every other unit as its
 * own number. decode_one reads one character back, and utf16_of_utf8 drives it over a whole
 * string. That loop rejects any text append_utf8 could not have produced, so converting a name
 * back yields the same units.
 */
#include "wide_text.h"

namespace wide_text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Standard UTF-8 layout by range. For example, U+00E9 gives 0xC3 0xA9 (0xC0|3, 0x80|0x29).
// Surrogate numbers D800 to DFFF take the three-byte branch unchanged.
void append_code_point(char32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

void append_utf8(const char16_t* units, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = units[i];
        if (is_high_surrogate(unit) && i + 1 < count && is_low_surrogate(units[i + 1])) {
            // For the pair D83D DE00: 0x3D<<10 is 0xF400, plus 0x200, plus 0x10000, giving
            // U+1F600.
            append_code_point(0x10000 + ((unit - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00), out);
            ++i;
        } else {
            append_code_point(unit, out);  // an unpaired surrogate keeps its own number
        }
    }
}

Decoded decode_one(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;  // below this the sequence is an overlong form
    // Lead bytes 0xC0, 0xC1 and anything above 0xF4 fall to the final branch as U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Text that ends inside a sequence gives length 0 rather than U+FFFD, so a caller can tell
        // a cut-off end from a bad byte.
        if (i == text.size()) return {0, 0};
        const auto next = static_cast<unsigned char>(text[i]);
        // Only the lead byte is consumed, so the offending byte starts the next decode.
        if ((next & 0xC0) != 0x80) return {kReplacement, 1};
        code_point = (code_point << 6) | (next & 0x3Fu);
    }
    // This rejects overlong forms, such as E0 80 80, which decodes to 0 (below 0x800). It also
    // rejects values past U+10FFFF, such as F4 90 80 80, which decodes to 0x110000.
    if (code_point < smallest || code_point > 0x10FFFF) return {kReplacement, 1};
    return {code_point, length};
}

std::size_t utf16_of(char32_t code_point, char16_t units[2]) {
    if (code_point < 0x10000) {
        units[0] = static_cast<char16_t>(code_point);
        return 1;
    }
    const char32_t offset = code_point - 0x10000;
    // For U+1F600, the offset 0xF600 splits into 0x3D and 0x200, giving D83D DE00.
    units[0] = static_cast<char16_t>(0xD800 + (offset >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    return 2;
}

bool utf16_of_utf8(std::string_view text, std::u16string& out) {
    out.clear();
    while (!text.empty()) {
        const Decoded decoded = decode_one(text);
        // A genuine U+FFFD in the text is three bytes long, so only a one-byte U+FFFD marks bad
        // input.
        if (decoded.length == 0 || (decoded.code_point == kReplacement && decoded.length == 1)) return false;
        // A surrogate pair written as two 3-byte surrogates would come back
        // as one character's units: that is not the 8-bit form of anything.
        if (is_low_surrogate(decoded.code_point) && !out.empty() && is_high_surrogate(out.back())) return false;
        char16_t units[2];
        out.append(units, utf16_of(decoded.code_point, units));
        text.remove_prefix(decoded.length);
    }
    return true;
}

}  // namespace wide_text
