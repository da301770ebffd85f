// quiltjoin end to end: completed runs of the real program, judged by its
// console bytes, its exit status and the bytes of every file it was given.
// Its failures are in quiltjoin_faults_test.cpp.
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

using Names = JoinNames;

// Holds the byte contents of the three plane files, not their names; the field order (blue, green,
// red) is the order the aggregate initialisers below fill in.
struct Planes {
    std::string blue;
    std::string green;
    std::string red;
};

// Each plane goes under the matching name from Names, so a default Names{} writes the files the
// batch tests later read back as b.csv and r.csv.
void write_planes(const TempDir& dir, const Planes& planes, const Names& names = {}) {
    write_file(dir.file(names.blue), planes.blue);
    write_file(dir.file(names.green), planes.green);
    write_file(dir.file(names.red), planes.red);
}

using Pixel = std::array<int, 3>;  // blue, green, red
// An expected bitmap: rows given bottom row first.
std::string bitmap_of(std::uint32_t width, const std::vector<std::vector<Pixel>>& rows) {
    // Each pixel's three ints are cast to one byte apiece in blue, green, red order and the rows
    // are concatenated unpadded; the width and the row count travel separately to bitmap24.
    std::vector<std::string> row_bytes;
    for (const std::vector<Pixel>& row : rows) {
        std::string bytes;
        for (const Pixel& pixel : row) {
            for (const int channel : pixel) bytes += static_cast<char>(channel);
        }
        row_bytes.push_back(bytes);
    }
    // The height is the number of rows given, so an empty rows vector describes a bitmap of height
    // 0.
    return bitmap24(width, static_cast<std::uint32_t>(rows.size()), row_bytes);
}

// The whole console output of a completed batch run.
std::string completed_run(const Names& names, std::uint32_t yoko0, std::uint32_t tate0) {
    // Every batch test's console expectation comes from here with the width and height the run
    // should report.
    return join_completed_run(names, yoko0, tate0);
}

// The status must match exactly, the console must satisfy same_console, and standard error must
// stay empty in every case that uses this check.
void expect_run(const RunResult& result, int status, const std::string& console) {
    EXPECT_EQ(result.status, status);
    EXPECT_TRUE(same_console(result.output, console));
    EXPECT_EQ(result.errors, "") << "nothing goes to standard error";
}

// The input defaults to empty and to the File kind, so a batch run given all names as arguments
// has nothing to read from standard input.
RunResult join(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "",
               InputKind kind = InputKind::File) {
    return run(Program::Join, args, dir.path(), input, kind);
}

// The worked examples, byte for byte.
const Example& k2x2 = example("2x2");
const Example& k5x1 = example("5x1");
// Copies the three plane strings of each worked example into a Planes so write_planes can lay them
// down like any other case.
const Planes kExample2x2 = {k2x2.blue, k2x2.green, k2x2.red};
const Planes kExample5x1 = {k5x1.blue, k5x1.green, k5x1.red};
const std::string& kBitmap2x2 = k2x2.bitmap;
const std::string& kBitmap5x1 = k5x1.bitmap;

// ------------------------------------------------------- completed runs

TEST(QuiltjoinRun, WorkedExample2x2InBatchMode) {
    // A fresh TempDir per test keeps one test's files from being seen by another.
    TempDir dir;
    write_planes(dir, kExample2x2);
    write_file(dir.file("out.bmp"), std::string(1000, 'x'));  // an older, longer file is truncated
    const RunResult result = join(dir, Names{}.args());
    expect_run(result, 0, completed_run(Names{}, 2, 2));
    // An exact byte comparison with the expected bitmap fails if any of the 1000 old bytes survive
    // past the end of the new output.
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kBitmap2x2));
    EXPECT_TRUE(same_bytes(read_file(dir.file("b.csv")), kExample2x2.blue)) << "inputs are never written";
    EXPECT_TRUE(same_bytes(read_file(dir.file("r.csv")), kExample2x2.red));
}

