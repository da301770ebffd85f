// Hostile streams: a console pipe that is closed before the run writes to
// it, standard streams closed at start, sources that can only be read
// forward (pipes and FIFOs), a source whose read fails, and names longer
// than any path. Each case is judged by its exit status, its console bytes
// and the files it leaves. Most need what only POSIX can set up and skip
// themselves under a launcher.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// ------------------------------------------------------------ fixtures

// Rows bottom row first, every byte different from its neighbours, so a
// lost, doubled or swapped row or byte changes the plane files.
std::vector<std::string> pixel_rows(std::uint32_t width, std::uint32_t height) {
    std::vector<std::string> rows;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::string bytes;
        for (std::uint32_t i = 0; i < 3 * width; ++i) bytes += static_cast<char>((row * 97 + i * 13 + 5) % 256);
        rows.push_back(bytes);
    }
    return rows;
}

// The same image stored top row first: a negative height, the rows reversed.
std::string top_down(std::uint32_t width, std::uint32_t height) {
    std::vector<std::string> rows = pixel_rows(width, height);
    std::string bitmap = bitmap24(width, height, {rows.rbegin(), rows.rend()});
    bitmap.replace(22, 4, u32le(0u - height));
    return bitmap;
}

// The same image with a colour table of `gap` bytes between the headers and
// the pixels (the offset field says so).
std::string with_gap(std::uint32_t width, std::uint32_t height, std::uint32_t gap) {
    std::string bitmap = bitmap24(width, height, pixel_rows(width, height));
    bitmap.insert(54, std::string(gap, '\x7E'));
    bitmap.replace(10, 4, u32le(54 + gap));
    return bitmap;
}

// OS/2 1.x: a 12-byte info header with 16-bit width and height.
std::string core_header(std::uint32_t width, std::uint32_t height) {
    const std::string standard = bitmap24(width, height, pixel_rows(width, height));
    return "BM" + u32le(0) + u32le(0) + u32le(26) + u32le(12) + u16le(width) + u16le(height) + u16le(1) +
           u16le(24) + standard.substr(54);
}

std::string program_path(Program program) {
    const char* name = program == Program::Join ? "QUILT_JOIN" : "QUILT_PART";
    const char* chosen = std::getenv(name);
    if (chosen != nullptr && *chosen != '\0') return chosen;
    return program == Program::Join ? QUILT_DEFAULT_JOIN : QUILT_DEFAULT_PART;
}

// -------------------------------------------------- runs the harness cannot set up

// How the child's standard streams are set up before it starts. Whatever
// is not set up otherwise is /dev/null. SIGPIPE has its default
// disposition in the child, as it has when a shell starts a program.
struct Streams {
    bool output_pipe_closed = false;  // standard output: a pipe whose reader is gone
    bool input_closed = false;        // descriptor 0 closed
    bool output_closed = false;       // descriptor 1 closed
    bool errors_closed = false;       // descriptor 2 closed
};

int run_with_streams(Program program, const std::vector<std::string>& args, const std::string& directory,
                     const Streams& streams) {
    std::vector<std::string> words = {program_path(program)};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int output_pipe[2] = {-1, -1};
    if (streams.output_pipe_closed) {
        if (::pipe(output_pipe) != 0) return -2;
        ::close(output_pipe[0]);  // gone before the program writes its first byte
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, 0);
        ::dup2(streams.output_pipe_closed ? output_pipe[1] : nothing, 1);
        ::dup2(nothing, 2);
        if (nothing > 2) ::close(nothing);
        if (output_pipe[1] > 2) ::close(output_pipe[1]);
        if (streams.input_closed) ::close(0);
        if (streams.output_closed) ::close(1);
        if (streams.errors_closed) ::close(2);
        if (::chdir(directory.c_str()) != 0) _exit(126);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    if (output_pipe[1] >= 0) ::close(output_pipe[1]);
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);  // as a shell reports it
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

// The files of a quiltpart run of `bitmap`, and of the quiltjoin run that
// joins them again, as runs with an ordinary console make them.
struct Reference {
    std::string blue, green, red;
    RunResult part_run;
};
Reference reference_run(const std::string& bitmap) {
    TempDir dir;
    write_file(dir.file("src.bmp"), bitmap);
    Reference reference;
    reference.part_run = run(Program::Part, {"src.bmp", "b.csv", "g.csv", "r.csv"}, dir.path());
    EXPECT_EQ(reference.part_run.status, 0) << "the reference run";
    reference.blue = read_file(dir.file("b.csv"));
    reference.green = read_file(dir.file("g.csv"));
    reference.red = read_file(dir.file("r.csv"));
    return reference;
}

// ----------------------------------------------------- closed console streams

