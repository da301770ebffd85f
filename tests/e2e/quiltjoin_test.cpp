// quiltjoin end to end: the real program, judged by its console bytes, its
// exit status and the bytes of every file it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// ---------------------------------------------------------------- fixtures

struct Names {
    std::string blue = "b.csv";
    std::string green = "g.csv";
    std::string red = "r.csv";
    std::string output = "out.bmp";
    std::vector<std::string> args() const { return {blue, green, red, output}; }
    // The four names as typed at the prompts.
    std::string typed() const { return blue + "\n" + green + "\n" + red + "\n" + output + "\n"; }
};

struct Planes {
    std::string blue;
    std::string green;
    std::string red;
};

void write_planes(const TempDir& dir, const Planes& planes, const Names& names = {}) {
    write_file(dir.file(names.blue), planes.blue);
    write_file(dir.file(names.green), planes.green);
    write_file(dir.file(names.red), planes.red);
}

// A plane file: each line ended by CR LF.
std::string lines(const std::vector<std::string>& text_lines) {
    std::string bytes;
    for (const std::string& line : text_lines) bytes += line + "\r\n";
    return bytes;
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 3) {
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return bytes;
}

using Pixel = std::array<int, 3>;  // blue, green, red
// An expected bitmap: rows given bottom row first.
std::string bitmap_of(std::uint32_t width, const std::vector<std::vector<Pixel>>& rows) {
    std::vector<std::string> row_bytes;
    for (const std::vector<Pixel>& row : rows) {
        std::string bytes;
        for (const Pixel& pixel : row) {
            for (const int channel : pixel) bytes += static_cast<char>(channel);
        }
        row_bytes.push_back(bytes);
    }
    return bitmap24(width, static_cast<std::uint32_t>(rows.size()), row_bytes);
}

// ---------------------------------------------------------- console texts
// Written in UTF-8, word for word as the programs print them; cp932() turns
// them into the bytes on the wire.

constexpr const char* kPrompts = expected::kJoinPrompts;
constexpr const char* kEndingPrompt = expected::kEndingPrompt;
constexpr const char* kUsage = expected::kJoinUsage;
const char kCompleted[] = "\rbmpファイルの生成が完了しました。　　　\n";

std::string echo_lines(const Names& names) {
    return "青csvファイル名は[" + names.blue + "]\n" + "緑csvファイル名は[" + names.green + "]\n" +
           "赤csvファイル名は[" + names.red + "]\n" + "作成bmpファイル名は[" + names.output + "]\n";
}
std::string opened(const std::string& name) { return name + "のオープンに成功しました。\n"; }
std::string open_failed(const std::string& name) { return name + "のオープンに失敗しました\n"; }
std::string all_opened(const Names& names) {
    return opened(names.blue) + opened(names.green) + opened(names.red) + opened(names.output);
}

// The dimension lines, the progress texts and the row numbers of a run
// (of the first `rows_begun` rows, for a run that stops early).
std::string conversion(std::uint32_t yoko0, std::uint32_t tate0, std::uint32_t rows_begun) {
    // The stored row length modulo 65536 and the pad bytes; a width of 0
    // still has a row of four pad bytes.
    const std::uint32_t row_bytes = yoko0 == 0 ? 4 : (3 * yoko0 + 3) / 4 * 4;
    const std::uint32_t yokoall = row_bytes % 65536;
    const std::uint32_t redund = row_bytes - 3 * yoko0;
    std::string text = "横幅=" + std::to_string(yoko0) + "     縦幅=" + std::to_string(tate0) + "\n";
    text += "yokoall(横幅*3+α)=" + std::to_string(yokoall) + "   redund(α)=" + std::to_string(redund) + "\n";
    text += "ビットマップの書き出しを開始します。\r";
    text += "      行を処理しています。　　　　　\r";
    char number[16];
    for (std::uint32_t row = 1; row <= rows_begun; ++row) {
        std::snprintf(number, sizeof number, "%6u\r", row);
        text += number;
    }
    return text;
}
std::string conversion(std::uint32_t yoko0, std::uint32_t tate0) { return conversion(yoko0, tate0, tate0); }

