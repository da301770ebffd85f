// Standard input as the console frame reads it in prompt mode: input that
// ends at any prompt, line ends of every kind, bytes that a C string cannot
// hold, names longer than the input buffer, and everything arriving at once
// through a pipe. Each case is judged by the whole console output, the exit
// status and the files. (The usage path with nothing left to read is in the
// fault tables.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// A literal's bytes, zero bytes included.
template <std::size_t Size>
std::string bytes(const char (&literal)[Size]) {
    return std::string(literal, Size - 1);
}

// Echo lines hold a name as its bytes, whatever they are (a CR too).
std::string join_echo(const std::vector<std::string>& names) {
    JoinNames n;
    n.blue = names[0];
    n.green = names[1];
    n.red = names[2];
    n.output = names[3];
    return expected::join_echo(n);
}
std::string opened(const std::string& name) { return join_opened(name); }
std::string output_refused(const std::string& name) { return join_output_open_failed(name) + join_banner(); }
// The rest of a completed 2 x 2 run after the output was opened.
std::string conversion_2x2() { return join_rows_start(2, 2) + join_row_numbers(1, 2) + join_completion(); }

const Example& k2x2 = example("2x2");

void write_planes(const TempDir& dir) {
    write_file(dir.file("b.csv"), k2x2.blue);
    write_file(dir.file("g.csv"), k2x2.green);
    write_file(dir.file("r.csv"), k2x2.red);
}

struct Case {
    std::string what;
    std::string input;                // standard input, all of it
    std::vector<std::string> names;   // the four names the run must take
    int status;
    std::string after_echo;           // the console output after the echo lines
    bool output_written = false;      // out.bmp holds the 2 x 2 bitmap afterwards
    InputKind kind = InputKind::File;
    bool posix_only = false;          // names that only POSIX file systems hold
};

void check(const Case& c, const std::vector<std::string>& extra_files = {}) {
    SCOPED_TRACE(c.what);
    if (c.posix_only && under_launcher()) return;
    TempDir dir;
    write_planes(dir);
    for (const std::string& name : extra_files) write_file(dir.file(name), k2x2.green);    // a second green file
    const RunResult result = run(Program::Join, {}, dir.path(), c.input, c.kind);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(same_console(result.output, join_prompts() + join_echo(c.names) + c.after_echo + ending_prompt()));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file(dir.file("out.bmp")), c.output_written ? k2x2.bitmap : kMissing);
    EXPECT_EQ(read_file(dir.file("b.csv")), k2x2.blue);
    EXPECT_EQ(read_file(dir.file("r.csv")), k2x2.red);
}

const std::string kAllOpened = opened("b.csv") + opened("g.csv") + opened("r.csv") + opened("out.bmp");

TEST(ConsoleInput, EndOfInputAtEachPrompt) {
    // Every prompt is still shown; a name whose input ended before any byte
    // is empty, and the run fails where that empty name is opened. Input at
    // its end at the ending prompt ends the wait at once.
    const std::vector<Case> cases = {
        {"nothing at all", "", {"", "", "", ""}, 3, open_failed("")},
        {"at the green prompt", "b.csv\n", {"b.csv", "", "", ""}, 4, opened("b.csv") + open_failed("")},
        {"at the red prompt", "b.csv\ng.csv\n", {"b.csv", "g.csv", "", ""}, 5,
         opened("b.csv") + opened("g.csv") + open_failed("")},
        {"at the output prompt", "b.csv\ng.csv\nr.csv\n", {"b.csv", "g.csv", "r.csv", ""}, 6,
         opened("b.csv") + opened("g.csv") + opened("r.csv") + output_refused("")},
        {"at the ending prompt", "b.csv\ng.csv\nr.csv\nout.bmp\n", {"b.csv", "g.csv", "r.csv", "out.bmp"}, 0,
         kAllOpened + conversion_2x2(), true},
        // The bytes before the end are a name even without a line end.
        {"inside the green name", "b.csv\ng.csv", {"b.csv", "g.csv", "", ""}, 5,
         opened("b.csv") + opened("g.csv") + open_failed("")},
        {"inside the red name", "b.csv\ng.csv\nr.c", {"b.csv", "g.csv", "r.c", ""}, 5,
         opened("b.csv") + opened("g.csv") + open_failed("r.c")},
        {"inside the output name", "b.csv\ng.csv\nr.csv\nout.bmp", {"b.csv", "g.csv", "r.csv", "out.bmp"}, 0,
         kAllOpened + conversion_2x2(), true},
        // A byte 0x1A ends the input, as a text-mode console read does.
        {"0x1A in the green line", "b.csv\ng.csv\x1Ar.csv\nout.bmp\n", {"b.csv", "g.csv", "", ""}, 5,
         opened("b.csv") + opened("g.csv") + open_failed("")},
    };
    for (const Case& c : cases) check(c);
    for (Case c : cases) {
        c.what += ", through a pipe";
        c.kind = InputKind::Pipe;
        check(c);
    }
}

