// quiltpart's fault table: the usage path, sources and plane files that
// cannot be opened or created, a plane file that is another file of the run,
// headers that are refused, pixel data that ends early, plane files that
// cannot be written and names far beyond any fixed buffer. How to add a row:
// fault_table.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fault_table.h"

namespace {

using namespace e2e;

const Example& k2x2 = example("2x2");
const Files kSourceAndOldPlanes = {{"src.bmp", k2x2.bitmap}, {"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}};

std::vector<FaultCase> quiltpart_faults() {
    const PartNames n;
    const std::string pixels = k2x2.bitmap.substr(54);
    std::vector<FaultCase> rows;

    // ---- the usage path: it always shows the ending prompt and waits (also
    // with Enter already waiting on standard input), and touches no file.
    const std::string usage = part_usage() + part_banner() + ending_prompt();
    const Files source_only = {{"src.bmp", k2x2.bitmap}};
    const std::vector<std::string> many = {"src.bmp", "b.csv", "g.csv", "r.csv", "x.csv", "y.csv"};
    for (const std::size_t count : {1u, 2u, 3u, 5u, 6u}) {
        rows.push_back({std::to_string(count) + " arguments, Enter waiting",
                        {many.begin(), many.begin() + static_cast<long>(count)}, typed("\n"), source_only, Status(1),
                        Exactly(usage), source_only});
    }
    for (const InputKind kind : {InputKind::File, InputKind::Pipe}) {
        rows.push_back({std::string("5 arguments, standard input ") +
                            (kind == InputKind::File ? "an empty file" : "a pipe closed at once"),
                        {"a", "b", "c", "d", "e"}, typed("", kind), {}, Status(1), Exactly(usage), {}});
    }

    // ---- sources that cannot be opened: no plane file is touched
    const Files folder_and_old_planes = with(kSourceAndOldPlanes, {{"folder", kFolder}});
    for (const std::string& source : {std::string("gone.bmp"), std::string(""), std::string("folder")}) {
        const PartNames s{source, "b.csv", "g.csv", "r.csv"};
        rows.push_back({"source '" + source + "' cannot be opened", s.args(), {}, folder_and_old_planes, Status(2),
                        Exactly(part_echo(s) + part_source_open_failed(source) + part_banner()),
                        folder_and_old_planes});
    }
    const PartNames none{"none.bmp", "b.csv", "g.csv", "r.csv"};
    rows.push_back({"source missing, prompt mode", {}, typed(none.typed()), {}, Status(2),
                    Exactly(part_prompts() + part_echo(none) + part_source_open_failed("none.bmp") + part_banner() +
                            ending_prompt()),
                    {}});

    // ---- plane files that cannot be created. Planes are created in order:
    // those before the failing one are created (empty), those after it are
    // not touched.
    struct Uncreatable {
        int status;
        PartNames names;
        Files after;
    };
    const Files folder_with_file = {{"folder", kFolder}, {"folder/inside", kOld}};
    for (const Uncreatable& u : std::vector<Uncreatable>{
             {3, PartNames{"src.bmp", "nodir/b.csv", "g.csv", "r.csv"}, kSourceAndOldPlanes},
             {3, PartNames{"src.bmp", "folder", "g.csv", "r.csv"}, with(kSourceAndOldPlanes, folder_with_file)},
             {4, PartNames{"src.bmp", "b.csv", "nodir/g.csv", "r.csv"}, kSourceAndOldPlanes},
             {4, PartNames{"src.bmp", "b.csv", "", "r.csv"}, kSourceAndOldPlanes},
             {5, PartNames{"src.bmp", "b.csv", "g.csv", "nodir/r.csv"}, kSourceAndOldPlanes}}) {
        const PartNames& p = u.names;
        std::string console = part_echo(p) + part_opened(p.source);
        if (u.status > 3) console += part_opened(p.blue);
        if (u.status > 4) console += part_opened(p.green);
        const std::string& failing = u.status == 3 ? p.blue : u.status == 4 ? p.green : p.red;
        const Files before = failing == "folder" ? u.after : kSourceAndOldPlanes;
        rows.push_back({"plane file '" + failing + "' cannot be created", p.args(), {}, before, Status(u.status),
                        Exactly(console + open_failed(failing)), u.after});
    }

    // ---- a plane file that is another file of the run: creating it would
    // truncate the source or an earlier plane file. A name that exists
    // already is refused before any plane file is created; one that names a
    // plane file of this run is refused as it comes to be created.
    const Files linked_before = {{"src.bmp", k2x2.bitmap}, {"g.csv", kOld}};
    const std::vector<Link> links = {
        {"hard.bmp", "src.bmp", false}, {"soft.bmp", "src.bmp", true}, {"g-hard.csv", "g.csv", false}};
    const Files linked = with(linked_before, {{"hard.bmp", k2x2.bitmap}, {"soft.bmp", k2x2.bitmap}, {"g-hard.csv", kOld}});
    struct SameFile {
        std::string what;
        PartNames names;
        int status;
        int planes_created;  // before the refusal (as temporary files, removed at the refusal)
    };
    for (const SameFile& same : std::vector<SameFile>{
             {"blue is the source by its own name", PartNames{"src.bmp", "src.bmp", "g.csv", "r.csv"}, 3, 0},
             {"blue is ./source", PartNames{"src.bmp", "./src.bmp", "g.csv", "r.csv"}, 3, 0},
             {"green is a hard link to the source", PartNames{"src.bmp", "b.csv", "hard.bmp", "r.csv"}, 4, 0},
             {"green is ./blue (created by this run)", PartNames{"src.bmp", "b.csv", "./b.csv", "r.csv"}, 4, 1},
             {"red is a symbolic link to the source", PartNames{"src.bmp", "b.csv", "g.csv", "soft.bmp"}, 5, 0},
             {"red is a hard link to green", PartNames{"src.bmp", "b.csv", "g.csv", "g-hard.csv"}, 5, 0},
             {"red is blue by its own name (created by this run)", PartNames{"src.bmp", "b.csv", "g.csv", "b.csv"}, 5, 2},
             {"red is an existing green by its own name", PartNames{"src.bmp", "b.csv", "g.csv", "g.csv"}, 5, 0}}) {
        const PartNames& p = same.names;
        std::string console = part_echo(p) + part_opened(p.source);
        if (same.planes_created > 0) console += part_opened(p.blue);
        // The green file has a second hard link: it is copied into once the
        // run has succeeded, and keeps its bytes until then.
        if (same.planes_created > 1) console += part_opened(p.green);
        const std::string& refused = same.status == 3 ? p.blue : same.status == 4 ? p.green : p.red;
        rows.push_back({same.what, p.args(), {}, linked_before, Status(same.status),
                        Exactly(console + part_same_as_other_file(refused)), linked, links});
    }

    // ---- refused headers: the plane files are created only after the
    // header passed, so existing ones stay as they were.
    struct Refused {
        std::string what;
        std::string bitmap;
        int status;
    };
    const auto with_header = [&](auto change) {
        InfoHeader changed;
        change(changed);
        return info_bitmap(changed, pixels);
    };
    for (const Refused& r : std::vector<Refused>{
             {"a text file", "hello, world\r\n", 6},
             {"an empty file", "", 6},
             {"BM alone", "BM", 6},
             {"the bitmap cut inside the file header", k2x2.bitmap.substr(0, 10), 6},
             {"the bitmap cut inside the info header", k2x2.bitmap.substr(0, 40), 6},
             {"53 bytes of a 40-byte-layout header", k2x2.bitmap.substr(0, 53), 6},
             {"25 bytes of a core header", core_bitmap(2, 2, 24, "").substr(0, 25), 6},
             {"signature BN", with_header([](InfoHeader& x) { x.signature = "BN"; }), 6},
             {"signature bm", with_header([](InfoHeader& x) { x.signature = "bm"; }), 6},
             {"no signature, bit count 8", with_header([](InfoHeader& x) { x.signature = "MB", x.bits = 8; }), 6},
             {"bit count 8", with_header([](InfoHeader& x) { x.bits = 8; }), 7},
             {"bit count 8, compressed", with_header([](InfoHeader& x) { x.bits = 8, x.compression = 1; }), 7},
             {"bit count 8, core header", core_bitmap(2, 2, 8, pixels), 7},
             {"bit count 1", with_header([](InfoHeader& x) { x.bits = 1; }), 8},
             {"bit count 4", with_header([](InfoHeader& x) { x.bits = 4; }), 8},
             {"bit count 16", with_header([](InfoHeader& x) { x.bits = 16; }), 8},
             {"bit count 32", with_header([](InfoHeader& x) { x.bits = 32; }), 8},
             {"bit count 32, core header", core_bitmap(2, 2, 32, pixels), 8},
             {"24-bit, run-length compression 1", with_header([](InfoHeader& x) { x.compression = 1; }), 8},
             {"24-bit, bit fields", with_header([](InfoHeader& x) { x.compression = 3; }), 8},
             {"24-bit, a JPEG stream", with_header([](InfoHeader& x) { x.compression = 4; }), 8},
             {"24-bit, a PNG stream, V5 header",
              with_header([](InfoHeader& x) { x.compression = 5, x.info_size = 124, x.offset = 138; }), 8}}) {
        const Files before = with(kSourceAndOldPlanes, {{"src.bmp", r.bitmap}});
        const std::string message = r.status == 6 ? part_not_bitmap() : r.status == 7 ? part_eight_bit()
                                                                                        : part_not_twenty_four_bit();
        rows.push_back({"source is " + r.what, n.args(), {}, before, Status(r.status),
                        Exactly(part_echo(n) + part_opened("src.bmp") + message), before});
    }
    const Files text_source = {{"src.bmp", "plain text\r\n"}};
    rows.push_back({"source is a text file, prompt mode", {}, typed(n.typed()), text_source, Status(6),
                    Exactly(part_prompts() + part_echo(n) + part_opened("src.bmp") + part_not_bitmap() +
                            ending_prompt()),
                    text_source});

    // ---- pixel data that ends early. A regular source is measured before
    // any plane file is created: one that cannot hold every row is refused
    // at once. A source read forward only (here a pipe) is found short by the
    // read that comes up short: a bottom-up one then stops at that row, the
    // rows before it in the plane files; a top-down one is copied whole
    // before its first row, so it stops there. (Pad bytes missing after the
    // very last pixel are tolerated.)
    const std::string top_down = [&] {
        InfoHeader header;
        header.height = 0xFFFFFFFEu;
        return info_bitmap(header, k2x2.bitmap.substr(62, 8) + k2x2.bitmap.substr(54, 8));
    }();
    struct Cut {
        std::string what;
        std::string bitmap;
        std::uint32_t rows_read_from_a_pipe;  // the row whose read comes up short; 0: none is begun
    };
    const std::string size_line = "2,2\r\n";
    const Files old_planes = {{"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}};
    const PartNames piped{"/dev/stdin", "b.csv", "g.csv", "r.csv"};
    for (const Cut& cut : std::vector<Cut>{
             {"the header alone", k2x2.bitmap.substr(0, 54), 1},
             {"cut inside the first row", k2x2.bitmap.substr(0, 54 + 4), 1},
             {"cut inside the pad bytes of the first row", k2x2.bitmap.substr(0, 54 + 7), 2},
             {"cut inside the last row", k2x2.bitmap.substr(0, 54 + 8 + 5), 2},
             {"the last byte of the last pixel missing", drop_last(k2x2.bitmap, 3), 2},
             {"core header, the last byte missing", drop_last(core_bitmap(2, 2, 24, pixels), 3), 2},
             {"top-down, the last byte missing", drop_last(top_down, 3), 0}}) {
        const Files before = with(kSourceAndOldPlanes, {{"src.bmp", cut.bitmap}});
        rows.push_back({"pixel data: " + cut.what, n.args(), {}, before, Status(9),
                        Exactly(part_echo(n) + part_opened("src.bmp") + part_pixels_ended("src.bmp")), before});
        const std::string start = part_echo(piped) + part_opened(piped.source);
        rows.push_back({"pixel data from a pipe: " + cut.what, piped.args(), typed(cut.bitmap, InputKind::Pipe),
                        old_planes, Status(9),
                        Exactly(cut.rows_read_from_a_pipe == 0
                                    ? start + part_pixels_ended(piped.source)
                                    : start + part_opened("b.csv") + part_opened("g.csv") + part_opened("r.csv") +
                                          part_rows_start(2, 2) + part_row_texts(1, cut.rows_read_from_a_pipe) +
                                          part_pixels_ended(piped.source)),
                        old_planes, {}, kPosixOnly});
    }

    // ---- plane files that cannot be written: none of the others is put in
    // place, so every old plane file stays as it was. The image's two rows
    // are one block, written once the first row is asked for: the run ends
    // after the first row's progress text.
    for (int place = 0; place < 3; ++place) {
        PartNames p;
        std::string& full = place == 0 ? p.blue : place == 1 ? p.green : p.red;
        const std::string kept = full;
        full = "/dev/full";
        rows.push_back({"plane " + std::to_string(place + 1) + " on /dev/full", p.args(), {}, kSourceAndOldPlanes,
                        Status(10),
                        Exactly(part_echo(p) + part_all_opened(p) + part_rows_start(2, 2) + part_row_texts(1, 1) +
                                part_write_failed("/dev/full")),
                        kSourceAndOldPlanes});
    }
    // ---- long names: 300 bytes are held whole; 5000 bytes cannot be opened,
    // and the run shows the whole name.
    const PartNames long300{long_name("s.bmp"), long_name("b.csv"), long_name("g.csv"), long_name("r.csv")};
    const Files long300_before = {{kLongFolder, kFolder}, {long300.source, k2x2.bitmap}};
    rows.push_back({"300-byte names", long300.args(), {}, long300_before, Status(0),
                    Exactly(part_completed_run(long300, 2, 2)),
                    with(long300_before, {{long300.blue, k2x2.blue}, {long300.green, k2x2.green},
                                          {long300.red, k2x2.red}}),
                    {}, kPosixOnly});
    const PartNames source5000{kName5000, "b.csv", "g.csv", "r.csv"};
    rows.push_back({"5000-byte source name", source5000.args(), {}, kSourceAndOldPlanes, Status(2),
                    Exactly(part_echo(source5000) + part_source_open_failed(kName5000) + part_banner()),
                    kSourceAndOldPlanes, {}, kPosixOnly});
    const PartNames red5000{"src.bmp", "b.csv", "g.csv", kName5000};
    rows.push_back({"5000-byte red name", red5000.args(), {}, kSourceAndOldPlanes, Status(5),
                    Exactly(part_echo(red5000) + part_opened("src.bmp") + part_opened("b.csv") + part_opened("g.csv") +
                            open_failed(kName5000)),
                    kSourceAndOldPlanes, {}, kPosixOnly});

    // ---- names past 32 KiB: a name is held up to 32 KiB, the bytes past
    // that are read and dropped, and such a name is refused as a file that
    // cannot be opened or created.
    const std::string name40000(40000, 'n');
    const std::string held = name40000.substr(0, 32 * 1024);
    const std::string small_plane = "2,1\r\n0,0\r\n";
    const Files small_run = {
        {"src.bmp", example_of(2, patterned_rows(2, 1)).bitmap}, {"b.csv", small_plane}, {"g.csv", small_plane},
        {"r.csv", small_plane}};
    rows.push_back({"40000-byte source name", {name40000, "b.csv", "g.csv", "r.csv"}, {}, small_run, Status(2),
                    Exactly(part_echo(PartNames{held, "b.csv", "g.csv", "r.csv"}) + part_source_open_failed(held) +
                            part_banner()),
                    small_run, {}, kPosixOnly});
    rows.push_back({"40000-byte red name", {"src.bmp", "b.csv", "g.csv", name40000}, {}, small_run, Status(5),
                    Exactly(part_echo(PartNames{"src.bmp", "b.csv", "g.csv", held}) + part_opened("src.bmp") +
                            part_opened("b.csv") + part_opened("g.csv") + open_failed(held)),
                    small_run, {}, kPosixOnly});
    rows.push_back({"40000-byte source name, typed", {}, typed(name40000 + "\r\nb.csv\ng.csv\nr.csv\n"), small_run,
                    Status(2),
                    Exactly(part_prompts() + part_echo(PartNames{held, "b.csv", "g.csv", "r.csv"}) +
                            part_source_open_failed(held) + part_banner() + ending_prompt()),
                    small_run, {}, kPosixOnly});

    // ---- a source whose read fails is no short file: its own text and
    // status 11, no banner, and no plane file created. The first page of
    // /proc/self/mem is never mapped: every read of it fails (EIO). Under
    // Wine the same name reaches the same Linux file, whose reads fail there too.
    const Files old_green = {{"g.csv", kOld}};
    const PartNames failing{"/proc/self/mem", "b.csv", "g.csv", "r.csv"};
    rows.push_back({"source whose read fails", failing.args(), {}, old_green, Status(11),
                    Exactly(part_echo(failing) + part_opened(failing.source) + read_failed(failing.source)),
                    old_green, {}, false});

    // ---- a top-down pipe whose temporary copy cannot be made: its own text,
    // which names the temporary folder, and status 11; no plane file is
    // created and no temporary file is left. The folder is missing (TMPDIR
    // names none), or the copy passes the file-size limit (TMPDIR is the
    // run's own folder, so that a file left there would show).
    const std::string top_down_100x10 = [&] {
        InfoHeader header;
        header.width = 100;
        header.height = 0u - 10u;
        return info_bitmap(header, std::string(10 * 300, '\x5A'));
    }();
    struct Uncopied {
        std::string what;
        std::string folder;
        std::uint64_t file_size_limit;
    };
    for (const Uncopied& u : std::vector<Uncopied>{{"the temporary folder is missing", "missing", 0},
                                                    {"the temporary copy passes the file-size limit", ".", 1000}}) {
        RunSetup setup = typed(top_down_100x10, InputKind::Pipe);
        setup.environment = {"TMPDIR=" + u.folder};
        setup.file_size_limit = u.file_size_limit;
        rows.push_back({"top-down pipe: " + u.what, piped.args(), setup, old_green, Status(11),
                        Exactly(part_echo(piped) + part_opened(piped.source) + part_temporary_copy_failed(u.folder)),
                        old_green, {}, kPosixOnly});
    }

    // The copy cannot be made for want of a descriptor (ulimit -n 4: standard
    // input, output and error and the source take them all): the same
    // status, with a text that blames the limit and not the folder.
    RunSetup no_descriptor = typed(top_down_100x10, InputKind::Pipe);
    no_descriptor.descriptor_limit = 4;
    // The leak checker of a sanitizer build opens /proc files of its own at
    // exit, which the limit leaves no descriptor for; the run's own ending
    // is what this row judges.
    no_descriptor.environment = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    rows.push_back({"top-down pipe: no descriptor left for the temporary copy", piped.args(), no_descriptor, old_green,
                    Status(11), Exactly(part_echo(piped) + part_opened(piped.source) + part_temporary_copy_no_descriptor()),
                    old_green, {}, kPosixOnly});

    // ---- closed console streams: a console write that fails (the pipe's
    // reader is gone, or the console is the null device put in place of a
    // closed descriptor) is ignored: the run completes with status 0 and
    // whole files, and no file of the run receives a console text. 3000
    // rows: the console text is more than the console's buffer and a pipe's
    // capacity, so it is written while the plane files are open.
    const Example tall = example_of(3, patterned_rows(3, 3000));
    const Files tall_source = {{"src.bmp", tall.bitmap}};
    const Files tall_planes = with(tall_source, {{"b.csv", tall.blue}, {"g.csv", tall.green}, {"r.csv", tall.red}});
    for (const auto& [what, setup] : closed_console_streams()) {
        rows.push_back({what, n.args(), setup, tall_source, Status(0), Exactly(""), tall_planes, {}, kPosixOnly});
    }

    // ---- standard output is no file of the run: a plane file or a source
    // that is the pipe it writes into is refused, with that file's status.
    for (std::size_t plane = 0; plane < 3; ++plane) {
        PartNames p;
        std::string& name = plane == 0 ? p.blue : plane == 1 ? p.green : p.red;
        name = "/dev/stdout";
        rows.push_back({"plane " + std::to_string(plane + 1) + " is /dev/stdout, standard output a pipe", p.args(), {},
                        kSourceAndOldPlanes, Status(3 + static_cast<int>(plane)),
                        Exactly(part_echo(p) + part_opened("src.bmp") + same_as_standard_output("/dev/stdout")),
                        kSourceAndOldPlanes, {}, kPosixOnly});
    }
    const PartNames source_stdout{"/proc/self/fd/1", "b.csv", "g.csv", "r.csv"};
    rows.push_back({"source is /proc/self/fd/1, standard output a pipe", source_stdout.args(), {}, kSourceAndOldPlanes,
                    Status(2),
                    Exactly(part_echo(source_stdout) + same_as_standard_output("/proc/self/fd/1") + part_banner()),
                    kSourceAndOldPlanes, {}, kPosixOnly});
    // A pipe named as the source and as a plane file: the run would read
    // its own rows back. It is refused as another file of the run.
    const PartNames source_twice{"/dev/stdin", "b.csv", "/dev/stdin", "r.csv"};
    rows.push_back({"green is the source pipe", source_twice.args(), typed(k2x2.bitmap, InputKind::Pipe),
                    kSourceAndOldPlanes, Status(4),
                    Exactly(part_echo(source_twice) + part_opened("/dev/stdin") +
                            part_same_as_other_file("/dev/stdin")),
                    kSourceAndOldPlanes, {}, kPosixOnly});
    return rows;
}

class QuiltpartFaults : public ::testing::TestWithParam<const FaultCase*> {};

TEST_P(QuiltpartFaults, EndsAsItMust) { check_fault_case(Program::Part, *GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, QuiltpartFaults, ::testing::ValuesIn(each_row(quiltpart_faults())), fault_row_name);

// ---- the rows whose files run to megabytes: each is built only when its
// test runs (fault_table.h).
const LargeRow kLargeRows[] = {
    // About 2.4 MB per plane file: far more than the rows in flight hold
    // (at most three blocks of 64 rows at this width, one in each
    // formatting thread's hands), so the failure shows while rows remain; no
    // plane file is put in place.
    {"green plane of 1024 x 600 on /dev/full",
     [](std::string what) {
         const std::uint32_t width = 1024, height = 600;
         const std::string wide =
             bitmap24(width, height, std::vector<std::string>(height, std::string(3 * width, '\xFF')));
         const PartNames green_full{"src.bmp", "b.csv", "/dev/full", "r.csv"};
         return FaultCase{std::move(what), green_full.args(), {}, {{"src.bmp", wide}}, Status(10),
                          StoppingEarly(part_echo(green_full) + part_all_opened(green_full) +
                                            part_rows_start(width, height),
                                        part_row_text, 0, height - 1, part_write_failed("/dev/full")),
                          {{"src.bmp", wide}}};
     }},
    // A pipe that ends inside row 300 of 600, read by the threads that take
    // blocks of 64 rows in turn: the run stops at that row, after the
    // progress text of every row before it, and no plane file is put in place.
    {"1024 x 600 from a pipe, cut inside row 300",
     [](std::string what) {
         const std::uint32_t width = 1024, height = 600;
         const std::string whole = bitmap24(width, height, patterned_rows(width, height));
         const std::string cut = whole.substr(0, 54 + 299 * 3072 + 1000);
         const PartNames piped{"/dev/stdin", "b.csv", "g.csv", "r.csv"};
         const Files old_planes = {{"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}};
         return FaultCase{std::move(what), piped.args(), typed(cut, InputKind::Pipe), old_planes, Status(9),
                          Exactly(part_echo(piped) + part_all_opened(piped) + part_rows_start(width, height) +
                                  part_row_texts(1, 300) + part_pixels_ended(piped.source)),
                          old_planes, {}, kPosixOnly};
     }},
    // The same source with room for 64 KiB (ulimit -f 64): a write past the
    // limit is a failed write, not the end of the process by SIGXFSZ, and
    // the old plane files stay as they were.
    {"1024 x 200 with room for 64 KiB",
     [](std::string what) {
         const std::uint32_t width = 1024, height = 200;
         const std::string wide =
             bitmap24(width, height, std::vector<std::string>(height, std::string(3 * width, '\xFF')));
         const PartNames n;
         RunSetup small_disk;
         small_disk.file_size_limit = 64 * 1024;
         const Files before = {{"src.bmp", wide}, {"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}};
         return FaultCase{std::move(what), n.args(), small_disk, before, Status(10),
                          StoppingEarly(part_echo(n) + part_all_opened(n) + part_rows_start(width, height),
                                        part_row_text, 0, height, part_write_failed("b.csv")),
                          before, {}, kPosixOnly};
     }},
};

class QuiltpartLargeFaults : public ::testing::TestWithParam<LargeRow> {};

TEST_P(QuiltpartLargeFaults, EndsAsItMust) { check_fault_case(Program::Part, GetParam().build(GetParam().what)); }

INSTANTIATE_TEST_SUITE_P(Rows, QuiltpartLargeFaults, ::testing::ValuesIn(kLargeRows), large_row_name);

}  // namespace
