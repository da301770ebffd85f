// quiltpart end to end: the real program, judged by its exact console bytes,
// exit status and plane-file bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// ---------------------------------------------------------------- fixtures

// "42 4D 46 ..." -> bytes.
std::string hex(const std::string& text) {
    std::string bytes;
    unsigned value = 0;
    int digits = 0;
    for (const char c : text) {
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        if (nibble < 0) continue;
        value = value * 16 + static_cast<unsigned>(nibble);
        if (++digits == 2) {
            bytes += static_cast<char>(value);
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

// The 2 x 2 worked example: bottom row (0,128,255) (10,20,30),
// top row (255,255,255) (1,2,3), as (blue, green, red).
const std::string kSquareHeader = hex(
    "42 4D 46 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 02 00 00 00 02 00 00 00 01 00 18 00"
    "00 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
const std::string kSquareBottomRow = hex("00 80 FF 0A 14 1E");
const std::string kSquareTopRow = hex("FF FF FF 01 02 03");
const std::string kSquarePixels = hex("00 80 FF 0A 14 1E 00 00 FF FF FF 01 02 03 00 00");
const std::string kSquareBlue = "2,2\r\n0,10\r\n255,1\r\n";
const std::string kSquareGreen = "2,2\r\n128,20\r\n255,2\r\n";
const std::string kSquareRed = "2,2\r\n255,30\r\n255,3\r\n";

// The fields of a bitmap header with the 40-byte info header or a longer
// one; the bytes between the end of that header and `offset` are filled
// with `gap_byte` (a colour table, or junk a reader must not take as pixels).
struct InfoHeader {
    std::string signature = "BM";
    std::uint32_t file_size = 0;
    std::uint32_t offset = 54;
    std::uint32_t info_size = 40;
    std::uint32_t width = 2;
    std::uint32_t height = 2;
    std::uint32_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t image_size = 0;
    char gap_byte = '\xAA';
};

std::string info_bitmap(const InfoHeader& h, const std::string& pixels) {
    std::string bytes = h.signature + u32le(h.file_size) + u32le(0) + u32le(h.offset) + u32le(h.info_size) +
                        u32le(h.width) + u32le(h.height) + u16le(1) + u16le(h.bits) + u32le(h.compression) +
                        u32le(h.image_size) + u32le(2835) + u32le(2835) + u32le(0) + u32le(0);
    // The rest of a V4 / V5 header: colour masks, colour space, gamma...
    while (bytes.size() < 14 + h.info_size) bytes += static_cast<char>(0x40 + bytes.size() % 32);
    while (bytes.size() < h.offset) bytes += h.gap_byte;
    return bytes + pixels;
}

// The OS/2 core header: 12-byte info header with 16-bit width and height.
std::string core_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t bits, const std::string& pixels,
                        std::uint32_t offset = 26) {
    std::string bytes = "BM" + u32le(0) + u32le(0) + u32le(offset) + u32le(12) + u16le(width) + u16le(height) +
                        u16le(1) + u16le(bits);
    while (bytes.size() < offset) bytes += '\xAA';
    return bytes + pixels;
}

std::string drop_last(const std::string& bytes, std::size_t count) { return bytes.substr(0, bytes.size() - count); }

// ------------------------------------------------------- expected console

struct Names {
    std::string source = "src.bmp";
    std::string blue = "b.csv";
    std::string green = "g.csv";
    std::string red = "r.csv";
    std::vector<std::string> args() const { return {source, blue, green, red}; }
};

// cp932() runs iconv; the fixed texts are converted once each.
const std::string& text(const std::string& utf8) {
    static std::map<std::string, std::string> converted;
    auto found = converted.find(utf8);
    if (found == converted.end()) found = converted.emplace(utf8, cp932(utf8)).first;
    return found->second;
}

std::string prompts() { return text("変換元のbmpファイル名は？青のcsvファイル名は？緑のcsvファイル名は？赤のcsvファイル名は？"); }
std::string ending_prompt() { return text("終了します。エンターキーを押してください。\n"); }

std::string echo(const Names& n) {
    return text("変換元bmpファイル名は[") + n.source + text("]\n青csvファイル名は[") + n.blue +
           text("]\n緑csvファイル名は[") + n.green + text("]\n赤csvファイル名は[") + n.red + text("]\n");
}
std::string opened(const std::string& name) { return name + text("をオープンしました。\n"); }
std::string opened_all(const Names& n) { return opened(n.source) + opened(n.blue) + opened(n.green) + opened(n.red); }

// The dimension lines: yokoall is the row rounded up to 4 bytes (4 for width
// 0), modulo 65536; redund the pad bytes per row.
std::string dimensions(unsigned width, unsigned height) {
    const unsigned yokoall = width == 0 ? 4 : (3 * width + 3) / 4 * 4;
    const unsigned redund = yokoall - 3 * width;
    return "tate0=" + std::to_string(height) + "    yoko0=" + std::to_string(width) + "\r\n" +
           text("yokoall(横幅*3+α)=") + std::to_string(yokoall % 65536) + text("   redund(α)=") +
           std::to_string(redund) + "\r\n";
}

std::string row_texts(unsigned first, unsigned last) {
    const std::string& tail = text("行目の処理をしています。\r");
    std::string texts;
    for (unsigned row = first; row <= last; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%6u", row);
        texts += number + tail;
    }
    return texts;
}

// Everything a batch run that gets to its rows prints before them.
std::string up_to_rows(const Names& n, unsigned width, unsigned height) {
    return echo(n) + opened_all(n) + dimensions(width, height) + text("ピクセルの読み込み書き出しを行います。\n");
}
std::string completed(const Names& n, unsigned width, unsigned height) {
    return up_to_rows(n, width, height) + row_texts(1, height) + text("処理が完了しました。　　　　　\n") +
           part_banner();
}

// ------------------------------------------------------------- running

RunResult part(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "",
               InputKind kind = InputKind::File) {
    RunResult result = run(Program::Part, args, dir.path(), input, kind);
    EXPECT_EQ(result.errors, "") << "nothing may go to standard error";
    return result;
}

#define EXPECT_CONSOLE(result, expected)                                                         \
    EXPECT_EQ((result).output, (expected)) << "got:\n"                                            \
                                           << readable((result).output) << "\nwanted:\n"         \
                                           << readable(expected)

void expect_planes(const TempDir& dir, const Names& n, const std::string& blue, const std::string& green,
                   const std::string& red) {
    EXPECT_EQ(read_file(dir.file(n.blue)), blue) << "blue plane file";
    EXPECT_EQ(read_file(dir.file(n.green)), green) << "green plane file";
    EXPECT_EQ(read_file(dir.file(n.red)), red) << "red plane file";
}

// ================================================================ usage

TEST(QuiltpartUsage, WrongArgumentCountPrintsUsageWaitsAndEndsWithOne) {
    const std::string usage = text(expected::kPartUsage);
    const std::vector<std::string> all = {"src.bmp", "b.csv", "g.csv", "r.csv", "x.csv", "y.csv"};
    for (const std::size_t count : {1u, 2u, 3u, 5u, 6u}) {
        SCOPED_TRACE(std::to_string(count) + " arguments");
        TempDir dir;
        write_file(dir.file("src.bmp"), kSquareHeader + kSquarePixels);
        const std::vector<std::string> args(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        // Enter is waiting on standard input; the usage path must still ask.
        const RunResult result = part(dir, args, "\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_CONSOLE(result, usage + part_banner() + ending_prompt());
        for (const char* name : {"b.csv", "g.csv", "r.csv", "x.csv", "y.csv"}) {
            EXPECT_FALSE(file_exists(dir.file(name))) << name << " must not be created";
        }
    }
}

// ========================================================= completed runs

// A bitmap that must split completely into the given plane files.
struct SplitCase {
    const char* label;
    std::string bitmap;
    unsigned width, height;
    std::string blue, green, red;
};

void expect_split(const SplitCase& c) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const Names n;
    write_file(dir.file(n.source), c.bitmap);
    const RunResult result = part(dir, n.args());
    EXPECT_EQ(result.status, 0);
    EXPECT_CONSOLE(result, completed(n, c.width, c.height));
    expect_planes(dir, n, c.blue, c.green, c.red);
    EXPECT_EQ(read_file(dir.file(n.source)), c.bitmap) << "the source is only read";
}

TEST(QuiltpartBatch, WorkedExamplesGiveTheirPlaneFiles) {
    const std::vector<SplitCase> cases = {
        {"2 x 2", kSquareHeader + kSquarePixels, 2, 2, kSquareBlue, kSquareGreen, kSquareRed},
        {"5 x 1",
         hex("42 4D 46 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 05 00 00 00 01 00 00 00 01 00 18 00"
             "00 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
             "00 00 00 FF 00 00 00 FF 00 00 00 FF 64 96 C8 00"),
         5, 1, "5,1\r\n0,255,0,0,100\r\n", "5,1\r\n0,0,255,0,150\r\n", "5,1\r\n0,0,0,255,200\r\n"},
    };
    for (const SplitCase& c : cases) expect_split(c);
}

TEST(QuiltpartBatch, ExistingPlaneFilesAreReplacedWhole) {
    TempDir dir;
    const Names n;
    write_file(dir.file(n.source), kSquareHeader + kSquarePixels);
    const std::string old_text(500, '9');
    for (const std::string& name : {n.blue, n.green, n.red}) write_file(dir.file(name), old_text);
    const RunResult result = part(dir, n.args());
    EXPECT_EQ(result.status, 0);
    expect_planes(dir, n, kSquareBlue, kSquareGreen, kSquareRed);
}

TEST(QuiltpartBatch, NarrowWideAndEmptyImages) {
    std::vector<SplitCase> cases = {
        // No pixel to read: each data line is the one cell 0, and the four
        // pad bytes of each row (0x11 here) are never taken as a pixel.
        {"width 0", bitmap24(0, 2, {"", ""}, '\x11'), 0, 2, "0,2\r\n0\r\n0\r\n", "0,2\r\n0\r\n0\r\n",
         "0,2\r\n0\r\n0\r\n"},
        // One value per line, no comma; one pad byte per row dropped.
        {"width 1", bitmap24(1, 3, {hex("01 02 03"), hex("04 05 06"), hex("07 08 09")}, '\xEE'), 1, 3,
         "1,3\r\n1\r\n4\r\n7\r\n", "1,3\r\n2\r\n5\r\n8\r\n", "1,3\r\n3\r\n6\r\n9\r\n"},
        // No pad byte at all: 12 bytes per row.
        {"width 4",
         bitmap24(4, 2, {hex("00 01 02 03 04 05 06 07 08 09 0A 0B"), hex("0C 0D 0E 0F 10 11 12 13 14 15 16 17")}),
         4, 2, "4,2\r\n0,3,6,9\r\n12,15,18,21\r\n", "4,2\r\n1,4,7,10\r\n13,16,19,22\r\n",
         "4,2\r\n2,5,8,11\r\n14,17,20,23\r\n"},
        // Height 0: the size line alone, no row text. The file is the
        // header and nothing else, exactly as long as its layout needs.
        {"height 0", bitmap24(3, 0, {}), 3, 0, "3,0\r\n", "3,0\r\n", "3,0\r\n"},
        {"height 0, core header", core_bitmap(3, 0, 24, ""), 3, 0, "3,0\r\n", "3,0\r\n", "3,0\r\n"},
    };
    {
        // 21845 wide: the stored row is 65536 bytes, yokoall wraps to 0.
        const unsigned width = 21845;
        std::string row;
        std::string blue = "21845,1\r\n", green = blue, red = blue;
        for (unsigned x = 0; x < width; ++x) {
            const unsigned b = x % 256, g = (x / 256) % 256, r = (x * 7) % 256;
            row += static_cast<char>(b);
            row += static_cast<char>(g);
            row += static_cast<char>(r);
            const char* separator = x + 1 == width ? "\r\n" : ",";
            blue += std::to_string(b) + separator;
            green += std::to_string(g) + separator;
            red += std::to_string(r) + separator;
        }
        cases.push_back({"width 21845", bitmap24(width, 1, {row}, '\x77'), width, 1, blue, green, red});
    }
    for (const SplitCase& c : cases) expect_split(c);
}

TEST(QuiltpartBatch, TallestImageRunsAllRows) {
    // 65535 rows: the row counter must neither wrap nor stop short.
    const unsigned height = 65535;
    std::vector<std::string> rows;
    std::string blue = "1,65535\r\n", green = blue, red = blue;
    for (unsigned y = 0; y < height; ++y) {
        const unsigned b = y % 256, g = (y / 256) % 256, r = (y * 3) % 256;
        rows.push_back({static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)});
        blue += std::to_string(b) + "\r\n";
        green += std::to_string(g) + "\r\n";
        red += std::to_string(r) + "\r\n";
    }
    TempDir dir;
    const Names n;
    write_file(dir.file(n.source), bitmap24(1, height, rows, '\x5A'));
    const RunResult result = part(dir, n.args());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output == completed(n, 1, height)) << "console output differs";
    expect_planes(dir, n, blue, green, red);
}

TEST(QuiltpartBatch, NullDeviceMayBeNamedForEveryPlane) {
    TempDir dir;
    Names n;
    n.blue = n.green = n.red = "/dev/null";
    write_file(dir.file(n.source), kSquareHeader + kSquarePixels);
    const RunResult result = part(dir, n.args());
    EXPECT_EQ(result.status, 0);
    EXPECT_CONSOLE(result, completed(n, 2, 2));
}

// ============================================================ prompt mode

TEST(QuiltpartPrompt, NamesComeFromStandardInputInArgumentOrder) {
    struct Case {
        const char* label;
        std::string input;
        InputKind kind;
    };
    // The last line is the Enter for the ending prompt. CR LF line ends, as
    // a console or a Windows text file delivers them, are not part of a name.
    const std::vector<Case> cases = {
        {"file, LF", "pic.bmp\nblue.csv\ngreen.csv\nred.csv\n\n", InputKind::File},
        {"pipe, CR LF", "pic.bmp\r\nblue.csv\r\ngreen.csv\r\nred.csv\r\n\r\n", InputKind::Pipe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const Names n{"pic.bmp", "blue.csv", "green.csv", "red.csv"};
        write_file(dir.file(n.source), kSquareHeader + kSquarePixels);
        const RunResult result = part(dir, {}, c.input, c.kind);
        EXPECT_EQ(result.status, 0);
        EXPECT_CONSOLE(result, prompts() + completed(n, 2, 2) + ending_prompt());
        expect_planes(dir, n, kSquareBlue, kSquareGreen, kSquareRed);
    }
}

TEST(QuiltpartPrompt, FailuresAlsoEndWithTheEndingPrompt) {
    {
        SCOPED_TRACE("missing source: status 2, with the banner");
        TempDir dir;
        const Names n{"none.bmp", "b.csv", "g.csv", "r.csv"};
        const RunResult result = part(dir, {}, "none.bmp\nb.csv\ng.csv\nr.csv\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_CONSOLE(result, prompts() + echo(n) + "none.bmp" + text("をオープンできませんでした。終了します。\n") +
                                   part_banner() + ending_prompt());
    }
    {
        SCOPED_TRACE("not a bitmap: status 6, no banner");
        TempDir dir;
        const Names n;
        write_file(dir.file(n.source), "plain text\r\n");
        const RunResult result = part(dir, {}, "src.bmp\nb.csv\ng.csv\nr.csv\n");
        EXPECT_EQ(result.status, 6);
        EXPECT_CONSOLE(result, prompts() + echo(n) + opened(n.source) +
                                   text("このファイルはbmpファイルではありません。\n") + ending_prompt());
    }
}

// ======================================================= opening failures

TEST(QuiltpartOpening, UnopenableSourceTouchesNoPlaneFile) {
    struct Case {
        const char* label;
        std::string source;
    };
    const std::vector<Case> cases = {{"missing", "none.bmp"}, {"empty name", ""}, {"a folder", "folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
        Names n;
        n.source = c.source;
        write_file(dir.file(n.blue), "old blue\r\n");
        write_file(dir.file(n.green), "old green\r\n");
        const RunResult result = part(dir, n.args());
        EXPECT_EQ(result.status, 2);
        EXPECT_CONSOLE(result,
                       echo(n) + c.source + text("をオープンできませんでした。終了します。\n") + part_banner());
        expect_planes(dir, n, "old blue\r\n", "old green\r\n", "<missing>");
    }
}

TEST(QuiltpartOpening, UncreatablePlaneFileStopsAtItsPlace) {
    // A plane file before the failing one has been created (empty); the
    // ones after it are untouched.
    struct Case {
        int status;
        Names names;
        std::string blue, green, red;  // afterwards
    };
    const std::vector<Case> cases = {
        {3, {"src.bmp", "nodir/b.csv", "g.csv", "r.csv"}, "<missing>", "keep", "keep"},
        {4, {"src.bmp", "b.csv", "nodir/g.csv", "r.csv"}, "", "<missing>", "keep"},
        {4, {"src.bmp", "b.csv", "", "r.csv"}, "", "<missing>", "keep"},
        {5, {"src.bmp", "b.csv", "g.csv", "nodir/r.csv"}, "", "", "<missing>"},
    };
    for (const Case& c : cases) {
        const Names& n = c.names;
        SCOPED_TRACE("status " + std::to_string(c.status) + ", names " + n.blue + " " + n.green + " " + n.red);
        TempDir dir;
        write_file(dir.file(n.source), kSquareHeader + kSquarePixels);
        for (const std::string& name : {n.blue, n.green, n.red}) {
            if (!name.empty() && name.find('/') == std::string::npos) write_file(dir.file(name), "keep");
        }
        const RunResult result = part(dir, n.args());
        EXPECT_EQ(result.status, c.status);
        std::string expected = echo(n) + opened(n.source);
        if (c.status > 3) expected += opened(n.blue);
        if (c.status > 4) expected += opened(n.green);
        const std::string& failing = c.status == 3 ? n.blue : c.status == 4 ? n.green : n.red;
        expected += failing + text("のオープンに失敗しました\n");
        EXPECT_CONSOLE(result, expected);
        // (An empty name names no file to look at afterwards.)
        if (!n.green.empty()) {
            EXPECT_EQ(read_file(dir.file(n.green)), c.green);
        }
        EXPECT_EQ(read_file(dir.file(n.blue)), c.blue);
        EXPECT_EQ(read_file(dir.file(n.red)), c.red);
        EXPECT_EQ(read_file(dir.file(n.source)), kSquareHeader + kSquarePixels);
    }
}

TEST(QuiltpartOpening, PlaneFileThatIsAnotherFileOfTheRunIsRefusedUntouched) {
    // Creating such a plane file would truncate the source or an earlier
    // plane file: it is refused by its place, before anything is truncated.
    // A name that exists already is refused before any plane file is
    // created; one that names a plane file of this run is refused as it
    // comes to be created.
    struct Case {
        const char* label;
        Names names;
        int status;
        unsigned planes_created;  // before the refusal
    };
    const std::vector<Case> cases = {
        {"blue is the source by its own name", {"src.bmp", "src.bmp", "g.csv", "r.csv"}, 3, 0},
        {"blue is ./source", {"src.bmp", "./src.bmp", "g.csv", "r.csv"}, 3, 0},
        {"green is a hard link to the source", {"src.bmp", "b.csv", "hard.bmp", "r.csv"}, 4, 0},
        {"green is ./blue (created by this run)", {"src.bmp", "b.csv", "./b.csv", "r.csv"}, 4, 1},
        {"red is a symbolic link to the source", {"src.bmp", "b.csv", "g.csv", "soft.bmp"}, 5, 0},
        {"red is a hard link to green", {"src.bmp", "b.csv", "g.csv", "g-hard.csv"}, 5, 0},
        {"red is blue by its own name (created by this run)", {"src.bmp", "b.csv", "g.csv", "b.csv"}, 5, 2},
        {"red is an existing green by its own name", {"src.bmp", "b.csv", "g.csv", "g.csv"}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Names& n = c.names;
        TempDir dir;
        const std::string source = kSquareHeader + kSquarePixels;
        write_file(dir.file(n.source), source);
        write_file(dir.file("g.csv"), "old green");
        ASSERT_EQ(::link(dir.file("src.bmp").c_str(), dir.file("hard.bmp").c_str()), 0);
        ASSERT_EQ(::symlink("src.bmp", dir.file("soft.bmp").c_str()), 0);
        ASSERT_EQ(::link(dir.file("g.csv").c_str(), dir.file("g-hard.csv").c_str()), 0);

        const RunResult result = part(dir, n.args());
        EXPECT_EQ(result.status, c.status);
        std::string expected = echo(n) + opened(n.source);
        if (c.planes_created > 0) expected += opened(n.blue);
        if (c.planes_created > 1) expected += opened(n.green);
        const std::string& refused = c.status == 3 ? n.blue : c.status == 4 ? n.green : n.red;
        expected += refused + text("は他の入出力ファイルと同じです。\n");
        EXPECT_CONSOLE(result, expected);
        EXPECT_EQ(read_file(dir.file("src.bmp")), source) << "the source must not be truncated";
        if (c.planes_created < 2) {
            EXPECT_EQ(read_file(dir.file("g.csv")), "old green") << "a later plane file was touched";
        }
        if (c.planes_created == 0 && n.blue == "b.csv") {
            EXPECT_EQ(read_file(dir.file("b.csv")), "<missing>") << "a plane file was created";
        }
        EXPECT_EQ(read_file(dir.file("r.csv")), "<missing>") << "a later plane file was created";
    }
}

// ========================================================== header tests

TEST(QuiltpartHeader, RefusedSourceLeavesExistingPlaneFilesAsTheyWere) {
    struct Case {
        const char* label;
        std::string bitmap;
        int status;
    };
    const std::string square = kSquarePixels;
    InfoHeader h;
    const auto with = [&](auto change) {
        InfoHeader changed;
        change(changed);
        return info_bitmap(changed, square);
    };
    const std::vector<Case> cases = {
        {"a text file", "hello, world\r\n", 6},
        {"an empty file", "", 6},
        {"BM alone", "BM", 6},
        {"53 bytes of a 40-byte-layout header", info_bitmap(h, "").substr(0, 53), 6},
        {"25 bytes of a core header", core_bitmap(2, 2, 24, "").substr(0, 25), 6},
        {"signature BN", with([](InfoHeader& x) { x.signature = "BN"; }), 6},
        {"signature bm", with([](InfoHeader& x) { x.signature = "bm"; }), 6},
        {"no signature, bit count 8", with([](InfoHeader& x) { x.signature = "MB";
             x.bits = 8; }), 6},
        {"bit count 8", with([](InfoHeader& x) { x.bits = 8; }), 7},
        {"bit count 8, compressed", with([](InfoHeader& x) { x.bits = 8;
             x.compression = 1; }), 7},
        {"bit count 8, core header", core_bitmap(2, 2, 8, square), 7},
        {"bit count 1", with([](InfoHeader& x) { x.bits = 1; }), 8},
        {"bit count 4", with([](InfoHeader& x) { x.bits = 4; }), 8},
        {"bit count 16", with([](InfoHeader& x) { x.bits = 16; }), 8},
        {"bit count 32", with([](InfoHeader& x) { x.bits = 32; }), 8},
        {"bit count 32, core header", core_bitmap(2, 2, 32, square), 8},
        {"24-bit, run-length compression 1", with([](InfoHeader& x) { x.compression = 1; }), 8},
        {"24-bit, bit fields", with([](InfoHeader& x) { x.compression = 3; }), 8},
        {"24-bit, a JPEG stream", with([](InfoHeader& x) { x.compression = 4; }), 8},
        {"24-bit, a PNG stream, V5 header",
         with([](InfoHeader& x) { x.compression = 5;
             x.info_size = 124;
             x.offset = 138; }), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const Names n;
        write_file(dir.file(n.source), c.bitmap);
        write_file(dir.file(n.blue), "old blue\r\n");
        write_file(dir.file(n.green), "old green\r\n");
        const RunResult result = part(dir, n.args());
        EXPECT_EQ(result.status, c.status);
        const char* message = c.status == 6   ? "このファイルはbmpファイルではありません。\n"
                              : c.status == 7 ? "このファイルは8bitモードです。monoquiltを使ってください。\n"
                                              : "24bitモードのbmpファイルではありません。\n";
        EXPECT_CONSOLE(result, echo(n) + opened(n.source) + text(message));
        expect_planes(dir, n, "old blue\r\n", "old green\r\n", "<missing>");
    }
}

TEST(QuiltpartHeader, OneImageStoredEveryWayGivesTheSamePlanes) {
    // The 2 x 2 worked example stored the ways other programs
    // store bitmaps; each must give exactly its plane files.
    struct Case {
        const char* label;
        std::string bitmap;
    };
    const std::string rows = kSquarePixels;
    const auto with = [&](auto change, const std::string& pixels) {
        InfoHeader changed;
        change(changed);
        return info_bitmap(changed, pixels);
    };
    const std::string top_down = kSquareTopRow + hex("00 00") + kSquareBottomRow + hex("00 00");
    const std::vector<Case> cases = {
        {"size fields zero", with([](InfoHeader&) {}, rows)},
        {"bytes after the last row are never read", kSquareHeader + rows + "trailing junk"},
        {"the last row's pad bytes missing", drop_last(kSquareHeader + rows, 2)},
        {"one of the last row's pad bytes missing", drop_last(kSquareHeader + rows, 1)},
        // OS/2 core header: 16-bit width and height at 18 and 20, bit count
        // at 24, no compression field. (Here the bytes at 28 and 30 are
        // pixels: FF 0A and 14 1E 00 00.)
        {"core header", core_bitmap(2, 2, 24, rows)},
        {"core header, offset 0", core_bitmap(2, 2, 24, rows, 0)},
        {"core header, 6 bytes before the pixels", core_bitmap(2, 2, 24, rows, 32)},
        // The pixels start at the pixel-data offset when it lies past the
        // headers: a colour table, or the rest of a V4 / V5 header.
        {"colour table of 2 entries", with([](InfoHeader& x) { x.offset = 62; }, rows)},
        {"offset 0 means right after the header", with([](InfoHeader& x) { x.offset = 0; }, rows)},
        {"offset 20 means right after the header", with([](InfoHeader& x) { x.offset = 20; }, rows)},
        {"V4 header", with([](InfoHeader& x) { x.info_size = 108;
             x.offset = 122; }, rows)},
        {"V5 header", with([](InfoHeader& x) {
             x.info_size = 124;
             x.offset = 138;
         }, rows)},
        {"V5 header and a gap", with([](InfoHeader& x) { x.info_size = 124;
             x.offset = 150; }, rows)},
        // A negative height: rows stored top row first; the plane files
        // still begin with the bottom row.
        {"top-down", with([](InfoHeader& x) { x.height = 0xFFFFFFFEu; }, top_down)},
        {"top-down, V5 header",
         with([](InfoHeader& x) { x.height = 0xFFFFFFFEu;
             x.info_size = 124;
             x.offset = 138; }, top_down)},
        {"top-down, last pad bytes missing",
         drop_last(with([](InfoHeader& x) { x.height = 0xFFFFFFFEu; }, top_down), 2)},
        // Only the low 16 bits of width and height count.
        {"high halves of width and height set",
         with([](InfoHeader& x) { x.width = 0x00030002u;
             x.height = 0x00010002u; }, rows)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const Names n;
        write_file(dir.file(n.source), c.bitmap);
        const RunResult result = part(dir, n.args());
        EXPECT_EQ(result.status, 0);
        EXPECT_CONSOLE(result, completed(n, 2, 2));
        expect_planes(dir, n, kSquareBlue, kSquareGreen, kSquareRed);
    }
}

// ============================================================ truncation

TEST(QuiltpartPixels, TruncatedPixelDataEndsWithNine) {
    // A regular source is measured before any plane file is created: one
    // that cannot hold every row is refused at once. A source read forward
    // only is found short by the read that comes up short: a bottom-up one
    // then stops at that row, the rows before it in the plane files; a
    // top-down one is copied whole before its first row, so it stops there.
    struct Case {
        const char* label;
        std::string bitmap;
        unsigned rows_read_from_a_pipe;  // the row whose read comes up short
    };
    InfoHeader top_down;
    top_down.height = 0xFFFFFFFEu;
    const std::string top_down_square =
        info_bitmap(top_down, kSquareTopRow + hex("00 00") + kSquareBottomRow + hex("00 00"));
    const std::vector<Case> cases = {
        {"last byte of the last pixel missing", drop_last(kSquareHeader + kSquarePixels, 3), 2},
        {"the header alone", kSquareHeader, 1},
        {"core header, last byte missing", drop_last(core_bitmap(2, 2, 24, kSquarePixels), 3), 2},
        {"top-down, last byte missing", drop_last(top_down_square, 3), 0},
    };
    const std::string ended = text("\nsrc.bmpのピクセルデータが途中で終わっています。\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            TempDir dir;
            const Names n;
            write_file(dir.file(n.source), c.bitmap);
            const RunResult result = part(dir, n.args());
            EXPECT_EQ(result.status, 9);
            EXPECT_CONSOLE(result, echo(n) + opened(n.source) + ended);
            expect_planes(dir, n, "<missing>", "<missing>", "<missing>");
        }
        if (under_launcher()) continue;
        TempDir dir;
        Names n;
        n.source = "/dev/stdin";
        const RunResult result = part(dir, n.args(), c.bitmap, InputKind::Pipe);
        EXPECT_EQ(result.status, 9) << "from a pipe";
        const std::string ended_in_pipe = text("\n/dev/stdinのピクセルデータが途中で終わっています。\n");
        if (c.rows_read_from_a_pipe == 0) {
            EXPECT_CONSOLE(result, echo(n) + opened(n.source) + ended_in_pipe);
            expect_planes(dir, n, "<missing>", "<missing>", "<missing>");
        } else {
            EXPECT_CONSOLE(result, up_to_rows(n, 2, 2) + row_texts(1, c.rows_read_from_a_pipe) + ended_in_pipe);
            if (c.rows_read_from_a_pipe == 1) {
                expect_planes(dir, n, "2,2\r\n", "2,2\r\n", "2,2\r\n");
            } else {
                expect_planes(dir, n, "2,2\r\n0,10\r\n", "2,2\r\n128,20\r\n", "2,2\r\n255,30\r\n");
            }
        }
    }
}

// ========================================================= write failures

// A failed write ends the run at once: the row texts printed so far (all of
// them or fewer), then the message, never the completion text or banner.
void expect_write_failure(const RunResult& result, const Names& n, unsigned width, unsigned height,
                          const std::string& failing, unsigned* rows_shown) {
    EXPECT_EQ(result.status, 10);
    const std::string head = up_to_rows(n, width, height);
    const std::string tail = text("\n") + failing + text("への書き込みに失敗しました。\n");
    const std::string& out = result.output;
    ASSERT_TRUE(out.size() >= head.size() + tail.size() && out.compare(0, head.size(), head) == 0 &&
                out.compare(out.size() - tail.size(), tail.size(), tail) == 0)
        << readable(out);
    const std::string middle = out.substr(head.size(), out.size() - head.size() - tail.size());
    unsigned shown = 0;
    while (shown < height && row_texts(1, shown + 1).size() <= middle.size()) ++shown;
    EXPECT_EQ(middle, row_texts(1, shown)) << "only whole row texts, in order, before the message";
    *rows_shown = shown;
}

TEST(QuiltpartWriting, FullDeviceAsPlaneFileEndsWithTen) {
    for (int place = 0; place < 3; ++place) {
        SCOPED_TRACE("plane " + std::to_string(place + 1));
        TempDir dir;
        Names n;
        (place == 0 ? n.blue : place == 1 ? n.green : n.red) = "/dev/full";
        write_file(dir.file(n.source), kSquareHeader + kSquarePixels);
        const RunResult result = part(dir, n.args());
        unsigned shown = 0;
        expect_write_failure(result, n, 2, 2, "/dev/full", &shown);
    }
}

TEST(QuiltpartWriting, WriteFailureStopsTheRunBeforeItsEnd) {
    // About 800 KB per plane file: far more than any write buffer holds, so
    // the failure shows while rows remain.
    const unsigned width = 1024, height = 200;
    std::string row;
    for (unsigned x = 0; x < width; ++x) row += "\xFF\xFF\xFF";
    TempDir dir;
    Names n;
    n.green = "/dev/full";
    write_file(dir.file(n.source), bitmap24(width, height, std::vector<std::string>(height, row)));
    const RunResult result = part(dir, n.args());
    unsigned shown = 0;
    expect_write_failure(result, n, width, height, "/dev/full", &shown);
    EXPECT_LT(shown, height) << "the run went on after the plane file failed";
}

}  // namespace
