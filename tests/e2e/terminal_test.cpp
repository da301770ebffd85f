// On a terminal the per-row progress texts are sent sparingly, some of them
// dropped for the next: what the screen shows must still be exactly what
// the whole output, sent into a pipe, shows, on a terminal that reads code
// page 932 and on one that reads UTF-8 alike.
#include <gtest/gtest.h>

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
            SCOPED_TRACE("LANG=C: code page 932");
            const ScopedLocale locale("C");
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

}  // namespace
