// Plane files made a block of rows at a time, by workers that read, format
// and write the blocks in turn or by the caller where there is none: the
// same bytes with any number of workers and either storage order, a source
// that ends early giving every row before its end, a failing file latched
// without costing the others their rows, and a failed write ending the wait
// for a source that sends nothing more.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bitmap_source.h"
#include "bitmaps.h"
#include "bytes.h"
#include "files.h"
#include "os.h"
#include "plane_formatters.h"

namespace {

struct Image {
    std::uint16_t width;
    std::uint16_t height;
    std::vector<std::string> rows;  // bottom row first, 3 * width bytes each
};

// Values of every digit count in a random mix, so that the text of a block
// of rows varies in length from block to block.
Image make_image(std::uint16_t width, std::uint16_t height, std::mt19937& random) {
    Image image{width, height, std::vector<std::string>(height, std::string(3 * std::size_t{width}, '\0'))};
    for (std::string& row : image.rows) {
        for (char& value : row) {
            const auto pick = random() % 3;
            const auto draw = random();
            value = static_cast<char>(pick == 0 ? draw % 10 : pick == 1 ? 10 + draw % 90 : 100 + draw % 156);
        }
    }
    return image;
}

// The bitmap of `image`, stored bottom row first or top row first.
enum class Order { BottomUp, TopDown };
std::string bitmap_of(const Image& image, Order order) {
    if (order == Order::BottomUp) return support::bitmap24(image.width, image.height, image.rows);
    std::string pixels;
    for (auto row = image.rows.rbegin(); row != image.rows.rend(); ++row) {
        pixels += *row + std::string(support::pad_length(image.width), '\0');
    }
    support::InfoHeader header;
    header.width = image.width;
    header.height = 0u - std::uint32_t{image.height};
    return support::info_bitmap(header, pixels);
}

// The plane file of channel `channel` as far as its first `rows` rows, laid
// out value by value.
std::string expected_plane(const Image& image, std::size_t channel, std::size_t rows) {
    std::string text = std::to_string(image.width) + "," + std::to_string(image.height) + "\r\n";
    for (std::size_t row = 0; row < rows; ++row) {
        if (image.width == 0) text += "0\r\n";
        for (std::size_t column = 0; column < image.width; ++column) {
            text += std::to_string(static_cast<unsigned char>(image.rows[row][3 * column + channel]));
            text += column + 1 == image.width ? "\r\n" : ",";
        }
    }
    return text;
}
std::string expected_plane(const Image& image, std::size_t channel) {
    return expected_plane(image, channel, image.height);
}

// What a run of the formatters gave: each file's close, and the rows taken
// before the source gave out (`ended` says why it did, Ok when it did not).
struct Outcome {
    std::array<bool, 3> closed{};
    std::uint32_t rows_taken = 0;
    SourceRead ended = SourceRead::Ok;
};

// Runs the formatters as quiltpart does, on the bitmap file `bitmap`: files
// taken, size lines, rows until the source gives out, a flush, then each
// file closed. `names` may name /dev/full. `workers` start, as the machine
// allows them here.
Outcome write_planes(const std::string& bitmap, std::size_t workers, const std::array<std::string, 3>& names) {
    Outcome outcome;
    BitmapSource source(os::open_for_reading(bitmap.c_str()));
    EXPECT_EQ(source.read_header(), HeaderRead::Accepted);
    EXPECT_EQ(source.prepare_rows(), SourceRead::Ok);
    const RowGeometry geometry = source.geometry();
    PlaneFormatters planes(source, workers);
    EXPECT_EQ(planes.workers(), workers);
    for (std::size_t i = 0; i < 3; ++i) {
        const os::Handle handle = os::create_for_writing(names[i].c_str(), os::NewFilePermission::Default);
        EXPECT_NE(handle, os::kNoHandle) << names[i];
        planes.take(i, handle);
    }
    planes.write_size_lines(geometry.yoko0, geometry.tate0);
    // As quiltpart does: up to the source's end or a file's failed write.
    const auto any_failed = [&planes] { return planes.failed(0) || planes.failed(1) || planes.failed(2); };
    while (outcome.rows_taken < geometry.tate0 && !any_failed()) {
        outcome.ended = planes.next_row(outcome.rows_taken + 1);
        if (outcome.ended != SourceRead::Ok) break;
        ++outcome.rows_taken;
    }
    planes.flush();
    for (std::size_t i = 0; i < 3; ++i) outcome.closed[i] = planes.close(i);
    planes.end_threads();
    source.close();
    return outcome;
}

struct ImageCase {
    const char* what;
    std::uint16_t width;
    std::uint16_t height;
};

// Blocks hold about 192 KiB of pixels: the shapes give one block, many
// blocks of many rows (with a last block cut short), blocks of one row,
// no block at all but the size lines, and 2.4 MB of text a file, as the
// files of a writer shared by three once were given in turns.
constexpr ImageCase kImages[] = {
    {"no row", 5, 0},
    {"width 0", 0, 7},
    {"one pixel", 1, 1},
    {"tall, five blocks and a part", 64, 5500},
    {"1024 wide, blocks of 64 rows", 1024, 200},
    {"widest, one row a block", 65535, 3},
    {"2.4 MB of text a file", 1024, 700},
};

// The workers a run can have: none (the caller runs each block's step), 1
// or 2 when only those could start, 3, and 4, more than a run asks for.
constexpr std::size_t kWorkerCounts[] = {0, 1, 2, 3, 4};

TEST(PlaneFormatters, SameBytesWithAnyNumberOfWorkers) {
    std::mt19937 random(20261217);
    for (const ImageCase& c : kImages) {
        const Image image = make_image(c.width, c.height, random);
        for (const Order order : {Order::BottomUp, Order::TopDown}) {
            support::TempFolder folder(support::TempFolder::Place::Memory);
            const std::string bitmap = folder.file("source.bmp");
            support::write_file(bitmap, bitmap_of(image, order));
            for (const std::size_t workers : kWorkerCounts) {
                const std::string run = std::string(c.what) + (order == Order::TopDown ? ", top row first, " : ", ") +
                                        std::to_string(workers) + " workers";
                const std::array<std::string, 3> names = {folder.file("b.csv"), folder.file("g.csv"),
                                                          folder.file("r.csv")};
                const Outcome outcome = write_planes(bitmap, workers, names);
                EXPECT_EQ(outcome.ended, SourceRead::Ok) << run;
                for (std::size_t i = 0; i < 3; ++i) {
                    EXPECT_TRUE(outcome.closed[i]) << run << ", plane " << i;
                    const std::string actual = support::read_file(names[i]);
                    const std::string expected = expected_plane(image, i);
                    EXPECT_TRUE(actual == expected)
                        << run << ", plane " << i << ": " << support::first_difference(actual, expected);
                }
            }
        }
    }
}

// A source that ends early (a pipe that closes, a file cut short as it is
// read) ends at its first row that is not whole, and every row before it is
// in the files, however the blocks fall: the image's first row, inside a
// block, and a block's first row, where a step reads no whole row at all.
// At this width a block holds 64 rows.
TEST(PlaneFormatters, SourceThatEndsEarlyGivesEveryRowBeforeItsEnd) {
    struct Cut {
        const char* what;
        std::uint32_t row;        // the first row that is not whole
        std::size_t bytes_of_it;  // of its 3072 bytes and pad
    };
    constexpr Cut kCuts[] = {
        {"in the first row", 1, 100},
        {"inside the third block", 150, 3071},
        {"at the start of the third block", 129, 0},
    };
    std::mt19937 random(26);
    const Image image = make_image(1024, 200, random);
    const std::string whole = bitmap_of(image, Order::BottomUp);
    for (const Cut& cut : kCuts) {
        support::TempFolder folder(support::TempFolder::Place::Memory);
        const std::string bitmap = folder.file("source.bmp");
        support::write_file(bitmap, whole.substr(0, 54 + (cut.row - 1) * 3072 + cut.bytes_of_it));
        for (const std::size_t workers : kWorkerCounts) {
            const std::string run = std::string(cut.what) + ", " + std::to_string(workers) + " workers";
            const std::array<std::string, 3> names = {folder.file("b.csv"), folder.file("g.csv"), folder.file("r.csv")};
            const Outcome outcome = write_planes(bitmap, workers, names);
            EXPECT_EQ(outcome.ended, SourceRead::Ended) << run;
            EXPECT_EQ(outcome.rows_taken, cut.row - 1) << run;
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(support::read_file(names[i]), expected_plane(image, i, cut.row - 1))
                    << run << ", plane " << i;
            }
        }
    }
}

