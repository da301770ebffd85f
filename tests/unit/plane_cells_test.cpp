// The numbers in plane-file row tokens: one cell, a row of cells.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plane_cells.h"
#include "test_plane_files.h"
#include "every_kernel_set.h"

namespace {

// One call of next_plane_cell: the cell value, the cursor's offset in the
// token after it, and the repair it tells.
constexpr Repair kRange = Repair::OutOfRange;
constexpr Repair kCut = Repair::DigitsCut;
constexpr Repair kNoNumber = Repair::NoNumber;
struct CellStep {
    std::int32_t value;
    std::size_t cursor;
    Repair repair = Repair::None;
};
struct CellCase {
    const char* token;
    std::int32_t start_value;
    std::vector<CellStep> steps;
};

const CellCase kCellCases[] = {
    // The forms quiltpart writes; past the end of the token a cell is empty.
    {"0,128,255", 0, {{0, 2}, {128, 6}, {255, 9}, {255, 9, kNoNumber}}},
    {"7", 3, {{7, 1}, {7, 1, kNoNumber}}},
    {"99", 3, {{99, 2}}},
    {"999,1", 3, {{999, 4, kRange}, {1, 5}}},
    // Signs and leading zeros: the exact value, no repair but for a minus.
    {"+7,-1,007,-0,+0", 5, {{7, 3}, {-1, 6, kRange}, {7, 10}, {0, 13}, {0, 15}}},
    // A number stops at its first non-digit; the cursor still goes past the next comma.
    {"12.7,5", 0, {{12, 5, kCut}, {5, 6}}},
    {"12abc,5", 0, {{12, 6, kCut}, {5, 7}}},
    {"0x1F,2", 9, {{0, 5, kCut}, {2, 6}}},
    {"1234,5", 0, {{1234, 5, kRange}, {5, 6}}},
    {"5-,3", 0, {{5, 3, kCut}, {3, 4}}},
    {"300.5,2", 0, {{300, 6, kCut}, {2, 7}}},  // cut wins over out of range
    // Bytes next to the digits in the code table, and high bytes.
    {"1:,5,12/,3,7\xFA" "9,4", 0, {{1, 3, kCut}, {5, 5}, {12, 9, kCut}, {3, 11}, {7, 15, kCut}, {4, 16}}},
    {"9@,0?,8\xF6,", 0, {{9, 3, kCut}, {0, 6, kCut}, {8, 9, kCut}, {8, 9, kNoNumber}}},
    {"\xF6" "12,3", 6, {{6, 4, kNoNumber}, {3, 5}}},
    {"00,010,0000,1", 6, {{0, 3}, {10, 7}, {0, 12}, {1, 13}}},
    // Cells that give no number keep the value.
    {"", 42, {{42, 0, kNoNumber}, {42, 0, kNoNumber}}},
    {",,", 9, {{9, 1, kNoNumber}, {9, 2, kNoNumber}, {9, 2, kNoNumber}}},
    {"1,,3", 0, {{1, 2}, {1, 3, kNoNumber}, {3, 4}}},
    {"abc,5", 3, {{3, 4, kNoNumber}, {5, 5}}},
    {"a1,2", 6, {{6, 3, kNoNumber}, {2, 4}}},
    {"+,-,+-5,--5,5", 4, {{4, 2, kNoNumber}, {4, 4, kNoNumber}, {4, 8, kNoNumber}, {4, 12, kNoNumber}, {5, 13}}},
    {"x", 8, {{8, 1, kNoNumber}, {8, 1, kNoNumber}}},
    {"NA,\"7\",5", 8, {{8, 3, kNoNumber}, {8, 7, kNoNumber}, {5, 8}}},
    // A comma after the last cell changes nothing.
    {"1,2,", 0, {{1, 2}, {2, 4}, {2, 4, kNoNumber}}},
    // Values outside 0 to 255 are held as they are; the byte is taken later.
    {"255,256,257,300,1000,-1,-256", 0,
     {{255, 4}, {256, 8, kRange}, {257, 12, kRange}, {300, 16, kRange}, {1000, 21, kRange}, {-1, 24, kRange},
      {-256, 28, kRange}}},
    // More than ten digits: the number wraps in 32 bits (to 0 too), and is
    // outside all the same.
    {"12345678901,99999999999,4294967296,2147483648,-2147483649", 0,
     {{-539222987, 12, kRange}, {1215752191, 24, kRange}, {0, 35, kRange}, {INT32_MIN, 46, kRange},
      {INT32_MAX, 57, kRange}}},
};

void check_cells(Repair (*next)(CellCursor&, std::int32_t&), const char* which) {
    for (const CellCase& c : kCellCases) {
        const std::string token = c.token;
        CellCursor cursor = cells_of(token);
        std::int32_t value = c.start_value;
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            const Repair repair = next(cursor, value);
            const std::string where = std::string(which) + " \"" + c.token + "\" cell " + std::to_string(step + 1);
            EXPECT_EQ(value, c.steps[step].value) << where;
            EXPECT_EQ(static_cast<std::size_t>(cursor.at - token.data()), c.steps[step].cursor) << where;
            EXPECT_EQ(repair, c.steps[step].repair) << where;
        }
    }
}

