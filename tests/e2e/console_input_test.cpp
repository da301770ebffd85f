// Standard input as the console frame reads it in prompt mode: input that
// ends at any prompt, line ends of every kind, bytes that a C string cannot
// hold, names longer than the input buffer, everything arriving at once
// through a pipe, and the usage path with nothing left to read. Each case is
// judged by the whole console output, the exit status and the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

std::string t(const std::string& utf8) { return cp932(utf8); }

// A literal's bytes, zero bytes included.
template <std::size_t Size>
std::string bytes(const char (&literal)[Size]) {
    return std::string(literal, Size - 1);
}

using expected::kEndingPrompt;
using expected::kJoinPrompts;
using expected::kJoinUsage;
using expected::kPartPrompts;
using expected::kPartUsage;

// Echo lines hold a name as its bytes, whatever they are (a CR too).
std::string join_echo(const std::vector<std::string>& names) {
    return t("青csvファイル名は[") + names[0] + t("]\n緑csvファイル名は[") + names[1] + t("]\n赤csvファイル名は[") +
           names[2] + t("]\n作成bmpファイル名は[") + names[3] + t("]\n");
}
std::string opened(const std::string& name) { return name + t("のオープンに成功しました。\n"); }
std::string open_failed(const std::string& name) { return name + t("のオープンに失敗しました\n"); }
std::string output_refused(const std::string& name) {
    return t("出力ファイル") + name + t("をオープンできませんでした。終了します。\n") + join_banner();
}
// The rest of a completed 2 x 2 run after the output was opened.
std::string conversion_2x2() {
    return t("横幅=2     縦幅=2\nyokoall(横幅*3+α)=8   redund(α)=2\n"
             "ビットマップの書き出しを開始します。\r      行を処理しています。　　　　　\r") +
           "     1\r     2\r" + t("\rbmpファイルの生成が完了しました。　　　\n");
}

const std::string kBlue = "2,2\r\n0,10\r\n255,1\r\n";
const std::string kGreen = "2,2\r\n128,20\r\n255,2\r\n";
const std::string kRed = "2,2\r\n255,30\r\n255,3\r\n";
const std::string kBitmap = bitmap24(2, 2, {std::string("\x00\x80\xFF\x0A\x14\x1E", 6), "\xFF\xFF\xFF\x01\x02\x03"});

void write_planes(const TempDir& dir) {
    write_file(dir.file("b.csv"), kBlue);
    write_file(dir.file("g.csv"), kGreen);
    write_file(dir.file("r.csv"), kRed);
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
    for (const std::string& name : extra_files) write_file(dir.file(name), kGreen);  // a second green file
    const RunResult result = run(Program::Join, {}, dir.path(), c.input, c.kind);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(same_console(result.output, t(kJoinPrompts) + join_echo(c.names) + c.after_echo + t(kEndingPrompt)));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file(dir.file("out.bmp")), c.output_written ? kBitmap : "<missing>");
    EXPECT_EQ(read_file(dir.file("b.csv")), kBlue);
    EXPECT_EQ(read_file(dir.file("r.csv")), kRed);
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
    write_file(dir.file("src.bmp"), kBitmap);
    const RunResult result = run(Program::Part, {}, dir.path(), bytes("src.bmp\0x\r\nb.csv\r\ng.csv"));
    EXPECT_EQ(result.status, 5);
    EXPECT_TRUE(same_console(result.output,
                             t(kPartPrompts) + t("変換元bmpファイル名は[src.bmp]\n青csvファイル名は[b.csv]\n"
                                                 "緑csvファイル名は[g.csv]\n赤csvファイル名は[]\n"
                                                 "src.bmpをオープンしました。\nb.csvをオープンしました。\n"
                                                 "g.csvをオープンしました。\n") +
                                 open_failed("") + t(kEndingPrompt)));
    EXPECT_EQ(read_file(dir.file("b.csv")), "");
    EXPECT_EQ(read_file(dir.file("src.bmp")), kBitmap);
}

TEST(ConsoleInput, UsagePathWithInputAtItsEnd) {
    // The usage path always waits; with standard input at its end (an empty
    // file, or a pipe closed at once) the wait returns at once and the
    // status stands.
    for (const InputKind kind : {InputKind::File, InputKind::Pipe}) {
        SCOPED_TRACE(kind == InputKind::File ? "empty file" : "closed pipe");
        TempDir dir;
        const RunResult join = run(Program::Join, {"b.csv", "g.csv", "r.csv"}, dir.path(), "", kind);
        EXPECT_EQ(join.status, 2);
        EXPECT_TRUE(same_console(join.output, t(kJoinUsage) + join_banner() + t(kEndingPrompt)));
        const RunResult part = run(Program::Part, {"a", "b", "c", "d", "e"}, dir.path(), "", kind);
        EXPECT_EQ(part.status, 1);
        EXPECT_TRUE(same_console(part.output, t(kPartUsage) + part_banner() + t(kEndingPrompt)));
        EXPECT_EQ(join.errors + part.errors, "");
        EXPECT_FALSE(file_exists(dir.file("b.csv")));
        EXPECT_FALSE(file_exists(dir.file("b")));
    }
}

}  // namespace
