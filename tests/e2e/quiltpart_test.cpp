// quiltpart end to end: completed runs of the real program, judged by its
// exact console bytes, exit status and plane-file bytes. Its failures are
// in quiltpart_faults_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

const Example& k2x2 = example("2x2");
const std::string kSquareBottomRow = k2x2.bitmap.substr(54, 6);
const std::string kSquareTopRow = k2x2.bitmap.substr(62, 6);
const std::string kSquarePixels = k2x2.bitmap.substr(54);

RunResult part(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "",
               InputKind kind = InputKind::File) {
    RunResult result = run(Program::Part, args, dir.path(), input, kind);
    EXPECT_EQ(result.errors, "") << "nothing may go to standard error";
    return result;
}

#define EXPECT_CONSOLE(result, expected) EXPECT_TRUE(same_console((result).output, (expected)))

void expect_planes(const TempDir& dir, const PartNames& n, const std::string& blue, const std::string& green,
                   const std::string& red) {
    EXPECT_EQ(read_file(dir.file(n.blue)), blue) << "blue plane file";
    EXPECT_EQ(read_file(dir.file(n.green)), green) << "green plane file";
    EXPECT_EQ(read_file(dir.file(n.red)), red) << "red plane file";
}

// ========================================================= completed runs

// A bitmap that must split completely into the given plane files.
struct SplitCase {
    const char* label;
    std::string bitmap;
    unsigned width, height;
    std::string blue, green, red;
    bool size_wrapped = false;  // the header's width or height does not fit 16 bits
};

void expect_split(const SplitCase& c) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const PartNames n;
    write_file(dir.file(n.source), c.bitmap);
    const RunResult result = part(dir, n.args());
    EXPECT_EQ(result.status, 0);
    const std::string notice = c.size_wrapped ? part_size_wrapped(n.source, c.width, c.height) : "";
    EXPECT_CONSOLE(result, part_completed_run(n, c.width, c.height, notice));
    expect_planes(dir, n, c.blue, c.green, c.red);
    EXPECT_EQ(read_file(dir.file(n.source)), c.bitmap) << "the source is only read";
}

TEST(QuiltpartBatch, WorkedExamplesGiveTheirPlaneFiles) {
    for (const char* name : {"2x2", "5x1", "3x1"}) {
        const Example& e = example(name);
        expect_split({name, e.bitmap, e.width, e.height, e.blue, e.green, e.red});
    }
}

TEST(QuiltpartBatch, ExistingPlaneFilesAreReplacedWhole) {
    TempDir dir;
    const PartNames n;
    write_file(dir.file(n.source), k2x2.bitmap);
    const std::string old_text(500, '9');
    for (const std::string& name : {n.blue, n.green, n.red}) write_file(dir.file(name), old_text);
    const RunResult result = part(dir, n.args());
    EXPECT_EQ(result.status, 0);
    expect_planes(dir, n, k2x2.blue, k2x2.green, k2x2.red);
}

TEST(QuiltpartBatch, NarrowWideAndEmptyImages) {
    std::vector<SplitCase> cases = {
        // No pixel to read: each data line is the one cell 0, and the four
        // pad bytes of each row (0x11 here) are never taken as a pixel.
        {"width 0", bitmap24(0, 2, {"", ""}, '\x11'), 0, 2, "0,2\r\n0\r\n0\r\n", "0,2\r\n0\r\n0\r\n",
         "0,2\r\n0\r\n0\r\n"},
        // One value per line, no comma; one pad byte per row dropped.
        {"width 1", bitmap24(1, 3, {from_hex("01 02 03"), from_hex("04 05 06"), from_hex("07 08 09")}, '\xEE'), 1, 3,
         "1,3\r\n1\r\n4\r\n7\r\n", "1,3\r\n2\r\n5\r\n8\r\n", "1,3\r\n3\r\n6\r\n9\r\n"},
        // No pad byte at all: 12 bytes per row.
        {"width 4",
         bitmap24(4, 2, {from_hex("00 01 02 03 04 05 06 07 08 09 0A 0B"), from_hex("0C 0D 0E 0F 10 11 12 13 14 15 16 17")}),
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
    {
        // A header width of 65537 and height of -65538 (top row first) are
        // taken as 1 and 2, and told before the planes are written.
        std::string wrapped = bitmap24(1, 2, {from_hex("01 02 03"), from_hex("04 05 06")});
        wrapped.replace(18, 8, from_hex("01 00 01 00 FE FF FE FF"));
        cases.push_back({"width 65537, height -65538", wrapped, 1, 2, "1,2\r\n4\r\n1\r\n", "1,2\r\n5\r\n2\r\n",
                         "1,2\r\n6\r\n3\r\n", true});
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
    expect_split({"65535 rows", bitmap24(1, height, rows, '\x5A'), 1, height, blue, green, red});
}

TEST(QuiltpartBatch, NullDeviceMayBeNamedForEveryPlane) {
    TempDir dir;
    PartNames n;
    n.blue = n.green = n.red = "/dev/null";
    write_file(dir.file(n.source), k2x2.bitmap);
    const RunResult result = part(dir, n.args());
    EXPECT_EQ(result.status, 0);
    EXPECT_CONSOLE(result, part_completed_run(n, 2, 2));
}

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
        const PartNames n{"pic.bmp", "blue.csv", "green.csv", "red.csv"};
        write_file(dir.file(n.source), k2x2.bitmap);
        const RunResult result = part(dir, {}, c.input, c.kind);
        EXPECT_EQ(result.status, 0);
        EXPECT_CONSOLE(result, part_prompts() + part_completed_run(n, 2, 2) + ending_prompt());
        expect_planes(dir, n, k2x2.blue, k2x2.green, k2x2.red);
    }
}

TEST(QuiltpartHeader, OneImageStoredEveryWayGivesTheSamePlanes) {
    // The 2 x 2 worked example stored the ways other programs
    // store bitmaps; each must give exactly its plane files.
    struct Case {
        const char* label;
        std::string bitmap;
        bool size_wrapped = false;  // told before the planes are written
    };
    const std::string rows = kSquarePixels;
    const auto with = [&](auto change, const std::string& pixels) {
        InfoHeader changed;
        change(changed);
        return info_bitmap(changed, pixels);
    };
    const std::string top_down = kSquareTopRow + from_hex("00 00") + kSquareBottomRow + from_hex("00 00");
    const std::vector<Case> cases = {
        {"size fields zero", with([](InfoHeader&) {}, rows)},
        {"bytes after the last row are never read", k2x2.bitmap + "trailing junk"},
        {"the last row's pad bytes missing", drop_last(k2x2.bitmap, 2)},
        {"one of the last row's pad bytes missing", drop_last(k2x2.bitmap, 1)},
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
             x.height = 0x00010002u; }, rows), true},
    };
    for (const Case& c : cases) {
        expect_split({c.label, c.bitmap, 2, 2, k2x2.blue, k2x2.green, k2x2.red, c.size_wrapped});
    }
}

