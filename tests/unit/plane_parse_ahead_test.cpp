// A plane file's rows parsed in a thread of their own must be exactly the
// rows parsed one after another in the run's own thread.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os.h"

#include "plane_parse_ahead.h"
#include "plane_repairs.h"
#include "plane_rows.h"
#include "plane_tokens.h"
#include "test_plane_files.h"

namespace {

using RowsAhead = PlaneParseAhead::RowsAhead;

// The next row alone, taken where there is one: a run of one row, as
// quiltjoin asks for at a file's last row.
PlaneParseAhead::RowRun take_next_row(PlaneParseAhead& parser) {
    const PlaneParseAhead::RowRun run = parser.rows_ahead(1);
    if (run.status == RowsAhead::Parsed) {
        EXPECT_EQ(run.count, 1u);
        parser.take_rows(1);
    } else {
        EXPECT_EQ(run.count, 0u);
        EXPECT_EQ(run.rows, nullptr);
    }
    return run;
}

std::vector<std::vector<unsigned char>> rows_parsed_ahead(const std::string& bytes, std::uint32_t width,
                                                          std::uint32_t rows, Threading parsing) {
    PlaneFile file(bytes);
    file.reader.next_token();  // the size token
    PlaneParseAhead parser(std::move(file.reader), width, rows, parsing);
    std::vector<std::vector<unsigned char>> parsed;
    for (std::uint32_t row = 0; row < rows; ++row) {
        const PlaneParseAhead::RowRun run = take_next_row(parser);
        EXPECT_EQ(run.status, RowsAhead::Parsed) << "row " << row + 1;
        if (run.status != RowsAhead::Parsed) break;
        parsed.emplace_back(run.rows, run.rows + width);
    }
    return parsed;
}

// The rows taken in runs of at most `most` (as quiltjoin takes them), each
// run looked at twice before it is taken: up to the first run of none.
std::vector<std::vector<unsigned char>> rows_in_runs(PlaneParseAhead& parser, std::uint32_t width,
                                                     std::uint32_t rows, std::uint32_t most) {
    std::vector<std::vector<unsigned char>> parsed;
    while (parsed.size() < rows) {
        const auto left = static_cast<std::uint32_t>(rows - parsed.size());
        const PlaneParseAhead::RowRun run = parser.rows_ahead(std::min(most, left));
        if (run.status == RowsAhead::ReadFailed) break;
        EXPECT_GE(run.count, 1u);
        EXPECT_LE(run.count, std::min(most, left));
        const PlaneParseAhead::RowRun again = parser.rows_ahead(run.count);
        EXPECT_EQ(again.rows, run.rows);
        EXPECT_EQ(again.count, run.count);
        for (std::uint32_t k = 0; k < run.count; ++k) {
            parsed.emplace_back(run.rows + std::size_t{k} * width, run.rows + std::size_t{k + 1} * width);
        }
        parser.take_rows(run.count);
    }
    return parsed;
}

// Row tokens of random cells, some of them starting with cells that give no
// number (so the value carried from the row before shows).
std::string random_plane_file(std::uint32_t width, std::uint32_t row_tokens, std::uint32_t seed) {
    std::string bytes = std::to_string(width) + ",9\r\n";
    for (std::uint32_t row = 0; row < row_tokens; ++row) {
        const std::uint32_t cells = 1 + (seed >> 8) % (width + 3);
        for (std::uint32_t cell = 0; cell < cells; ++cell) {
            if (cell > 0) bytes += ',';
            bytes += row % 3 == 0 && cell < 2 ? "" : random_cell(seed);
        }
        bytes += "\r\n";
    }
    return bytes;
}

// A plane file of random rows: `row_tokens` row tokens of `width` cells,
// read for `rows` rows.
struct PlaneShape {
    const char* label;
    std::uint32_t width;
    std::uint32_t row_tokens;
    std::uint32_t rows;
};

TEST(PlaneParseAhead, GivesTheRowsOfParsingInOrder) {
    const std::vector<PlaneShape> cases = {
        {"a few narrow rows", 7, 5, 5},
        {"rows of many slots (a slot holds 13 rows of 5000)", 5000, 60, 60},
        {"the widest rows, one to a slot", 65535, 12, 12},
        {"fewer row tokens than rows: the last one repeats", 300, 4, 40},
        {"no row token at all", 20, 0, 3},
        {"width 0", 0, 10, 10},
    };
    std::uint32_t seed = 7;
    for (const PlaneShape& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string bytes = random_plane_file(c.width, c.row_tokens, seed++);
        const auto in_order = rows_of_whole_tokens(bytes, c.width, c.rows);
        EXPECT_EQ(rows_parsed_ahead(bytes, c.width, c.rows, Threading::InAThread), in_order);
        // Where no thread can be started, the rows are parsed on demand.
        EXPECT_EQ(rows_parsed_ahead(bytes, c.width, c.rows, Threading::InTheCaller), in_order);
    }
}

// Rows taken in runs are the rows of parsing in order, whatever the runs'
// lengths against the ring's slots.
TEST(PlaneParseAhead, RowsInRunsAreTheRowsOfParsingInOrder) {
    const std::vector<PlaneShape> cases = {
        {"narrow rows, 1024 to a slot, many slots", 64, 9000, 9000},
        {"rows of several slots", 5000, 60, 60},
        {"fewer row tokens than rows: the last one repeats", 300, 4, 40},
        {"width 0", 0, 10, 10},
    };
    std::uint32_t seed = 21;
    for (const PlaneShape& c : cases) {
        const std::string bytes = random_plane_file(c.width, c.row_tokens, seed++);
        const auto in_order = rows_of_whole_tokens(bytes, c.width, c.rows);
        for (const std::uint32_t most : {1u, 7u, 1000u, 70000u}) {
            for (const auto parsing : {Threading::InAThread, Threading::InTheCaller}) {
                SCOPED_TRACE(std::string(c.label) + ", runs of at most " + std::to_string(most) +
                             (parsing == Threading::InAThread ? ", in a thread" : ", on demand"));
                PlaneFile file(bytes);
                file.reader.next_token();  // the size token
                PlaneParseAhead parser(std::move(file.reader), c.width, c.rows, parsing);
                EXPECT_EQ(rows_in_runs(parser, c.width, c.rows, most), in_order);
            }
        }
    }
}

// What a file's rows repaired, once every row is taken, in either form of
// parsing.
PlaneRepairs repairs_parsed_ahead(const std::string& bytes, std::uint32_t width, std::uint32_t rows,
                                  Threading parsing) {
    PlaneFile file(bytes);
    file.reader.next_token();  // the size token
    PlaneParseAhead parser(std::move(file.reader), width, rows, parsing);
    for (std::uint32_t row = 0; row < rows; ++row) {
        EXPECT_EQ(take_next_row(parser).status, RowsAhead::Parsed) << "row " << row + 1;
    }
    return parser.repairs();
}

// The repairs are counted by whoever parses (the thread or the caller) and
// are those of parsing in order, the row tokens past the last row included.
TEST(PlaneParseAhead, RepairsAreThoseOfParsingInOrder) {
    std::uint32_t seed = 11;
    for (const auto& [width, row_tokens, rows] : std::vector<std::array<std::uint32_t, 3>>{
             {7, 5, 5}, {5000, 60, 30}, {300, 4, 40}, {20, 0, 3}, {0, 10, 10}, {9, 40, 0}}) {
        const std::string bytes = random_plane_file(width, row_tokens, seed++);
        SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(row_tokens) + " row tokens, " +
                     std::to_string(rows) + " rows");
        PlaneFile file(bytes);
        file.reader.next_token();
        PlaneRows in_order(std::move(file.reader), width);
        std::vector<unsigned char> row(width + 1);
        for (std::uint32_t k = 0; k < rows; ++k) in_order.next_row(row.data());
        in_order.count_rest();
        EXPECT_EQ(repairs_parsed_ahead(bytes, width, rows, Threading::InAThread), in_order.repairs());
        EXPECT_EQ(repairs_parsed_ahead(bytes, width, rows, Threading::InTheCaller), in_order.repairs());
    }
    // Two rows short of the size (the last data line, line 3, repeated), one
    // line short of cells, one cell without a number; lines are the file's.
    PlaneRepairs fewer;
    fewer.note(Repair::FewerRows, 3, 0);
    fewer.note(Repair::FewerRows, 3, 0);
    fewer.note(Repair::ShortRow, 3, 3);
    fewer.note(Repair::NoNumber, 3, 2);
    EXPECT_EQ(repairs_parsed_ahead("3,4\r\n1,2,3\r\n4,x\r\n", 3, 4, Threading::InAThread), fewer);
    // Two data lines past the one row the size calls for.
    PlaneRepairs more;
    more.note(Repair::MoreRows, 3, 0);
    more.note(Repair::MoreRows, 4, 0);
    EXPECT_EQ(repairs_parsed_ahead("2,1\r\n1,2\r\n3,4\r\n5,6\r\n", 2, 1, Threading::InAThread), more);
}

