// quiltjoin's fault table: the usage path, plane files and outputs that
// cannot be opened or written, size lines that cannot be read, plane files
// that are empty or one huge token, names far beyond any fixed buffer, and
// the largest image on a device that fills up. How to add a row:
// fault_table.h.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fault_table.h"

namespace {

using namespace e2e;

const Example& k2x2 = example("2x2");
const Example& k5x1 = example("5x1");

const Files kPlanes = {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}};
// The planes and an older bitmap: a refused run keeps all four as they are.
const Files kPlanesAndOldOutput = with(kPlanes, {{"out.bmp", kOld}});

// 4 KiB of every separator, and nothing else.
const std::string kSeparators = [] {
    std::string bytes;
    while (bytes.size() < 4096) bytes += " \t\r\n\v\f";
    return bytes;
}();

// What a run prints up to its first row number, once every file is open,
// with what it tells of the size lines.
std::string up_to_rows(const JoinNames& n, std::uint32_t yoko0, std::uint32_t tate0,
                       const std::string& size_notices = "") {
    return join_echo(n) + join_all_opened(n) + join_dimension_lines(yoko0, tate0) + size_notices +
           join_writing_starts();
}

// The notices of blue and green files whose first line, `first_line`, is
// not the red size line.
std::string blue_green_differ(const std::string& first_line, std::uint32_t yoko0, std::uint32_t tate0) {
    return join_size_line_differs("b.csv", "r.csv", 1, first_line, yoko0, tate0) +
           join_size_line_differs("g.csv", "r.csv", 1, first_line, yoko0, tate0);
}

// The 2 x 2 example with one channel all 0: an empty plane file has no row
// token, so its cells never parse and keep the starting value 0.
std::string without_channel(std::size_t channel) {
    std::string bitmap = k2x2.bitmap;
    for (const std::size_t pixel : {54u, 57u, 62u, 65u}) bitmap[pixel + channel] = 0;
    return bitmap;
}

// 65535 x 65535 from a size line and one data line: a bitmap of 12.9 GB.
const std::string kHugeRed = "65535,65535\r\n1,2,3\r\n";
const std::string kHugeOther = "1,1\r\n4\r\n";
const Files kHugePlanes = {{"b.csv", kHugeOther}, {"g.csv", kHugeOther}, {"r.csv", kHugeRed}};
constexpr std::uint32_t kRoom = 1000000;  // the file size limit of the small file system

// A row token of `cells` copies of `cell`.
std::string row_of(const std::string& cell, std::size_t cells) {
    std::string row;
    row.reserve(cells * (cell.size() + 1));
    for (std::size_t i = 0; i < cells; ++i) {
        if (i > 0) row += ',';
        row += cell;
    }
    return row;
}

// A bitmap whose header says `height` rows of `width` pixels of one colour,
// cut after its first `rows` rows (a run cut short).
std::string one_colour_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t rows, const std::string& pixel) {
    std::string row;
    for (std::uint32_t x = 0; x < width; ++x) row += pixel;
    return bitmap24(width, height, std::vector<std::string>(rows, row));
}

// Reading the file `name` fails (EIO) after `bytes` bytes, through a
// preloaded library.
RunSetup failing_reads(const std::string& name, std::uint64_t bytes) {
    RunSetup setup;
    setup.environment = {std::string("LD_PRELOAD=") + QUILT_READ_FAILURE_SHIM, "QUILT_FAILING_FILE=" + name,
                         "QUILT_FAILING_AFTER=" + std::to_string(bytes)};
    return setup;
}