// ================================================== sources read forward only

// A source that cannot seek is read forward only; how each layout is read
// from a pipe is in tests/unit/bitmap_source_test.cpp. Here the real program
// reads one of each kind of source: a pipe on standard input, a top-down
// pipe (read back through its temporary copy) and a FIFO. The run is the
// same as from a regular file. The FIFO runs under Wine too, which opens a
// FIFO as a Windows pipe; Windows has no name for a pipe on standard input.
TEST(QuiltpartSources, PipesAndFifosAreReadForwardOnly) {
    const auto top_down = [](std::uint32_t width, std::uint32_t height) {
        const std::vector<std::string> rows = patterned_rows(width, height);
        std::string bitmap = bitmap24(width, height, {rows.rbegin(), rows.rend()});
        bitmap.replace(22, 4, u32le(0u - height));
        return bitmap;
    };
    enum class Source { Pipe, Fifo };
    struct Case {
        const char* what;
        Source source;
        std::uint32_t width, height;
        std::string bitmap;
    };
    const std::vector<Case> cases = {
        {"a pipe as /dev/stdin, bottom-up, pad 1", Source::Pipe, 5, 3, bitmap24(5, 3, patterned_rows(5, 3))},
        {"a pipe as /dev/stdin, top-down, rows over several blocks", Source::Pipe, 40000, 4, top_down(40000, 4)},
        {"a FIFO, top-down, pad 2", Source::Fifo, 2, 3, top_down(2, 3)},
        // Big enough for the threads that read blocks of rows in turn (on
        // four processors or more), each a pipe's read after the other's.
        {"a pipe as /dev/stdin, bottom-up, many blocks of rows", Source::Pipe, 301, 700,
         bitmap24(301, 700, patterned_rows(301, 700))},
        {"a FIFO, bottom-up, many blocks of rows", Source::Fifo, 1030, 300,
         bitmap24(1030, 300, patterned_rows(1030, 300))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Example planes = example_of(c.width, patterned_rows(c.width, c.height));
        if (c.source == Source::Pipe) {
            if (under_launcher()) continue;
            TempDir dir;
            const PartNames n{"/dev/stdin", "b.csv", "g.csv", "r.csv"};
            const RunResult result = part(dir, n.args(), c.bitmap, InputKind::Pipe);
            EXPECT_EQ(result.status, 0);
            EXPECT_CONSOLE(result, part_completed_run(n, c.width, c.height));
            expect_planes(dir, n, planes.blue, planes.green, planes.red);
            continue;
        }
        TempDir dir;
        const PartNames n;
        const std::string fifo = dir.file(n.source);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            const int descriptor = ::open(fifo.c_str(), O_WRONLY);
            if (descriptor < 0) return;
            for (std::size_t written = 0; written < c.bitmap.size();) {
                const ssize_t count = ::write(descriptor, c.bitmap.data() + written, c.bitmap.size() - written);
                if (count <= 0) break;
                written += static_cast<std::size_t>(count);
            }
            ::close(descriptor);
        });
        const RunResult result = part(dir, n.args());
        // Should the program never open the FIFO, this lets the writer go.
        const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (unblock >= 0) ::close(unblock);
        EXPECT_EQ(result.status, 0);
        EXPECT_CONSOLE(result, part_completed_run(n, c.width, c.height));
        expect_planes(dir, n, planes.blue, planes.green, planes.red);
    }
}

}  // namespace