TEST(QuiltjoinRun, NewOutputIsReadableAndWritableByItsOwnerOnly) {
    // The check reads POSIX mode bits, so it is skipped whenever under_launcher reports true.
    if (under_launcher()) GTEST_SKIP() << "POSIX file modes";
    TempDir dir;
    write_planes(dir, kExample2x2);
    const mode_t old_mask = ::umask(0);  // the mode is the program's choice, not the mask's
    // The run sits between setting the mask to 0 and restoring the old one, so later tests in the
    // same process see the mask they started with.
    const RunResult result = join(dir, Names{}.args());
    ::umask(old_mask);
    EXPECT_EQ(result.status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("out.bmp").c_str(), &status), 0);
    // Masking with 07777 drops the file-type bits and keeps permission, setuid, setgid and sticky
    // bits; 0600 means owner read and write with nothing else set.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// With no arguments the program asks for the names, so the console starts with the prompts and
// ends with the ending prompt.
TEST(QuiltjoinRun, WorkedExample5x1InPromptMode) {
    TempDir dir;
    write_planes(dir, kExample5x1);
    // The four names, then Enter at the ending prompt; through a pipe that
    // holds it all at once.
    const RunResult result = join(dir, {}, Names{}.typed() + "\n", InputKind::Pipe);
    // The console is the prompts, then the same completed-run text a batch run prints for width 5
    // and height 1, then the ending prompt that the trailing newline answers.
    expect_run(result, 0,
               join_prompts() + join_completed_run(Names{}, 5, 1) + ending_prompt());
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kBitmap5x1));
}

// The names carry leading, inner and trailing blanks, so only the CR or LF at the end of each
// typed line may be removed.
TEST(QuiltjoinRun, PromptNamesKeepBlanksAndLoseTheirLineEnds) {
    if (under_launcher()) GTEST_SKIP() << "names with trailing blanks";
    TempDir dir;
    Names names;
    names.blue = "b.csv";
    names.green = " g.csv";
    names.red = "r.csv ";
    names.output = " out put.bmp";
    // The files exist only under the blank-bearing names, so the run succeeds only if the program
    // keeps every blank.
    write_planes(dir, kExample2x2, names);
    // CR LF and LF line ends; the input ends at the ending prompt, which
    // then returns at once.
    const RunResult result = join(dir, {}, "b.csv\r\n g.csv\r\nr.csv \n out put.bmp\r\n");
    expect_run(result, 0,
               join_prompts() + join_completed_run(names, 2, 2) + ending_prompt());
    // The output is read back under the exact name with its leading and inner blank.
    EXPECT_TRUE(same_bytes(read_file(dir.file(" out put.bmp")), kBitmap2x2));
}

// A row of 5000 three-digit cells is a 19999-character token: a row token is
// read whole, whatever its length.
TEST(QuiltjoinRun, RowTokensOfTwentyThousandCharacters) {
    const std::uint32_t width = 5000;
    // rows[0] holds the first data line of each plane; bitmap_of takes rows bottom first, so that
    // line becomes the bitmap's bottom row, as in the loose cases.
    std::vector<std::vector<Pixel>> rows(2, std::vector<Pixel>(width));
    std::array<std::vector<std::string>, 3> plane_lines;
    // Each plane opens with the size line "5000,2": width 5000, height 2.
    for (auto& plane : plane_lines) plane.push_back("5000,2");
    for (std::uint32_t row = 0; row < 2; ++row) {
        std::array<std::string, 3> tokens;
        for (std::uint32_t column = 0; column < width; ++column) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                // The modulo keeps every value between 100 and 255, so each cell has three digits;
                // column 4, green (channel 1), row 1 gives 100 + (16 + 11) % 156 = 127.
                const int value = 100 + static_cast<int>((column * (channel + 3) + row * 11) % 156);
                rows[row][column][channel] = value;
                // A comma goes before every cell but the first, giving 5000 * 3 + 4999 = 19999
                // characters.
                tokens[channel] += column == 0 ? "" : ",";
                tokens[channel] += std::to_string(value);
            }
        }
        for (int channel = 0; channel < 3; ++channel) {
            // Guards the arithmetic above, so the test really feeds a token of that length.
            ASSERT_EQ(tokens[static_cast<std::size_t>(channel)].size(), 19999u);
            plane_lines[static_cast<std::size_t>(channel)].push_back(tokens[static_cast<std::size_t>(channel)]);
        }
    }
    TempDir dir;
    // Each plane is its size line followed by its two row tokens, joined by lines().
    write_planes(dir, {lines(plane_lines[0]), lines(plane_lines[1]), lines(plane_lines[2])});
    const RunResult result = join(dir, Names{}.args());
    expect_run(result, 0, completed_run(Names{}, width, 2));
    // Each data row from every plane is full, so the console is the plain completed run with no
    // repair notices.
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), bitmap_of(width, rows)));
}

