// Names are byte strings: a name typed or given in Shift_JIS reaches the file
// system as those bytes and stands in the echo lines as them, in both
// programs. (Wine turns a Linux argv into its own code page, so these bytes
// cannot reach a Windows build through it: POSIX only.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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
    // Some terminals type a blank after a dropped path: blanks after the
    // closing quote go before the quotes do.
    const JoinNames quoted_then_blanks{"\"b 1.csv\" ", "\"g 1.csv\"\t", "\"r 1.csv\"  ", "\"o 1.bmp\" \t"};
    for (const JoinNames& typed : {quoted, quoted_then_blanks}) {
        SCOPED_TRACE(typed.blue);
        std::filesystem::remove(dir.file(taken.output));
        const RunResult result = run(Program::Join, {}, dir.path(), typed.typed() + "\n");
        ASSERT_EQ(result.status, 0) << readable(result.output);
        EXPECT_TRUE(same_console(result.output, join_prompts() + join_completed_run(taken, 1, 1) + ending_prompt()));
        EXPECT_EQ(read_file(dir.file(taken.output)), bitmap24(1, 1, {std::string("\x0A\x14\x1E", 3)}));
    }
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

namespace {

// A run started as a shell starts it, standard output (and standard error,
// for `also_errors`) appended to `file` in the folder, as `>> file` (and
// `2>&1`) does; the launcher too, where there is one.
Outcome run_appending_to(const TempDir& dir, Program program, const std::vector<std::string>& args,
                         const std::string& file, bool also_errors, const std::string& input = "") {
    ChildRun child;
    child.command = {"sh", "-c", std::string("exec \"$@\" >> \"$QUILT_APPENDED\"") + (also_errors ? " 2>&1" : ""), "sh"};
    if (const char* launcher = std::getenv("QUILT_LAUNCHER"); launcher != nullptr) {
        std::istringstream words(launcher);
        for (std::string word; words >> word;) child.command.push_back(word);
    }
    const std::vector<std::string> command = program_command(program, args);
    child.command.insert(child.command.end(), command.begin(), command.end());
    child.environment = {"QUILT_APPENDED=" + file};
    child.directory = dir.path();
    child.input = input;
    return run_child(child);
}

}  // namespace

// `quiltjoin b.csv g.csv r.csv o.bmp >> r.csv`: the run is refused with the
// red plane's status, as ever, and writes nothing into r.csv; the refusal
// goes to standard error, or nowhere when that is r.csv too (2>&1). The
// same for quiltpart's source, and for a prompt-mode run, which writes
// nothing into the file once its name has been read.
TEST(FileNames, AFileOfTheRunThatIsStandardOutputGetsNoConsoleText) {
    // Wine gives a standard output redirected by a Linux shell no file
    // identity that a name's matches, so a Windows build under it cannot tell
    // the two apart (the fault tables skip that refusal there too).
    if (under_launcher()) GTEST_SKIP() << "standard output's file told apart under Wine";
    TempDir dir;
    const std::string red = "1,1\r\n30\r\n";
    write_file(dir.file("b.csv"), "1,1\r\n10\r\n");
    write_file(dir.file("g.csv"), "1,1\r\n20\r\n");
    const JoinNames n{"b.csv", "g.csv", "r.csv", "o.bmp"};
    const std::string join_refusal =
        join_echo(n) + join_opened("b.csv") + join_opened("g.csv") + same_as_standard_output("r.csv");
    for (const bool also_errors : {false, true}) {
        SCOPED_TRACE(also_errors ? ">> r.csv 2>&1" : ">> r.csv");
        write_file(dir.file("r.csv"), red);
        const Outcome join = run_appending_to(dir, Program::Join, n.args(), "r.csv", also_errors);
        EXPECT_EQ(join.status, 5) << ending_of(join);
        EXPECT_TRUE(same_bytes(read_file(dir.file("r.csv")), red));
        EXPECT_TRUE(same_console(join.errors, also_errors ? "" : join_refusal));
        EXPECT_EQ(read_file(dir.file("o.bmp")), kMissing);
    }

    const std::string source = bitmap24(1, 1, {std::string("\x0A\x14\x1E", 3)});
    write_file(dir.file("src.bmp"), source);
    const PartNames p{"src.bmp", "pb.csv", "pg.csv", "pr.csv"};
    const Outcome part = run_appending_to(dir, Program::Part, p.args(), "src.bmp", false);
    EXPECT_EQ(part.status, 2) << ending_of(part);
    EXPECT_TRUE(same_bytes(read_file(dir.file("src.bmp")), source));
    EXPECT_TRUE(same_console(part.errors, part_echo(p) + same_as_standard_output("src.bmp") + part_banner()));

    // At the prompts: some of the prompts before the red plane's name was
    // read may be in r.csv (how many depends on how the input arrives: typed
    // at once, the later ones have not been written out yet when the name
    // is read, and are left out), the output's prompt and the rest of the run
    // in standard error, and nothing of the run after that name in r.csv.
    write_file(dir.file("r.csv"), red);
    const Outcome prompted = run_appending_to(dir, Program::Join, {}, "r.csv", false, n.typed() + "\n");
    EXPECT_EQ(prompted.status, 5) << ending_of(prompted);
    const std::string after = read_file(dir.file("r.csv"));
    ASSERT_EQ(after.compare(0, red.size(), red), 0) << readable(after);
    const std::string appended = after.substr(red.size());
    const std::string prompts = join_prompts();
    EXPECT_EQ(prompts.compare(0, appended.size(), appended), 0) << readable(appended);
    const std::string tail = join_refusal + ending_prompt();
    ASSERT_TRUE(prompted.errors.ends_with(tail)) << readable(prompted.errors);
    const std::string later_prompts = prompted.errors.substr(0, prompted.errors.size() - tail.size());
    EXPECT_FALSE(later_prompts.empty()) << "the output's prompt";
    EXPECT_TRUE(prompts.ends_with(later_prompts)) << readable(later_prompts);
    EXPECT_LE(appended.size() + later_prompts.size(), prompts.size()) << "a prompt written twice";
}
