// Writing plane files: the size line and the cells, as quiltpart writes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "byte_files.h"
#include "os.h"
#include "plane_reader.h"
#include "plane_writer.h"

namespace {

class WrittenPlane {
public:
    WrittenPlane() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("quilt-plane-writer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(counter++) + ".csv");
        const os::Handle handle = os::create_for_writing(path_.string().c_str(), os::NewFilePermission::Default);
        EXPECT_NE(handle, os::kNoHandle) << path_;
        writer = PlaneWriter(handle);
    }
    ~WrittenPlane() {
        writer.close();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    WrittenPlane(const WrittenPlane&) = delete;
    WrittenPlane& operator=(const WrittenPlane&) = delete;

    // Closes the writer and returns every byte of the file.
    std::string bytes() {
        EXPECT_TRUE(writer.close());
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    const std::filesystem::path& path() const { return path_; }

    PlaneWriter writer;

private:
    std::filesystem::path path_;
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
    // The blue plane of the 2 x 2 example: 2,2 / 0,10 / 255,1.
    WrittenPlane plane;
    write_plane_size_line(plane.writer, 2, 2);
    write_plane_cell(plane.writer, 0, false);
    write_plane_cell(plane.writer, 10, true);
    write_plane_cell(plane.writer, 255, false);
    write_plane_cell(plane.writer, 1, true);
    EXPECT_EQ(plane.bytes(), std::string("\x32\x2C\x32\x0D\x0A\x30\x2C\x31\x30\x0D\x0A\x32\x35\x35\x2C\x31\x0D\x0A"));
}

// A plane larger than the write buffer: cells that meet a block boundary
// (at every offset, since cell texts are 2 to 5 bytes long) are written whole
// and in order.
TEST(WritePlaneCell, LargePlaneIsWrittenWholeAndReadsBack) {
    const std::uint16_t width = 4097;  // the widest row that the old 16387-byte token limit held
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
    PlaneReader reader(os::open_for_reading(plane.path().string().c_str()));
    ASSERT_TRUE(reader.is_open());
    std::string token;
    ASSERT_TRUE(read_plane_token(reader, token));
    PlaneSize size;
    ASSERT_TRUE(parse_plane_size(token, size));
    EXPECT_EQ(size.yoko0, width);
    EXPECT_EQ(size.tate0, height);
    for (unsigned row = 0; row < height; ++row) {
        ASSERT_TRUE(read_plane_token(reader, token)) << "row " << row + 1;
        CellCursor cursor = cells_of(token);
        std::int32_t value = -1;
        for (unsigned column = 0; column < width; ++column) {
            next_plane_cell(cursor, value);
            ASSERT_EQ(value, value_at(row, column)) << "row " << row + 1 << " column " << column + 1;
        }
        EXPECT_EQ(cursor.at, token.data() + token.size());
    }
    EXPECT_FALSE(read_plane_token(reader, token));
}

TEST(PlaneWriter, WriteFailureIsReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    PlaneWriter writer(os::create_for_writing("/dev/full", os::NewFilePermission::Default));
    ASSERT_TRUE(writer.is_open());
    write_plane_size_line(writer, 2, 2);
    write_plane_cell(writer, 1, true);
    EXPECT_FALSE(writer.close()) << "the bytes never reached the file";
    EXPECT_TRUE(writer.failed());
}

}  // namespace