std::vector<FaultCase> quiltjoin_faults() {
    const JoinNames n;
    std::vector<FaultCase> rows;

    // ---- the usage path: it always shows the ending prompt and waits, and
    // touches no file. Standard input at its end ends the wait at once.
    const std::string usage = join_usage() + join_banner() + ending_prompt();
    const std::vector<std::string> many = {"b.csv", "g.csv", "r.csv", "out.bmp", "extra.bmp", "more.bmp"};
    for (const std::size_t count : {1u, 2u, 3u, 5u, 6u}) {
        rows.push_back({std::to_string(count) + " arguments", {many.begin(), many.begin() + static_cast<long>(count)},
                        {}, kPlanes, Status(2), Exactly(usage), kPlanes});
    }
    rows.push_back({"3 arguments, standard input a pipe closed at once", {"b.csv", "g.csv", "r.csv"},
                    typed("", InputKind::Pipe), {}, Status(2), Exactly(usage), {}});
    // The usage path reads nothing but the one byte of the wait.
    rows.push_back({"2 arguments, names piped", {"one", "two"}, typed("b.csv\ng.csv\n", InputKind::Pipe), {},
                    Status(2), Exactly(usage), {}});

    // ---- plane files that cannot be opened: the output is never touched.
    // A folder opens on Linux; it must still count as a file that cannot be
    // opened, as it does on Windows.
    for (const std::string& input : {std::string("gone.csv"), std::string("folder")}) {
        const Files before = input == "folder" ? with(kPlanesAndOldOutput, {{"folder", kFolder}}) : kPlanesAndOldOutput;
        const JoinNames blue{input, "g.csv", "r.csv", "out.bmp"};
        const JoinNames green{"b.csv", input, "r.csv", "out.bmp"};
        const JoinNames red{"b.csv", "g.csv", input, "out.bmp"};
        rows.push_back({"blue plane is " + input, blue.args(), {}, before, Status(3),
                        Exactly(join_echo(blue) + open_failed(input)), before});
        rows.push_back({"green plane is " + input, green.args(), {}, before, Status(4),
                        Exactly(join_echo(green) + join_opened("b.csv") + open_failed(input)), before});
        rows.push_back({"red plane is " + input, red.args(), {}, before, Status(5),
                        Exactly(join_echo(red) + join_opened("b.csv") + join_opened("g.csv") + open_failed(input)),
                        before});
    }
    const JoinNames empty_blue{"", "g.csv", "r.csv", "out.bmp"};
    rows.push_back({"blue name empty", empty_blue.args(), {}, kPlanesAndOldOutput, Status(3),
                    Exactly(join_echo(empty_blue) + open_failed("")), kPlanesAndOldOutput});

    // ---- outputs that cannot be created
    const Files folder_with_file = {{"folder", kFolder}, {"folder/inside", kOld}};
    for (const std::string& output : {std::string("missing/out.bmp"), std::string("folder"), std::string("")}) {
        const JoinNames o{"b.csv", "g.csv", "r.csv", output};
        const Files before = with(kPlanes, folder_with_file);
        rows.push_back({"output '" + output + "' cannot be created", o.args(), {}, before, Status(6),
                        Exactly(join_echo(o) + join_inputs_opened(o) + join_output_open_failed(output) +
                                join_banner()),
                        before});
    }
    const JoinNames missing_folder{"b.csv", "g.csv", "r.csv", "missing/out.bmp"};
    rows.push_back({"output in a missing folder, prompt mode", {}, typed(missing_folder.typed()), kPlanes, Status(6),
                    Exactly(join_prompts() + join_echo(missing_folder) + join_inputs_opened(missing_folder) +
                            join_output_open_failed("missing/out.bmp") + join_banner() + ending_prompt()),
                    kPlanes});

    // ---- the output is one of the plane files, under another name
    const Files red_links = with(kPlanes, {{"link.bmp", k2x2.red}, {"symlink.bmp", k2x2.red}});
    const std::vector<Link> links = {{"link.bmp", "r.csv", false}, {"symlink.bmp", "r.csv", true}};
    struct SameFile {
        std::string what;
        std::string output;
        bool links;  // links only a POSIX system makes here
    };
    for (const SameFile& same : std::vector<SameFile>{{"the blue file by another spelling", "./b.csv", false},
                                                      {"the green file through its folder", "../{folder}/g.csv", false},
                                                      {"a hard link to the red file", "link.bmp", true},
                                                      {"a symbolic link to the red file", "symlink.bmp", true}}) {
        const JoinNames o{"b.csv", "g.csv", "r.csv", same.output};
        rows.push_back({"output is " + same.what, o.args(), {}, kPlanes, Status(6),
                        Exactly(join_echo(o) + join_inputs_opened(o) + join_output_same_as_input(same.output) +
                                join_banner()),
                        same.links ? red_links : kPlanes, same.links ? links : std::vector<Link>{}, same.links});
    }

    // ---- size lines that cannot be read: only the red one counts
    // Each run first quotes what the red size line held; where it holds a
    // blank, the form says to leave it out; UTF-16 text is named as such.
    const auto form_of = [](const std::string& quote, std::uint32_t line) {
        if (quote.empty()) return join_utf16_plane("r.csv");
        if (quote.find(' ') != std::string::npos) return join_size_line_has_blank("r.csv", line, quote);
        return join_size_line_form("r.csv", line, quote);
    };
    for (const auto& [what, red, quote] : std::vector<std::array<std::string, 3>>{
             {"letters", lines({"abc", "1,2"}), "abc"},
             {"one number", lines({"2", "1,2"}), "2"},
             {"no comma", lines({"2;2", "1,2"}), "2;2"},
             {"a blank after the comma", lines({"2, 2", "1,2"}), "2, 2"},
             {"a blank before the comma, and CR line ends", "2 ,2\r1,2\r", "2 ,2"},
             {"a byte-order mark that is not at the start", " \xEF\xBB\xBF" "2,2\r\n", "\\xEF\\xBB\\xBF2,2"},
             {"UTF-16 with its mark", std::string("\xFF\xFE" "2\0,\0" "2\0\r\0\n\0", 12), ""},
             {"UTF-16, big-endian, without a mark", std::string("\0" "2\0,\0" "2\0\r\0\n", 10), ""},
             {"a size line on line 3, after blank lines", "\r\n\r\n2.0,2.0\r\n", "2.0,2.0"},
             {"a quoted size, cut after 20 bytes", lines({"\"640\",\"480\",\"0\",\"0\",\"0\""}),
              "\"640\",\"480\",\"0\",\"0\",..."},
             // Into a pipe the quote is CP932 where code page 932 has the character,
             // else the \xNN escapes of its UTF-8 bytes: CP932 bytes only.
             {"an ideographic comma", lines({"640、480"}), cp932("640、480")},
             {"an accented letter, a character code page 932 lacks", lines({"é640,480"}), "\\xC3\\xA9640,480"}}) {
        const Files before = {{"b.csv", lines({"2,2"})}, {"g.csv", lines({"2,2"})}, {"r.csv", red}, {"out.bmp", kOld}};
        const std::uint32_t line = red.compare(0, 4, "\r\n\r\n") == 0 ? 3 : 1;
        rows.push_back({"red size line: " + what, n.args(), {}, before, Status(7),
                        Exactly(join_echo(n) + join_inputs_opened(n) + form_of(quote, line) +
                                join_size_unreadable("r.csv")),
                        before});
    }
    const Files no_output = {{"b.csv", lines({"2,2"})}, {"g.csv", lines({"2,2"})}, {"r.csv", lines({"x,2", "1,2"})}};
    rows.push_back({"red size line unreadable, no output yet, prompt mode", {}, typed(n.typed()), no_output, Status(7),
                    Exactly(join_prompts() + join_echo(n) + join_inputs_opened(n) +
                            join_size_line_form("r.csv", 1, "x,2") + join_size_unreadable("r.csv") + ending_prompt()),
                    no_output});
    for (const auto& [what, blue, green, red] : std::vector<std::array<std::string, 4>>{
             {"no token in any plane file", "", "\r\n", ""},
             {"every plane file empty", "", "", ""},
             {"every plane file only separators", kSeparators, kSeparators, kSeparators}}) {
        const Files before = {{"b.csv", blue}, {"g.csv", green}, {"r.csv", red}, {"out.bmp", kOld}};
        rows.push_back({what, n.args(), {}, before, Status(7),
                        Exactly(join_echo(n) + join_inputs_opened(n) + join_no_size_line_form("r.csv") +
                                join_size_unreadable("r.csv")),
                        before});
    }

    // ---- plane files that look broken but are taken, and the repairs
    // told: the size comes from the red file whatever the others hold; a red
    // file without any token leaves the size token of the green one.
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const std::string name = std::string("bgr").substr(channel, 1) + ".csv";
        const std::string size_notice = channel == 2 ? join_no_size_line("r.csv", "g.csv", 2, 2) : "";
        rows.push_back({name + " empty", n.args(), {}, with(kPlanesAndOldOutput, {{name, ""}}), Status(0),
                        Exactly(join_repaired_run(n, 2, 2, size_notice, join_no_data_lines(name, 2))),
                        with(kPlanes, {{name, ""}, {"out.bmp", without_channel(channel)}})});
    }
    const std::string short_plane = "2,1\r\n1,2\r\n";
    const Files only_separators = {{"b.csv", short_plane}, {"g.csv", short_plane}, {"r.csv", kSeparators}};
    rows.push_back({"red file only separators", n.args(), {}, only_separators, Status(0),
                    Exactly(join_repaired_run(n, 2, 1, join_no_size_line("r.csv", "g.csv", 2, 1),
                                              join_no_data_lines("r.csv", 1))),
                    with(only_separators, {{"out.bmp", bitmap24(2, 1, {std::string("\x01\x01\x00\x02\x02\x00", 6)})}})});

    // ---- long names: 300 bytes are held whole, in both modes; 5000 bytes
    // cannot be opened, and the run shows the whole name.
    const JoinNames long300{long_name("b.csv"), long_name("g.csv"), long_name("r.csv"), long_name("o.bmp")};
    const Files long300_before = {
        {kLongFolder, kFolder}, {long300.blue, k5x1.blue}, {long300.green, k5x1.green}, {long300.red, k5x1.red}};
    rows.push_back({"300-byte names", long300.args(), {}, long300_before, Status(0),
                    Exactly(join_completed_run(long300, 5, 1)), with(long300_before, {{long300.output, k5x1.bitmap}}),
                    {}, kPosixOnly});
    rows.push_back({"300-byte names, prompt mode", {}, typed(long300.typed()), long300_before, Status(0),
                    Exactly(join_prompts() + join_completed_run(long300, 5, 1) + ending_prompt()),
                    with(long300_before, {{long300.output, k5x1.bitmap}}), {}, kPosixOnly});
    const JoinNames output5000{"b.csv", "g.csv", "r.csv", kName5000};
    rows.push_back({"5000-byte output name", output5000.args(), {}, kPlanes, Status(6),
                    Exactly(join_echo(output5000) + join_inputs_opened(output5000) +
                            join_output_open_failed(kName5000) + join_banner()),
                    kPlanes, {}, kPosixOnly});
    const JoinNames green5000{"b.csv", kName5000, "r.csv", "out.bmp"};
    rows.push_back({"5000-byte green name", green5000.args(), {}, kPlanesAndOldOutput, Status(4),
                    Exactly(join_echo(green5000) + join_opened("b.csv") + open_failed(kName5000)),
                    kPlanesAndOldOutput, {}, kPosixOnly});

    // ---- outputs that cannot be written. The whole small image fits the
    // write buffer: the failure shows when the bitmap is written out at its
    // close, never followed by the completion text.
    const JoinNames full{"b.csv", "g.csv", "r.csv", "/dev/full"};
    rows.push_back({"2 x 2 onto /dev/full", full.args(), {}, kPlanes, Status(8),
                    Exactly(up_to_rows(full, 2, 2) + join_row_numbers(1, 2) + join_write_failed("/dev/full")),
                    kPlanes});
    // 6 MB of rows: the run stops at the first failed write, long before the
    // last row.
    const Files wide = {{"b.csv", lines({"0,0", "7"})}, {"g.csv", lines({"0,0", "8"})},
                        {"r.csv", lines({"1000,2000", "9"})}};
    rows.push_back({"1000 x 2000 onto /dev/full", full.args(), {}, wide, Status(8),
                    StoppingEarly(up_to_rows(full, 1000, 2000, blue_green_differ("0,0", 1000, 2000)), join_row_number, 1, 1999,
                                  join_write_failed("/dev/full")),
                    wide});
    // The largest image: 64 rows are 12 MB, far more than any write buffer.
    rows.push_back({"65535 x 65535 onto /dev/full", full.args(), {}, kHugePlanes, Status(8),
                    StoppingEarly(up_to_rows(full, 65535, 65535, blue_green_differ("1,1", 65535, 65535)), join_row_number, 1, 64,
                                  join_write_failed("/dev/full")),
                    kHugePlanes});

    // A size taken modulo 65536 that makes a bitmap of 10^8 bytes or more:
    // its notice gives the size in GB too.
    const Files wrapped_huge = {{"b.csv", lines({"-1,-1", "7"})}, {"g.csv", lines({"-1,-1", "8"})},
                                {"r.csv", lines({"-1,-1", "9"})}};
    rows.push_back({"-1 x -1 onto /dev/full", full.args(), {}, wrapped_huge, Status(8),
                    StoppingEarly(up_to_rows(full, 65535, 65535,
                                             join_size_wrapped("r.csv", 1, "-1,-1", 65535, 65535, "12884705334", "12.9")),
                                  join_row_number, 1, 64, join_write_failed("/dev/full")),
                    wrapped_huge});

    // ---- a name past 32 KiB is held up to 32 KiB, and refused.
    const std::string name40000(40000, 'n');
    const JoinNames held{"b.csv", "g.csv", "r.csv", name40000.substr(0, 32 * 1024)};
    rows.push_back({"40000-byte output name", {"b.csv", "g.csv", "r.csv", name40000}, {}, kPlanes, Status(6),
                    Exactly(join_echo(held) + join_inputs_opened(held) + join_output_open_failed(held.output) +
                            join_banner()),
                    kPlanes, {}, kPosixOnly});

    // ---- closed console streams: a console write that fails is ignored:
    // the run completes with status 0 and a whole bitmap, and no file of the
    // run receives a console text (3000 rows: more console text than any
    // buffer holds).
    const Example tall = example_of(3, patterned_rows(3, 3000));
    const Files tall_planes = {{"b.csv", tall.blue}, {"g.csv", tall.green}, {"r.csv", tall.red}};
    for (const auto& [what, setup] : closed_console_streams()) {
        rows.push_back({what, n.args(), setup, tall_planes, Status(0), Exactly(""),
                        with(tall_planes, {{"out.bmp", tall.bitmap}}), {}, kPosixOnly});
    }

    // ---- reads that fail are no end of a file: their own text and status
    // 9. The first page of /proc/self/mem is never mapped: every read of it
    // fails, so its size token cannot be read.
    const std::string mem = "/proc/self/mem";
    for (std::size_t plane = 0; plane < 3; ++plane) {
        JoinNames failing = n;
        std::string& name = plane == 0 ? failing.blue : plane == 1 ? failing.green : failing.red;
        const std::string replaced = name;
        name = mem;
        Files before = kPlanesAndOldOutput;
        before.erase(replaced);
        rows.push_back({"the size token of plane " + std::to_string(plane + 1) + " cannot be read", failing.args(), {},
                        before, Status(9), Exactly(join_echo(failing) + join_inputs_opened(failing) + read_failed(mem)),
                        before, {}, kPosixOnly});
    }

    // ---- the output is replaced whole: through a symbolic link the link's
    // target is replaced and the link stays (both names then show the new
    // bitmap; a link replaced by a file would leave out.bmp old).
    const JoinNames through_link{"b.csv", "g.csv", "r.csv", "link.bmp"};
    rows.push_back({"output is a symbolic link to the old bitmap", through_link.args(), {}, kPlanesAndOldOutput,
                    Status(0), Exactly(join_completed_run(through_link, 2, 2)),
                    with(kPlanes, {{"out.bmp", k2x2.bitmap}, {"link.bmp", k2x2.bitmap}}),
                    {{"link.bmp", "out.bmp", true}}, kPosixOnly});

    // ---- standard output is no file of the run: a pipe or a regular file
    // that it writes into is refused, under any name; a device is not.
    for (const std::string& output : {std::string("/dev/stdout"), std::string("/proc/self/fd/1")}) {
        const JoinNames o{"b.csv", "g.csv", "r.csv", output};
        rows.push_back({"output " + output + ", standard output a pipe", o.args(), {}, kPlanesAndOldOutput, Status(6),
                        Exactly(join_echo(o) + join_inputs_opened(o) + same_as_standard_output(output) +
                                join_banner()),
                        kPlanesAndOldOutput, {}, kPosixOnly});
    }
    const JoinNames blue_stdout{"/dev/stdout", "g.csv", "r.csv", "out.bmp"};
    rows.push_back({"blue plane /dev/stdout, standard output a pipe", blue_stdout.args(), {}, kPlanesAndOldOutput,
                    Status(3), Exactly(join_echo(blue_stdout) + same_as_standard_output("/dev/stdout")),
                    kPlanesAndOldOutput, {}, kPosixOnly});
    RunSetup output_on_null;
    output_on_null.output_kind = OutputKind::Closed;  // the program gives descriptor 1 the null device
    const JoinNames null_output{"b.csv", "g.csv", "r.csv", "/dev/null"};
    rows.push_back({"output /dev/null, standard output the null device", null_output.args(), output_on_null, kPlanes,
                    Status(0), Exactly(""), kPlanes, {}, kPosixOnly});

    // ---- one pipe named for more than one plane: each reader would take
    // some of its blocks. The same regular file named twice is read twice.
    const JoinNames one_pipe{"/dev/stdin", "/dev/stdin", "/dev/stdin", "out.bmp"};
    rows.push_back({"one pipe named for all three planes", one_pipe.args(), typed(k2x2.red, InputKind::Pipe),
                    kPlanesAndOldOutput, Status(4),
                    Exactly(join_echo(one_pipe) + join_opened("/dev/stdin") + join_same_pipe_twice("/dev/stdin")),
                    kPlanesAndOldOutput, {}, kPosixOnly});
    const JoinNames green_and_red{"b.csv", "/dev/stdin", "/dev/stdin", "out.bmp"};
    rows.push_back({"one pipe named for green and red", green_and_red.args(), typed(k2x2.red, InputKind::Pipe),
                    kPlanesAndOldOutput, Status(5),
                    Exactly(join_echo(green_and_red) + join_opened("b.csv") + join_opened("/dev/stdin") +
                            join_same_pipe_twice("/dev/stdin")),
                    kPlanesAndOldOutput, {}, kPosixOnly});
    return rows;
}