// From width 21845 on the stored row length no longer fits 16 bits; the
// console still shows it modulo 65536, while the header's size fields hold
// the exact figures.
TEST(QuiltjoinRun, WideRowsGetExactSizeFields) {
    // 21845 * 3 = 65535 bytes of pixels per row; padding to a multiple of four makes 65536, one
    // past the 16-bit limit.
    const std::uint32_t width = 21845;
    TempDir dir;
    // Only red's "21845,2" sets the size; blue and green have "1,1", which yields the size notices
    // below; every data line holds one cell, which fills the whole row.
    write_planes(dir, {lines({"1,1", "1", "4"}), lines({"1,1", "2", "5"}), lines({"21845,2", "3", "6"})});
    const RunResult result = join(dir, Names{}.args());
    const std::string size_notices =
        join_size_line_differs("b.csv", "r.csv", 1, "1,1", width, 2) +
        join_size_line_differs("g.csv", "r.csv", 1, "1,1", width, 2);
    const std::string row_notices = join_short_rows("b.csv", 2, 2, 2, width) + join_short_rows("g.csv", 2, 2, 2, width) +
                                    join_short_rows("r.csv", 2, 2, 2, width);
    expect_run(result, 0, join_repaired_run(Names{}, width, 2, size_notices, row_notices));
    const std::string bitmap = read_file(dir.file("out.bmp"));
    // 54 header bytes plus two rows of 65536 bytes each.
    ASSERT_EQ(bitmap.size(), 54u + 2u * 65536u);
    // These are the standard BMP header offsets: file size at 2, width at 18, height at 22 and
    // image size at 34, each a little-endian 32-bit value.
    EXPECT_EQ(bitmap.substr(2, 4), u32le(54 + 2 * 65536)) << "file size";
    EXPECT_EQ(bitmap.substr(18, 4), u32le(width)) << "width";
    EXPECT_EQ(bitmap.substr(22, 4), u32le(2)) << "height";
    EXPECT_EQ(bitmap.substr(34, 4), u32le(2 * 65536)) << "pixel data size";
    // Every pixel takes the only cell of its row; one pad byte ends each row.
    const std::vector<std::vector<Pixel>> rows = {std::vector<Pixel>(width, Pixel{1, 2, 3}),
                                                  std::vector<Pixel>(width, Pixel{4, 5, 6})};
    // Row 1 of the planes gives pixel {1, 2, 3} and row 2 gives {4, 5, 6}, so the bottom row is
    // the first.
    EXPECT_TRUE(same_bytes(bitmap, bitmap_of(width, rows)));
}