// The whole console output of a completed batch run.
std::string completed_run(const Names& names, std::uint32_t yoko0, std::uint32_t tate0) {
    return cp932(echo_lines(names) + all_opened(names) + conversion(yoko0, tate0) + kCompleted);
}

// ------------------------------------------------------------- judgements

std::string excerpt(const std::string& bytes, std::size_t at) {
    const std::size_t from = at > 120 ? at - 120 : 0;
    return readable(bytes.substr(from, 240));
}

// Exact comparison of console bytes, with a readable view of the first
// difference.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    char detail[160];
    std::snprintf(detail, sizeof detail, "files differ at byte %zu (%zu bytes, expected %zu): %02X vs %02X", at,
                  actual.size(), expected.size(),
                  at < actual.size() ? static_cast<unsigned char>(actual[at]) : 0u,
                  at < expected.size() ? static_cast<unsigned char>(expected[at]) : 0u);
    return ::testing::AssertionFailure() << detail << (actual == "<missing>" ? " (the file is missing)" : "");
}

void expect_run(const RunResult& result, int status, const std::string& console) {
    EXPECT_EQ(result.status, status);
    EXPECT_TRUE(same_console(result.output, console));
    EXPECT_EQ(result.errors, "") << "nothing goes to standard error";
}

RunResult join(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "",
               InputKind kind = InputKind::File) {
    return run(Program::Join, args, dir.path(), input, kind);
}

// The two worked examples, byte for byte.
const Planes kExample2x2 = {
    from_hex("32 2C 32 0D 0A 30 2C 31 30 0D 0A 32 35 35 2C 31 0D 0A"),
    from_hex("32 2C 32 0D 0A 31 32 38 2C 32 30 0D 0A 32 35 35 2C 32 0D 0A"),
    from_hex("32 2C 32 0D 0A 32 35 35 2C 33 30 0D 0A 32 35 35 2C 33 0D 0A"),
};
const std::string kBitmap2x2 = from_hex(
    "42 4D 46 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 02 00 00 00 02 00 00 00 01 00 18 00 00 00 00 00 10 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 80 FF 0A 14 1E 00 00 FF FF FF 01 02 03 00 00 ");
const Planes kExample5x1 = {lines({"5,1", "0,255,0,0,100"}), lines({"5,1", "0,0,255,0,150"}),
                            lines({"5,1", "0,0,0,255,200"})};
const std::string kBitmap5x1 = from_hex(
    "42 4D 46 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 05 00 00 00 01 00 00 00 01 00 18 00 00 00 00 00 10 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 FF 00 00 00 FF 00 00 00 FF 64 96 C8 00 ");

// ------------------------------------------------------- completed runs

TEST(QuiltjoinRun, WorkedExample2x2InBatchMode) {
    TempDir dir;
    write_planes(dir, kExample2x2);
    write_file(dir.file("out.bmp"), std::string(1000, 'x'));  // an older, longer file is truncated
    const RunResult result = join(dir, Names{}.args());
    expect_run(result, 0, completed_run(Names{}, 2, 2));
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kBitmap2x2));
    EXPECT_TRUE(same_bytes(read_file(dir.file("b.csv")), kExample2x2.blue)) << "inputs are never written";
    EXPECT_TRUE(same_bytes(read_file(dir.file("r.csv")), kExample2x2.red));
}