// A file whose writes fail is latched and reported at its close; the other
// two still get every row, with workers or without.
// The run stops at the failure; the other files hold what they got, in
// whole rows: their text up to a line's end, and at least the size line.
::testing::AssertionResult whole_rows_of(const std::string& got, const std::string& whole) {
    const std::size_t size_line = whole.find("\r\n") + 2;
    if (got.size() >= size_line && got.size() <= whole.size() && whole.compare(0, got.size(), got) == 0 &&
        got.compare(got.size() - 2, 2, "\r\n") == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << got.size() << " bytes, not whole rows of the " << whole.size()
                                         << " expected";
}

TEST(PlaneFormatters, AFailingFileLeavesTheOthersWholeRows) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    std::mt19937 random(7);
    const Image image = make_image(1024, 200, random);
    support::TempFolder folder(support::TempFolder::Place::Memory);
    const std::string bitmap = folder.file("source.bmp");
    support::write_file(bitmap, bitmap_of(image, Order::BottomUp));
    for (const std::size_t workers : kWorkerCounts) {
        const std::array<std::string, 3> names = {folder.file("b.csv"), "/dev/full", folder.file("r.csv")};
        const Outcome outcome = write_planes(bitmap, workers, names);
        EXPECT_EQ(outcome.closed, (std::array<bool, 3>{true, false, true})) << workers << " workers";
        EXPECT_TRUE(whole_rows_of(support::read_file(names[0]), expected_plane(image, 0))) << workers << " workers";
        EXPECT_TRUE(whole_rows_of(support::read_file(names[2]), expected_plane(image, 2))) << workers << " workers";
    }
}

