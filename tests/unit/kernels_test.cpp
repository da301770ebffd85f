// The kernel sets themselves: the table, the choice by QUILT_KERNELS, and
// each entry of each set held to the plain set's entry on the same bytes.
// The jobs that call them are tested over every set in their own files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "every_kernel_set.h"
#include "kernels.h"
#include "plane_cells.h"

namespace {

const KernelSet& plain_set() { return kernel_sets().back(); }

TEST(KernelSets, PlainIsLastAndEveryNameIsThereOnce) {
    std::set<std::string> seen;
    for (const KernelSet& set : kernel_sets()) {
        EXPECT_TRUE(seen.insert(set.name).second) << set.name << " twice";
        EXPECT_EQ(std::string(set.name).find_first_of(", "), std::string::npos) << "[" << set.name << "]";
    }
    EXPECT_STREQ(plain_set().name, "plain");
    EXPECT_TRUE(plain_set().runs_here());
}

// QUILT_KERNELS as a run's start reads it. The variable is set and put back
// around each case.
class KernelChoiceFromEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("QUILT_KERNELS")) saved_ = value;
        before_ = &kernels();
    }
    void TearDown() override {
        if (saved_.empty()) {
            unsetenv("QUILT_KERNELS");
        } else {
            setenv("QUILT_KERNELS", saved_.c_str(), 1);
        }
        use_kernels(*before_);
    }
    static KernelChoice choose(const char* value) {
        setenv("QUILT_KERNELS", value, 1);
        return choose_kernels();
    }

private:
    std::string saved_;
    const KernelSet* before_ = nullptr;
};

TEST_F(KernelChoiceFromEnvironment, EachSetThatRunsHereByItsName) {
    for (const KernelSet* set : kernel_sets_that_run_here()) {
        EXPECT_EQ(choose(set->name), KernelChoice::Chosen) << set->name;
        EXPECT_EQ(&kernels(), set) << set->name;
    }
}

TEST_F(KernelChoiceFromEnvironment, EmptyOrUnsetTakesTheBestThatRunsHere) {
    const KernelSet* best = kernel_sets_that_run_here().front();
    use_kernels(plain_set());
    EXPECT_EQ(choose(""), KernelChoice::Chosen);
    unsetenv("QUILT_KERNELS");
    EXPECT_EQ(choose_kernels(), KernelChoice::Chosen);
    EXPECT_EQ(&kernels(), best);
    EXPECT_EQ(asked_kernels_name(), "");
}

TEST_F(KernelChoiceFromEnvironment, UnknownNamesAreRefusedAndChangeNothing) {
    use_kernels(plain_set());
    // Names are matched whole and exactly.
    for (const char* name : {"AVX2", "plain ", " plain", "pla", "plainer", "avx-512", "x"}) {
        EXPECT_EQ(choose(name), KernelChoice::UnknownName) << "[" << name << "]";
        EXPECT_EQ(asked_kernels_name(), name);
        EXPECT_EQ(&kernels(), &plain_set()) << name;
    }
}

TEST_F(KernelChoiceFromEnvironment, SetsThatDoNotRunHereAreRefused) {
    bool any = false;
    for (const KernelSet& set : kernel_sets()) {
        if (set.runs_here()) continue;
        any = true;
        EXPECT_EQ(choose(set.name), KernelChoice::CannotRunHere) << set.name;
    }
    if (!any) GTEST_SKIP() << "this processor runs every set of the build";
}

TEST(KernelSetNames, AllOrThoseThatRunHere) {
    std::string all;
    for (const KernelSet& set : kernel_sets()) all += (all.empty() ? "" : ", ") + std::string(set.name);
    EXPECT_EQ(kernel_set_names(false), all);
    std::string runnable;
    for (const KernelSet* set : kernel_sets_that_run_here()) runnable += (runnable.empty() ? "" : ", ") + std::string(set->name);
    EXPECT_EQ(kernel_set_names(true), runnable);
}

// Each entry of the set under test against the plain set's, on the same
// bytes. The sets in the parameter include plain itself, which then checks
// the tests' own expectations where they are written out.
class KernelEntries : public EveryKernelSet {
protected:
    const KernelSet& set() const { return *GetParam(); }
};

