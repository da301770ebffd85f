// Plane files that test quiltjoin's reading: reads that fail (at the start,
// through /proc/self/mem, and part way, through a preloaded library that
// fails one file's reads), tokens of many megabytes and a repeated row of
// 10 MB. Each case is judged by its exit status, its whole console output
// and every file in its folder afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

using Files = std::map<std::string, std::string>;  // relative name -> bytes

Files listing(const std::string& root) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        files[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return files;
}

::testing::AssertionResult same_files(const Files& actual, const Files& expected) {
    std::string differences;
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            differences += "\n  missing: " + name;
        } else if (found->second != bytes) {
            differences += "\n  " + name + " holds " + std::to_string(found->second.size()) + " bytes, expected " +
                           std::to_string(bytes.size()) +
                           (found->second.size() == bytes.size() ? " (different bytes)" : "");
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.count(name) == 0) differences += "\n  unexpected: " + name;
    }
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "files after the run:" << differences;
}

const std::string kOld = "bytes from before the run\r\n";

std::string echo_and_opened(const std::vector<std::string>& names, std::size_t opened) {
    std::string text = "青csvファイル名は[" + names[0] + "]\n緑csvファイル名は[" + names[1] + "]\n赤csvファイル名は[" +
                       names[2] + "]\n作成bmpファイル名は[" + names[3] + "]\n";
    for (std::size_t i = 0; i < opened; ++i) text += names[i] + "のオープンに成功しました。\n";
    return cp932(text);
}

// The dimension lines, the progress texts and the numbers of `rows_begun` rows.
std::string rows_texts(std::uint32_t yoko0, std::uint32_t tate0, std::uint32_t rows_begun) {
    const std::uint32_t row_bytes = yoko0 == 0 ? 4 : (3 * yoko0 + 3) / 4 * 4;
    std::string text = cp932("横幅=" + std::to_string(yoko0) + "     縦幅=" + std::to_string(tate0) +
                             "\nyokoall(横幅*3+α)=" + std::to_string(row_bytes % 65536) +
                             "   redund(α)=" + std::to_string(row_bytes - 3 * yoko0) +
                             "\nビットマップの書き出しを開始します。\r      行を処理しています。　　　　　\r");
    char number[16];
    for (std::uint32_t row = 1; row <= rows_begun; ++row) {
        std::snprintf(number, sizeof number, "%6u\r", row);
        text += number;
    }
    return text;
}

std::string completed() { return cp932("\rbmpファイルの生成が完了しました。　　　\n"); }
std::string read_failed(const std::string& name) { return cp932("\n" + name + "の読み込みに失敗しました。\n"); }

// A row token of `cells` copies of `cell`.
std::string row_of(const std::string& cell, std::size_t cells) {
    std::string row;
    row.reserve(cells * (cell.size() + 1));
    for (std::size_t i = 0; i < cells; ++i) {
        if (i > 0) row += ',';
        row += cell;
    }
    return row;
}

// A bitmap of `rows` rows, each `width` pixels of one colour, whose header
// says `height` rows (fewer rows than that: a run cut short).
std::string bitmap_of(std::uint32_t width, std::uint32_t height, std::uint32_t rows, const std::string& pixel) {
    std::string row;
    for (std::uint32_t x = 0; x < width; ++x) row += pixel;
    return bitmap24(width, height, std::vector<std::string>(height, row))
        .substr(0, 54 + std::size_t{rows} * ((3 * width + 3) / 4 * 4));
}

Files with_output(Files files, const std::string& output) {
    files["out.bmp"] = output;
    return files;
}

struct Case {
    std::string what;
    std::vector<std::string> args;
    Files before;
    int status;
    std::string console;
    Files after;
    // Reading this file (its name) fails after `failing_after` bytes.
    std::string failing_file;
    std::uint64_t failing_after = 0;
};

void check(const Case& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, bytes] : c.before) write_file(dir.file(name), bytes);
    if (!c.failing_file.empty()) {
        ::setenv("LD_PRELOAD", QUILT_READ_FAILURE_SHIM, 1);
        ::setenv("QUILT_FAILING_FILE", c.failing_file.c_str(), 1);
        ::setenv("QUILT_FAILING_AFTER", std::to_string(c.failing_after).c_str(), 1);
    }
    const RunResult result = run(Program::Join, c.args, dir.path());
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("QUILT_FAILING_FILE");
    ::unsetenv("QUILT_FAILING_AFTER");
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(same_console(result.output, c.console));
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(same_files(listing(dir.path()), c.after));
}

const std::string kPlane = "2,2\r\n0,10\r\n255,1\r\n";
const std::string kMem = "/proc/self/mem";  // its first page is never mapped: every read of it fails

