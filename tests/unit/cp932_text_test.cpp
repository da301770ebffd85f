// Code page 932 as the programs hold it (generated from Python's codec by
// tools/make_cp932_table.py): each entry of the table, and each two-byte code
// it counts as a character, against iconv, the independent reference; the
// searched lookup the programs use; and the conversion of the texts through
// it. (The end-to-end tests pin every text's wording.)
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "console_texts.h"
#include "cp932_table.h"
#include "shared_messages.h"
// Both programs call their texts messages.h.
#include "../../quiltpart/messages.h"
#include "../../quiltjoin/messages.h"

namespace {

std::string utf8_of(char32_t code_point) {
    std::string bytes;
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        bytes += static_cast<char>(0xC0 | (code_point >> 6));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xE0 | (code_point >> 12));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return bytes;
}

std::string hex(const std::string& bytes) {
    std::string text;
    for (const char byte : bytes) {
        static const char kDigits[] = "0123456789ABCDEF";
        text += kDigits[static_cast<unsigned char>(byte) >> 4];
        text += kDigits[static_cast<unsigned char>(byte) & 0xF];
        text += ' ';
    }
    return text;
}

template <std::size_t Length>
std::string bytes_of(const Cp932Text<Length>& text) {
    EXPECT_EQ(std::strlen(text.c_str()), text.size()) << "no zero byte inside a text";
    return {text.c_str(), text.size()};
}