TEST(QuiltjoinRun, NewOutputIsReadableAndWritableByItsOwnerOnly) {
    if (under_launcher()) GTEST_SKIP() << "POSIX file modes";
    TempDir dir;
    write_planes(dir, kExample2x2);
    const mode_t old_mask = ::umask(0);  // the mode is the program's choice, not the mask's
    const RunResult result = join(dir, Names{}.args());
    ::umask(old_mask);
    EXPECT_EQ(result.status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("out.bmp").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(QuiltjoinRun, WorkedExample5x1InPromptMode) {
    TempDir dir;
    write_planes(dir, kExample5x1);
    // The four names, then Enter at the ending prompt; through a pipe that
    // holds it all at once.
    const RunResult result = join(dir, {}, Names{}.typed() + "\n", InputKind::Pipe);
    expect_run(result, 0,
               cp932(kPrompts + echo_lines(Names{}) + all_opened(Names{}) + conversion(5, 1) + kCompleted +
                     kEndingPrompt));
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kBitmap5x1));
}

TEST(QuiltjoinRun, PromptNamesKeepBlanksAndLoseTheirLineEnds) {
    if (under_launcher()) GTEST_SKIP() << "names with trailing blanks";
    TempDir dir;
    Names names;
    names.blue = "b.csv";
    names.green = " g.csv";
    names.red = "r.csv ";
    names.output = " out put.bmp";
    write_planes(dir, kExample2x2, names);
    // CR LF and LF line ends; the input ends at the ending prompt, which
    // then returns at once.
    const RunResult result = join(dir, {}, "b.csv\r\n g.csv\r\nr.csv \n out put.bmp\r\n");
    expect_run(result, 0,
               cp932(kPrompts + echo_lines(names) + all_opened(names) + conversion(2, 2) + kCompleted +
                     kEndingPrompt));
    EXPECT_TRUE(same_bytes(read_file(dir.file(" out put.bmp")), kBitmap2x2));
}

TEST(QuiltjoinRun, LongNamesAreHeldWhole) {
    if (under_launcher()) GTEST_SKIP() << "300-byte paths";
    TempDir dir;
    const std::string folder = std::string(140, 'd') + "/" + std::string(140, 'e') + "/";
    std::filesystem::create_directories(dir.file(folder));
    auto long_name = [&](const std::string& stem) {
        const std::string ending = "-" + stem + ".csv";
        return folder + std::string(300 - folder.size() - ending.size(), 'n') + ending;
    };
    Names names;
    names.blue = long_name("blue");
    names.green = long_name("green");
    names.red = long_name("red");
    names.output = long_name("output");
    for (const std::string* name : {&names.blue, &names.green, &names.red, &names.output}) {
        ASSERT_EQ(name->size(), 300u);
    }
    write_planes(dir, kExample5x1, names);

    const RunResult batch = join(dir, names.args());
    expect_run(batch, 0, completed_run(names, 5, 1));
    EXPECT_TRUE(same_bytes(read_file(dir.file(names.output)), kBitmap5x1));

    std::filesystem::remove(dir.file(names.output));
    const RunResult prompted = join(dir, {}, names.typed());
    expect_run(prompted, 0,
               cp932(kPrompts + echo_lines(names) + all_opened(names) + conversion(5, 1) + kCompleted +
                     kEndingPrompt));
    EXPECT_TRUE(same_bytes(read_file(dir.file(names.output)), kBitmap5x1));
}

// A row of 5000 three-digit cells is a 19999-character token, more than the
// 16387 characters a row buffer once held.
TEST(QuiltjoinRun, RowTokensLongerThan16387Characters) {
    const std::uint32_t width = 5000;
    std::vector<std::vector<Pixel>> rows(2, std::vector<Pixel>(width));
    std::array<std::vector<std::string>, 3> plane_lines;
    for (auto& plane : plane_lines) plane.push_back("5000,2");
    for (std::uint32_t row = 0; row < 2; ++row) {
        std::array<std::string, 3> tokens;
        for (std::uint32_t column = 0; column < width; ++column) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const int value = 100 + static_cast<int>((column * (channel + 3) + row * 11) % 156);
                rows[row][column][channel] = value;
                tokens[channel] += column == 0 ? "" : ",";
                tokens[channel] += std::to_string(value);
            }
        }
        for (int channel = 0; channel < 3; ++channel) {
            ASSERT_EQ(tokens[static_cast<std::size_t>(channel)].size(), 19999u);
            plane_lines[static_cast<std::size_t>(channel)].push_back(tokens[static_cast<std::size_t>(channel)]);
        }
    }
    TempDir dir;
    write_planes(dir, {lines(plane_lines[0]), lines(plane_lines[1]), lines(plane_lines[2])});
    const RunResult result = join(dir, Names{}.args());
    expect_run(result, 0, completed_run(Names{}, width, 2));
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), bitmap_of(width, rows)));
}

