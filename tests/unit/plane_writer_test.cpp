// Writing plane files: the size line and the cells, as quiltpart writes them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "bytes.h"
#include "output_file.h"
#include "files.h"
#include "os.h"
#include "plane_cells.h"
#include "plane_size.h"
#include "plane_tokens.h"
#include "test_plane_files.h"
#include "plane_writer.h"
#include "every_kernel_set.h"

namespace {

// A plane file written through the library, in a folder of its own.
class WrittenPlane {
public:
    WrittenPlane() : path_(folder_.file("plane.csv")) {
        const os::Handle handle = os::create_for_writing(path_.c_str(), os::NewFilePermission::Default);
        EXPECT_NE(handle, os::kNoHandle) << path_;
        writer = OutputFile(handle);
    }
    ~WrittenPlane() { writer.close(); }
    WrittenPlane(const WrittenPlane&) = delete;
    WrittenPlane& operator=(const WrittenPlane&) = delete;

    // Closes the writer and returns every byte of the file.
    std::string bytes() {
        EXPECT_TRUE(writer.close());
        return support::read_file(path_);
    }
    const std::string& path() const { return path_; }

    OutputFile writer;

private:
    support::TempFolder folder_;
    std::string path_;
};

struct SizeLineCase {
    std::uint16_t yoko0;
    std::uint16_t tate0;
    const char* line;
};

TEST(WritePlaneSizeLine, Lines) {
    const SizeLineCase cases[] = {
        {0, 0, "0,0\r\n"}, {2, 2, "2,2\r\n"}, {5, 1, "5,1\r\n"}, {10, 100, "10,100\r\n"},
        {65535, 65535, "65535,65535\r\n"}, {4097, 0, "4097,0\r\n"},
    };
    for (const SizeLineCase& c : cases) {
        WrittenPlane plane;
        write_plane_size_line(plane.writer, c.yoko0, c.tate0);
        EXPECT_EQ(plane.bytes(), c.line);
    }
}

TEST(WritePlaneCell, EveryValueInDecimal) {
    WrittenPlane plane;
    std::string expected;
    for (unsigned value = 0; value < 256; ++value) {
        write_plane_cell(plane.writer, static_cast<std::uint8_t>(value), false);
        write_plane_cell(plane.writer, static_cast<std::uint8_t>(value), true);
        expected += std::to_string(value) + "," + std::to_string(value) + "\r\n";
    }
    EXPECT_EQ(plane.bytes(), expected);
}

TEST(WritePlaneCell, WorkedExampleBluePlane) {
    // The blue plane of the 2 x 2 example (tests/fixtures): 2,2 / 0,10 / 255,1.
    WrittenPlane plane;
    write_plane_size_line(plane.writer, 2, 2);
    write_plane_cell(plane.writer, 0, false);
    write_plane_cell(plane.writer, 10, true);
    write_plane_cell(plane.writer, 255, false);
    write_plane_cell(plane.writer, 1, true);
    EXPECT_EQ(plane.bytes(), support::example("2x2").blue);
}

// A plane larger than the write buffer: cells that meet a block boundary
// (at every offset, since cell texts are 2 to 5 bytes long) are written whole
// and in order.
TEST(WritePlaneCell, LargePlaneIsWrittenWholeAndReadsBack) {
    const std::uint16_t width = 4097;  // rows of about 16 KiB, several to a buffer
    const std::uint16_t height = 150;  // about 2.2 MB, several buffers
    WrittenPlane plane;
    std::string expected = "4097,150\r\n";
    write_plane_size_line(plane.writer, width, height);
    auto value_at = [](unsigned row, unsigned column) { return static_cast<std::uint8_t>((row * 31 + column * 7) % 256); };
    for (unsigned row = 0; row < height; ++row) {
        for (unsigned column = 0; column < width; ++column) {
            const bool last = column + 1 == width;
            write_plane_cell(plane.writer, value_at(row, column), last);
            expected += std::to_string(value_at(row, column)) + (last ? "\r\n" : ",");
        }
    }
    const std::string bytes = plane.bytes();
    ASSERT_GT(bytes.size(), 4 * kFileBlockSize);
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected) << "the written plane differs from the expected text";

    // What quiltpart writes is what quiltjoin reads.
    PlaneTokenReader reader(os::open_for_reading(plane.path().c_str()));
    ASSERT_TRUE(reader.is_open());
    std::string token;
    ASSERT_TRUE(read_whole_token(reader, token));
    PlaneSize size;
    ASSERT_TRUE(parse_plane_size(token, size));
    EXPECT_EQ(size.yoko0, width);
    EXPECT_EQ(size.tate0, height);
    for (unsigned row = 0; row < height; ++row) {
        ASSERT_TRUE(read_whole_token(reader, token)) << "row " << row + 1;
        CellCursor cursor = cells_of(token);
        std::int32_t value = -1;
        for (unsigned column = 0; column < width; ++column) {
            next_plane_cell(cursor, value);
            ASSERT_EQ(value, value_at(row, column)) << "row " << row + 1 << " column " << column + 1;
        }
        EXPECT_EQ(cursor.at, token.data() + token.size());
    }
    EXPECT_FALSE(read_whole_token(reader, token));
}

