// On a terminal the per-row progress texts are sent sparingly, some of them
// dropped for the next: what the screen shows must still be exactly what
// the whole output, sent into a pipe, shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The screen a stream of console bytes leaves: CR returns to the start of
// the line, LF moves to the next line, every other byte is put at the cursor
// (over what was there). A double-byte character takes two columns, as it
// does on a code page 932 console, so bytes are columns.
std::vector<std::string> screen_of(const std::string& bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char byte : bytes) {
        if (byte == '\r') {
            column = 0;
        } else if (byte == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size()) {
                line[column] = byte;
            } else {
                line.push_back(byte);
            }
            ++column;
        }
    }
    return lines;
}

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
        const RunResult shown = run_on_terminal(c.program, c.args, dir.path());
        EXPECT_EQ(shown.status, piped.status);
        EXPECT_EQ(shown.errors, "");
        EXPECT_EQ(screen_of(shown.output), screen_of(piped.output)) << readable(shown.output.substr(0, 400));
    }
    EXPECT_EQ(read_file(dir.file("out.bmp")), read_file(dir.file("src.bmp")));
}

}  // namespace