// A height of -1 is 65535: exactly that many rows, each four pad bytes wide
// since the width is 0; the row counter must not wrap.
TEST(QuiltjoinRun, HeightMinusOneIs65535Rows) {
    TempDir dir;
    // Only red's "0,-1" sets the size; blue has one data line, green none and red one, which makes
    // the fewer-rows and no-data notices below; with width 0 no cell value is ever used.
    write_planes(dir, {lines({"0,0", "0"}), lines({"0,0"}), lines({"0,-1", "9"})});
    // The run must go through all 65535 rows; the size notice carries 54 + 65535 * 4 = 262194.
    const RunResult result = join(dir, Names{}.args());
    // The bitmap: 54 + 65535 * 4 bytes.
    const std::string size_notices = join_size_wrapped("r.csv", 1, "0,-1", 0, 65535, "262194", "") +
                                     join_size_line_differs("b.csv", "r.csv", 1, "0,0", 0, 65535) +
                                     join_size_line_differs("g.csv", "r.csv", 1, "0,0", 0, 65535);
    const std::string row_notices = join_fewer_rows("b.csv", 65534, 2, 65535) + join_no_data_lines("g.csv", 65535) +
                                    join_fewer_rows("r.csv", 65534, 2, 65535);
    expect_run(result, 0, join_repaired_run(Names{}, 0, 65535, size_notices, row_notices));
    const std::string bitmap = read_file(dir.file("out.bmp"));
    ASSERT_EQ(bitmap.size(), 54u + 4u * 65535u);
    // 65535 empty rows, whose length the size assertion above pins at four pad bytes each.
    EXPECT_TRUE(same_bytes(bitmap, bitmap24(0, 65535, std::vector<std::string>(65535))));
}

// /dev/null may stand for more than one file of a run: it is no regular file.
TEST(QuiltjoinRun, DeviceNamedTwiceIsNoConflict) {
    // Only green and red are real files here, so only they are written.
    TempDir dir;
    write_file(dir.file("g.csv"), lines({"2,1", "1,2"}));
    write_file(dir.file("r.csv"), lines({"2,1", "3,4"}));
    Names names;
    names.blue = "/dev/null";  // no token at all: the blue channel stays 0
    names.output = "/dev/null";
    // Blue and output both name /dev/null; the run must accept this and finish with status 0.
    const RunResult result = join(dir, names.args());
    expect_run(result, 0,
               join_repaired_run(names, 2, 1, "", join_no_data_lines("/dev/null", 1)));
}

// ---------------------------------------------------- loose plane content

// Each repair of the loose reading is told: the notices before the first
// row and after the last are part of each case.
struct LooseCase {
    // The label handed to SCOPED_TRACE, naming the failing case.
    const char* what;
    Planes planes;
    // The width the run must report; it also goes to bitmap_of to build the expected bytes.
    std::uint32_t yoko0;
    // Its size is the height the run must report; an empty vector means height 0 and a header
    // alone.
    std::vector<std::vector<Pixel>> rows;  // the expected bitmap, bottom row first
    // Both notice strings default to empty, so a case that needs no repair lists neither.
    std::string size_notices = "";
    std::string row_notices = "";
};

// A data line of `count` cells 0.
std::string row_of_cells(std::size_t count) {
    // Starts with one cell and adds ",0" count - 1 times, so row_of_cells(256) is 511 characters;
    // a count of 0 still yields the single cell "0".
    std::string row = "0";
    for (std::size_t i = 1; i < count; ++i) row += ",0";
    return row;
}