// Every file on /dev/full: each write fails, several blocks of them, and
// the failure is latched; flush and every close report it, and no later
// block is written.
TEST(PlaneFormatters, FailedWritesAreReportedByFlushAndClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    std::mt19937 random(3);
    const Image image = make_image(1024, 200, random);
    support::TempFolder folder(support::TempFolder::Place::Memory);
    const std::string bitmap = folder.file("source.bmp");
    support::write_file(bitmap, bitmap_of(image, Order::BottomUp));
    for (const std::size_t workers : kWorkerCounts) {
        const Outcome outcome = write_planes(bitmap, workers, {"/dev/full", "/dev/full", "/dev/full"});
        EXPECT_EQ(outcome.closed, (std::array<bool, 3>{false, false, false})) << workers << " workers";
        EXPECT_EQ(outcome.ended, SourceRead::Ok) << workers << " workers";
    }
}

// A source that has sent a block of rows and half of the next and stays
// open, as a pipe whose writer waits, while the green file's writes fail:
// the wait for rows ends with the failure, with workers (one of them then
// waits in its read of the pipe) or without (the caller writes each block
// before it reads the next, and sees the failure before the next read).
TEST(PlaneFormatters, AFailedWriteEndsTheWaitForASourceThatSendsNothingMore) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    ::signal(SIGPIPE, SIG_IGN);  // a feeder whose reader has ended sees EPIPE
    constexpr std::uint16_t kWidth = 1030;
    constexpr auto kRowsABlock = static_cast<std::uint16_t>(kBlockPixelBytes / (3 * kWidth));
    std::mt19937 random(11);
    const Image image = make_image(kWidth, 4 * kRowsABlock, random);
    const std::string whole = bitmap_of(image, Order::BottomUp);
    const std::string sent = whole.substr(0, 54 + (kRowsABlock + kRowsABlock / 2) * std::size_t{3 * kWidth + 2});
    support::TempFolder folder(support::TempFolder::Place::Memory);
    for (const std::size_t workers : kWorkerCounts) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::promise<void> released;
        std::thread feeder([&sent, &released, writer = ends[1]] {
            for (std::size_t written = 0; written < sent.size();) {
                const ssize_t count = ::write(writer, sent.data() + written, sent.size() - written);
                if (count <= 0) break;
                written += static_cast<std::size_t>(count);
            }
            released.get_future().wait();  // the pipe stays open until then
            ::close(writer);
        });
        BitmapSource source(ends[0]);
        ASSERT_EQ(source.read_header(), HeaderRead::Accepted);
        ASSERT_EQ(source.prepare_rows(), SourceRead::Ok);
        PlaneFormatters planes(source, workers);
        const std::array<std::string, 3> names = {folder.file("b.csv"), "/dev/full", folder.file("r.csv")};
        for (std::size_t i = 0; i < 3; ++i) {
            planes.take(i, os::create_for_writing(names[i].c_str(), os::NewFilePermission::Default));
        }
        planes.write_size_lines(kWidth, image.height);
        // As quiltpart does: rows until a file fails or the source ends.
        std::future<std::uint32_t> rows_taken = std::async(std::launch::async, [&planes, &image] {
            std::uint32_t taken = 0;
            while (taken < image.height && !planes.failed(1)) {
                if (planes.next_row(taken + 1) != SourceRead::Ok) break;
                ++taken;
            }
            return taken;
        });
        const bool ended = rows_taken.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "still waiting for the source 20 s on";
        released.set_value();  // the pipe's end: whatever still waits for it goes on
        EXPECT_LT(rows_taken.get(), image.height);
        EXPECT_TRUE(planes.failed(1));
        EXPECT_FALSE(planes.flush());
        for (std::size_t i = 0; i < 3; ++i) planes.close(i);
        planes.end_threads();
        source.close();
        feeder.join();
    }
}

}  // namespace
