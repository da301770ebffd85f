// Stored bitmap rows put together in an output file's buffer, as quiltjoin writes them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap_rows.h"
#include "files.h"
#include "image_formats.h"
#include "os.h"
#include "output_file.h"

namespace {

// Rows of every pad length (widths 0 to 7 give redund 4, 1, 2, 3, 0, ...)
// and rows wide enough that the buffer is written out and used again, with
// the bytes of earlier rows still in it where the pads go: every pad must be
// zero all the same, and each row's bytes the channels' values in pixel order.
TEST(WriteStoredRow, PixelsInChannelOrderThenZeroPads) {
    support::TempFolder folder;
    const std::string path = folder.file("out.bmp");
    OutputFile output(os::create_for_writing(path.c_str(), os::NewFilePermission::Default));
    ASSERT_TRUE(output.is_open());

    std::vector<std::uint16_t> widths;
    for (std::uint16_t width = 0; width <= 7; ++width) widths.push_back(width);
    for (std::uint16_t width : {std::uint16_t{21845}, std::uint16_t{65535}, std::uint16_t{5}, std::uint16_t{65534}})
        widths.push_back(width);
    std::string expected;
    unsigned seed = 1;
    for (std::uint16_t width : widths) {
        const RowGeometry geometry = row_geometry(width, 1);
        std::array<std::vector<unsigned char>, 3> channels;
        for (std::vector<unsigned char>& channel : channels) {
            channel.resize(width);
            for (unsigned char& value : channel) value = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16 | 1);
        }
        write_stored_row(output, {channels[0].data(), channels[1].data(), channels[2].data()}, geometry);
        for (std::size_t x = 0; x < width; ++x) {
            for (const std::vector<unsigned char>& channel : channels) expected += static_cast<char>(channel[x]);
        }
        expected.append(geometry.redund, '\0');
    }
    ASSERT_TRUE(output.close());
    const std::string actual = support::read_file(path);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}

// Rows that reach past the buffer's end, a header's 54 bytes ahead of them
// (width 0: four pad bytes a row, cut across the end):
// the file grows by whole blocks only (each write call after the first
// starts on a block boundary), rows cut at every place within a pixel and
// within a pad, and the bytes are the same as whole rows give.
TEST(WriteStoredRow, FileGrowsByWholeBlocksWhereRowsCrossTheBufferEnd) {
    for (std::uint16_t width : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{5}, std::uint16_t{1365},
                                std::uint16_t{21845}, std::uint16_t{65533}, std::uint16_t{65535}}) {
        SCOPED_TRACE(width);
        support::TempFolder folder;
        const std::string path = folder.file("out.bmp");
        OutputFile output(os::create_for_writing(path.c_str(), os::NewFilePermission::Default));
        ASSERT_TRUE(output.is_open());
        std::string expected(54, 'H');
        output.write(expected.data(), expected.size());
        const RowGeometry geometry = row_geometry(width, 1);
        std::array<std::vector<unsigned char>, 3> channels;
        unsigned seed = width;
        for (std::vector<unsigned char>& channel : channels) {
            channel.resize(width);
            for (unsigned char& value : channel) value = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16 | 1);
        }
        std::string row;
        for (std::size_t x = 0; x < width; ++x) {
            for (const std::vector<unsigned char>& channel : channels) row += static_cast<char>(channel[x]);
        }
        row.append(geometry.redund, '\0');
        // Enough rows to fill several blocks, so the cut falls in many places.
        const std::size_t rows = 5 * kFileBlockSize / row.size() + 3;
        for (std::size_t k = 0; k < rows; ++k) {
            write_stored_row(output, {channels[0].data(), channels[1].data(), channels[2].data()}, geometry);
            expected += row;
            ASSERT_EQ(std::filesystem::file_size(path) % kFileBlockSize, 0u) << "after row " << k;
        }
        EXPECT_EQ(std::filesystem::file_size(path), expected.size() / kFileBlockSize * kFileBlockSize);
        ASSERT_TRUE(output.close());
        const std::string actual = support::read_file(path);
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_TRUE(actual == expected);
    }
}

}  // namespace
