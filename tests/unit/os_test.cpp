// os::commit_memory gives pages their memory ahead of use; it must never
// change what the memory holds, nor touch a byte outside the range, whatever
// pages the range starts and ends in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "io_block.h"
#include "os.h"

namespace {

TEST(CommitMemory, KeepsEveryByteInsideAndAroundTheRange) {
    constexpr std::size_t kBytes = 5 * kIoBlockAlignment;
    struct Case {
        const char* label;
        std::size_t from;
        std::size_t size;
    };
    const Case cases[] = {
        {"whole pages", kIoBlockAlignment, 3 * kIoBlockAlignment},
        {"from inside a page to inside another", 100, 3 * kIoBlockAlignment},
        {"less than a page", kIoBlockAlignment + 10, 200},
        {"nothing", 7, 0},
        {"all of it", 0, kBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        IoBlock<unsigned char> block = new_io_block<unsigned char>(kBytes);
        std::vector<unsigned char> expected(kBytes);
        for (std::size_t i = 0; i < kBytes; ++i) expected[i] = static_cast<unsigned char>(i * 7 + 1);
        std::copy(expected.begin(), expected.end(), block.get());
        os::commit_memory(block.get() + c.from, c.size);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.get()));
    }
}

}  // namespace
