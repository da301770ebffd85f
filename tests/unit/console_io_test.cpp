// console::RowCounter against console::print: a row counter laid out once
// and patched in place puts out the very bytes of printing its format with
// the row number, for the programs' own counters and for formats that take
// the general path (a line end inside, a text too long to lay out, a number
// wider than its six places).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console_io.h"
#include "files.h"
#include "../../quiltjoin/messages.h"
#include "../../quiltpart/messages.h"

namespace {

// What `write` puts out on standard output, which is a file meanwhile.
template <typename Write>
std::string standard_output_of(Write write) {
    const support::TempFolder folder;
    const std::string path = folder.file("stdout");
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    console::flush();
    const int saved = ::dup(1);
    ::dup2(file, 1);
    write();
    console::flush();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    return support::read_file(path);
}

const std::vector<std::uint32_t> kRows = {0, 1, 9, 10, 99, 100, 65535, 99999, 100000, 999999, 1000000, 4294967295u};

// Rows one after another, as a run counts them, across every carry up to
// the seventh digit, with jumps back and forth between the runs.
std::vector<std::uint32_t> consecutive_rows() {
    std::vector<std::uint32_t> rows;
    for (const std::uint32_t from : {1u, 9990u, 5u, 999980u, 199990u, 3u}) {
        const std::uint32_t count = from == 1u ? 1200u : 25u;
        for (std::uint32_t row = from; row < from + count; ++row) rows.push_back(row);
    }
    return rows;
}

template <typename Format>
void expect_counter_prints_as_print(const Format& format, const std::vector<std::uint32_t>& rows = kRows) {
    const std::string counted = standard_output_of([&] {
        console::RowCounter counter(format);
        for (const std::uint32_t row : rows) counter.print(row);
    });
    const std::string printed = standard_output_of([&] {
        for (const std::uint32_t row : rows) console::print(format, static_cast<unsigned>(row));
    });
    EXPECT_FALSE(printed.empty());
    EXPECT_EQ(counted, printed);
}

TEST(RowCounter, ThePartCounterPrintsAsPrintDoes) { expect_counter_prints_as_print(part_text::kRowInProgress); }

TEST(RowCounter, TheJoinCounterPrintsAsPrintDoes) { expect_counter_prints_as_print(join_text::kRowNumber); }

TEST(RowCounter, ConsecutiveRowsPrintAsPrintDoes) {
    expect_counter_prints_as_print(part_text::kRowInProgress, consecutive_rows());
    expect_counter_prints_as_print(join_text::kRowNumber, consecutive_rows());
}

// Enough rows that the output buffer (64 KiB) fills several times, each time
// at another place in a row's text.
TEST(RowCounter, RowsAcrossTheEndOfTheOutputBufferPrintAsPrintDoes) {
    std::vector<std::uint32_t> rows;
    for (std::uint32_t row = 1; row <= 30000; ++row) rows.push_back(row);
    expect_counter_prints_as_print(part_text::kRowInProgress, rows);
    expect_counter_prints_as_print(join_text::kRowNumber, rows);
}

TEST(RowCounter, ALineEndInsideGoesOutAsCrLf) {
    expect_counter_prints_as_print("row\n%6d of them\n");
    EXPECT_EQ(standard_output_of([] { console::RowCounter("a\n%6d\r").print(42); }), "a\r\n    42\r");
}

TEST(RowCounter, FormatsItCannotLayOutArePrintedAsAnyText) {
    expect_counter_prints_as_print(std::string(200, 'x').append("%6d\r").c_str());
    expect_counter_prints_as_print("%6d%%\r");
    expect_counter_prints_as_print("no number\r");
}

}  // namespace
