// The console texts of both programs: their words, and their code page 932
// bytes as iconv gives them for the same UTF-8 text. The texts are converted
// at compile time by our own table; iconv is the independent reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_frame.h"
#include "shared_messages.h"
#include "unit_temp_files.h"
// Both programs call their texts messages.h.
#include "../../quiltpart/messages.h"
#include "../../quiltjoin/messages.h"
// The texts the end-to-end tests expect, as the usage path prints them.
#include "../e2e/expected_texts.h"

namespace {

std::string iconv_cp932(const std::string& utf8) {
    const std::filesystem::path base = unit_temp_path("console-text");
    const std::string in = base.string() + ".in";
    const std::string out = base.string() + ".out";
    {
        std::ofstream file(in, std::ios::binary);
        file << utf8;
    }
    const std::string command = "iconv -f UTF-8 -t CP932 < '" + in + "' > '" + out + "'";
    const int result = std::system(command.c_str());
    std::ifstream file(out, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    if (result != 0) ADD_FAILURE() << "iconv failed for: " << utf8;
    return bytes.str();
}

std::string hex(const std::string& bytes) {
    std::string text;
    char digits[4];
    for (const char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(byte));
        text += digits;
    }
    return text;
}

struct TextCase {
    const char* name;
    std::string compiled;  // the bytes the program holds
    const char* utf8;      // the same text, in UTF-8
};

template <std::size_t Length>
std::string bytes_of(const Cp932Text<Length>& text) {
    EXPECT_EQ(std::strlen(text.c_str()), text.size()) << "no zero byte inside a text";
    return {text.c_str(), text.size()};
}

std::vector<TextCase> all_texts() {
    return {
        {"shared: wrong argument count", bytes_of(shared_text::kWrongArgumentCount),
         "オペランドの数が正しくありません。以下の使用方法を参照してください。\n"},
        {"shared: ending prompt", bytes_of(shared_text::kEndingPrompt), "終了します。エンターキーを押してください。\n"},
        {"shared: blue prompt", bytes_of(shared_text::kBluePlanePrompt), "青のcsvファイル名は？"},
        {"shared: green prompt", bytes_of(shared_text::kGreenPlanePrompt), "緑のcsvファイル名は？"},
        {"shared: red prompt", bytes_of(shared_text::kRedPlanePrompt), "赤のcsvファイル名は？"},
        {"shared: blue echo", bytes_of(shared_text::kBluePlaneEcho), "青csvファイル名は[%s]\n"},
        {"shared: green echo", bytes_of(shared_text::kGreenPlaneEcho), "緑csvファイル名は[%s]\n"},
        {"shared: red echo", bytes_of(shared_text::kRedPlaneEcho), "赤csvファイル名は[%s]\n"},
        {"shared: open failed", bytes_of(shared_text::kOpenFailed), "%sのオープンに失敗しました\n"},
        {"shared: row length line", bytes_of(shared_text::kRowLengthLine), "yokoall(横幅*3+α)=%d   redund(α)=%d\n"},

        {"join: output prompt", bytes_of(join_text::kOutputPrompt), "作成するbmpファイル名は？"},
        {"join: output echo", bytes_of(join_text::kOutputEcho), "作成bmpファイル名は[%s]\n"},
        // The usage path prints the first usage line, then the program's own lines.
        {"join: usage", bytes_of(shared_text::kWrongArgumentCount) + bytes_of(join_text::kUsage),
         e2e::expected::kJoinUsage},
        {"join: opened", bytes_of(join_text::kOpened), "%sのオープンに成功しました。\n"},
        {"join: size unreadable", bytes_of(join_text::kSizeUnreadable),
         "%sの１行目から横幅と縦幅を読み取れませんでした。終了します。\n"},
        {"join: output same as input", bytes_of(join_text::kOutputSameAsInput),
         "出力ファイル%sは入力ファイルと同じです。終了します。\n"},
        {"join: output open failed", bytes_of(join_text::kOutputOpenFailed),
         "出力ファイル%sをオープンできませんでした。終了します。\n"},
        {"join: dimension line", bytes_of(join_text::kDimensionLine), "横幅=%d     縦幅=%d\n"},
        {"join: writing starts", bytes_of(join_text::kWritingStarts), "ビットマップの書き出しを開始します。\r"},
        {"join: rows in progress", bytes_of(join_text::kRowsInProgress), "      行を処理しています。　　　　　\r"},
        {"join: row number", join_text::kRowNumber, "%6d\r"},
        {"join: write failed", bytes_of(join_text::kOutputWriteFailed), "\n出力ファイル%sへの書き込みに失敗しました。\n"},
        {"join: completed", bytes_of(join_text::kCompleted), "\rbmpファイルの生成が完了しました。　　　\n"},

        {"part: source prompt", bytes_of(part_text::kSourcePrompt), "変換元のbmpファイル名は？"},
        {"part: source echo", bytes_of(part_text::kSourceEcho), "変換元bmpファイル名は[%s]\n"},
        {"part: usage", bytes_of(shared_text::kWrongArgumentCount) + bytes_of(part_text::kUsage),
         e2e::expected::kPartUsage},
        {"part: opened", bytes_of(part_text::kOpened), "%sをオープンしました。\n"},
        {"part: source open failed", bytes_of(part_text::kSourceOpenFailed),
         "%sをオープンできませんでした。終了します。\n"},
        {"part: not bitmap", bytes_of(part_text::kNotBitmap), "このファイルはbmpファイルではありません。\n"},
        {"part: eight bit", bytes_of(part_text::kEightBit),
         "このファイルは8bitモードです。monoquiltを使ってください。\n"},
        {"part: not 24-bit", bytes_of(part_text::kNotTwentyFourBit), "24bitモードのbmpファイルではありません。\n"},
        {"part: height part", part_text::kHeightPart, "tate0=%d    "},
        {"part: width part", part_text::kWidthPart, "yoko0=%d\n"},
        {"part: pixels start", bytes_of(part_text::kPixelsStart), "ピクセルの読み込み書き出しを行います。\n"},
        {"part: row in progress", bytes_of(part_text::kRowInProgress), "%6d行目の処理をしています。\r"},
        {"part: completed", bytes_of(part_text::kCompleted), "処理が完了しました。　　　　　\n"},
    };
}

TEST(ConsoleText, Cp932BytesMatchIconv) {
    for (const TextCase& c : all_texts()) {
        const std::string reference = iconv_cp932(c.utf8);
        EXPECT_EQ(hex(c.compiled), hex(reference)) << c.name << ": " << c.utf8;
    }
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
        {join_text::kUsage.forms(), std::string(e2e::expected::kJoinUsage).substr(std::strlen(
                                        shared_text::kWrongArgumentCount.utf8()))},
        {part_text::kCompleted.forms(), "処理が完了しました。　　　　　\n"},
        {kTildeAndBackslashTrail.forms(), "～構"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.forms.utf8, c.written);
        EXPECT_EQ(hex(iconv_cp932(c.forms.utf8)), hex(c.forms.cp932)) << c.forms.utf8;
    }
}

