// Output files: their bytes in order however they are written, and a failed
// write latched and reported (quiltpart's plane files, written a block of
// rows at a time, are plane_formatters_test.cpp's).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "files.h"
#include "os.h"
#include "output_file.h"

namespace {

// Writes `piece` in many ways (small writes, reserved runs, writes longer
// than a block) until `total` bytes; returns what was written.
std::string fill(OutputFile& file, std::size_t total, std::uint32_t salt) {
    std::string written;
    std::uint32_t seed = salt;
    while (written.size() < total) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t size = (seed >> 8) % 3 == 0 ? kFileBlockSize + (seed >> 12) % 1000 : (seed >> 12) % 3000;
        std::string chunk(size, '\0');
        for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<char>('a' + (written.size() + i + salt) % 26);
        if ((seed >> 20) % 2 == 0 && size <= kFileBlockSize) {
            char* out = file.reserve(size);
            chunk.copy(out, size);
            file.commit(size);
        } else {
            file.write(chunk.data(), chunk.size());
        }
        written += chunk;
    }
    return written;
}

TEST(OutputFile, FilesWrittenInTurnsGetTheirBytesInOrder) {
    // Three files written in turns.
    {
        const support::TempFolder folder;
        std::string paths[3];
        OutputFile files[3];
        for (int i = 0; i < 3; ++i) {
            paths[i] = folder.file("file-" + std::to_string(i));
            const os::Handle handle = os::create_for_writing(paths[i].c_str(), os::NewFilePermission::Default);
            ASSERT_NE(handle, os::kNoHandle);
            files[i] = OutputFile(handle);
        }
        std::string expected[3];
        for (int round = 0; round < 6; ++round) {
            for (int i = 0; i < 3; ++i) {
                expected[i] += fill(files[i], 400 * 1024, static_cast<std::uint32_t>(10 * round + i));
            }
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(files[i].failed());
            EXPECT_TRUE(files[i].close());
            EXPECT_TRUE(support::read_file(paths[i]) == expected[i]) << "file " << i << " differs";
        }
    }
}

TEST(OutputFile, FailedWriteIsReportedByFlushAndClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    OutputFile file(os::create_for_writing("/dev/full", os::NewFilePermission::Default));
    ASSERT_TRUE(file.is_open());
    fill(file, 3 * kFileBlockSize, 1);  // several blocks written out, all failing
    EXPECT_FALSE(file.flush());
    EXPECT_TRUE(file.failed());
    fill(file, 2 * kFileBlockSize, 2);  // dropped: the failure stays
    EXPECT_FALSE(file.close());
}

}  // namespace