class QuiltjoinFaults : public ::testing::TestWithParam<const FaultCase*> {};

TEST_P(QuiltjoinFaults, EndsAsItMust) { check_fault_case(Program::Join, *GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, QuiltjoinFaults, ::testing::ValuesIn(each_row(quiltjoin_faults())), fault_row_name);

// ---- the rows whose files run to megabytes: each is built only when its
// test runs (fault_table.h).

// A run that completes: `before`, the bitmap it writes, and the repairs it
// tells before the first row and after the last.
FaultCase completed(std::string what, const Files& before, std::uint32_t yoko0, std::uint32_t tate0,
                    const std::string& bitmap, const std::string& size_notices, const std::string& row_notices) {
    const JoinNames n;
    return {std::move(what), n.args(), {}, before, Status(0),
            Exactly(join_repaired_run(n, yoko0, tate0, size_notices, row_notices)), with(before, {{"out.bmp", bitmap}})};
}

// A red file of 2000 rows of 100 cells "123" (401 bytes a row with its line
// end), and blue and green files of one row each.
const std::string kCutSizeLine = "100,2000\r\n";
const std::string kCutRedRow = row_of("123", 100) + "\r\n";
const std::string kOneBlueRow = kCutSizeLine + row_of("1", 100) + "\r\n";
Files cut_planes() {
    std::string red = kCutSizeLine;
    for (int row = 0; row < 2000; ++row) red += kCutRedRow;
    return {{"b.csv", kOneBlueRow}, {"g.csv", kCutSizeLine + row_of("2", 100) + "\r\n"}, {"r.csv", red},
            {"out.bmp", kOld}};
}

const LargeRow kLargeRows[] = {
    // A single token of 1 MiB: as the red file, its start is the size ("2,1",
    // the rest of the token ignored) and it has no row token, so red stays 0;
    // as the blue file's one row, its first two cells count.
    {"red file is one 1 MiB token",
     [](std::string what) {
         const std::string plane = "2,1\r\n1,2\r\n";
         return completed(std::move(what),
                          {{"b.csv", plane}, {"g.csv", plane}, {"r.csv", "2,1," + row_of("5", (1u << 19) - 1)}}, 2, 1,
                          bitmap24(2, 1, {std::string("\x01\x01\x00\x02\x02\x00", 6)}),
                          join_size_has_more("r.csv", 1, "2,1,5,5,5,5,5,5,5,5,...", 2, 1),
                          join_no_data_lines("r.csv", 1));
     }},
    {"a row token of 1 MiB",
     [](std::string what) {
         const std::string plane = "2,1\r\n1,2\r\n";
         return completed(std::move(what),
                          {{"b.csv", "2,1\r\n200,100," + row_of("7", (1u << 19) - 3)}, {"g.csv", plane}, {"r.csv", plane}},
                          2, 1, bitmap24(2, 1, {std::string("\xC8\x01\x01\x64\x02\x02", 6)}), "",
                          join_long_rows("b.csv", 1, 2, 3, "7", 2));
     }},
    // The largest image with room for 1 MB: the old bitmap stays as it was.
    // A bitmap with a second hard link is copied into once the run has
    // succeeded, so that both names still reach one file: until then it
    // keeps its bytes, which a failed run leaves as they were.
    {"65535 x 65535 with room for 1 MB",
     [](std::string what) {
         const JoinNames n;
         RunSetup small_disk;
         small_disk.file_size_limit = kRoom;
         const Files before = with(kHugePlanes, {{"out.bmp", kOld}});
         return FaultCase{std::move(what), n.args(), small_disk, before, Status(8),
                          StoppingEarly(up_to_rows(n, 65535, 65535, blue_green_differ("1,1", 65535, 65535)), join_row_number,
                                        1, 64, join_write_failed("out.bmp")),
                          before, {}, kPosixOnly};
     }},
    {"65535 x 65535 with room for 1 MB, the bitmap with two hard links",
     [](std::string what) {
         const JoinNames n;
         RunSetup small_disk;
         small_disk.file_size_limit = kRoom;
         return FaultCase{std::move(what), n.args(), small_disk, with(kHugePlanes, {{"out.bmp", kOld}}), Status(8),
                          StoppingEarly(up_to_rows(n, 65535, 65535, blue_green_differ("1,1", 65535, 65535)), join_row_number,
                                        1, 64, join_write_failed("out.bmp")),
                          with(kHugePlanes, {{"out.bmp", kOld}, {"also.bmp", kOld}}), {{"also.bmp", "out.bmp", false}},
                          true};
     }},
    // Reads that fail part way: the red file's in the middle of row 701, so
    // the run ends at row 701; the blue file's right after its one row, so
    // the run ends at row 2. The old bitmap stays as it was.
    {"reading the red file fails part way",
     [](std::string what) {
         const JoinNames n;
         const Files planes = cut_planes();
         return FaultCase{std::move(what), n.args(),
                          failing_reads("r.csv", kCutSizeLine.size() + 700 * kCutRedRow.size() + 200), planes, Status(9),
                          Exactly(up_to_rows(n, 100, 2000) + join_row_numbers(1, 701) + read_failed("r.csv")), planes,
                          {}, kPosixOnly};
     }},
    {"reading the blue file fails right after its last row",
     [](std::string what) {
         const JoinNames n;
         const Files planes = cut_planes();
         return FaultCase{std::move(what), n.args(), failing_reads("b.csv", kOneBlueRow.size()), planes, Status(9),
                          Exactly(up_to_rows(n, 100, 2000) + join_row_numbers(1, 2) + read_failed("b.csv")), planes,
                          {}, kPosixOnly};
     }},
    // Tokens of many megabytes are read in fixed memory and give what a short
    // token with the same start would: a size token of 20 MB of digits, a
    // row token of 20 MB of which two cells count, and a row token of 10 MB
    // that is the red file's only row, repeated for 65535 rows (each repeat
    // no dearer than a copy, so the run takes about a second).
    {"a size token of 20 MB",
     [](std::string what) {
         const Files planes = {{"b.csv", "1,3\r\n5\r\n"}, {"g.csv", "1,3\r\n6\r\n"},
                               {"r.csv", "1," + std::string(20'000'000, '0') + "3\r\n7\r\n"}};
         return completed(std::move(what), with(planes, {{"out.bmp", kOld}}), 1, 3,
                          one_colour_bitmap(1, 3, 3, "\x05\x06\x07"), "",
                          join_fewer_rows("b.csv", 2, 2, 3) + join_fewer_rows("g.csv", 2, 2, 3) +
                              join_fewer_rows("r.csv", 2, 2, 3));
     }},
    {"a row token of 20 MB",
     [](std::string what) {
         const Files planes = {{"b.csv", "2,3\r\n1,2\r\n"}, {"g.csv", "2,3\r\n3,4\r\n"},
                               {"r.csv", "2,3\r\n" + row_of("9", 10'000'000) + "\r\n"}};
         return completed(std::move(what), with(planes, {{"out.bmp", kOld}}), 2, 3,
                          bitmap24(2, 3, std::vector<std::string>(3, "\x01\x03\x09\x02\x04\x09")), "",
                          join_fewer_rows("b.csv", 2, 2, 3) + join_fewer_rows("g.csv", 2, 2, 3) +
                              join_fewer_rows("r.csv", 2, 2, 3) + join_long_rows("r.csv", 1, 2, 3, "9", 2));
     }},
    {"a row token of 10 MB repeated for 65535 rows",
     [](std::string what) {
         const Files planes = {{"b.csv", "1,65535\r\n5\r\n"}, {"g.csv", "1,65535\r\n6\r\n"},
                               {"r.csv", "1,65535\r\n" + row_of("250", 2'500'000) + "\r\n"}};
         return completed(std::move(what), with(planes, {{"out.bmp", kOld}}), 1, 65535,
                          one_colour_bitmap(1, 65535, 65535, "\x05\x06\xFA"), "",
                          join_fewer_rows("b.csv", 65534, 2, 65535) + join_fewer_rows("g.csv", 65534, 2, 65535) +
                              join_fewer_rows("r.csv", 65534, 2, 65535) + join_long_rows("r.csv", 1, 2, 2, "250", 1));
     }},
};

class QuiltjoinLargeFaults : public ::testing::TestWithParam<LargeRow> {};

TEST_P(QuiltjoinLargeFaults, EndsAsItMust) { check_fault_case(Program::Join, GetParam().build(GetParam().what)); }

INSTANTIATE_TEST_SUITE_P(Rows, QuiltjoinLargeFaults, ::testing::ValuesIn(kLargeRows), large_row_name);

}  // namespace
