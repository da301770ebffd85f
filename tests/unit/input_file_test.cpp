// Input files that can only be read forward (pipes): moved forward by
// reading, and copied into a temporary file to be read in any order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_source.h"
#include "filled_pipe.h"
#include "input_file.h"
#include "os.h"

namespace {

// Bytes that tell every offset from its neighbours (a period of 251, prime,
// so no block or row length lines up with it).
std::string numbered_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

using support::FilledPipe;

TEST(InputFileReadForward, SeeksForwardByReading) {
    const std::string bytes = numbered_bytes(3 * kFileBlockSize + 1000);
    struct Step {
        std::uint64_t offset;
        std::size_t size;
    };
    // Within the first block, across one, exactly to a block's end, several
    // blocks ahead, backwards inside the block just read, and to the end.
    const std::vector<Step> steps = {{10, 20},
                                     {kFileBlockSize - 5, 10},
                                     {2 * kFileBlockSize, 1},
                                     {2 * kFileBlockSize + 100, 0},
                                     {2 * kFileBlockSize + 50, 70},
                                     {3 * kFileBlockSize + 990, 10}};
    FilledPipe pipe(bytes);
    InputFile file(pipe.reader());
    ASSERT_FALSE(file.can_seek());
    for (const Step& step : steps) {
        SCOPED_TRACE("offset " + std::to_string(step.offset));
        file.seek(step.offset);
        std::string read(step.size, '\0');
        ASSERT_EQ(file.read(read.data(), step.size), step.size);
        EXPECT_TRUE(read == bytes.substr(step.offset, step.size));
    }
    file.seek(bytes.size() + 5);
    char beyond = 0;
    EXPECT_EQ(file.read(&beyond, 1), 0u) << "past the end of the pipe";
    EXPECT_FALSE(file.read_failed()) << "the end is no failed read";
}

TEST(InputFileReadForward, CopiedToATemporaryFileIsReadInAnyOrder) {
    const std::string bytes = numbered_bytes(2 * kFileBlockSize + 333);
    FilledPipe pipe(bytes);
    InputFile source(pipe.reader());
    source.seek(100);  // the copy starts where the source stands
    InputFile copy;
    ASSERT_EQ(copy_to_temporary(source, bytes.size() - 100 - 3, copy), CopyOutcome::Copied);
    ASSERT_TRUE(copy.can_seek());
    for (const std::uint64_t offset : {std::uint64_t{2 * kFileBlockSize}, std::uint64_t{0}, std::uint64_t{kFileBlockSize + 7}}) {
        copy.seek(offset);
        std::string read(230, '\0');
        ASSERT_EQ(copy.read(read.data(), read.size()), read.size());
        EXPECT_TRUE(read == bytes.substr(100 + offset, read.size())) << "offset " << offset;
    }
    copy.seek(bytes.size() - 100 - 3);
    char beyond = 0;
    EXPECT_EQ(copy.read(&beyond, 1), 0u) << "the copy holds the size asked for, no more";
    char next[3];
    EXPECT_EQ(source.read(next, 3), 3u) << "the source goes on after the bytes copied";
    EXPECT_EQ(std::string(next, 3), bytes.substr(bytes.size() - 3));
}

TEST(InputFileReadForward, CopyOfASourceThatEndsEarly) {
    FilledPipe pipe(numbered_bytes(1000));
    InputFile source(pipe.reader());
    InputFile copy;
    EXPECT_EQ(copy_to_temporary(source, 1001, copy), CopyOutcome::SourceEnded);
    EXPECT_FALSE(copy.is_open());
}

}  // namespace