TEST(ConsoleInput, LineEnds) {
    const std::vector<Case> cases = {
        {"CR LF line ends, CR LF for Enter", "b.csv\r\ng.csv\r\nr.csv\r\nout.bmp\r\n\r\n",
         {"b.csv", "g.csv", "r.csv", "out.bmp"}, 0, kAllOpened + conversion_2x2(), true},
        // Only the CR right before the LF goes; any other CR is part of the name.
        {"a CR without LF inside a name", "b.csv\r\ng\rx.csv\nr.csv\nout.bmp\n", {"b.csv", "g\rx.csv", "r.csv", "out.bmp"},
         0, opened("b.csv") + opened("g\rx.csv") + opened("r.csv") + opened("out.bmp") + conversion_2x2(), true,
         InputKind::File, true},
        {"two CRs before the LF", "b.csv\ng.csv\r\r\nr.csv\nout.bmp\n", {"b.csv", "g.csv\r", "r.csv", "out.bmp"}, 4,
         opened("b.csv") + open_failed("g.csv\r"), false, InputKind::File, true},
        {"a CR at the end of the input", "b.csv\ng.csv\nr.csv\r", {"b.csv", "g.csv", "r.csv\r", ""}, 5,
         opened("b.csv") + opened("g.csv") + open_failed("r.csv\r"), false, InputKind::File, true},
        {"CR alone as line ends", "b.csv\rg.csv\rr.csv\rout.bmp\r", {"b.csv\rg.csv\rr.csv\rout.bmp\r", "", "", ""}, 3,
         open_failed("b.csv\rg.csv\rr.csv\rout.bmp\r"), false, InputKind::File, true},
        {"blank lines are empty names", "\n\r\nr.csv\nout.bmp\n", {"", "", "r.csv", "out.bmp"}, 3, open_failed("")},
    };
    for (const Case& c : cases) check(c, {"g\rx.csv"});
}

TEST(ConsoleInput, ZeroByteEndsTheName) {
    // A name ends at a zero byte, as a C string does: the echo line and the
    // open agree on "g.csv", and what follows on the line is dropped.
    const std::vector<Case> cases = {
        {"NUL inside the green name", bytes("b.csv\ng.csv\0.txt\nr.csv\nout.bmp\n"),
         {"b.csv", "g.csv", "r.csv", "out.bmp"}, 0, kAllOpened + conversion_2x2(), true},
        {"NUL opening the blue name", bytes("\0b.csv\ng.csv\nr.csv\nout.bmp\n"), {"", "g.csv", "r.csv", "out.bmp"},
         3, open_failed("")},
        {"NUL before the output's line end", bytes("b.csv\ng.csv\nr.csv\nout.bmp\0\n"),
         {"b.csv", "g.csv", "r.csv", "out.bmp"}, 0, kAllOpened + conversion_2x2(), true},
    };
    for (const Case& c : cases) check(c);
}

TEST(ConsoleInput, NamesLongerThanTheInputBuffer) {
    // A 5000-byte line crosses the 4096-byte input buffer: it is read whole,
    // echoed whole, and the lines after it are the next names.
    const std::string long_name(5000, 'n');
    const std::vector<Case> cases = {
        {"5000-byte blue name", long_name + "\ng.csv\nr.csv\nout.bmp\n", {long_name, "g.csv", "r.csv", "out.bmp"}, 3,
         open_failed(long_name)},
        {"5000-byte output name", "b.csv\ng.csv\nr.csv\n" + long_name + "\n", {"b.csv", "g.csv", "r.csv", long_name}, 6,
         opened("b.csv") + opened("g.csv") + opened("r.csv") + output_refused(long_name)},
    };
    for (Case c : cases) {
        check(c);
        c.kind = InputKind::Pipe;
        c.what += ", through a pipe";
        check(c);
    }
}

TEST(ConsoleInput, EverythingAtOnceThroughAPipe) {
    // Names, the Enter for the ending prompt and more text behind it, in one
    // burst: each prompt takes one line, the wait one byte.
    const Case c{"one burst", "b.csv\ng.csv\nr.csv\nout.bmp\n\nleft unread\n", {"b.csv", "g.csv", "r.csv", "out.bmp"},
                 0, kAllOpened + conversion_2x2(), true, InputKind::Pipe};
    check(c);
}

TEST(ConsoleInput, QuiltpartReadsItsNamesTheSameWay) {
    TempDir dir;
    const PartNames names{"src.bmp", "b.csv", "g.csv", ""};
    write_file(dir.file("src.bmp"), k2x2.bitmap);
    const RunResult result = run(Program::Part, {}, dir.path(), bytes("src.bmp\0x\r\nb.csv\r\ng.csv"));
    EXPECT_EQ(result.status, 5);
    EXPECT_TRUE(same_console(result.output,
                             part_prompts() + part_echo(names) + part_opened("src.bmp") + part_opened("b.csv") +
                                 part_opened("g.csv") + open_failed("") + ending_prompt()));
    EXPECT_EQ(read_file(dir.file("b.csv")), kMissing);  // a refused run puts no plane file in place
    EXPECT_EQ(read_file(dir.file("src.bmp")), k2x2.bitmap);
}

}  // namespace
