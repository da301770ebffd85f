// The console texts' code page 932 bytes: each entry of the compile-time
// table against iconv, the independent reference, and the conversion of
// texts through it. (The end-to-end tests pin every text's wording.)
#include <gtest/gtest.h>

#include <cstring>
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
        const std::string table = {static_cast<char>(entry.cp932 >> 8), static_cast<char>(entry.cp932 & 0xFF)};
        EXPECT_EQ(hex(table), hex(reference)) << "U+" << std::hex << static_cast<std::uint32_t>(entry.code_point)
                                              << " " << utf8_of(entry.code_point);
        at = line_end + 2;
    }
    EXPECT_EQ(at, converted.size()) << "iconv gave more lines than the table has";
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
    EXPECT_EQ(bytes_of("a\n\r"_cp932), "a\n\r") << "ASCII passes unchanged";
}

}  // namespace
