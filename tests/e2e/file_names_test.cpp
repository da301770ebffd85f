// Names are byte strings: a name typed or given in Shift_JIS reaches the file
// system as those bytes and stands in the echo lines as them, in both
// programs. (Wine turns a Linux argv into its own code page, so these bytes
// cannot reach a Windows build through it: POSIX only.)
#include <gtest/gtest.h>

#include "e2e_support.h"

using namespace e2e;

namespace {

// 2 x 1: a different value in every channel; the row's 2 pad bytes are given
// as 0x7F so that their coming back as zeros shows.
const std::string kPixels = std::string("\x01\x02\x03\x04\x05\x06", 6);

}  // namespace

TEST(FileNames, ShiftJisNamesGoToTheFileSystemAsTheirBytes) {
    if (under_launcher()) GTEST_SKIP() << "Shift_JIS bytes in an argv do not survive Wine";
    TempDir dir;
    // 表 and ソ have 0x5C ('\\' in ASCII) as their second byte: a name must not
    // be split there.
    const std::string source = cp932("元画像.bmp");
    const std::string blue = cp932("表の青.csv");
    const std::string green = cp932("緑ソ.csv");
    const std::string red = cp932("赤.csv");
    const std::string joined = cp932("結合した画像.bmp");
    const std::string bitmap = bitmap24(2, 1, {kPixels}, '\x7F');
    write_file(dir.file(source), bitmap);

    const PartNames split{source, blue, green, red};
    const RunResult part = run(Program::Part, split.args(), dir.path());
    ASSERT_EQ(part.status, 0) << readable(part.output);
    EXPECT_TRUE(same_console(part.output, part_completed_run(split, 2, 1)));
    EXPECT_EQ(read_file(dir.file(blue)), "2,1\r\n1,4\r\n");
    EXPECT_EQ(read_file(dir.file(green)), "2,1\r\n2,5\r\n");
    EXPECT_EQ(read_file(dir.file(red)), "2,1\r\n3,6\r\n");

    const JoinNames join_names{blue, green, red, joined};
    const RunResult join = run(Program::Join, join_names.args(), dir.path());
    ASSERT_EQ(join.status, 0) << readable(join.output);
    EXPECT_TRUE(same_console(join.output, join_completed_run(join_names, 2, 1)));
    EXPECT_EQ(read_file(dir.file(joined)), bitmap24(2, 1, {kPixels}));
}

TEST(FileNames, ShiftJisNamesTypedAtThePrompts) {
    TempDir dir;
    const std::string blue = cp932("青.csv");
    const std::string green = cp932("緑.csv");
    const std::string red = cp932("赤.csv");
    const std::string output = cp932("出力.bmp");
    if (under_launcher()) GTEST_SKIP() << "Wine stores typed names in its own code page";
    write_file(dir.file(blue), "1,1\r\n10\r\n");
    write_file(dir.file(green), "1,1\r\n20\r\n");
    write_file(dir.file(red), "1,1\r\n30\r\n");

    const JoinNames names{blue, green, red, output};
    const RunResult result =
        run(Program::Join, {}, dir.path(), blue + "\r\n" + green + "\r\n" + red + "\r\n" + output + "\r\n\r\n");
    ASSERT_EQ(result.status, 0) << readable(result.output);
    EXPECT_TRUE(same_console(result.output, join_prompts() + join_completed_run(names, 1, 1) + ending_prompt()));
    EXPECT_EQ(read_file(dir.file(output)), bitmap24(1, 1, {std::string("\x0A\x14\x1E", 3)}));
}

// Explorer types a file dropped onto a console in double quotes when its
// path holds a blank, and Linux terminals type it in single quotes: a typed
// name that begins and ends with the same quote is taken without the two on
// either system (on POSIX even where a file of the quoted name exists: files
// under both names hold different values, so the bitmap shows which were
// opened), and the echo lines show the names as taken.
TEST(FileNames, QuotedNamesTypedAtThePrompts) {
    TempDir dir;
    const JoinNames plain{"b 1.csv", "g 1.csv", "r 1.csv", "o 1.bmp"};
    const JoinNames quoted{"\"b 1.csv\"", "\"g 1.csv\"", "\"r 1.csv\"", "\"o 1.bmp\""};
    write_file(dir.file(plain.blue), "1,1\r\n10\r\n");
    write_file(dir.file(plain.green), "1,1\r\n20\r\n");
    write_file(dir.file(plain.red), "1,1\r\n30\r\n");
    const bool windows = under_launcher();
    if (!windows) {
        write_file(dir.file(quoted.blue), "1,1\r\n40\r\n");
        write_file(dir.file(quoted.green), "1,1\r\n50\r\n");
        write_file(dir.file(quoted.red), "1,1\r\n60\r\n");
    }
    const JoinNames& taken = plain;
    const RunResult result = run(Program::Join, {}, dir.path(), quoted.typed() + "\n");
    ASSERT_EQ(result.status, 0) << readable(result.output);
    EXPECT_TRUE(same_console(result.output, join_prompts() + join_completed_run(taken, 1, 1) + ending_prompt()));
    EXPECT_EQ(read_file(dir.file(taken.output)), bitmap24(1, 1, {std::string("\x0A\x14\x1E", 3)}));
    // A lone quote, or quotes inside a name, are the name's own on either system.
    const JoinNames half{"\"b 1.csv", "g 1.csv", "r 1.csv", "o\" 2.bmp"};
    if (!windows) write_file(dir.file(half.blue), "1,1\r\n70\r\n");
    const RunResult half_quoted = run(Program::Join, {}, dir.path(), half.typed() + "\n");
    if (windows) {
        EXPECT_EQ(half_quoted.status, 3) << "no Windows file name holds a '\"': " << readable(half_quoted.output);
    } else {
        ASSERT_EQ(half_quoted.status, 0) << readable(half_quoted.output);
        EXPECT_TRUE(
            same_console(half_quoted.output, join_prompts() + join_completed_run(half, 1, 1) + ending_prompt()));
        EXPECT_EQ(read_file(dir.file(half.output)), bitmap24(1, 1, {std::string("\x46\x14\x1E", 3)}));
    }
}