enum class RowValues { Uniform, MixedLengths, OneDigit, TwoDigits, ThreeDigits, LengthEdges, AllZero, All255, Ramp };

// The row's pixel bytes (blue, green, red per pixel).
std::vector<unsigned char> make_row(RowValues kind, std::uint32_t width, std::mt19937& random) {
    auto from = [&random](unsigned low, unsigned high) {
        return static_cast<unsigned char>(std::uniform_int_distribution<unsigned>(low, high)(random));
    };
    constexpr unsigned char kEdges[] = {0, 1, 9, 10, 11, 99, 100, 101, 199, 200, 249, 250, 255};
    std::vector<unsigned char> row(3 * std::size_t{width});
    for (std::size_t i = 0; i < row.size(); ++i) {
        switch (kind) {
        case RowValues::Uniform: row[i] = from(0, 255); break;
        case RowValues::MixedLengths: {
            // Each cell's length first, so short and long cells sit side by side.
            const unsigned digits = from(1, 3);
            row[i] = digits == 1 ? from(0, 9) : digits == 2 ? from(10, 99) : from(100, 255);
            break;
        }
        case RowValues::OneDigit: row[i] = from(0, 9); break;
        case RowValues::TwoDigits: row[i] = from(10, 99); break;
        case RowValues::ThreeDigits: row[i] = from(100, 255); break;
        case RowValues::LengthEdges: row[i] = kEdges[from(0, sizeof kEdges - 1)]; break;
        case RowValues::AllZero: row[i] = 0; break;
        case RowValues::All255: row[i] = 255; break;
        case RowValues::Ramp: row[i] = static_cast<unsigned char>(i / 3 + 85 * (i % 3)); break;  // every value
        }
    }
    return row;
}

// Three plane files side by side: the writers are handed to the caller and
// taken back to close and read each file.
struct ThreePlanes {
    std::array<WrittenPlane, 3> files;
    std::array<OutputFile, 3> writers;

    ThreePlanes() {
        for (std::size_t i = 0; i < 3; ++i) writers[i] = std::move(files[i].writer);
    }
    std::string bytes(std::size_t i) {
        files[i].writer = std::move(writers[i]);
        return files[i].bytes();
    }
};

class WritePlaneDataLines : public EveryKernelSet {};

// Whole rows at a time against one cell at a time: rows of every width up to
// 100 (cut into 16-pixel steps or not, with a short tail or none) and a few
// wide ones, the widest longer than a write buffer holds, all written one
// after another so that runs of cells also end at every buffer boundary
// (where a wide store that went past the cells' room would leave the buffer:
// the sanitizer build catches that).
TEST_P(WritePlaneDataLines, MatchesWritingCellByCell) {
    constexpr RowValues kKinds[] = {RowValues::Uniform,     RowValues::MixedLengths, RowValues::OneDigit,
                                    RowValues::TwoDigits,   RowValues::ThreeDigits,  RowValues::LengthEdges,
                                    RowValues::AllZero,     RowValues::All255,       RowValues::Ramp};
    std::vector<std::uint32_t> widths;
    for (std::uint32_t width = 1; width <= 100; ++width) widths.push_back(width);
    for (std::uint32_t width : {255u, 256u, 257u, 4095u, 4096u, 4097u, 70001u}) widths.push_back(width);

    std::mt19937 random(20240611);
    ThreePlanes whole_rows;
    ThreePlanes cell_by_cell;
    for (std::uint32_t width : widths) {
        for (RowValues kind : kKinds) {
            const std::vector<unsigned char> row = make_row(kind, width, random);
            write_plane_data_lines(whole_rows.writers, row.data(), width);
            for (std::uint32_t column = 0; column < width; ++column) {
                for (std::size_t i = 0; i < 3; ++i) {
                    write_plane_cell(cell_by_cell.writers[i], row[3 * std::size_t{column} + i], column + 1 == width);
                }
            }
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string actual = whole_rows.bytes(i);
        const std::string expected = cell_by_cell.bytes(i);
        ASSERT_GT(expected.size(), 2 * kFileBlockSize);
        EXPECT_TRUE(actual == expected) << "plane " << i << ": " << support::first_difference(actual, expected);
    }
}

// A width-0 row has no pixel, and the pointer to its pixels need not point
// anywhere; each file still gets a data line of one cell, "0".
TEST(WritePlaneDataLines, WidthZeroWritesOneZeroCellPerFile) {
    ThreePlanes planes;
    for (int row = 0; row < 3; ++row) write_plane_data_lines(planes.writers, nullptr, 0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(planes.bytes(i), "0\r\n0\r\n0\r\n") << "plane " << i;
}

TEST(WritePlaneCell, WriteFailureIsReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    OutputFile writer(os::create_for_writing("/dev/full", os::NewFilePermission::Default));
    ASSERT_TRUE(writer.is_open());
    write_plane_size_line(writer, 2, 2);
    write_plane_cell(writer, 1, true);
    EXPECT_FALSE(writer.close()) << "the bytes never reached the file";
    EXPECT_TRUE(writer.failed());
}

}  // namespace

INSTANTIATE_FOR_EVERY_KERNEL_SET(WritePlaneDataLines);