TEST(NextPlaneCell, Cases) { check_cells(next_plane_cell, "next_plane_cell"); }
TEST(NextPlaneCell, GeneralFormAgrees) { check_cells(next_plane_cell_general, "next_plane_cell_general"); }

TEST(NextPlaneCell, ChannelByteIsTheValueModulo256) {
    const std::string token = "256,257,-1,300,1000,12345678901,99999999999,-2147483648,2147483647";
    const std::uint8_t bytes[] = {0, 1, 255, 44, 232, 53, 255, 0, 255};
    CellCursor cursor = cells_of(token);
    std::int32_t value = 0;
    for (const std::uint8_t expected : bytes) {
        next_plane_cell(cursor, value);
        EXPECT_EQ(static_cast<std::uint8_t>(value), expected) << "cell value " << value;
    }
}

// A whole row as quiltpart writes it, every value 0 to 255 in every position
// the fast path can meet (start, middle, end of the token).
TEST(NextPlaneCell, EveryValueOfAWrittenRow) {
    std::string token;
    std::vector<std::int32_t> values;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) {
            const int shifted = (value + round * 97) % 256;
            values.push_back(shifted);
            token += token.empty() ? "" : ",";
            token += std::to_string(shifted);
        }
    }
    CellCursor cursor = cells_of(token);
    std::int32_t value = -7;
    for (std::size_t i = 0; i < values.size(); ++i) {
        next_plane_cell(cursor, value);
        ASSERT_EQ(value, values[i]) << "cell " << i + 1;
    }
    EXPECT_EQ(cursor.at, token.data() + token.size());
    next_plane_cell(cursor, value);
    EXPECT_EQ(value, values.back()) << "past the last cell the value stays";
}

// What next_plane_cells notes for a row, worked out cell by cell with the
// general form: each cell's repair, a token used up before `count` cells,
// and the first cell with anything in it after them (after the first cell
// when `count` is 0).
PlaneRepairs row_repairs_model(const std::string& token, std::uint32_t count, std::uint32_t line) {
    PlaneRepairs repairs;
    CellCursor cursor = cells_of(token);
    std::int32_t value = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (cursor.at == cursor.end) {
            repairs.note(Repair::ShortRow, line, i + 1);
            return repairs;
        }
        const Repair repair = next_plane_cell_general(cursor, value);
        if (repair != Repair::None) repairs.note(repair, line, i + 1);
    }
    std::uint32_t cell = count;
    if (count == 0) {
        next_plane_cell_general(cursor, value);
        cell = 1;
    }
    while (cursor.at < cursor.end) {
        ++cell;
        const char* start = cursor.at;
        next_plane_cell_general(cursor, value);
        if (*start != ',') {
            repairs.note(Repair::LongRow, line, cell);
            break;
        }
    }
    return repairs;
}