TEST(PlaneInput, ReadFailures) {
    if (under_launcher()) GTEST_SKIP() << "/proc/self/mem and a preloaded library";
    const std::vector<std::string> names = {"b.csv", "g.csv", "r.csv", "out.bmp"};
    const Files old = {{"b.csv", kPlane}, {"g.csv", kPlane}, {"r.csv", kPlane}, {"out.bmp", kOld}};

    // A red file of 2000 rows of 100 cells "123" (401 bytes a row with its
    // line end), whose reading fails in the middle of row 701: rows 1 to 700
    // are written, the run ends at row 701.
    const std::string size_line = "100,2000\r\n";
    const std::string red_row = row_of("123", 100) + "\r\n";
    std::string red = size_line;
    for (int row = 0; row < 2000; ++row) red += red_row;
    const std::string blue = "100,2000\r\n" + row_of("1", 100) + "\r\n";
    const std::string green = "100,2000\r\n" + row_of("2", 100) + "\r\n";
    const Files cut_red = {{"b.csv", blue}, {"g.csv", green}, {"r.csv", red}, {"out.bmp", kOld}};
    Files cut_red_after = cut_red;
    cut_red_after["out.bmp"] = bitmap_of(100, 2000, 700, "\x01\x02\x7B");

    std::vector<Case> cases;
    for (std::size_t plane = 0; plane < 3; ++plane) {
        std::vector<std::string> args = names;
        args[plane] = kMem;
        Files before = old;
        before.erase(names[plane]);
        cases.push_back({"the size token of plane " + std::to_string(plane + 1) + " cannot be read", args, before, 9,
                         echo_and_opened(args, 3) + read_failed(kMem), before, "", 0});
    }
    cases.push_back({"reading the red file fails part way", names, cut_red, 9,
                     echo_and_opened(names, 4) + rows_texts(100, 2000, 701) + read_failed("r.csv"), cut_red_after,
                     "r.csv", size_line.size() + 700 * red_row.size() + 200});
    cases.push_back({"reading the blue file fails right after its last row", names, cut_red, 9,
                     echo_and_opened(names, 4) + rows_texts(100, 2000, 2) + read_failed("b.csv"),
                     with_output(cut_red, bitmap_of(100, 2000, 1, "\x01\x02\x7B")), "b.csv", blue.size()});
    for (const Case& c : cases) check(c);
}

// Tokens of many megabytes are read in fixed memory and give what a short
// token with the same start would: a size token of 20 MB of digits, a row
// token of 20 MB of which two cells count, and a row token of 10 MB that is
// the red file's only row, repeated for 65535 rows (each repeat no dearer
// than a copy, so the run takes about a second).
TEST(PlaneInput, LongTokens) {
    const std::vector<std::string> names = {"b.csv", "g.csv", "r.csv", "out.bmp"};
    const std::string long_size = "1," + std::string(20'000'000, '0') + "3\r\n7\r\n";
    const std::string long_row = "2,3\r\n" + row_of("9", 10'000'000) + "\r\n";
    const std::string repeated_row = "1,65535\r\n" + row_of("250", 2'500'000) + "\r\n";
    const std::vector<Case> cases = {
        {"a size token of 20 MB", names,
         {{"b.csv", "1,3\r\n5\r\n"}, {"g.csv", "1,3\r\n6\r\n"}, {"r.csv", long_size}, {"out.bmp", kOld}}, 0,
         echo_and_opened(names, 4) + rows_texts(1, 3, 3) + completed(),
         {{"b.csv", "1,3\r\n5\r\n"},
          {"g.csv", "1,3\r\n6\r\n"},
          {"r.csv", long_size},
          {"out.bmp", bitmap_of(1, 3, 3, "\x05\x06\x07")}},
         "", 0},
        {"a row token of 20 MB", names,
         {{"b.csv", "2,3\r\n1,2\r\n"}, {"g.csv", "2,3\r\n3,4\r\n"}, {"r.csv", long_row}, {"out.bmp", kOld}}, 0,
         echo_and_opened(names, 4) + rows_texts(2, 3, 3) + completed(),
         {{"b.csv", "2,3\r\n1,2\r\n"},
          {"g.csv", "2,3\r\n3,4\r\n"},
          {"r.csv", long_row},
          {"out.bmp", bitmap24(2, 3, std::vector<std::string>(3, "\x01\x03\x09\x02\x04\x09"))}},
         "", 0},
        {"a row token of 10 MB repeated for 65535 rows", names,
         {{"b.csv", "1,65535\r\n5\r\n"}, {"g.csv", "1,65535\r\n6\r\n"}, {"r.csv", repeated_row}, {"out.bmp", kOld}},
         0, echo_and_opened(names, 4) + rows_texts(1, 65535, 65535) + completed(),
         {{"b.csv", "1,65535\r\n5\r\n"},
          {"g.csv", "1,65535\r\n6\r\n"},
          {"r.csv", repeated_row},
          {"out.bmp", bitmap_of(1, 65535, 65535, "\x05\x06\xFA")}},
         "", 0},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