// Every token end (each separator and 0x1A) at every place of buffers of
// every length up to a few wide steps, from every start offset; bytes above
// 0x20 (0x21, 0x7F, 0x80, 0xFF) and the separators' neighbours elsewhere.
TEST_P(KernelEntries, TokenEndScan) {
    const unsigned char ends[] = {' ', '\t', '\n', '\v', '\f', '\r', 0x1A};
    const unsigned char fillers[] = {'7', ',', 0x21, 0x7F, 0x80, 0xFF, 0x08, 0x0E, 0x1B, 0x1F};
    std::mt19937 random(7);
    std::vector<unsigned char> bytes(200);
    for (std::size_t length = 0; length <= 100; ++length) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = fillers[random() % std::size(fillers)];
        for (std::size_t place = 0; place <= length; ++place) {
            for (const unsigned char end_byte : ends) {
                std::vector<unsigned char> text = bytes;
                if (place < length) text[place] = end_byte;
                // A token end just past the end of the scan must not be found.
                text[length] = ' ';
                const unsigned char* const start = text.data() + length % 5;
                const unsigned char* const stop = text.data() + std::max(length, length % 5);
                const unsigned char* expected = plain_set().find_token_end(start, stop);
                ASSERT_EQ(set().find_token_end(start, stop), expected)
                    << "length " << length << ", token end 0x" << std::hex << int{end_byte} << " at " << std::dec << place;
                if (place >= length % 5 && place < length) {
                    ASSERT_EQ(expected, text.data() + place);
                }
            }
        }
    }
}

// The formatter's text for runs of every length up to a few wide steps, of
// values whose digit counts are mixed at random and of the edges (0, 9, 10,
// 99, 100, 255); what lies past each channel's text is not compared.
TEST_P(KernelEntries, RowFormatter) {
    std::mt19937 random(11);
    const unsigned char edges[] = {0, 9, 10, 99, 100, 255};
    for (std::uint32_t count = 0; count <= 100; ++count) {
        for (int round = 0; round < 4; ++round) {
            std::vector<unsigned char> pixels(3 * std::size_t{count});
            for (unsigned char& byte : pixels) byte = round == 0 ? edges[random() % 6] : static_cast<unsigned char>(random());
            std::vector<char> expected(3 * (4 * std::size_t{count} + kFormatSlack), '\xEE');
            std::vector<char> got(expected.size(), '\xEE');
            const std::size_t room = expected.size() / 3;
            ChannelOutputs expected_out = {expected.data(), expected.data() + room, expected.data() + 2 * room};
            ChannelOutputs got_out = {got.data(), got.data() + room, got.data() + 2 * room};
            plain_set().format_cells(pixels.data(), count, expected_out);
            set().format_cells(pixels.data(), count, got_out);
            for (std::size_t i = 0; i < 3; ++i) {
                const char* const from = expected.data() + i * room;
                ASSERT_EQ(got_out[i] - (got.data() + i * room), expected_out[i] - from) << count << " cells";
                ASSERT_EQ(std::string(got.data() + i * room, got_out[i]), std::string(from, const_cast<const char*>(expected_out[i])))
                    << count << " cells, channel " << i;
            }
        }
    }
}

TEST_P(KernelEntries, PixelWeave) {
    std::mt19937 random(13);
    for (std::uint32_t width = 0; width <= 100; ++width) {
        std::vector<unsigned char> channels(3 * std::size_t{width});
        for (unsigned char& byte : channels) byte = static_cast<unsigned char>(random());
        std::vector<unsigned char> expected(3 * std::size_t{width} + 16, 0xEE);
        std::vector<unsigned char> got = expected;
        const unsigned char* blue = channels.data();
        plain_set().weave_pixels(blue, blue + width, blue + 2 * width, width, expected.data());
        set().weave_pixels(blue, blue + width, blue + 2 * width, width, got.data());
        ASSERT_EQ(got, expected) << "width " << width;
    }
}

// Runs the set's clean-cell entry on a token of `text` that starts
// kCellLookBehind bytes in, after a comma (as the entry is started: the bytes
// before may be read), and is `length` bytes long; `clean` are the texts of
// the cells in quiltpart's form that it starts with. The entry must take a
// prefix of them, each with its value, and move the run past exactly those;
// `taken` is how many it took.
void take_clean_prefix(const KernelSet& set, const std::string& text, std::size_t length, std::uint32_t count,
                       const std::vector<std::string>& clean, std::size_t& taken) {
    const char* const begin = text.data() + kCellLookBehind;
    std::vector<unsigned char> out(count + 16, 0xEE);
    CellRun run{begin, -1, count, out.data()};
    set.take_clean_cells(run, begin + length, text.data() + text.size());
    taken = static_cast<std::size_t>(run.out - out.data());
    const std::string where = "token \"" + text.substr(kCellLookBehind, length) + "\"";
    ASSERT_LE(taken, clean.size()) << where;
    ASSERT_EQ(run.count, count - taken) << where;
    std::size_t cells_length = 0;
    for (std::size_t i = 0; i < taken; ++i) {
        ASSERT_EQ(out[i], std::stoi(clean[i])) << where << ", cell " << i;
        cells_length += clean[i].size() + 1;
    }
    ASSERT_EQ(run.at, begin + cells_length) << where;
    ASSERT_EQ(run.number, taken == 0 ? -1 : std::stoi(clean[taken - 1])) << where;
}