TEST(PlaneParseAhead, StopsWhenLeftBeforeItsLastRow) {
    // A run that ends early (its output failed) leaves the thread parsing
    // rows that nobody takes: the parser must stop it, not wait for them.
    const std::string bytes = random_plane_file(2000, 400, 11);
    PlaneFile file(bytes);
    file.reader.next_token();  // the size token
    {
        PlaneParseAhead parser(std::move(file.reader), 2000, 400);
        const PlaneParseAhead::RowRun first = take_next_row(parser);
        ASSERT_EQ(first.status, RowsAhead::Parsed);
        EXPECT_EQ(std::vector<unsigned char>(first.rows, first.rows + 2000), rows_of_whole_tokens(bytes, 2000, 1)[0]);
    }
}

}  // namespace

namespace {

// A plane file whose reading fails after its text: the text is read through
// /proc/self/mem from a mapping followed by a page that is not mapped, and
// reading that page is an I/O error. The text is padded with line ends to
// whole pages.
class FailingPlaneFile {
public:
    explicit FailingPlaneFile(std::string text) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        text.resize((text.size() + page - 1) / page * page, '\n');
        mapped_ = text.size();
        void* map = ::mmap(nullptr, mapped_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(map, MAP_FAILED);
        if (map == MAP_FAILED) return;
        map_ = static_cast<char*>(map);
        std::memcpy(map_, text.data(), text.size());
        ::munmap(map_ + mapped_, page);
        const os::Handle handle = os::open_for_reading("/proc/self/mem");
        EXPECT_NE(handle, os::kNoHandle);
        EXPECT_TRUE(os::seek_to(handle, reinterpret_cast<std::uintptr_t>(map_)));
        reader = PlaneTokenReader(handle);
    }
    ~FailingPlaneFile() {
        reader.close();
        if (map_ != nullptr) ::munmap(map_, mapped_);
    }
    FailingPlaneFile(const FailingPlaneFile&) = delete;
    FailingPlaneFile& operator=(const FailingPlaneFile&) = delete;

