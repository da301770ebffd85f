// On a terminal the per-row progress texts are sent sparingly, some of them
// dropped for the next: what the screen shows must still be exactly what
// the whole output, sent into a pipe, shows, on a terminal that reads code
// page 932 and on one that reads UTF-8 alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "terminal_screen.h"

namespace {

using namespace e2e;

TEST(Terminal, ScreenShowsWhatThePipedOutputShows) {
    if (under_launcher()) GTEST_SKIP() << "a POSIX pseudo-terminal";
    // Thousands of short rows: far more row texts than 20 ms can show.
    constexpr unsigned kHeight = 6000;
    TempDir dir;
    std::vector<std::string> rows;
    for (unsigned row = 0; row < kHeight; ++row) rows.push_back(std::string(1, static_cast<char>(row)) + "\x40\x80");
    write_file(dir.file("src.bmp"), bitmap24(1, kHeight, rows));
    struct Case {
        const char* label;
        Program program;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"quiltpart", Program::Part, {"src.bmp", "b.csv", "g.csv", "r.csv"}},
        {"quiltjoin", Program::Join, {"b.csv", "g.csv", "r.csv", "out.bmp"}},
        {"quiltjoin, failing write", Program::Join, {"b.csv", "g.csv", "r.csv", "/dev/full"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult piped = run(c.program, c.args, dir.path());
        const std::vector<std::string> piped_screen = screen_of(piped.output, ScreenEncoding::Cp932);
        {
            SCOPED_TRACE("LANG=ja_JP.SJIS: code page 932");
            const ScopedLocale locale("ja_JP.SJIS");
            const RunResult shown = run_on_terminal(c.program, c.args, dir.path());
            EXPECT_EQ(shown.status, piped.status);
            EXPECT_EQ(shown.errors, "");
            EXPECT_EQ(screen_of(shown.output, ScreenEncoding::Cp932), piped_screen)
                << readable(shown.output.substr(0, 400));
        }
        {
            SCOPED_TRACE("LANG=C.UTF-8: UTF-8");
            const ScopedLocale locale("C.UTF-8");
            const RunResult shown = run_on_terminal(c.program, c.args, dir.path());
            EXPECT_EQ(shown.status, piped.status);
            EXPECT_EQ(shown.errors, "");
            std::vector<std::string> expected;
            for (const std::string& line : piped_screen) expected.push_back(readable(line));
            EXPECT_EQ(screen_of(shown.output, ScreenEncoding::Utf8), expected) << shown.output.substr(0, 400);
        }
    }
    EXPECT_EQ(read_file(dir.file("out.bmp")), read_file(dir.file("src.bmp")));
}

// The progress texts are overwritten in place, each carriage return going
// back to the start of the line: the completion text must cover all the
// progress text before it, so that the line shows the completion text alone.
TEST(Terminal, CompletionTextCoversTheProgressTextBeforeIt) {
    TempDir dir;
    write_file(dir.file("src.bmp"), example("2x2").bitmap);
    struct Case {
        Program program;
        std::vector<std::string> args;
        std::string completion;
    };
    const Case cases[] = {
        {Program::Part, PartNames{}.args(), expected::part_completion()},
        {Program::Join, JoinNames{}.args(), expected::join_completion()},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.program, c.args, dir.path());
        ASSERT_EQ(result.status, 0) << readable(result.output);
        std::string shown = c.completion;  // its line as it shows: without the CR in front, the CR LF at its end
        if (shown.front() == '\r') shown.erase(0, 1);
        ASSERT_TRUE(ends_with(shown, "\r\n"));
        shown.resize(shown.size() - 2);
        const std::vector<std::string> screen = screen_of(result.output, ScreenEncoding::Cp932);
        std::string lines;
        for (const std::string& line : screen) lines += "\n  " + readable(line);
        EXPECT_NE(std::find(screen.begin(), screen.end(), shown), screen.end())
            << "no line shows " << readable(shown) << " alone; the screen:" << lines;
    }
}

}  // namespace