// The clean-cell entry may stop at a window's start before the first cell in
// another form (the plain one takes cells two at a time up to it), so each
// set is held to what its entry promises: the cells it takes are those the
// token starts with, each in quiltpart's form with its value, and the run
// (place, count, last number) moved past exactly them. Rows mix quiltpart's
// form with one cell in another form at a random place, or have none.
TEST_P(KernelEntries, CleanCellsAreAPrefixOfTheRowsCleanCells) {
    std::mt19937 random(17);
    const char* odd[] = {"256", "", "1000", "-1", "+5", " 7", "0009", "x"};
    for (int round = 0; round < 400; ++round) {
        std::string token;
        std::vector<std::string> clean;  // the clean cells the token starts with
        bool clean_so_far = true;
        const auto cells = static_cast<std::uint32_t>(1 + random() % 120);
        const auto odd_at = static_cast<std::uint32_t>(round % 4 == 0 ? cells : random() % cells);
        for (std::uint32_t i = 0; i < cells; ++i) {
            if (i == odd_at) {
                token += odd[random() % std::size(odd)];
                clean_so_far = false;
            } else {
                const std::string cell = std::to_string(random() % 256);
                token += cell;
                if (clean_so_far) clean.push_back(cell);
            }
            token += ",";
        }
        std::size_t taken = 0;
        const std::string text = "12," + token + " 5,6,7," + std::string(64, '9');
        ASSERT_NO_FATAL_FAILURE(take_clean_prefix(set(), text, token.size(), cells, clean, taken));
        // A row all in quiltpart's form is taken whole, but perhaps for its
        // last cell (which the plain entry reads as four bytes).
        if (clean.size() == cells) {
            ASSERT_GE(taken + 1, clean.size()) << token;
        }
    }
}

// The cells of mixed lengths that the next two tests are made of: cell k
// lies at every place of the 8-byte words and 64-byte windows of the entry
// for some k.
std::vector<std::string> mixed_clean_cells(std::size_t count) {
    std::vector<std::string> cells;
    for (std::size_t k = 0; k < count; ++k) {
        cells.push_back(std::to_string((k * 97 + 13) % 256 / (k % 3 == 0 ? 10 : 1)));
    }
    return cells;
}

// One cell in another form after k clean ones, for every k over two
// windows' bytes: no cell from it on is taken, and at most a window's cells
// before it are left (a window holds 32 at most).
TEST_P(KernelEntries, CleanCellsStopAtACellInAnotherFormWhereverItLies) {
    const char* odd[] = {"256", "300", "1000", "0255", "", "-1", "+5", "1.5", "x", "7 ", " 7", "25\x1A"};
    const std::vector<std::string> cells = mixed_clean_cells(60);
    for (const char* odd_cell : odd) {
        for (std::size_t odd_at = 0; odd_at < 40; ++odd_at) {
            std::string token;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                token += (i == odd_at ? std::string(odd_cell) : cells[i]) + ",";
            }
            const std::vector<std::string> clean(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(odd_at));
            std::size_t taken = 0;
            ASSERT_NO_FATAL_FAILURE(take_clean_prefix(set(), "12," + token + std::string(64, '9'), token.size(),
                                                      static_cast<std::uint32_t>(cells.size()), clean, taken));
            ASSERT_GE(taken + kCellWindowBytes / 2, odd_at) << token;
        }
    }
}

// The token ending at every byte of clean text that goes on past its end:
// only cells whose comma lies before the end are taken, all of them but
// perhaps the last (as above).
TEST_P(KernelEntries, CleanCellsStopAtTheTokensEnd) {
    const std::vector<std::string> cells = mixed_clean_cells(60);
    std::string text = "12,";
    for (const std::string& cell : cells) text += cell + ",";
    for (std::size_t length = 0; length <= 150; ++length) {
        std::vector<std::string> clean;
        for (std::size_t i = 0, comma = 0; i < cells.size(); ++i) {
            comma += cells[i].size();
            if (comma >= length) break;
            clean.push_back(cells[i]);
            ++comma;
        }
        std::size_t taken = 0;
        const auto count = static_cast<std::uint32_t>(cells.size());
        ASSERT_NO_FATAL_FAILURE(take_clean_prefix(set(), text, length, count, clean, taken));
        ASSERT_GE(taken + 1, clean.size()) << "length " << length;
    }
}

}  // namespace

INSTANTIATE_FOR_EVERY_KERNEL_SET(KernelEntries);