// From width 21845 on the stored row length no longer fits 16 bits; the
// console still shows it modulo 65536, while the header's size fields hold
// the exact figures.
TEST(QuiltjoinRun, WideRowsGetExactSizeFields) {
    const std::uint32_t width = 21845;
    TempDir dir;
    write_planes(dir, {lines({"1,1", "1", "4"}), lines({"1,1", "2", "5"}), lines({"21845,2", "3", "6"})});
    const RunResult result = join(dir, Names{}.args());
    expect_run(result, 0, completed_run(Names{}, width, 2));
    const std::string bitmap = read_file(dir.file("out.bmp"));
    ASSERT_EQ(bitmap.size(), 54u + 2u * 65536u);
    EXPECT_EQ(bitmap.substr(2, 4), u32le(54 + 2 * 65536)) << "file size";
    EXPECT_EQ(bitmap.substr(18, 4), u32le(width)) << "width";
    EXPECT_EQ(bitmap.substr(22, 4), u32le(2)) << "height";
    EXPECT_EQ(bitmap.substr(34, 4), u32le(2 * 65536)) << "pixel data size";
    // Every pixel takes the only cell of its row; one pad byte ends each row.
    const std::vector<std::vector<Pixel>> rows = {std::vector<Pixel>(width, Pixel{1, 2, 3}),
                                                  std::vector<Pixel>(width, Pixel{4, 5, 6})};
    EXPECT_TRUE(same_bytes(bitmap, bitmap_of(width, rows)));
}

// A height of -1 is 65535: exactly that many rows, each four pad bytes wide
// since the width is 0; the row counter must not wrap.
TEST(QuiltjoinRun, HeightMinusOneIs65535Rows) {
    TempDir dir;
    write_planes(dir, {lines({"0,0", "0"}), lines({"0,0"}), lines({"0,-1", "9"})});
    const RunResult result = join(dir, Names{}.args());
    expect_run(result, 0, completed_run(Names{}, 0, 65535));
    const std::string bitmap = read_file(dir.file("out.bmp"));
    ASSERT_EQ(bitmap.size(), 54u + 4u * 65535u);
    EXPECT_TRUE(same_bytes(bitmap, bitmap24(0, 65535, std::vector<std::string>(65535))));
}

// /dev/null may stand for more than one file of a run: it is no regular file.
TEST(QuiltjoinRun, DeviceNamedTwiceIsNoConflict) {
    TempDir dir;
    write_file(dir.file("g.csv"), lines({"2,1", "1,2"}));
    write_file(dir.file("r.csv"), lines({"2,1", "3,4"}));
    Names names;
    names.blue = "/dev/null";  // no token at all: the blue channel stays 0
    names.output = "/dev/null";
    const RunResult result = join(dir, names.args());
    expect_run(result, 0, completed_run(names, 2, 1));
}

// ---------------------------------------------------- loose plane content

struct LooseCase {
    const char* what;
    Planes planes;
    std::uint32_t yoko0;
    std::vector<std::vector<Pixel>> rows;  // the expected bitmap, bottom row first
};