std::string bytes_of_code(unsigned code) {
    if (code < 0x100) return std::string(1, static_cast<char>(code));
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

TEST(ConsoleText, EveryTableEntryIsWhatIconvGives) {
    // All characters in one conversion, one a line.
    std::string characters;
    for (const cp932_detail::TableEntry& entry : cp932_detail::kTable) characters += utf8_of(entry.code_point) + "\n";
    const std::string converted = support::cp932(characters);
    std::size_t at = 0;
    for (const cp932_detail::TableEntry& entry : cp932_detail::kTable) {
        const std::size_t line_end = converted.find("\r\n", at);
        ASSERT_NE(line_end, std::string::npos) << "iconv gave fewer lines than the table has";
        const std::string reference = converted.substr(at, line_end - at);
        EXPECT_EQ(hex(bytes_of_code(entry.cp932)), hex(reference))
            << "U+" << std::hex << static_cast<std::uint32_t>(entry.code_point) << " " << utf8_of(entry.code_point);
        at = line_end + 2;
    }
    EXPECT_EQ(at, converted.size()) << "iconv gave more lines than the table has";
}

// The table is the whole of code page 932: every code iconv reads as a
// character outside ASCII is one of its entries' or one the programs count
// as valid (a second code of a character, such as NEC's copies of the IBM
// extensions), and no other. Each code is tried alone, since iconv stops at
// the first it refuses.
TEST(ConsoleText, TheTableHoldsEveryCharacterIconvReads) {
    std::vector<std::string> codes;
    for (unsigned byte = 0x80; byte < 0x100; ++byte) codes.push_back(bytes_of_code(byte));
    for (unsigned lead = 0x81; lead < 0x100; ++lead) {
        if (lead >= 0xA0 && lead < 0xE0) continue;  // single bytes, or none
        for (unsigned trail = 0x40; trail < 0x100; ++trail) codes.push_back(bytes_of_code(lead << 8 | trail));
    }
    std::size_t characters = 0;
    std::size_t in_table = 0;
    for (const std::string& code : codes) {
        std::string read;
        try {
            read = support::utf8_of_cp932(code);
        } catch (const std::runtime_error&) {
        }
        const unsigned first = static_cast<unsigned char>(code[0]);
        const unsigned number = code.size() == 1 ? first : (first << 8 | static_cast<unsigned char>(code[1]));
        const bool valid = code.size() == 1 ? first >= 0xA1 && first <= 0xDF : cp932_detail::is_double_byte_code(number);
        EXPECT_EQ(valid, !read.empty()) << hex(code);
        if (read.empty()) continue;
        ++characters;
        const cp932_detail::Decoded decoded = cp932_detail::decode_utf8(read.c_str());
        ASSERT_EQ(decoded.length, read.size()) << hex(code) << " reads as more than one character";
        const unsigned written = cp932_detail::find_cp932(decoded.code_point);
        EXPECT_NE(written, 0u) << hex(code) << " reads as " << read << ", which the table lacks";
        if (written == number) ++in_table;
        // A character with several codes is written as one of them, which reads as it too.
        if (written != 0 && written != number) {
            EXPECT_EQ(support::utf8_of_cp932(bytes_of_code(written)), read) << hex(code);
        }
    }
    EXPECT_EQ(in_table, std::size(cp932_detail::kTable));
    EXPECT_GT(characters, in_table);  // the second codes of some characters
}

// The searched lookup finds every entry, and nothing between them.
TEST(ConsoleText, TheLookupFindsEveryEntryAndNoOther) {
    char32_t before = 0x7F;
    for (const cp932_detail::TableEntry& entry : cp932_detail::kTable) {
        ASSERT_LT(before, entry.code_point) << "the table is sorted";
        EXPECT_EQ(cp932_detail::find_cp932(entry.code_point), entry.cp932);
        if (entry.code_point - before > 1) {
            EXPECT_EQ(cp932_detail::find_cp932(entry.code_point - 1), 0u);
        }
        before = entry.code_point;
    }
    EXPECT_EQ(cp932_detail::find_cp932(0x10FFFF), 0u);
    EXPECT_EQ(cp932_detail::find_cp932(0xE9), 0u) << "é";
    EXPECT_EQ(cp932_detail::find_cp932(0xD55C), 0u) << "한";
    EXPECT_EQ(cp932_detail::find_cp932(0xFF10), 0x824Fu) << "full-width 0";
    EXPECT_EQ(cp932_detail::find_cp932(0xFF76), 0xB6u) << "half-width ka";
    EXPECT_EQ(cp932_detail::find_cp932(0x2170), 0xFA40u) << "small roman one: the IBM code, as Windows writes it";
}

// Each text also keeps the UTF-8 it was written in, for terminals that read
// UTF-8 and for the Windows console: the same characters as its CP932 bytes.
TEST(ConsoleText, Utf8FormIsTheTextAsWrittenAndHoldsTheSameCharacters) {
    static constexpr auto kTildeAndBackslashTrail = "～構"_cp932;
    struct Case {
        TextForms forms;
        std::string written;
    };
    const std::vector<Case> cases = {
        {shared_text::kRowLengthLine.forms(), "yokoall(横幅*3+α)=%d   redund(α)=%d\n"},
        {part_text::kCompleted.forms(), "処理が完了しました。　　　　　\n"},
        {join_text::kRowsInProgress.forms(), "      行を処理しています。　　　　　\r"},
        {kTildeAndBackslashTrail.forms(), "～構"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.forms.utf8, c.written);
        EXPECT_EQ(hex(support::cp932(c.forms.utf8)), hex(support::crlf(c.forms.cp932))) << c.written;
    }
    // The usage texts, against the tests' own copies.
    EXPECT_EQ(support::cp932(std::string(shared_text::kWrongArgumentCount.utf8()) + join_text::kUsage.utf8()),
              support::expected::join_usage());
    EXPECT_EQ(support::cp932(std::string(shared_text::kWrongArgumentCount.utf8()) + part_text::kUsage.utf8()),
              support::expected::part_usage());
}

// A few characters whose code page 932 bytes are easy to get wrong (the
// fullwidth tilde and space, a trail byte that is a backslash in ASCII).
TEST(ConsoleText, KnownCharacters) {
    EXPECT_EQ(hex(bytes_of("～"_cp932)), "81 60 ");
    EXPECT_EQ(hex(bytes_of("　"_cp932)), "81 40 ");
    EXPECT_EQ(hex(bytes_of("？"_cp932)), "81 48 ");
    EXPECT_EQ(hex(bytes_of("α"_cp932)), "83 BF ");
    EXPECT_EQ(hex(bytes_of("構"_cp932)), "8D 5C ");
    EXPECT_EQ(hex(bytes_of("ｶﾅ"_cp932)), "B6 C5 ") << "half-width katakana: one byte each";
    EXPECT_EQ(hex(bytes_of("２００"_cp932)), "82 51 82 4F 82 4F ");
    EXPECT_EQ(bytes_of("a\n\r"_cp932), "a\n\r") << "ASCII passes unchanged";
}

}  // namespace