std::string describe(const PlaneRepairs& repairs) {
    std::string text;
    for (std::size_t kind = 1; kind <= kRepairKinds; ++kind) {
        const RepairSite& site = repairs.site(static_cast<Repair>(kind));
        text += " [" + std::to_string(kind) + "] " + std::to_string(site.count) + " at " + std::to_string(site.line) +
                ":" + std::to_string(site.cell);
    }
    return text;
}

class NextPlaneCells : public EveryKernelSet {};

TEST_P(NextPlaneCells, RepairsOfOneRow) {
    struct Case {
        const char* token;
        std::uint32_t count;
        Repair kind;
        RepairSite site;
    };
    const Case cases[] = {
        {"1,2", 3, Repair::ShortRow, {1, 4, 3}},
        {"1,2,", 3, Repair::ShortRow, {1, 4, 3}},   // a comma after the last cell is no cell
        {"1,2,3,4", 3, Repair::LongRow, {1, 4, 4}},
        {"1,2,3,,,x", 3, Repair::LongRow, {1, 4, 6}},
        {"7,8", 0, Repair::LongRow, {1, 4, 2}},     // width 0: the first cell is quiltpart's own
        {"1,256,-3,4", 4, Repair::OutOfRange, {2, 4, 2}},
        {"1,2.5,3e2,4", 4, Repair::DigitsCut, {2, 4, 2}},
        {"1,,NA,4", 4, Repair::NoNumber, {2, 4, 2}},
    };
    for (const Case& c : cases) {
        const std::string token = c.token;
        CellCursor cursor = cells_of(token);
        std::int32_t value = 0;
        std::vector<unsigned char> bytes(c.count + 1);
        PlaneRepairs repairs;
        next_plane_cells(cursor, value, c.count, bytes.data(), repairs, 4);
        EXPECT_EQ(repairs.site(c.kind), c.site) << c.token << describe(repairs);
        PlaneRepairs only;
        only.note(c.kind, c.site.line, c.site.cell);
        for (std::uint32_t more = 1; more < c.site.count; ++more) only.note(c.kind, 99, 99);
        EXPECT_EQ(repairs, only) << c.token << ": no other kind" << describe(repairs);
    }
    // What quiltpart writes, and what spreadsheets write back, is no repair.
    for (const char* clean : {"0,12,255", "0,12,255,", "0,12,255,,,,", "+1,007,0"}) {
        const std::string token = clean;
        CellCursor cursor = cells_of(token);
        std::int32_t value = 0;
        unsigned char bytes[3];
        PlaneRepairs repairs;
        next_plane_cells(cursor, value, 3, bytes, repairs, 1);
        EXPECT_EQ(repairs, PlaneRepairs{}) << clean << describe(repairs);
    }
}