TEST(QuiltjoinRun, LoosePlaneContent) {
    const std::string bom = "\xEF\xBB\xBF";
    const LooseCase cases[] = {
        {"LF line ends", {"2,2\n0,10\n255,1\n", "2,2\n128,20\n255,2\n", "2,2\n255,30\n255,3"}, 2,
         {{{0, 128, 255}, {10, 20, 30}}, {{255, 255, 255}, {1, 2, 3}}}},
        {"blank lines, blanks at the ends of lines, tabs",
         {"\r\n2,2 \r\n\r\n0,10\t\r\n\r\n255,1", "  2,2\r\n128,20\r\n\n\n255,2\r\n\r\n", "2,2\r\n255,30\r\n255,3\r\n   "}, 2,
         {{{0, 128, 255}, {10, 20, 30}}, {{255, 255, 255}, {1, 2, 3}}}},
        {"a byte-order mark in front of each plane file",
         {bom + kExample2x2.blue, bom + kExample2x2.green, bom + kExample2x2.red}, 2,
         {{{0, 128, 255}, {10, 20, 30}}, {{255, 255, 255}, {1, 2, 3}}}},
        {"fewer data lines than the height: the last one serves again",
         {lines({"2,3", "1,2"}), lines({"2,3", "3,4", "5,6"}), lines({"2,3", "7,8", "9,10", "11,12"})}, 2,
         {{{1, 3, 7}, {2, 4, 8}}, {{1, 5, 9}, {2, 6, 10}}, {{1, 5, 11}, {2, 6, 12}}}},
        {"fewer cells than the width: the last parsed value serves again, across rows too",
         {lines({"3,2", "1", "2,3"}), lines({"3,2", "4,5", ",6"}), lines({"3,2", "7,8,9"})}, 3,
         {{{1, 4, 7}, {1, 5, 8}, {1, 5, 9}}, {{2, 5, 7}, {3, 6, 8}, {3, 6, 9}}}},
        {"more cells and rows than needed are ignored",
         {lines({"1,1", "1,2,3", "4"}), lines({"1,1", "5,6", "7"}), lines({"1,1", "8,9", "10,11"})}, 1,
         {{{1, 5, 8}}}},
        {"a blank after a comma splits a line into two rows",
         {lines({"2,2", "1, 2", "3,4"}), lines({"2,2", "5,6", "7,8"}), lines({"2,2", "9,10", "11,12"})}, 2,
         {{{1, 5, 9}, {1, 6, 10}}, {{2, 7, 11}, {2, 8, 12}}}},
        {"only the red size line counts; blue and green hold any first token",
         {lines({"1,2", "3,4"}), lines({"abc", "5,6"}), lines({"2,1", "9,10"})}, 2, {{{3, 5, 9}, {4, 6, 10}}}},
        {"a red file without any token: the green size token decides, red stays 0",
         {lines({"9,9", "10,20"}), lines({"2,1", "30,40"}), ""}, 2, {{{10, 30, 0}, {20, 40, 0}}}},
        {"no token in green or red: the blue size token decides",
         {lines({"3,1", "1,2,3"}), "", "\r\n  \r\n"}, 3, {{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}},
        {"cell forms: signs, leading zeros, fractions, letters, empty cells, values modulo 256",
         {lines({"8,1", "+7,007,12.7,12abc,,x,300,-1"}), lines({"8,1", "256,1000,-256,4294967297,12345678901,,,5,"}),
          lines({"8,1", "x,2,3"})},
         8,
         {{{7, 0, 0}, {7, 232, 2}, {12, 0, 3}, {12, 1, 3}, {12, 53, 3}, {12, 53, 3}, {44, 53, 3}, {255, 5, 3}}}},
        {"0x1A ends a plane file",
         {"2,2\r\n1,2\x1A\r\n3,4\r\n", lines({"2,2", "5,6", "7,8"}), lines({"2,2", "9,10", "11,12"})}, 2,
         {{{1, 5, 9}, {2, 6, 10}}, {{1, 7, 11}, {2, 8, 12}}}},
        {"a width of 70000 is 4464", {lines({"0,0", "1"}), lines({"0,0", "2"}), lines({"70000,1", "3"})}, 4464,
         {std::vector<Pixel>(4464, Pixel{1, 2, 3})}},
        {"a height of 0: the header alone", {lines({"3,0", "1,2,3"}), lines({"3,0", "1,2,3"}), lines({"3,0", "1,2,3"})},
         3, {}},
        {"a width of 0: each row is four pad bytes",
         {lines({"0,2", "1", "2"}), lines({"0,2", "1"}), lines({"0,2", "1,2", "3"})}, 0, {{}, {}}},
    };
    for (const LooseCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_planes(dir, c.planes);
        const RunResult result = join(dir, Names{}.args());
        expect_run(result, 0, completed_run(Names{}, c.yoko0, static_cast<std::uint32_t>(c.rows.size())));
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), bitmap_of(c.yoko0, c.rows)));
    }
}

