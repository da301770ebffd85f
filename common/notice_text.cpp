/*
 * Turns bytes from the input into short, printable quotes for notices, plus a few helpers around
 * them. The helpers pick the n-th comma-separated cell of a token, name a cell number as a
 * spreadsheet column, cut text at its first line end, and spot full-width digits in a quote. The
 * full-width check reads quote_for_notice's output, so it looks for both raw UTF-8 and the escaped
 * form that quote writes.
 */
#include "notice_text.h"

#include <algorithm>

namespace {

constexpr std::size_t kQuotedBytes = 20;

// The length of the UTF-8 character of printable text at the front of
// `text`, or 0 where there is none (a byte that begins none, a cut one, an
// overlong form, a surrogate or a C1 control).
std::size_t utf8_character(std::string_view text) {
    // The caller must pass at least one byte, since text[0] is read unchecked.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code_point = (code_point << 6) | (next & 0x3Fu);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // The kLeast check rejects overlong forms, such as C0 80 for a zero byte.
    if (code_point < kLeast[length] || code_point > 0x10FFFF) return 0;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
    if (code_point < 0xA0 || code_point == 0xFEFF) return 0;  // C1 controls; a byte-order mark shows nothing
    return length;
}

}  // namespace

std::size_t quote_for_notice(std::string_view text, char* out, std::size_t capacity) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t length = 0;
    std::size_t taken = 0;
    // Each step puts at most 4 bytes; "..." needs 3 more.
    while (taken < text.size() && taken < kQuotedBytes && length + 7 <= capacity) {
        const auto byte = static_cast<unsigned char>(text[taken]);
        if (byte >= 0x20 && byte < 0x7F) {
            out[length++] = static_cast<char>(byte);
            ++taken;
            continue;
        }
        if (const std::size_t character = utf8_character(text.substr(taken)); character != 0) {
            // A character is never split. If it would end past byte 20, the quote stops before it
            // and the "..." follows.
            if (taken + character > kQuotedBytes && taken > 0) break;  // cut before, not inside, it
            std::copy_n(text.data() + taken, character, out + length);
            length += character;
            taken += character;
            continue;
        }
        out[length++] = '\\';
        out[length++] = 'x';
        out[length++] = kHex[byte >> 4];
        out[length++] = kHex[byte & 0x0F];
        ++taken;
    }
    // The "..." marks any bytes left unquoted. For example, 25 ASCII bytes give the first 20 and
    // then "...", 23 bytes in all.
    if (taken < text.size()) {
        for (int i = 0; i < 3; ++i) out[length++] = '.';
    }
    return length;
}

// Cells count from 1, and 0 acts as 1. For "12,34,56", cell 2 gives "34". Asking past the last
// cell gives an empty view.
std::string_view cell_of(std::string_view token, std::uint32_t cell) {
    for (std::uint32_t i = 1; i < cell; ++i) {
        const std::size_t comma = token.find(',');
        if (comma == std::string_view::npos) return {};
        token.remove_prefix(comma + 1);
    }
    return token.substr(0, token.find(','));
}

ColumnName spreadsheet_column(std::uint32_t cell) {
    ColumnName name{};
    char backwards[8];
    std::size_t count = 0;
    // The numbering has no zero digit. For 28, (27 % 26) gives 'B', then n becomes 1 and gives
    // 'A', so 28 reads "AB". A cell of 0 gives no letters.
    for (std::uint64_t n = cell; n > 0; n = (n - 1) / 26) backwards[count++] = static_cast<char>('A' + (n - 1) % 26);
    for (std::size_t i = 0; i < count; ++i) name.text[i] = backwards[count - 1 - i];
    return name;
}

std::string_view line_start(std::string_view bytes) {
    // If neither '\n' nor '\r' is found, both finds give npos and the whole text is kept.
    return bytes.substr(0, std::min(bytes.find('\n'), bytes.find('\r')));
}

bool holds_full_width_digits(std::string_view quote) {
    for (std::size_t at = 0; at + 3 <= quote.size(); ++at) {
        const auto lead = static_cast<unsigned char>(quote[at]);
        const auto next = static_cast<unsigned char>(quote[at + 1]);
        const auto last = static_cast<unsigned char>(quote[at + 2]);
        // EF BC 90 to EF BC 99 is the UTF-8 form of the full-width digits U+FF10 to U+FF19.
        if (lead == 0xEF && next == 0xBC && last >= 0x90 && last <= 0x99) return true;
        // In CP932 these digits are lead byte 0x82 with trail bytes 'O' to 'X'. quote_for_notice
        // escapes the lead byte as "\x82" and leaves the trail byte printable.
        if (quote.compare(at, 4, "\\x82") == 0 && at + 4 < quote.size() && quote[at + 4] >= 'O' && quote[at + 4] <= 'X') {
            return true;
        }
    }
    return false;
}