// A few characters whose code page 932 bytes are easy to get wrong (the
// fullwidth tilde and space, a trail byte that is a backslash in ASCII).
TEST(ConsoleText, KnownCharacters) {
    EXPECT_EQ(hex(bytes_of("～"_cp932)), "81 60 ");
    EXPECT_EQ(hex(bytes_of("　"_cp932)), "81 40 ");
    EXPECT_EQ(hex(bytes_of("？"_cp932)), "81 48 ");
    EXPECT_EQ(hex(bytes_of("α"_cp932)), "83 BF ");
    EXPECT_EQ(hex(bytes_of("構"_cp932)), "8D 5C ");
    EXPECT_EQ(hex(bytes_of("a\n\r"_cp932)), "61 0A 0D ");
}

// The progress texts overwrite each other in place, so their lengths matter:
// both opening texts are 36 bytes before their carriage return, and the
// completion text covers 39 bytes between its carriage return and line end.
TEST(ConsoleText, ProgressTextLengths) {
    EXPECT_EQ(join_text::kWritingStarts.size(), 37u);
    EXPECT_EQ(join_text::kRowsInProgress.size(), 37u);
    EXPECT_EQ(std::string(join_text::kRowsInProgress.c_str(), 6), "      ") << "six blanks for the row number";
    EXPECT_EQ(join_text::kCompleted.size(), 1u + 39u + 1u);
    // quiltpart: "%6d" and twelve fullwidth characters, then the carriage
    // return; its completion text has the same 30 columns.
    EXPECT_EQ(part_text::kRowInProgress.size(), 3u + 24u + 1u);
    EXPECT_EQ(part_text::kCompleted.size(), 30u + 1u);
}

TEST(ConsoleText, BannersAreStoredOneByteHigher) {
    EXPECT_EQ(std::strlen(join_text::kBannerText), kBannerLength);
    EXPECT_EQ(std::strlen(part_text::kBannerText), kBannerLength);
    const StoredBanner join = make_stored_banner(join_text::kBannerText);
    for (std::size_t i = 0; i < kBannerLength; ++i) {
        EXPECT_EQ(join.stored[i], static_cast<unsigned char>(join_text::kBannerText[i] + 1)) << "byte " << i;
    }
    const StoredBanner high = make_stored_banner("\xFF" "bcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(high.stored[0], 0x00) << "modulo 256";
}

}  // namespace