// The row form, next_plane_cells, must do exactly what as many calls of
// next_plane_cell do: the same bytes, the same last value, the same cursor,
// and the repairs the cells tell one by one. Tokens mix quiltpart's form
// (which the row form takes in bulk) with every kind of odd cell, at random
// places, across many 64-byte stretches; some are in quiltpart's form but
// for numbers above 255, which the bulk path must hand on cell by cell.
TEST_P(NextPlaneCells, RowFormAgreesWithCellByCell) {
    std::uint32_t seed = 2024;
    for (int round = 0; round < 600; ++round) {
        const std::uint32_t cells = 1 + (seed >> 4) % 300;
        // Every third token is all in quiltpart's form, so that whole rows
        // take the bulk path, up to their last cells.
        const bool clean = round % 3 == 0;
        const bool above_255 = round % 6 == 1;
        std::string token;
        for (std::uint32_t i = 0; i < cells; ++i) {
            token += i == 0 ? "" : ",";
            if (clean || above_255) {
                seed = seed * 1103515245u + 12345u;
                token += std::to_string((seed >> 8) % (clean || (seed >> 20) % 40 != 0 ? 256 : 1000));
            } else {
                token += random_cell(seed);
            }
        }
        if (round % 5 == 0) token += ",";  // a comma after the last cell
        // The token alone, and followed in its block by the next line (whose
        // cells the windows that run past the token's end may read but must
        // not take).
        const std::string next_line = "\r\n" + std::string(40, '7') + ",1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17";
        const std::string placed_token = token + next_line;
        const std::string_view in_block(placed_token.data(), token.size());
        // Fewer, as many and more pixels than the token has cells. Nothing
        // may be written outside their bytes.
        for (const std::uint32_t count : {cells / 2, cells, cells + 5}) {
            // 2: the first cells taken by next_clean_cells, before the
            // token's end is known.
            for (const int readable_after : {0, 1, 2}) {
                const std::string where = "token \"" + token + "\", " + std::to_string(count) + " cells, mode " +
                                          std::to_string(readable_after);
                const std::int32_t start_value = static_cast<std::int32_t>(round) - 200;
                CellCursor expected_cursor = cells_of(token);
                std::int32_t expected_value = start_value;
                std::vector<unsigned char> expected(count + 3, 0xEE);
                for (std::uint32_t i = 0; i < count; ++i) {
                    next_plane_cell(expected_cursor, expected_value);
                    expected[i + 1] = static_cast<unsigned char>(expected_value);
                }
                CellCursor cursor = cells_of(in_block, readable_after == 0 ? 0 : next_line.size());
                std::int32_t value = start_value;
                std::vector<unsigned char> bytes(count + 3, 0xEE);
                PlaneRepairs repairs;
                std::uint32_t taken = 0;
                if (readable_after == 2) {
                    const CleanCells first = next_clean_cells(placed_token, value, count, bytes.data() + 1);
                    ASSERT_LE(first.end, cursor.end) << where;
                    cursor.at = first.end;
                    value = first.value;
                    taken = first.cells;
                }
                next_plane_cells(cursor, value, count, bytes.data() + 1, repairs, 3, taken);
                ASSERT_EQ(bytes, expected) << where;
                ASSERT_EQ(value, expected_value) << where;
                ASSERT_EQ(cursor.at - in_block.data(), expected_cursor.at - token.data()) << where;
                const PlaneRepairs expected_repairs = row_repairs_model(token, count, 3);
                ASSERT_EQ(repairs, expected_repairs) << where << describe(repairs) << " against" << describe(expected_repairs);
            }
        }
    }
}

class NextCleanCells : public EveryKernelSet {};

// next_clean_cells takes cells only as long as they are in quiltpart's form
// and end with a comma: never one past the token's end, whatever follows it.
// How far it goes before that depends on the build (the windows stop where
// fewer than 64 bytes are left), so each case gives the most it may take.
TEST_P(NextCleanCells, StopsAtTheFirstCellInAnotherForm) {
    std::string row;
    for (int i = 0; i < 200; ++i) row += std::to_string(i % 256) + ",";
    row += "77";
    struct Case {
        std::string ahead;
        std::uint32_t count;
        std::uint32_t most;   // cells it may take
        std::uint32_t least;  // cells it must take
    };
    const Case cases[] = {
        {"1,2,3\r\n4,5,6,", 10, 2, 2},
        {"255,256,1,", 3, 1, 1},  // above 255: a repair, left to next_plane_cells
        {"12,3", 5, 1, 1},        // the last cell has no comma after it
        {"1,2,3,4,5,", 3, 3, 2},  // no more than asked for
        {"1,2,3,4,5,", 0, 0, 0},
        {"-1,2,", 2, 0, 0},  // a sign is not quiltpart's form
        {"1.5,2,", 2, 0, 0},
        {"1,2", 2, 0, 0},  // fewer than four bytes to look at
        {row + "\r\n" + std::string(80, '9') + ",9,9,9", 201, 200, 150},
    };
    for (const Case& c : cases) {
        const std::string where = c.ahead.substr(0, 20) + ", " + std::to_string(c.count) + " cells";
        std::vector<unsigned char> out(c.count, 0xEE);
        const CleanCells clean = next_clean_cells(c.ahead, -1, c.count, out.data());
        EXPECT_LE(clean.cells, c.most) << where;
        EXPECT_GE(clean.cells, c.least) << where;
        // Each cell taken as the general form takes it, and the end just
        // after the last one's comma.
        CellCursor cursor = cells_of(c.ahead);
        std::int32_t value = -1;
        for (std::uint32_t i = 0; i < clean.cells; ++i) {
            next_plane_cell_general(cursor, value);
            EXPECT_EQ(out[i], static_cast<unsigned char>(value)) << where << ", cell " << i + 1;
        }
        EXPECT_EQ(clean.end, cursor.at) << where;
        EXPECT_EQ(clean.value, value) << where;
    }
}