// ------------------------------------------------------------ usage path

TEST(QuiltjoinUsage, WrongArgumentCounts) {
    const std::vector<std::vector<std::string>> argument_lists = {
        {"b.csv"},
        {"b.csv", "g.csv"},
        {"b.csv", "g.csv", "r.csv"},
        {"b.csv", "g.csv", "r.csv", "out.bmp", "extra.bmp"},
        {"b.csv", "g.csv", "r.csv", "out.bmp", "extra.bmp", "more.bmp"},
    };
    const std::string expected = cp932(kUsage) + join_banner() + cp932(kEndingPrompt);
    for (const std::vector<std::string>& args : argument_lists) {
        SCOPED_TRACE(std::to_string(args.size()) + " arguments");
        TempDir dir;
        write_planes(dir, kExample2x2);
        // Standard input is at its end: the wait for Enter returns at once.
        const RunResult result = join(dir, args, "");
        expect_run(result, 2, expected);
        EXPECT_FALSE(file_exists(dir.file("out.bmp")));
        EXPECT_FALSE(file_exists(dir.file("extra.bmp")));
        EXPECT_EQ(read_file(dir.file("b.csv")), kExample2x2.blue);
    }
}

TEST(QuiltjoinUsage, WaitsForEnterEvenWhenNamesArePiped) {
    // The usage path reads nothing but the one byte of the wait.
    TempDir dir;
    const RunResult result = join(dir, {"one", "two"}, "b.csv\ng.csv\n", InputKind::Pipe);
    expect_run(result, 2, cp932(kUsage) + join_banner() + cp932(kEndingPrompt));
}

// ------------------------------------------------------------- failures

struct OpenFailureCase {
    const char* what;
    Names names;
    bool create_blue;
    bool create_green;
    bool create_red;
    int status;
    std::string console_utf8;  // after the echo lines
};

TEST(QuiltjoinFailure, PlaneFileCannotBeOpened) {
    Names empty_blue;
    empty_blue.blue = "";
    Names folder_red;
    folder_red.red = "folder";
    const OpenFailureCase cases[] = {
        {"blue missing", {}, false, true, true, 3, open_failed("b.csv")},
        {"blue name empty", empty_blue, false, true, true, 3, open_failed("")},
        {"green missing", {}, true, false, true, 4, opened("b.csv") + open_failed("g.csv")},
        {"red missing", {}, true, true, false, 5, opened("b.csv") + opened("g.csv") + open_failed("r.csv")},
        {"red is a folder", folder_red, true, true, false, 5,
         opened("b.csv") + opened("g.csv") + open_failed("folder")},
    };
    for (const OpenFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir.file("folder"));
        if (c.create_blue) write_file(dir.file(c.names.blue), kExample2x2.blue);
        if (c.create_green) write_file(dir.file(c.names.green), kExample2x2.green);
        if (c.create_red) write_file(dir.file(c.names.red), kExample2x2.red);
        write_file(dir.file("out.bmp"), "an older bitmap");
        const RunResult result = join(dir, c.names.args());
        expect_run(result, c.status, cp932(echo_lines(c.names) + c.console_utf8));
        EXPECT_EQ(read_file(dir.file("out.bmp")), "an older bitmap") << "the output is not touched";
    }
}