// A console write that fails (the pipe's reader is gone, or the console is
// /dev/null put in place of a closed descriptor) is ignored: the run
// completes with status 0 and whole files, and no file of the run receives
// a console text.
TEST(HostileStreams, ClosedConsoleStreamsLeaveTheRunWhole) {
    if (under_launcher()) GTEST_SKIP() << "POSIX descriptors and signals";
    struct Case {
        const char* what;
        Streams streams;
    };
    const std::vector<Case> cases = {
        {"output pipe closed before the first write", {true, false, false, false}},
        {"standard input and output closed", {false, true, true, false}},
        {"standard output closed", {false, false, true, false}},
        {"all three standard streams closed", {false, true, true, true}},
    };
    // 3000 rows: the console text (a row text per row) is more than the
    // console's buffer and a pipe's capacity, so it is written while the
    // plane files are open, not only at the end.
    const std::string bitmap = bitmap24(3, 3000, pixel_rows(3, 3000));
    const Reference reference = reference_run(bitmap);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("src.bmp"), bitmap);
        EXPECT_EQ(run_with_streams(Program::Part, {"src.bmp", "b.csv", "g.csv", "r.csv"}, dir.path(), c.streams), 0)
            << "quiltpart";
        EXPECT_TRUE(read_file(dir.file("b.csv")) == reference.blue) << "the blue plane file";
        EXPECT_TRUE(read_file(dir.file("g.csv")) == reference.green) << "the green plane file";
        EXPECT_TRUE(read_file(dir.file("r.csv")) == reference.red) << "the red plane file";

        EXPECT_EQ(run_with_streams(Program::Join, {"b.csv", "g.csv", "r.csv", "out.bmp"}, dir.path(), c.streams), 0)
            << "quiltjoin";
        EXPECT_TRUE(read_file(dir.file("out.bmp")) == bitmap) << "the joined bitmap";
        EXPECT_TRUE(read_file(dir.file("b.csv")) == reference.blue) << "a plane file received console text";
    }
}

// ------------------------------------------------------- forward-only sources