    PlaneTokenReader reader;

private:
    char* map_ = nullptr;
    std::size_t mapped_ = 0;
};

// The rows before the failed read come out whole; the row that meets it, and
// every later one, come out as none, in a thread and on demand alike.
TEST(PlaneParseAhead, ReadFailureReachesTheCallerAtItsRow) {
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "needs /proc/self/mem";
    const std::uint32_t width = 1500;
    const std::uint32_t text_rows = 700;  // about 3.7 MB: the failure comes many blocks in
    const std::string text = random_plane_file(width, text_rows, 5);
    // Some rows of the text are empty lines: the row tokens, counted.
    std::uint32_t row_tokens = 0;
    {
        PlaneFile counted(text);
        counted.reader.next_token();
        while (counted.reader.next_token()) ++row_tokens;
    }
    ASSERT_GT(row_tokens, 600u);
    const auto expected = rows_of_whole_tokens(text, width, row_tokens);
    for (const auto parsing : {Threading::InAThread, Threading::InTheCaller}) {
        SCOPED_TRACE(parsing == Threading::InAThread ? "in a thread" : "on demand");
        FailingPlaneFile file(text);
        ASSERT_TRUE(file.reader.next_token());  // the size token
        EXPECT_FALSE(file.reader.read_failed());
        PlaneParseAhead parser(std::move(file.reader), width, text_rows + 50, parsing);
        for (std::uint32_t row = 0; row < row_tokens; ++row) {
            const PlaneParseAhead::RowRun run = take_next_row(parser);
            ASSERT_EQ(run.status, RowsAhead::Parsed) << "row " << row + 1;
            ASSERT_EQ(std::vector<unsigned char>(run.rows, run.rows + width), expected[row]) << "row " << row + 1;
        }
        EXPECT_EQ(take_next_row(parser).status, RowsAhead::ReadFailed) << "the row after the last token met the failed read";
        EXPECT_EQ(take_next_row(parser).status, RowsAhead::ReadFailed) << "and no row follows it";

        // Taken in runs, the rows end at the same row.
        FailingPlaneFile again(text);
        ASSERT_TRUE(again.reader.next_token());
        PlaneParseAhead in_runs(std::move(again.reader), width, text_rows + 50, parsing);
        EXPECT_EQ(rows_in_runs(in_runs, width, text_rows + 50, 5), expected);
        const PlaneParseAhead::RowRun after = in_runs.rows_ahead(5);
        EXPECT_EQ(after.status, RowsAhead::ReadFailed);
        EXPECT_EQ(after.count, 0u);
    }
}

TEST(PlaneParseAhead, ReadFailureAtTheStart) {
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "needs /proc/self/mem";
    // Offset 0 of a process's memory is never mapped.
    PlaneTokenReader reader(os::open_for_reading("/proc/self/mem"));
    ASSERT_TRUE(reader.is_open());
    EXPECT_FALSE(reader.next_token());
    EXPECT_TRUE(reader.read_failed());
    PlaneParseAhead parser(std::move(reader), 10, 3);
    EXPECT_EQ(take_next_row(parser).status, RowsAhead::ReadFailed);
}

}  // namespace
