// A plane file's size line: the size token's two numbers, size tokens over
// many blocks, and the run's size decided from three files' size lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io_block.h"
#include "plane_size.h"
#include "test_plane_files.h"

namespace {

struct SizeCase {
    const char* token;
    bool parses;
    std::uint16_t yoko0;
    std::uint16_t tate0;
};

TEST(ParsePlaneSize, Cases) {
    const SizeCase cases[] = {
        {"2,2", true, 2, 2},
        {"5,1", true, 5, 1},
        {"0,0", true, 0, 0},
        {"65535,65535", true, 65535, 65535},
        {"+3,+4", true, 3, 4},
        {"007,010", true, 7, 10},
        {"-1,-1", true, 65535, 65535},
        {"65536,65537", true, 0, 1},
        {"70000,5", true, 4464, 5},
        {"-65535,-65536", true, 1, 0},
        {"4294967297,3", true, 1, 3},               // 2^32 + 1 wraps in 32 bits
        {"12345678901,99999999999", true, 7221, 59391},  // more than ten digits: the 32-bit wrap, then 16 bits
        {"2147483648,-2147483649", true, 0, 65535},
        {"5,1xyz", true, 5, 1},                     // the rest is ignored
        {"5,1,9", true, 5, 1},
        {"5,1.9", true, 5, 1},
        {"", false, 0, 0},
        {"5", false, 0, 0},
        {"5,", false, 0, 0},
        {",5", false, 0, 0},
        {"5;1", false, 0, 0},
        {"5.0,1", false, 0, 0},
        {"5,,1", false, 0, 0},
        {"5,x", false, 0, 0},
        {"5,+", false, 0, 0},
        {"-,5", false, 0, 0},
        {"+-5,1", false, 0, 0},
        {"x5,1", false, 0, 0},
        {"\xEF\xBB\xBF" "5,1", false, 0, 0},        // a mark that was not skipped
    };
    for (const SizeCase& c : cases) {
        const std::string token = c.token;
        // The whole token at once, and its bytes one at a time (as they
        // arrive from a file in pieces).
        for (const bool bytewise : {false, true}) {
            PlaneSize size;
            bool parsed = false;
            if (bytewise) {
                PlaneSizeParser parser;
                for (std::size_t at = 0; at < token.size() && parser.feed(std::string_view(token).substr(at, 1)); ++at) {
                }
                parsed = parser.result(size);
            } else {
                parsed = parse_plane_size(token, size);
            }
            const std::string where = '"' + token + (bytewise ? "\" byte by byte" : "\"");
            EXPECT_EQ(parsed, c.parses) << where;
            if (parsed && c.parses) {
                EXPECT_EQ(size.yoko0, c.yoko0) << where;
                EXPECT_EQ(size.tate0, c.tate0) << where;
            }
        }
    }
    // A zero byte inside the token ends the number there.
    PlaneSize size;
    EXPECT_FALSE(parse_plane_size(std::string("5\0,1", 4), size));
}

// Size tokens many blocks long are read in a few bytes of memory, and each
// file's token gives the size in place of the one before; a file without a
// token leaves it as it was.
TEST(ReadPlaneSize, TokensOfManyBlocks) {
    const std::size_t blocks = 3 * kFileBlockSize;
    struct Case {
        const char* what;
        std::string bytes;
        bool has_token;
        bool parses;
        std::uint16_t yoko0;
        std::uint16_t tate0;
    };
    const Case cases[] = {
        {"leading zeros over blocks", std::string(blocks, '0') + "640,000480\r\n1", true, true, 640, 480},
        // 10^n - 1 is -1 modulo 2^32 once n >= 32.
        {"digits over blocks wrap in 32 bits", "7," + std::string(blocks, '9') + "\r\n", true, true, 7, 65535},
        {"the size, then junk over blocks", "5,4" + std::string(blocks, 'x') + " 9,9", true, true, 5, 4},
        {"junk over blocks, no size", std::string(blocks, 'x') + ",5,4", true, false, 0, 0},
        {"separators only", std::string(blocks, '\n'), false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaneFile file(c.bytes);
        std::optional<PlaneSize> size = PlaneSize{1, 2};
        EXPECT_EQ(read_plane_size(file.reader, size), c.has_token);
        if (!c.has_token) {
            ASSERT_TRUE(size.has_value()) << "no token leaves the size as it was";
            EXPECT_EQ(size->yoko0, 1);
            EXPECT_EQ(size->tate0, 2);
            continue;
        }
        ASSERT_EQ(size.has_value(), c.parses);
        if (c.parses) {
            EXPECT_EQ(size->yoko0, c.yoko0);
            EXPECT_EQ(size->tate0, c.tate0);
        }
    }
    // The token after a long size token is found where it starts.
    PlaneFile file("1," + std::string(blocks, '2') + "\r\n3,4\r\n");
    std::optional<PlaneSize> size;
    ASSERT_TRUE(read_plane_size(file.reader, size));
    ASSERT_TRUE(read_plane_size(file.reader, size));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->yoko0, 3);
    EXPECT_EQ(size->tate0, 4);
}

// The size lines of three files, and what deciding the size from them told:
// which file decided, and each kind noted with its file, line and quote.
struct SizeNote {
    std::size_t file;
    Repair kind;
    std::uint32_t line;
    const char* quote;
};
struct SizeLinesCase {
    const char* what;
    std::array<std::string, 3> files;  // blue, green, red
    bool decided;
    std::size_t from;
    std::vector<SizeNote> notes;
};

TEST(DecideRunSize, SizeLinesAndWhatTheyTell) {
    const std::string data = "\r\n1,2\r\n";
    const SizeLinesCase cases[] = {
        {"three alike", {"2,1" + data, "2,1" + data, "2,1" + data}, true, 2, {}},
        {"padded with zeros (Octave's csvwrite), empty cells and names: nothing",
         {"2,1,0,0,000" + data, "2,1,,," + data, "2,1,c,d,←" + data}, true, 2, {}},
        {"a red number after the two", {"2,1" + data, "2,1" + data, "2,1,0,3" + data}, true, 2,
         {{2, Repair::SizeHasMore, 1, "2,1,0,3"}}},
        {"a blue line with more numbers gives the size by its first two", {"2,1,5" + data, "2,1" + data, "2,1" + data},
         true, 2, {}},
        {"blue and green that differ", {"3,1" + data, "x" + data, "2,1" + data}, true, 2,
         {{0, Repair::SizeDiffers, 1, "3,1"}, {1, Repair::SizeDiffers, 1, "x"}}},
        {"a wrapped red size, after blank lines", {"0,0" + data, "65535,1" + data, "\r\n\r\n-1,1" + data}, true, 2,
         {{2, Repair::SizeWrapped, 3, "-1,1"}, {0, Repair::SizeDiffers, 1, "0,0"}}},
        {"an empty red file: green decides", {"9,9" + data, "2,1" + data, ""}, true, 1,
         {{0, Repair::SizeDiffers, 1, "9,9"}, {2, Repair::NoSizeLine, 0, ""}}},
        {"a red file of a mark and blank lines: blue decides", {"2,1" + data, " \r\n", "\xEF\xBB\xBF\r\n\r\n"}, true,
         0, {{2, Repair::NoSizeLine, 0, ""}}},
        {"an empty blue file is no size line that differs", {"", "2,1" + data, "2,1" + data}, true, 2, {}},
        {"a red size line that gives none", {"2,1" + data, "2,1" + data, "2;1" + data}, false, 2, {}},
        {"no token anywhere", {"", "", ""}, false, 0, {}},
    };
    for (const SizeLinesCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<SizeLine, 3> lines;
        for (std::size_t i = 0; i < 3; ++i) {
            PlaneFile file(c.files[i]);
            EXPECT_NE(read_size_line(file.reader, lines[i]), PlaneRead::Failed);
        }
        std::array<PlaneRepairs, 3> repairs;
        const RunSize size = decide_run_size(lines, repairs);
        EXPECT_EQ(size.size.has_value(), c.decided);
        if (!c.decided) continue;
        EXPECT_EQ(size.from, c.from);
        std::array<PlaneRepairs, 3> expected;
        for (const SizeNote& note : c.notes) {
            expected[note.file].note(note.kind, note.line, 0);
            EXPECT_EQ(repairs[note.file].site(note.kind).quote.view(), note.quote);
        }
        EXPECT_EQ(repairs, expected);
    }
}

}  // namespace