// A readable page between two that cannot be read: a token put at its
// start or its end, and read one byte before its start or at its end, ends
// the test with SIGSEGV in every build (not only under a sanitizer).
class GuardedPage {
public:
    GuardedPage() : size_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        void* pages = ::mmap(nullptr, 3 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(pages, MAP_FAILED);
        pages_ = static_cast<char*>(pages);
        EXPECT_EQ(::mprotect(pages_, size_, PROT_NONE), 0);
        EXPECT_EQ(::mprotect(pages_ + 2 * size_, size_, PROT_NONE), 0);
    }
    ~GuardedPage() { ::munmap(pages_, 3 * size_); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    std::string_view at_start(const std::string& bytes) { return place(bytes, pages_ + size_); }
    std::string_view at_end(const std::string& bytes) { return place(bytes, pages_ + 2 * size_ - bytes.size()); }

private:
    static std::string_view place(const std::string& bytes, char* at) {
        std::memcpy(at, bytes.data(), bytes.size());
        return {at, bytes.size()};
    }
    std::size_t size_;
    char* pages_ = nullptr;
};

// The windows of the row form read a few bytes before the cells they take
// (kernels.h, kCellLookBehind): never before the token itself, and
// never at or after its end, or the end of the bytes readable after it.
TEST_P(NextPlaneCells, ReadsNothingBeforeOrAfterTheToken) {
    std::string token;
    for (std::uint32_t i = 0; i < 300; ++i) token += (i == 0 ? "" : ",") + std::to_string((i * 37 + 5) % 256);
    const std::string next_line = "\r\n1,2,3";
    for (const std::string& bytes : {token, "7," + token, "17," + token, token + ","}) {
        GuardedPage page;
        GuardedPage followed_page;
        struct Placed {
            std::string_view token;
            std::size_t readable_after;
        };
        const std::string_view followed = followed_page.at_end(bytes + next_line);
        for (const Placed placed : {Placed{page.at_start(bytes), 0}, Placed{page.at_end(bytes), 0},
                                    Placed{followed.substr(0, bytes.size()), next_line.size()}}) {
            CellCursor expected_cursor = cells_of(bytes);
            std::int32_t expected_value = -1;
            std::vector<unsigned char> expected(301);
            for (unsigned char& cell : expected) {
                next_plane_cell_general(expected_cursor, expected_value);
                cell = static_cast<unsigned char>(expected_value);
            }
            CellCursor cursor = cells_of(placed.token, placed.readable_after);
            std::int32_t value = -1;
            std::vector<unsigned char> cells(301);
            PlaneRepairs repairs;
            next_plane_cells(cursor, value, 301, cells.data(), repairs, 1);
            EXPECT_EQ(cells, expected) << bytes.substr(0, 20);
            EXPECT_EQ(repairs, row_repairs_model(bytes, 301, 1)) << bytes.substr(0, 20);
            EXPECT_EQ(cursor.at - placed.token.data(), expected_cursor.at - bytes.data());
        }
    }
}

// How many cells take the value a row starts with, worked out from the
// cells alone: a row parsed from two different starting values gives the
// same value from its first cell with a number on, and different ones before.
std::uint32_t cells_before_first_number_model(const std::string& token, std::uint32_t count) {
    CellCursor a = cells_of(token);
    CellCursor b = cells_of(token);
    std::int32_t value_a = 1;
    std::int32_t value_b = 2;
    for (std::uint32_t cell = 0; cell < count; ++cell) {
        next_plane_cell_general(a, value_a);
        next_plane_cell_general(b, value_b);
        if (value_a == value_b) return cell;
    }
    return count;
}

class StreamedCellsTest : public EveryKernelSet {};

// The streamed form, fed a token in random pieces (a byte, a few, many),
// must give what the whole token gives: the same bytes, the same last value,
// the same count of cells before the first number.
TEST_P(StreamedCellsTest, AgreeWithTheWholeToken) {
    std::uint32_t seed = 77;
    for (int round = 0; round < 300; ++round) {
        const std::uint32_t cells = 1 + (seed >> 4) % 200;
        std::string token;
        for (std::uint32_t i = 0; i < cells; ++i) {
            token += i == 0 ? "" : ",";
            // Some tokens start with cells that give no number.
            token += round % 4 == 0 && i < 3 ? (i == 1 ? "+" : "") : random_cell(seed);
        }
        if (round % 5 == 0) token += ",";
        for (const std::uint32_t count : {0u, cells / 2, cells, cells + 5}) {
            const std::string where = "token \"" + token + "\", " + std::to_string(count) + " cells";
            const std::int32_t start_value = static_cast<std::int32_t>(round) * 7 - 300;
            CellCursor cursor = cells_of(token);
            std::int32_t expected_value = start_value;
            std::vector<unsigned char> expected(count + 1, 0xEE);
            for (std::uint32_t i = 0; i < count; ++i) {
                next_plane_cell(cursor, expected_value);
                expected[i] = static_cast<unsigned char>(expected_value);
            }
            const std::uint32_t expected_leading = cells_before_first_number_model(token, count);
            ASSERT_EQ(cells_before_first_number(token, count), expected_leading) << where;

            std::vector<unsigned char> whole_bytes(count + 8, 0xEE);
            CellCursor whole_cursor = cells_of(token);
            std::int32_t whole_value = start_value;
            PlaneRepairs whole_repairs;
            next_plane_cells(whole_cursor, whole_value, count, whole_bytes.data(), whole_repairs, 5);

            std::vector<unsigned char> bytes(count + 1, 0xEE);
            PlaneRepairs repairs;
            StreamedCells streamed(start_value, count, bytes.data(), repairs, 5);
            std::size_t at = 0;
            while (at < token.size()) {
                seed = seed * 1103515245u + 12345u;
                const std::size_t length = std::min<std::size_t>(token.size() - at, 1 + (seed >> 16) % 9);
                if (!streamed.feed(std::string_view(token).substr(at, length))) break;
                at += length;
            }
            streamed.finish();
            ASSERT_EQ(bytes, expected) << where;
            ASSERT_EQ(streamed.value(), expected_value) << where;
            ASSERT_EQ(streamed.cells_before_first_number(), expected_leading) << where;
            ASSERT_EQ(repairs, whole_repairs) << where << describe(repairs) << " against" << describe(whole_repairs);
        }
    }
}

}  // namespace

INSTANTIATE_FOR_EVERY_KERNEL_SET(NextPlaneCells);
INSTANTIATE_FOR_EVERY_KERNEL_SET(NextCleanCells);
INSTANTIATE_FOR_EVERY_KERNEL_SET(StreamedCellsTest);
