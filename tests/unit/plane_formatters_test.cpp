// Plane files made by formatting threads that take blocks of rows in turn:
// the same bytes with any number of threads, and a failing file latched
// without costing the others their rows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "files.h"
#include "os.h"
#include "plane_formatters.h"

namespace {

struct Image {
    std::uint16_t width;
    std::uint16_t height;
    std::vector<unsigned char> pixels;  // rows one after another, no pad bytes
};

// Values of every digit count in a random mix, so that the text of a block
// of rows varies in length from block to block.
Image make_image(std::uint16_t width, std::uint16_t height, std::mt19937& random) {
    Image image{width, height, std::vector<unsigned char>(3 * std::size_t{width} * height)};
    for (unsigned char& value : image.pixels) {
        const auto pick = random() % 3;
        const auto draw = random();
        value = static_cast<unsigned char>(pick == 0 ? draw % 10 : pick == 1 ? 10 + draw % 90 : 100 + draw % 156);
    }
    return image;
}

// The plane file of channel `channel`, laid out value by value.
std::string expected_plane(const Image& image, std::size_t channel) {
    std::string text = std::to_string(image.width) + "," + std::to_string(image.height) + "\r\n";
    for (std::size_t row = 0; row < image.height; ++row) {
        if (image.width == 0) text += "0\r\n";
        for (std::size_t column = 0; column < image.width; ++column) {
            text += std::to_string(image.pixels[3 * (row * image.width + column) + channel]);
            text += column + 1 == image.width ? "\r\n" : ",";
        }
    }
    return text;
}

// Runs the formatters as quiltpart does: files taken, size lines, rows, a
// flush, then each file closed. `names` may name /dev/full.
std::array<bool, 3> write_planes(const Image& image, std::size_t threads, Threading write_calls,
                                 const std::array<std::string, 3>& names) {
    PlaneFormatters planes(image.width, threads, write_calls);
    for (std::size_t i = 0; i < 3; ++i) {
        const os::Handle handle = os::create_for_writing(names[i].c_str(), os::NewFilePermission::Default);
        EXPECT_NE(handle, os::kNoHandle) << names[i];
        planes.take(i, handle);
    }
    planes.write_size_lines(image.width, image.height);
    const std::size_t row_bytes = 3 * std::size_t{image.width};
    for (std::size_t row = 0; row < image.height; ++row) planes.add_row(image.pixels.data() + row * row_bytes);
    planes.flush();
    std::array<bool, 3> closed{};
    for (std::size_t i = 0; i < 3; ++i) closed[i] = planes.close(i);
    planes.end_threads();
    return closed;
}

struct ImageCase {
    const char* what;
    std::uint16_t width;
    std::uint16_t height;
};

// Blocks hold about 192 KiB of pixels: the shapes give one block, many
// blocks of many rows (with a last block cut short), blocks of one row, and
// no block at all but the size lines.
constexpr ImageCase kImages[] = {
    {"no row", 5, 0},
    {"width 0", 0, 7},
    {"one pixel", 1, 1},
    {"tall, five blocks and a part", 64, 5500},
    {"1024 wide, blocks of 64 rows", 1024, 200},
    {"widest, one row a block", 65535, 3},
};

// The ways a run can be laid out: formatting threads (1 when only one could
// start, 3 more than a run asks for), or none, with or without a writer
// thread.
struct Layout {
    std::size_t threads;
    Threading write_calls;
};
constexpr Layout kLayouts[] = {
    {0, Threading::InTheCaller}, {0, Threading::InAThread}, {1, Threading::InTheCaller},
    {2, Threading::InTheCaller}, {3, Threading::InTheCaller},
};

TEST(PlaneFormatters, SameBytesWithAnyNumberOfThreads) {
    std::mt19937 random(20261217);
    for (const ImageCase& c : kImages) {
        const Image image = make_image(c.width, c.height, random);
        for (const Layout& layout : kLayouts) {
            const std::size_t threads = layout.threads;
            support::TempFolder folder(support::TempFolder::Place::Memory);
            const std::array<std::string, 3> names = {folder.file("b.csv"), folder.file("g.csv"), folder.file("r.csv")};
            const std::array<bool, 3> closed = write_planes(image, threads, layout.write_calls, names);
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_TRUE(closed[i]) << c.what << ", " << threads << " threads, plane " << i;
                const std::string actual = support::read_file(names[i]);
                const std::string expected = expected_plane(image, i);
                EXPECT_TRUE(actual == expected) << c.what << ", " << threads << " threads, plane " << i << ": "
                                                << support::first_difference(actual, expected);
            }
        }
    }
}

// A file whose writes fail is latched and reported at its close; the other
// two still get every row, with threads or without.
TEST(PlaneFormatters, AFailingFileLeavesTheOthersWhole) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    std::mt19937 random(7);
    const Image image = make_image(1024, 200, random);
    for (const Layout& layout : kLayouts) {
        const std::size_t threads = layout.threads;
        support::TempFolder folder(support::TempFolder::Place::Memory);
        const std::array<std::string, 3> names = {folder.file("b.csv"), "/dev/full", folder.file("r.csv")};
        const std::array<bool, 3> closed = write_planes(image, threads, layout.write_calls, names);
        EXPECT_EQ(closed, (std::array<bool, 3>{true, false, true})) << threads << " threads";
        EXPECT_EQ(support::read_file(names[0]), expected_plane(image, 0)) << threads << " threads";
        EXPECT_EQ(support::read_file(names[2]), expected_plane(image, 2)) << threads << " threads";
    }
}

}  // namespace
