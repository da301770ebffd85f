// Output files written through a writer thread: the same bytes as written
// in the run's own thread, and a failed write still reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "background_writer.h"
#include "byte_files.h"
#include "os.h"
#include "unit_temp_files.h"

namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

TEST(OutputFileWithWriter, FilesOfOneWriterGetTheirBytesInOrder) {
    // Three files share the writer, their blocks handed over in turns; the
    // writer writes in its thread, or (no thread to be had) the files write
    // their blocks themselves.
    for (const auto writing : {BackgroundWriter::Writing::InAThread, BackgroundWriter::Writing::Never}) {
        SCOPED_TRACE(writing == BackgroundWriter::Writing::InAThread ? "in a thread" : "no thread");
        BackgroundWriter writer(writing);
        std::filesystem::path paths[3];
        OutputFile files[3];
        for (int i = 0; i < 3; ++i) {
            paths[i] = unit_temp_path("writer");
            const os::Handle handle = os::create_for_writing(paths[i].string().c_str(), os::NewFilePermission::Default);
            ASSERT_NE(handle, os::kNoHandle);
            files[i] = OutputFile(handle, writer);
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
            EXPECT_TRUE(file_bytes(paths[i]) == expected[i]) << "file " << i << " differs";
            std::filesystem::remove(paths[i]);
        }
    }
}

TEST(OutputFileWithWriter, FailedWriteIsReportedByFlushAndClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    BackgroundWriter writer;
    OutputFile file(os::create_for_writing("/dev/full", os::NewFilePermission::Default), writer);
    ASSERT_TRUE(file.is_open());
    fill(file, 3 * kFileBlockSize, 1);  // several blocks handed over, all failing
    EXPECT_FALSE(file.flush());
    EXPECT_TRUE(file.failed());
    fill(file, 2 * kFileBlockSize, 2);  // dropped: the failure stays
    EXPECT_FALSE(file.close());
}

}  // namespace
