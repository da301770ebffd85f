// BitmapSource: every layout quiltpart accepts, read in blocks of rows from
// a regular file and from a pipe, gives the image's rows bottom row first; a
// source that ends early or cannot be read says so at the step that finds
// it; and a top-down pipe whose temporary copy cannot be made (or written)
// fails before its first row, as no short or unreadable source.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap_source.h"
#include "bitmaps.h"
#include "bytes.h"
#include "filled_pipe.h"
#include "files.h"
#include "os.h"

namespace {

using support::core_bitmap;
using support::drop_last;
using support::info_bitmap;
using support::InfoHeader;
using support::FilledPipe;
using support::TempFolder;

// An image stored one way: its bitmap bytes and its rows, bottom row first.
// A layout of many rows or wide ones is built only when its test runs
// (`built_later`), as every unit test process lists every layout.
struct Layout {
    std::string name;  // names the test
    std::string bitmap;
    std::uint32_t width = 0;
    std::vector<std::string> rows;
    std::function<Layout()> built_later = nullptr;
};

// Rows taken in order, 1 to tate0, through one block of whole rows as
// quiltpart's block step reads them (read_rows, then row_in), each block
// read when its first row is asked for: blocks of 256 KiB of stored rows,
// or one row where a row is longer.
class RowsInBlocks {
public:
    explicit RowsInBlocks(BitmapSource& source)
        : source_(source),
          block_(source.new_row_block(static_cast<std::uint32_t>(
              std::min<std::uint64_t>(65535, kFileBlockSize / std::max<std::uint64_t>(1, stored_row_bytes(source.geometry())))))) {}
    // Row `row_number` copied into `pixels` (3 * yoko0 bytes), or why the source has no such row.
    SourceRead read_row(std::uint32_t row_number, unsigned char* pixels) {
        if (!block_.holds_row(row_number) && !block_.came_short()) source_.read_rows(block_, row_number);
        const unsigned char* at = nullptr;
        const SourceRead read = source_.row_in(block_, row_number, at);
        if (read == SourceRead::Ok) std::copy_n(at, 3 * std::size_t{source_.geometry().yoko0}, pixels);
        return read;
    }

private:
    BitmapSource& source_;
    BitmapSource::RowBlock block_;
};

std::vector<std::string> reversed(const std::vector<std::string>& rows) { return {rows.rbegin(), rows.rend()}; }

std::string top_down(std::uint32_t width, const std::vector<std::string>& rows, InfoHeader header = {}) {
    std::string pixels;
    for (const std::string& row : reversed(rows)) pixels += row + std::string(support::pad_length(width), '\0');
    header.width = width;
    header.height = 0u - static_cast<std::uint32_t>(rows.size());
    return info_bitmap(header, pixels);
}

InfoHeader changed(void (*change)(InfoHeader&)) {
    InfoHeader header;
    change(header);
    return header;
}

// The layouts of quiltpart's end-to-end tests: the 2 x 2 worked example
// stored every way other programs store bitmaps, and rows that run over
// several of the source's read blocks.
std::vector<Layout> layouts() {
    const support::Example& square = support::example("2x2");
    const std::vector<std::string> rows = {square.bitmap.substr(54, 6), square.bitmap.substr(62, 6)};
    const std::string pixels = square.bitmap.substr(54);
    const auto with = [&](void (*change)(InfoHeader&)) { return info_bitmap(changed(change), pixels); };
    const auto square_as = [&](const std::string& name, const std::string& bitmap) {
        return Layout{name, bitmap, 2, rows};
    };
    const auto patterned = [](const std::string& name, std::uint32_t width, std::uint32_t height, bool top) {
        return Layout{name, "", width, {}, [=] {
                          const std::vector<std::string> image = support::patterned_rows(width, height);
                          return Layout{name, top ? top_down(width, image) : support::bitmap24(width, height, image),
                                        width, image};
                      }};
    };
    std::string gap = support::bitmap24(3, 2, support::patterned_rows(3, 2));
    gap.insert(54, std::string(1024, '\x7E'));
    gap.replace(10, 4, support::u32le(54 + 1024));
    const std::vector<std::string> tall = support::patterned_rows(1, 4);
    return {
        square_as("AsQuiltjoinWritesIt", square.bitmap),
        square_as("SizeFieldsZero", with([](InfoHeader&) {})),
        square_as("BytesAfterTheLastRow", square.bitmap + "trailing junk"),
        square_as("LastRowsPadMissing", drop_last(square.bitmap, 2)),
        square_as("OneOfTheLastRowsPadBytesMissing", drop_last(square.bitmap, 1)),
        square_as("CoreHeader", core_bitmap(2, 2, 24, pixels)),
        square_as("CoreHeaderOffset0", core_bitmap(2, 2, 24, pixels, 0)),
        square_as("CoreHeaderAndAGap", core_bitmap(2, 2, 24, pixels, 32)),
        square_as("ColourTable", with([](InfoHeader& x) { x.offset = 62; })),
        square_as("Offset0", with([](InfoHeader& x) { x.offset = 0; })),
        square_as("Offset20", with([](InfoHeader& x) { x.offset = 20; })),
        square_as("V4Header", with([](InfoHeader& x) { x.info_size = 108, x.offset = 122; })),
        square_as("V5Header", with([](InfoHeader& x) { x.info_size = 124, x.offset = 138; })),
        square_as("V5HeaderAndAGap", with([](InfoHeader& x) { x.info_size = 124, x.offset = 150; })),
        square_as("TopDown", top_down(2, rows)),
        square_as("TopDownV5Header", top_down(2, rows, changed([](InfoHeader& x) { x.info_size = 124, x.offset = 138; }))),
        square_as("TopDownLastPadMissing", drop_last(top_down(2, rows), 2)),
        square_as("HighHalvesOfWidthAndHeight",
                  with([](InfoHeader& x) { x.width = 0x00030002u, x.height = 0x00010002u; })),
        patterned("BottomUpPad1", 5, 3, false),
        patterned("BottomUpRowsOverSeveralBlocks", 30003, 4, false),
        patterned("TopDownPad2", 2, 3, true),
        patterned("TopDownRowsOverSeveralBlocks", 40000, 4, true),
        patterned("TopDownManyRowsABlock", 16, 12000, true),
        patterned("BottomUpManyRowsABlock", 16, 12000, false),
        patterned("BottomUpPad3ManyRowsABlock", 4367, 70, false),
        Layout{"ColourTableOf1024Bytes", gap, 3, support::patterned_rows(3, 2)},
        Layout{"CoreHeaderOneColumn", core_bitmap(1, 4, 24, support::bitmap24(1, 4, tall).substr(54)), 1, tall},
        Layout{"Width0", support::bitmap24(0, 3, {"", "", ""}), 0, {"", "", ""}},
    };
}

// The source opened as a regular file or as the reading end of a pipe.
enum class Kind { File, Pipe };

class OpenSource {
public:
    OpenSource(Kind kind, const std::string& bytes) {
        if (kind == Kind::Pipe) {
            pipe_.emplace(bytes);
            handle_ = pipe_->reader();
        } else {
            support::write_file(folder_.file("source.bmp"), bytes);
            handle_ = os::open_for_reading(folder_.file("source.bmp").c_str());
        }
    }
    os::Handle handle() const { return handle_; }

private:
    TempFolder folder_;
    std::optional<FilledPipe> pipe_;
    os::Handle handle_ = os::kNoHandle;
};

// A layout read from a file or a pipe. The layouts are built once, and the
// runs point to them: every unit test process builds them as it lists its
// tests, and gtest copies each parameter several times.
struct LayoutRun {
    const Layout* layout;
    Kind kind;
};

std::vector<LayoutRun> layout_runs() {
    static const std::vector<Layout> all = layouts();
    std::vector<LayoutRun> runs;
    for (const Layout& layout : all) {
        runs.push_back({&layout, Kind::File});
        runs.push_back({&layout, Kind::Pipe});
    }
    return runs;
}

void PrintTo(const LayoutRun& run, std::ostream* out) {
    *out << run.layout->name << (run.kind == Kind::File ? " from a file" : " from a pipe");
}

class EveryLayout : public ::testing::TestWithParam<LayoutRun> {};

TEST_P(EveryLayout, GivesItsRowsBottomRowFirst) {
    const Layout& listed = *GetParam().layout;
    const Layout layout = listed.built_later ? listed.built_later() : listed;
    const OpenSource opened(GetParam().kind, layout.bitmap);
    BitmapSource source(opened.handle());
    ASSERT_EQ(source.read_header(), HeaderRead::Accepted);
    EXPECT_EQ(source.geometry().yoko0, layout.width);
    EXPECT_EQ(source.geometry().tate0, layout.rows.size());
    EXPECT_FALSE(source.known_to_be_short());
    ASSERT_EQ(source.prepare_rows(), SourceRead::Ok);
    RowsInBlocks rows(source);
    std::string row(3 * layout.width, '\0');
    for (std::uint32_t row_number = 1; row_number <= layout.rows.size(); ++row_number) {
        SCOPED_TRACE("row " + std::to_string(row_number));
        ASSERT_EQ(rows.read_row(row_number, reinterpret_cast<unsigned char*>(row.data())), SourceRead::Ok);
        ASSERT_TRUE(row == layout.rows[row_number - 1]) << support::first_difference(row, layout.rows[row_number - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(BitmapSource, EveryLayout, ::testing::ValuesIn(layout_runs()),
                         [](const ::testing::TestParamInfo<LayoutRun>& run) {
                             return run.param.layout->name + (run.param.kind == Kind::File ? "FromAFile" : "FromAPipe");
                         });

// A source that ends early: a regular file is known to be short before any
// row is read; a pipe shows it at the read that comes up short, which for a
// top-down pipe is its copy, before the first row.
struct ShortSource {
    std::string name;
    std::string bitmap;
    Kind kind;
    SourceRead prepared;
    std::uint32_t ended_at_row;  // 0: no row is read
};

std::vector<ShortSource> short_sources() {
    const std::string square = support::example("2x2").bitmap;
    const std::string square_top_down = top_down(2, {square.substr(54, 6), square.substr(62, 6)});
    std::vector<ShortSource> cases;
    for (const Kind kind : {Kind::File, Kind::Pipe}) {
        const bool pipe = kind == Kind::Pipe;
        const std::string from = pipe ? "FromAPipe" : "FromAFile";
        cases.push_back({"HeaderAlone" + from, square.substr(0, 54), kind, SourceRead::Ok, pipe ? 1u : 0u});
        cases.push_back({"CutInTheFirstRowsPad" + from, square.substr(0, 61), kind, SourceRead::Ok, pipe ? 2u : 0u});
        cases.push_back({"LastPixelByteMissing" + from, drop_last(square, 3), kind, SourceRead::Ok, pipe ? 2u : 0u});
        cases.push_back({"TopDownLastPixelByteMissing" + from, drop_last(square_top_down, 3), kind,
                         pipe ? SourceRead::Ended : SourceRead::Ok, 0});
        // Rows of 13104 bytes, 20 to a read block: the pipe ends in row 45's
        // pixels, in the third block, while the rows before it are taken.
        const std::string wide = support::bitmap24(4367, 70, support::patterned_rows(4367, 70));
        cases.push_back({"CutInALaterBlock" + from, wide.substr(0, 54 + 44 * 13104 + 5000), kind, SourceRead::Ok,
                         pipe ? 45u : 0u});
    }
    return cases;
}

class ShortSources : public ::testing::TestWithParam<ShortSource> {};

TEST_P(ShortSources, EndAtTheStepThatFindsThem) {
    const ShortSource& c = GetParam();
    const OpenSource opened(c.kind, c.bitmap);
    BitmapSource source(opened.handle());
    ASSERT_EQ(source.read_header(), HeaderRead::Accepted);
    EXPECT_EQ(source.known_to_be_short(), c.kind == Kind::File);
    if (c.kind == Kind::File) return;  // quiltpart stops here
    ASSERT_EQ(source.prepare_rows(), c.prepared);
    if (c.prepared != SourceRead::Ok) return;
    RowsInBlocks rows(source);
    std::vector<unsigned char> row(3 * std::size_t{source.geometry().yoko0});
    for (std::uint32_t row_number = 1; row_number < c.ended_at_row; ++row_number) {
        EXPECT_EQ(rows.read_row(row_number, row.data()), SourceRead::Ok) << "row " << row_number;
    }
    EXPECT_EQ(rows.read_row(c.ended_at_row, row.data()), SourceRead::Ended);
}

INSTANTIATE_TEST_SUITE_P(BitmapSource, ShortSources, ::testing::ValuesIn(short_sources()),
                         [](const ::testing::TestParamInfo<ShortSource>& row) { return row.param.name; });

// A read that fails is no short source. The first page of /proc/self/mem is
// never mapped: every read of it fails (EIO).
TEST(BitmapSource, ReadThatFailsIsNoShortSource) {
    const os::Handle handle = os::open_for_reading("/proc/self/mem");
    ASSERT_NE(handle, os::kNoHandle);
    BitmapSource source(handle);
    EXPECT_EQ(source.read_header(), HeaderRead::ReadFailed);
}

// TMPDIR set to `folder` while it lives, as it was afterwards.
class TemporaryFolderSetTo {
public:
    explicit TemporaryFolderSetTo(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderSetTo() {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolderSetTo(const TemporaryFolderSetTo&) = delete;
    TemporaryFolderSetTo& operator=(const TemporaryFolderSetTo&) = delete;

private:
    std::optional<std::string> old_;
};

// The temporary copy of a top-down pipe, with TMPDIR set to a folder where
// no file can be made (one that does not exist, or a regular file; a folder
// without write permission would not do, as the tests may run as root).
// A bottom-up pipe needs no copy and is read as ever.
class UnusableTemporaryFolder : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        support::write_file(folder_.file("a-file"), "not a folder");
        tmpdir_.emplace(folder_.file(GetParam()));
    }

private:
    TempFolder folder_;
    std::optional<TemporaryFolderSetTo> tmpdir_;
};

TEST_P(UnusableTemporaryFolder, FailsATopDownPipeBeforeItsFirstRow) {
    const support::Example& square = support::example("2x2");
    FilledPipe pipe(top_down(2, {square.bitmap.substr(54, 6), square.bitmap.substr(62, 6)}));
    BitmapSource source(pipe.reader());
    ASSERT_EQ(source.read_header(), HeaderRead::Accepted);
    EXPECT_EQ(source.prepare_rows(), SourceRead::CopyFailed);
}

TEST_P(UnusableTemporaryFolder, LeavesABottomUpPipeAsItIs) {
    const support::Example& square = support::example("2x2");
    FilledPipe pipe(square.bitmap);
    BitmapSource source(pipe.reader());
    ASSERT_EQ(source.read_header(), HeaderRead::Accepted);
    ASSERT_EQ(source.prepare_rows(), SourceRead::Ok);
    RowsInBlocks rows(source);
    unsigned char row[6];
    EXPECT_EQ(rows.read_row(1, row), SourceRead::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(row), 6), square.bitmap.substr(54, 6));
}

// The temporary copy never has a name in its folder, where anyone who may
// write the folder could put a file of theirs in its place before it is
// unlinked: the folder sees no file made, and the copy still serves the rows.
// Where the folder's file system makes no unnamed files, a named file that is
// unlinked at once is all there is, and the case is skipped.
TEST(BitmapSource, TemporaryCopyIsNeverNamedInItsFolder) {
    TempFolder folder;
    const std::string copies = folder.file("copies");
    ASSERT_EQ(::mkdir(copies.c_str(), 0777), 0);
    const int probe = ::open(copies.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed files in " << copies << ": " << std::strerror(errno);
    ::close(probe);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, copies.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const TemporaryFolderSetTo tmpdir(copies);

    const std::vector<std::string> rows = support::patterned_rows(3, 5);
    FilledPipe pipe(top_down(3, rows));
    BitmapSource source(pipe.reader());
    ASSERT_EQ(source.read_header(), HeaderRead::Accepted);
    ASSERT_EQ(source.prepare_rows(), SourceRead::Ok);
    RowsInBlocks blocks(source);
    for (std::uint32_t number = 1; number <= rows.size(); ++number) {
        std::string row(rows[0].size(), '\0');
        ASSERT_EQ(blocks.read_row(number, reinterpret_cast<unsigned char*>(row.data())), SourceRead::Ok);
        EXPECT_EQ(row, rows[number - 1]) << "row " << number;
    }

    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    const int read_error = errno;
    ::close(watch);
    EXPECT_EQ(got, -1) << "a name was made in the folder: "
                       << (got > 0 ? reinterpret_cast<inotify_event*>(events)->name : "");
    EXPECT_EQ(read_error, EAGAIN);
}

// A temporary copy that cannot be written: the file-size limit stops it part
// way (with SIGXFSZ ignored, the write fails with EFBIG).
TEST(BitmapSource, TemporaryCopyThatCannotBeWrittenFailsBeforeTheFirstRow) {
    const std::vector<std::string> rows = support::patterned_rows(100, 40);
    FilledPipe pipe(top_down(100, rows));
    BitmapSource source(pipe.reader());
    ASSERT_EQ(source.read_header(), HeaderRead::Accepted);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    limit.rlim_cur = 4096;  // of 12000 bytes of pixels
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const SourceRead prepared = source.prepare_rows();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(prepared, SourceRead::CopyFailed);
}

INSTANTIATE_TEST_SUITE_P(BitmapSource, UnusableTemporaryFolder, ::testing::Values("missing", "a-file"),
                         [](const ::testing::TestParamInfo<const char*>& folder) {
                             return std::string(folder.param) == "missing" ? "Missing" : "ARegularFile";
                         });

}  // namespace