TEST(QuiltjoinFailure, PromptInputThatEndsEarlyGivesEmptyNames) {
    // "g.csv" ends without a line end and is still a name; the red and
    // output names get no byte at all and are empty.
    TempDir dir;
    write_planes(dir, kExample2x2);
    Names names;
    names.red = "";
    names.output = "";
    const RunResult result = join(dir, {}, "b.csv\ng.csv");
    expect_run(result, 5,
               cp932(kPrompts + echo_lines(names) + opened("b.csv") + opened("g.csv") + open_failed("") +
                     kEndingPrompt));
}

TEST(QuiltjoinFailure, OutputCannotBeCreated) {
    struct Case {
        const char* what;
        std::string output;
        bool prompt;
    };
    const Case cases[] = {
        {"in a folder that does not exist", "missing/out.bmp", false},
        {"a folder", "folder", false},
        {"an empty name", "", false},
        {"in prompt mode", "missing/out.bmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir.file("folder"));
        write_planes(dir, kExample2x2);
        Names names;
        names.output = c.output;
        const RunResult result = c.prompt ? join(dir, {}, names.typed()) : join(dir, names.args());
        const std::string before = (c.prompt ? std::string(kPrompts) : "") + echo_lines(names) + opened("b.csv") +
                                   opened("g.csv") + opened("r.csv") + "出力ファイル" + c.output +
                                   "をオープンできませんでした。終了します。\n";
        expect_run(result, 6, cp932(before) + join_banner() + (c.prompt ? cp932(kEndingPrompt) : ""));
        EXPECT_FALSE(file_exists(dir.file("missing")));
    }
}

TEST(QuiltjoinFailure, OutputIsOneOfThePlaneFiles) {
    struct Case {
        const char* what;
        std::string output;  // "@" stands for the name of the run's folder
        bool links;          // needs the links that only a POSIX system makes here
    };
    const Case cases[] = {
        {"the blue file by another spelling", "./b.csv", false},
        {"the green file through its folder", "../@/g.csv", false},
        {"a hard link to the red file", "link.bmp", true},
        {"a symbolic link to the red file", "symlink.bmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_planes(dir, kExample2x2);
        if (c.links) {
            ASSERT_EQ(::link(dir.file("r.csv").c_str(), dir.file("link.bmp").c_str()), 0);
            ASSERT_EQ(::symlink("r.csv", dir.file("symlink.bmp").c_str()), 0);
        }
        Names names;
        names.output = c.output;
        if (const std::size_t at = names.output.find('@'); at != std::string::npos) {
            names.output.replace(at, 1, std::filesystem::path(dir.path()).filename().string());
        }
        const RunResult result = join(dir, names.args());
        expect_run(result, 6,
                   cp932(echo_lines(names) + opened("b.csv") + opened("g.csv") + opened("r.csv") + "出力ファイル" +
                         names.output + "は入力ファイルと同じです。終了します。\n") +
                       join_banner());
        EXPECT_TRUE(same_bytes(read_file(dir.file("b.csv")), kExample2x2.blue));
        EXPECT_TRUE(same_bytes(read_file(dir.file("g.csv")), kExample2x2.green));
        EXPECT_TRUE(same_bytes(read_file(dir.file("r.csv")), kExample2x2.red));
    }
}

TEST(QuiltjoinFailure, SizeTokenUnreadable) {
    struct Case {
        const char* what;
        Planes planes;
        bool prompt;
        bool output_exists;
    };
    const Case cases[] = {
        {"letters", {lines({"2,2"}), lines({"2,2"}), lines({"abc", "1,2"})}, false, true},
        {"no comma", {lines({"2,2"}), lines({"2,2"}), lines({"2;2", "1,2"})}, false, false},
        {"one number", {lines({"2,2"}), lines({"2,2"}), lines({"2", "1,2"})}, false, true},
        {"a blank after the comma", {lines({"2,2"}), lines({"2,2"}), lines({"2, 2", "1,2"})}, false, true},
        {"a byte-order mark that is not at the start", {lines({"2,2"}), lines({"2,2"}), " \xEF\xBB\xBF" "2,2\r\n"},
         false, true},
        {"no token in any plane file", {"", "\r\n", ""}, false, true},
        {"in prompt mode", {lines({"2,2"}), lines({"2,2"}), lines({"x,2", "1,2"})}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_planes(dir, c.planes);
        if (c.output_exists) write_file(dir.file("out.bmp"), "an older bitmap");
        const RunResult result = c.prompt ? join(dir, {}, Names{}.typed()) : join(dir, Names{}.args());
        expect_run(result, 7,
                   cp932((c.prompt ? std::string(kPrompts) : "") + echo_lines(Names{}) + opened("b.csv") +
                         opened("g.csv") + opened("r.csv") +
                         "r.csvの１行目から横幅と縦幅を読み取れませんでした。終了します。\n" +
                         (c.prompt ? kEndingPrompt : "")));
        EXPECT_EQ(read_file(dir.file("out.bmp")), c.output_exists ? "an older bitmap" : "<missing>");
    }
}

TEST(QuiltjoinFailure, OutputThatCannotBeWritten) {
    if (!file_exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    Names names;
    names.output = "/dev/full";
    {
        // A small image: every row is gathered, the failure shows when the
        // output is written out and closed, and no completion text follows.
        TempDir dir;
        write_planes(dir, kExample2x2);
        const RunResult result = join(dir, names.args());
        expect_run(result, 8,
                   cp932(echo_lines(names) + all_opened(names) + conversion(2, 2) +
                         "\n出力ファイル/dev/fullへの書き込みに失敗しました。\n"));
    }
    {
        // 6 MB of rows: the run stops at the first failed write, long before
        // the last row.
        TempDir dir;
        write_planes(dir, {lines({"0,0", "7"}), lines({"0,0", "8"}), lines({"1000,2000", "9"})});
        const RunResult result = join(dir, names.args());
        EXPECT_EQ(result.status, 8);
        EXPECT_EQ(result.errors, "");
        const std::string start = cp932(echo_lines(names) + all_opened(names) + conversion(1000, 2000, 0));
        const std::string failure = cp932("\n出力ファイル/dev/fullへの書き込みに失敗しました。\n");
        ASSERT_GT(result.output.size(), start.size() + failure.size()) << readable(result.output);
        EXPECT_EQ(result.output.substr(0, start.size()), start) << readable(result.output.substr(0, 600));
        EXPECT_EQ(result.output.substr(result.output.size() - failure.size()), failure)
            << excerpt(result.output, result.output.size());
        // Between them only the row numbers, counting up from 1 and stopping early.
        const std::string numbers =
            result.output.substr(start.size(), result.output.size() - start.size() - failure.size());
        ASSERT_EQ(numbers.size() % 7, 0u) << readable(numbers.substr(0, 200));
        const std::size_t rows_started = numbers.size() / 7;
        char expected[32];
        for (std::size_t row = 1; row <= rows_started; ++row) {
            std::snprintf(expected, sizeof expected, "%6zu\r", row);
            ASSERT_EQ(numbers.substr((row - 1) * 7, 7), expected);
        }
        EXPECT_GE(rows_started, 1u);
        EXPECT_LT(rows_started, 2000u) << "the run went on after its output failed";
    }
}

}  // namespace