TEST(QuiltjoinRun, LoosePlaneContent) {
    // The three bytes of the UTF-8 byte-order mark, placed in front of each plane in one case.
    const std::string bom = "\xEF\xBB\xBF";
    // In each case only the red size line decides unless red has no token; for example 70000
    // becomes 70000 - 65536 = 4464, whose 13392-byte row gives a 13446-byte file.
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
         {{{1, 3, 7}, {2, 4, 8}}, {{1, 5, 9}, {2, 6, 10}}, {{1, 5, 11}, {2, 6, 12}}},
         "",
         join_fewer_rows("b.csv", 2, 2, 3) + join_fewer_rows("g.csv", 1, 3, 3)},
        {"fewer cells than the width: the last parsed value serves again, across rows too",
         {lines({"3,2", "1", "2,3"}), lines({"3,2", "4,5", ",6"}), lines({"3,2", "7,8,9"})}, 3,
         {{{1, 4, 7}, {1, 5, 8}, {1, 5, 9}}, {{2, 5, 7}, {3, 6, 8}, {3, 6, 9}}},
         "",
         join_short_rows("b.csv", 2, 2, 2, 3) + join_short_rows("g.csv", 2, 2, 3, 3) +
             join_no_number("g.csv", 1, 3, 1, "") + join_fewer_rows("r.csv", 1, 2, 2)},
        {"more cells and rows than needed are ignored",
         {lines({"1,1", "1,2,3", "4"}), lines({"1,1", "5,6", "7"}), lines({"1,1", "8,9", "10,11"})}, 1,
         {{{1, 5, 8}}},
         "",
         join_more_rows("b.csv", 1, 3, "4", 1) + join_long_rows("b.csv", 1, 2, 2, "2", 1) +
             join_more_rows("g.csv", 1, 3, "7", 1) + join_long_rows("g.csv", 1, 2, 2, "6", 1) +
             join_more_rows("r.csv", 1, 3, "10,11", 1) + join_long_rows("r.csv", 1, 2, 2, "9", 1)},
        {"a blank after a comma splits a line into two rows",
         {lines({"2,2", "1, 2", "3,4"}), lines({"2,2", "5,6", "7,8"}), lines({"2,2", "9,10", "11,12"})}, 2,
         {{{1, 5, 9}, {1, 6, 10}}, {{2, 7, 11}, {2, 8, 12}}},
         "",
         // Both short rows lie on line 2: one line of the file.
         // and so the third token is passed over; the file's two data lines
         // are as many as the height.
         join_blank_in_line("b.csv", 1, 2, 2, ' ', "1, 2") + join_short_rows("b.csv", 1, 2, 2, 2)},
        {"only the red size line counts; blue and green hold any first token",
         {lines({"1,2", "3,4"}), lines({"abc", "5,6"}), lines({"2,1", "9,10"})}, 2, {{{3, 5, 9}, {4, 6, 10}}},
         join_size_line_differs("b.csv", "r.csv", 1, "1,2", 2, 1) +
             join_size_line_differs("g.csv", "r.csv", 1, "abc", 2, 1)},
        {"a red file without any token: the green size token decides, red stays 0",
         {lines({"9,9", "10,20"}), lines({"2,1", "30,40"}), ""}, 2, {{{10, 30, 0}, {20, 40, 0}}},
         join_size_line_differs("b.csv", "g.csv", 1, "9,9", 2, 1) + join_no_size_line("r.csv", "g.csv", 2, 1),
         join_no_data_lines("r.csv", 1)},
        {"no token in green or red: the blue size token decides",
         {lines({"3,1", "1,2,3"}), "", "\r\n  \r\n"}, 3, {{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
         join_no_size_line("r.csv", "b.csv", 3, 1), join_no_data_lines("g.csv", 1) + join_no_data_lines("r.csv", 1)},
        {"cell forms: signs, leading zeros, fractions, letters, empty cells, values modulo 256",
         {lines({"8,1", "+7,007,12.7,12abc,,x,300,-1"}), lines({"8,1", "256,1000,-256,4294967297,12345678901,,,5,"}),
          lines({"8,1", "x,2,3"})},
         8,
         {{{7, 0, 0}, {7, 232, 2}, {12, 0, 3}, {12, 1, 3}, {12, 53, 3}, {12, 53, 3}, {44, 53, 3}, {255, 5, 3}}},
         "",
         join_out_of_range("b.csv", 2, 2, 7, "300") + join_digits_cut("b.csv", 2, 2, 3, "12.7") +
             join_no_number("b.csv", 2, 2, 5, "") + join_out_of_range("g.csv", 5, 2, 1, "256") +
             join_no_number("g.csv", 2, 2, 6, "") + join_short_rows("r.csv", 1, 2, 4, 8) +
             join_no_number("r.csv", 1, 2, 1, "x")},
        // An input method left in full-width mode types "１２": no number,
        // and the advice says why.
        {"full-width digits are no number",
         {lines({"2,1", "3,4"}), lines({"2,1", "5,１２"}), lines({"2,1", "9,10"})}, 2, {{{3, 5, 9}, {4, 5, 10}}},
         "",
         join_no_number("g.csv", 1, 2, 2, cp932("１２"), true)},
        {"0x1A ends a plane file",
         {"2,2\r\n1,2\x1A\r\n3,4\r\n", lines({"2,2", "5,6", "7,8"}), lines({"2,2", "9,10", "11,12"})}, 2,
         {{{1, 5, 9}, {2, 6, 10}}, {{1, 7, 11}, {2, 8, 12}}},
         "",
         join_fewer_rows("b.csv", 1, 2, 2)},
        {"a width of 70000 is 4464", {lines({"0,0", "1"}), lines({"0,0", "2"}), lines({"70000,1", "3"})}, 4464,
         {std::vector<Pixel>(4464, Pixel{1, 2, 3})},
         join_size_wrapped("r.csv", 1, "70000,1", 4464, 1, "13446", "") +
             join_size_line_differs("b.csv", "r.csv", 1, "0,0", 4464, 1) +
             join_size_line_differs("g.csv", "r.csv", 1, "0,0", 4464, 1),
         join_short_rows("b.csv", 1, 2, 2, 4464) + join_short_rows("g.csv", 1, 2, 2, 4464) +
             join_short_rows("r.csv", 1, 2, 2, 4464)},
        {"size lines padded with zeros, empty cells or names (as Octave and converters write): no notice",
         {lines({"2,1,0,0,0", "1,2"}), lines({"2,1,c,d", "3,4"}), lines({"2,1,,00,←横幅と縦幅", "5,6"})}, 2,
         {{{1, 3, 5}, {2, 4, 6}}}},
        {"a red size line followed by a number, a blue one giving the size by its first two",
         {lines({"2,1,7", "1,2"}), lines({"2,1", "3,4"}), lines({"2,1,0,5", "5,6"})}, 2, {{{1, 3, 5}, {2, 4, 6}}},
         join_size_has_more("r.csv", 1, "2,1,0,5", 2, 1)},
        {"a short row cut at a spreadsheet's 256 columns", {lines({"300,1", "1"}), lines({"300,1", "2"}),
          lines({"300,1", row_of_cells(256)})}, 300, {std::vector<Pixel>(300, Pixel{1, 2, 0})},
         "",
         join_short_rows("b.csv", 1, 2, 2, 300) + join_short_rows("g.csv", 1, 2, 2, 300) +
             join_short_rows("r.csv", 1, 2, 257, 300)},
        {"a height of 0: the header alone", {lines({"3,0", "1,2,3"}), lines({"3,0", "1,2,3"}), lines({"3,0", "1,2,3"})},
         3, {},
         "",
         join_more_rows("b.csv", 1, 2, "1,2,3", 0) + join_more_rows("g.csv", 1, 2, "1,2,3", 0) +
             join_more_rows("r.csv", 1, 2, "1,2,3", 0)},
        {"a width of 0: each row is four pad bytes",
         {lines({"0,2", "1", "2"}), lines({"0,2", "1"}), lines({"0,2", "1,2", "3"})}, 0, {{}, {}},
         "",
         join_fewer_rows("g.csv", 1, 2, 2) + join_long_rows("r.csv", 1, 2, 2, "2", 0)},
    };
    // Each case runs in its own TempDir with default names, so cases share no files.
    for (const LooseCase& c : cases) {
        // Failures inside the loop are labelled with the case's text, since every case runs in
        // this one test.
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_planes(dir, c.planes);
        const RunResult result = join(dir, Names{}.args());
        // Each case, notices or not, must end with status 0 and the repaired-run console built
        // from its width, row count and two notice strings.
        expect_run(result, 0,
                   join_repaired_run(Names{}, c.yoko0, static_cast<std::uint32_t>(c.rows.size()), c.size_notices,
                                     c.row_notices));
        // The expected bytes come from the case's bottom-first rows, so the height-0 case expects
        // a header alone.
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), bitmap_of(c.yoko0, c.rows)));
    }
}

}  // namespace