// A source that cannot seek is read forward only: pads and colour tables
// are skipped by reading, a top-down one is read back through a temporary
// copy. The run is the same as from the regular file.
TEST(HostileStreams, SourcesReadForwardOnly) {
    if (under_launcher()) GTEST_SKIP() << "/dev/stdin and FIFOs";
    struct Case {
        const char* what;
        std::string bitmap;
    };
    const std::vector<Case> cases = {
        {"bottom-up, pad 1", bitmap24(5, 3, pixel_rows(5, 3))},
        {"bottom-up, pad 3, rows over several blocks", bitmap24(30003, 4, pixel_rows(30003, 4))},
        {"top-down, pad 2", top_down(2, 3)},
        {"top-down, no pad, rows over several blocks", top_down(40000, 4)},
        {"colour table before the pixels", with_gap(3, 2, 1024)},
        {"OS/2 core header", core_header(1, 4)},
        {"width 0", bitmap24(0, 3, {"", "", ""})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reference reference = reference_run(c.bitmap);
        {
            SCOPED_TRACE("a pipe as /dev/stdin");
            TempDir dir;
            const RunResult result = run(Program::Part, {"/dev/stdin", "b.csv", "g.csv", "r.csv"}, dir.path(),
                                         c.bitmap, InputKind::Pipe);
            EXPECT_EQ(result.status, 0);
            std::string expected = reference.part_run.output;
            for (std::size_t at; (at = expected.find("src.bmp")) != std::string::npos;) {
                expected.replace(at, 7, "/dev/stdin");
            }
            EXPECT_TRUE(same_console(result.output, expected));
            EXPECT_TRUE(read_file(dir.file("b.csv")) == reference.blue) << "the blue plane file";
            EXPECT_TRUE(read_file(dir.file("g.csv")) == reference.green) << "the green plane file";
            EXPECT_TRUE(read_file(dir.file("r.csv")) == reference.red) << "the red plane file";
        }
        {
            SCOPED_TRACE("a FIFO");
            TempDir dir;
            ASSERT_EQ(::mkfifo(dir.file("src.bmp").c_str(), 0600), 0);
            const std::string fifo = dir.file("src.bmp");
            std::thread writer([&] {
                const int descriptor = ::open(fifo.c_str(), O_WRONLY);
                if (descriptor < 0) return;
                for (std::size_t written = 0; written < c.bitmap.size();) {
                    const ssize_t count = ::write(descriptor, c.bitmap.data() + written, c.bitmap.size() - written);
                    if (count <= 0) break;
                    written += static_cast<std::size_t>(count);
                }
                ::close(descriptor);
            });
            const RunResult result = run(Program::Part, {"src.bmp", "b.csv", "g.csv", "r.csv"}, dir.path());
            // Should the program never open the FIFO, this lets the writer go.
            const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            writer.join();
            if (unblock >= 0) ::close(unblock);
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(same_console(result.output, reference.part_run.output));
            EXPECT_TRUE(read_file(dir.file("b.csv")) == reference.blue) << "the blue plane file";
            EXPECT_TRUE(read_file(dir.file("g.csv")) == reference.green) << "the green plane file";
            EXPECT_TRUE(read_file(dir.file("r.csv")) == reference.red) << "the red plane file";
        }
    }
}

// --------------------------------------------------------- a source that fails

// A read that fails is no short file: its own text and status 11, no
// banner, and no plane file created.
TEST(HostileStreams, SourceWhoseReadFails) {
    if (under_launcher()) GTEST_SKIP() << "/proc/self/mem";
    TempDir dir;
    write_file(dir.file("g.csv"), "old green");
    // Its first page is never mapped: every read of it fails (EIO).
    const std::string source = "/proc/self/mem";
    const RunResult result = run(Program::Part, {source, "b.csv", "g.csv", "r.csv"}, dir.path());
    EXPECT_EQ(result.status, 11);
    EXPECT_TRUE(same_console(result.output, cp932("変換元bmpファイル名は[" + source +
                                                  "]\n青csvファイル名は[b.csv]\n緑csvファイル名は[g.csv]\n"
                                                  "赤csvファイル名は[r.csv]\n" +
                                                  source + "をオープンしました。\n\n" + source +
                                                  "の読み込みに失敗しました。\n")));
    EXPECT_FALSE(file_exists(dir.file("b.csv")));
    EXPECT_EQ(read_file(dir.file("g.csv")), "old green");
    EXPECT_FALSE(file_exists(dir.file("r.csv")));
}

// ------------------------------------------------------------ names past 32 KiB

// A name is held up to 32 KiB; the bytes past that are read and dropped,
// and such a name is refused as a file that cannot be opened or created.
TEST(HostileStreams, NamesPast32KiB) {
    if (under_launcher()) GTEST_SKIP() << "arguments of 40000 bytes";
    const std::string name(40000, 'n');
    const std::string held = name.substr(0, 32 * 1024);
    const std::string bitmap = bitmap24(2, 1, pixel_rows(2, 1));
    const std::string part_echo_tail = "]\n青csvファイル名は[b.csv]\n緑csvファイル名は[g.csv]\n赤csvファイル名は[";

    struct Case {
        const char* what;
        Program program;
        std::vector<std::string> args;  // empty: prompt mode, `typed` on standard input
        std::string typed;
        int status;
        std::string console;
    };
    const std::vector<Case> cases = {
        {"quiltpart, the source's name", Program::Part, {name, "b.csv", "g.csv", "r.csv"}, "", 2,
         cp932("変換元bmpファイル名は[" + held + part_echo_tail + "r.csv]\n" + held +
               "をオープンできませんでした。終了します。\n") +
             part_banner()},
        {"quiltpart, the red plane file's name", Program::Part, {"src.bmp", "b.csv", "g.csv", name}, "", 5,
         cp932("変換元bmpファイル名は[src.bmp" + part_echo_tail + held +
               "]\nsrc.bmpをオープンしました。\nb.csvをオープンしました。\ng.csvをオープンしました。\n" + held +
               "のオープンに失敗しました\n")},
        {"quiltjoin, the output's name", Program::Join, {"b.csv", "g.csv", "r.csv", name}, "", 6,
         cp932("青csvファイル名は[b.csv]\n緑csvファイル名は[g.csv]\n赤csvファイル名は[r.csv]\n作成bmpファイル名は[" +
               held +
               "]\nb.csvのオープンに成功しました。\ng.csvのオープンに成功しました。\nr.csvのオープンに成功しました。\n"
               "出力ファイル" +
               held + "をオープンできませんでした。終了します。\n") +
             join_banner()},
        {"quiltpart, a typed source name", Program::Part, {}, name + "\r\nb.csv\ng.csv\nr.csv\n", 2,
         cp932("変換元のbmpファイル名は？青のcsvファイル名は？緑のcsvファイル名は？赤のcsvファイル名は？"
               "変換元bmpファイル名は[" +
               held + part_echo_tail + "r.csv]\n" + held + "をオープンできませんでした。終了します。\n") +
             part_banner() + cp932("終了します。エンターキーを押してください。\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("src.bmp"), bitmap);
        for (const char* plane : {"b.csv", "g.csv", "r.csv"}) write_file(dir.file(plane), "2,1\r\n0,0\r\n");
        const RunResult result = run(c.program, c.args, dir.path(), c.typed);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(same_console(result.output, c.console));
        EXPECT_EQ(read_file(dir.file("src.bmp")), bitmap);
    }
}

}  // namespace
