// Fault injection: both programs run against outputs that cannot be written,
// inputs that are not there or not files, empty and truncated files, tokens
// and names far beyond any fixed buffer. Each case is judged by its exit
// status, its whole console output and the state of every file in its
// folder afterwards: a run may change only the files it was told to write,
// and a refused run not even those.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// ------------------------------------------------------------------ texts
// Written in UTF-8; cp932() gives the bytes on the wire. Names here are
// ASCII, so they pass through the conversion unchanged.

std::string t(const std::string& utf8) { return cp932(utf8); }

std::string rows_texts(const char* format, std::uint32_t rows) {
    std::string text;
    char number[16];
    for (std::uint32_t row = 1; row <= rows; ++row) {
        std::snprintf(number, sizeof number, "%6u", row);
        text += number + std::string(format);
    }
    return text;
}

std::string row_length_line(std::uint32_t yoko0) {
    const std::uint32_t row_bytes = yoko0 == 0 ? 4 : (3 * yoko0 + 3) / 4 * 4;
    return "yokoall(横幅*3+α)=" + std::to_string(row_bytes % 65536) +
           "   redund(α)=" + std::to_string(row_bytes - 3 * yoko0) + "\n";
}

// quiltjoin
struct JoinNames {
    std::string blue = "b.csv", green = "g.csv", red = "r.csv", output = "out.bmp";
    std::vector<std::string> args() const { return {blue, green, red, output}; }
};
std::string join_echo(const JoinNames& n) {
    return t("青csvファイル名は[" + n.blue + "]\n緑csvファイル名は[" + n.green + "]\n赤csvファイル名は[" + n.red +
             "]\n作成bmpファイル名は[" + n.output + "]\n");
}
std::string join_opened(const std::string& name) { return t(name + "のオープンに成功しました。\n"); }
std::string join_inputs_opened(const JoinNames& n) {
    return join_echo(n) + join_opened(n.blue) + join_opened(n.green) + join_opened(n.red);
}
std::string open_failed(const std::string& name) { return t(name + "のオープンに失敗しました\n"); }
// Dimension lines, progress texts and the numbers of the rows begun.
std::string join_rows(std::uint32_t yoko0, std::uint32_t tate0, std::uint32_t rows_begun) {
    return t("横幅=" + std::to_string(yoko0) + "     縦幅=" + std::to_string(tate0) + "\n" + row_length_line(yoko0) +
             "ビットマップの書き出しを開始します。\r      行を処理しています。　　　　　\r") +
           rows_texts("\r", rows_begun);
}
std::string join_completed(const JoinNames& n, std::uint32_t yoko0, std::uint32_t tate0) {
    return join_inputs_opened(n) + join_opened(n.output) + join_rows(yoko0, tate0, tate0) +
           t("\rbmpファイルの生成が完了しました。　　　\n");
}
std::string join_output_refused(const std::string& name) {
    return t("出力ファイル" + name + "をオープンできませんでした。終了します。\n") + join_banner();
}
std::string join_write_failed(const std::string& name) {
    return t("\n出力ファイル" + name + "への書き込みに失敗しました。\n");
}
std::string join_size_unreadable(const std::string& red) {
    return t(red + "の１行目から横幅と縦幅を読み取れませんでした。終了します。\n");
}

// quiltpart
struct PartNames {
    std::string source = "src.bmp", blue = "b.csv", green = "g.csv", red = "r.csv";
    std::vector<std::string> args() const { return {source, blue, green, red}; }
};
std::string part_echo(const PartNames& n) {
    return t("変換元bmpファイル名は[" + n.source + "]\n青csvファイル名は[" + n.blue + "]\n緑csvファイル名は[" +
             n.green + "]\n赤csvファイル名は[" + n.red + "]\n");
}
std::string part_opened(const std::string& name) { return t(name + "をオープンしました。\n"); }
std::string part_source_opened(const PartNames& n) { return part_echo(n) + part_opened(n.source); }
std::string part_all_opened(const PartNames& n) {
    return part_source_opened(n) + part_opened(n.blue) + part_opened(n.green) + part_opened(n.red);
}
std::string part_source_refused(const std::string& name) {
    return t(name + "をオープンできませんでした。終了します。\n") + part_banner();
}
std::string part_rows(std::uint32_t yoko0, std::uint32_t tate0, std::uint32_t rows_begun) {
    return t("tate0=" + std::to_string(tate0) + "    yoko0=" + std::to_string(yoko0) + "\n" + row_length_line(yoko0) +
             "ピクセルの読み込み書き出しを行います。\n") +
           t(rows_texts("行目の処理をしています。\r", rows_begun));
}
std::string part_completed(const PartNames& n, std::uint32_t yoko0, std::uint32_t tate0) {
    return part_all_opened(n) + part_rows(yoko0, tate0, tate0) + t("処理が完了しました。　　　　　\n") + part_banner();
}
std::string part_pixels_ended(const std::string& source) {
    return t("\n" + source + "のピクセルデータが途中で終わっています。\n");
}
std::string part_write_failed(const std::string& plane) { return t("\n" + plane + "への書き込みに失敗しました。\n"); }
const char kNotBitmap[] = "このファイルはbmpファイルではありません。\n";

// --------------------------------------------------------------- fixtures

// The 2 x 2 worked example in both forms.
const std::string kBlue = "2,2\r\n0,10\r\n255,1\r\n";
const std::string kGreen = "2,2\r\n128,20\r\n255,2\r\n";
const std::string kRed = "2,2\r\n255,30\r\n255,3\r\n";
const std::string kBitmap = bitmap24(2, 2, {std::string("\x00\x80\xFF\x0A\x14\x1E", 6), "\xFF\xFF\xFF\x01\x02\x03"});
// Bytes of a file that a run must leave alone.
const std::string kOld = "bytes from before the run\r\n";
// Marks a folder in a file listing.
const std::string kFolder = "<folder>";

using Files = std::map<std::string, std::string>;  // relative name -> bytes, or kFolder

// Every file and folder under `root`, by relative name.
Files listing(const std::string& root) {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        files[name] = entry.is_directory() ? kFolder : read_file(entry.path().string());
    }
    return files;
}

void make(const TempDir& dir, const Files& files) {
    for (const auto& [name, bytes] : files) {
        if (bytes == kFolder) {
            std::filesystem::create_directories(dir.file(name));
        } else {
            write_file(dir.file(name), bytes);
        }
    }
}

Files with(Files files, const Files& changes) {
    for (const auto& [name, bytes] : changes) files[name] = bytes;
    return files;
}

std::string shown_bytes(const std::string& bytes) {
    if (bytes == kFolder || bytes.size() > 120) {
        return bytes == kFolder ? bytes : std::to_string(bytes.size()) + " bytes";
    }
    std::string out;
    for (const char c : bytes) {
        char escape[8];
        std::snprintf(escape, sizeof escape, (c >= 0x20 && c < 0x7F) ? "%c" : "\\x%02X", static_cast<unsigned char>(c));
        out += escape;
    }
    return "\"" + out + "\"";
}

::testing::AssertionResult same_files(const Files& actual, const Files& expected) {
    std::string differences;
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            differences += "\n  missing: " + name.substr(0, 80);
        } else if (found->second != bytes) {
            differences += "\n  " + name.substr(0, 80) + " holds " + shown_bytes(found->second) + ", expected " +
                           shown_bytes(bytes);
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.count(name) == 0) differences += "\n  unexpected: " + name.substr(0, 80);
    }
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "files after the run:" << differences;
}

struct Case {
    std::string what;
    Program program;
    std::vector<std::string> args;
    Files before;  // made before the run
    int status;
    std::string output;  // the whole console output
    Files after;         // every file and folder afterwards
    bool posix_only = false;
};

void check(const Case& c) {
    SCOPED_TRACE(c.what);
    if (c.posix_only && under_launcher()) return;
    TempDir dir;
    make(dir, c.before);
    const RunResult result = run(c.program, c.args, dir.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(same_console(result.output, c.output));
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(same_files(listing(dir.path()), c.after));
}

const Files kPlanes = {{"b.csv", kBlue}, {"g.csv", kGreen}, {"r.csv", kRed}};
// The planes and an older bitmap: a refused run keeps all four as they are.
const Files kPlanesAndOldOutput = with(kPlanes, {{"out.bmp", kOld}});
const Files kSourceAndOldPlanes = {{"src.bmp", kBitmap}, {"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}};

JoinNames join_names(const std::string& blue, const std::string& green, const std::string& red,
                     const std::string& output) {
    JoinNames n;
    n.blue = blue;
    n.green = green;
    n.red = red;
    n.output = output;
    return n;
}
PartNames part_names(const std::string& source, const std::string& blue, const std::string& green,
                     const std::string& red) {
    PartNames n;
    n.source = source;
    n.blue = blue;
    n.green = green;
    n.red = red;
    return n;
}

// ------------------------------------------------------------------ cases

TEST(FaultInjection, OutputsThatCannotBeWritten) {
    const JoinNames to_full = join_names("b.csv", "g.csv", "r.csv", "/dev/full");
    const JoinNames in_missing = join_names("b.csv", "g.csv", "r.csv", "missing/out.bmp");
    const JoinNames to_folder = join_names("b.csv", "g.csv", "r.csv", "folder");
    const PartNames green_full = part_names("src.bmp", "b.csv", "/dev/full", "r.csv");
    const PartNames red_missing = part_names("src.bmp", "b.csv", "g.csv", "missing/r.csv");
    const PartNames blue_folder = part_names("src.bmp", "folder", "g.csv", "r.csv");
    const Files folder_with_file = {{"folder", kFolder}, {"folder/inside", kOld}};
    const std::vector<Case> cases = {
        // The whole image fits the write buffer: the failure shows when the
        // bitmap is written out at its close, never followed by the completion text.
        {"quiltjoin, output on /dev/full", Program::Join, to_full.args(), kPlanes, 8,
         join_inputs_opened(to_full) + join_opened("/dev/full") + join_rows(2, 2, 2) + join_write_failed("/dev/full"),
         kPlanes},
        {"quiltjoin, output in a missing folder", Program::Join, in_missing.args(), kPlanes, 6,
         join_inputs_opened(in_missing) + join_output_refused("missing/out.bmp"), kPlanes},
        {"quiltjoin, output is a folder", Program::Join, to_folder.args(), with(kPlanes, folder_with_file), 6,
         join_inputs_opened(to_folder) + join_output_refused("folder"), with(kPlanes, folder_with_file)},
        // Every plane file is closed before the failure is reported: blue
        // and red hold all their rows, though green's close failed (red
        // once stayed empty, its rows never written out).
        {"quiltpart, green plane on /dev/full", Program::Part, green_full.args(), kSourceAndOldPlanes, 10,
         part_all_opened(green_full) + part_rows(2, 2, 2) + part_write_failed("/dev/full"),
         {{"src.bmp", kBitmap}, {"b.csv", kBlue}, {"g.csv", kOld}, {"r.csv", kRed}}},
        // Planes are created in order: the ones before the failing one are
        // created (empty), the ones after are not touched.
        {"quiltpart, red plane in a missing folder", Program::Part, red_missing.args(), kSourceAndOldPlanes, 5,
         part_source_opened(red_missing) + part_opened("b.csv") + part_opened("g.csv") + open_failed("missing/r.csv"),
         {{"src.bmp", kBitmap}, {"b.csv", ""}, {"g.csv", ""}, {"r.csv", kOld}}},
        {"quiltpart, blue plane is a folder", Program::Part, blue_folder.args(),
         with(kSourceAndOldPlanes, folder_with_file), 3, part_source_opened(blue_folder) + open_failed("folder"),
         with(kSourceAndOldPlanes, folder_with_file)},
    };
    for (const Case& c : cases) check(c);
}

TEST(FaultInjection, InputsThatAreFoldersOrGone) {
    std::vector<Case> cases;
    // A folder opens on Linux; the programs must still count it as a file
    // that cannot be opened, as Windows does.
    for (const std::string& input : {std::string("folder"), std::string("gone.csv")}) {
        const bool folder = input == "folder";
        const Files before = folder ? with(kPlanesAndOldOutput, {{"folder", kFolder}}) : kPlanesAndOldOutput;
        for (int place = 0; place < 3; ++place) {
            JoinNames n;
            (place == 0 ? n.blue : place == 1 ? n.green : n.red) = input;
            std::string output = join_echo(n);
            for (int opened = 0; opened < place; ++opened) output += join_opened(opened == 0 ? "b.csv" : "g.csv");
            cases.push_back({"quiltjoin, plane " + std::to_string(place + 1) + " is " + input, Program::Join, n.args(),
                             before, 3 + place, output + open_failed(input), before});
        }
        const PartNames n = part_names(input == "folder" ? "folder" : "gone.bmp", "b.csv", "g.csv", "r.csv");
        const Files part_before = folder ? with(kSourceAndOldPlanes, {{"folder", kFolder}}) : kSourceAndOldPlanes;
        cases.push_back({"quiltpart, source is " + n.source, Program::Part, n.args(), part_before, 2,
                         part_echo(n) + part_source_refused(n.source), part_before});
    }
    for (const Case& c : cases) check(c);
}

TEST(FaultInjection, EmptyFiles) {
    // The 2 x 2 example with one channel all 0: an empty plane file has no
    // row token, so its cells never parse and keep the starting value 0.
    auto without_channel = [](int channel) {
        std::string rows[2] = {std::string("\x00\x80\xFF\x0A\x14\x1E", 6), "\xFF\xFF\xFF\x01\x02\x03"};
        for (std::string& row : rows) {
            row[static_cast<std::size_t>(channel)] = 0;
            row[static_cast<std::size_t>(3 + channel)] = 0;
        }
        return bitmap24(2, 2, {rows[0], rows[1]});
    };
    const JoinNames n;
    const PartNames p;
    const Files empty_planes = {{"b.csv", ""}, {"g.csv", ""}, {"r.csv", ""}, {"out.bmp", kOld}};
    const std::vector<Case> cases = {
        {"quiltjoin, every plane file empty", Program::Join, n.args(), empty_planes, 7,
         join_inputs_opened(n) + join_size_unreadable("r.csv"), empty_planes},
        // The size comes from the red file whatever the others hold.
        {"quiltjoin, blue empty", Program::Join, n.args(), with(kPlanesAndOldOutput, {{"b.csv", ""}}), 0,
         join_completed(n, 2, 2), with(kPlanes, {{"b.csv", ""}, {"out.bmp", without_channel(0)}})},
        {"quiltjoin, green empty", Program::Join, n.args(), with(kPlanesAndOldOutput, {{"g.csv", ""}}), 0,
         join_completed(n, 2, 2), with(kPlanes, {{"g.csv", ""}, {"out.bmp", without_channel(1)}})},
        // An empty red file leaves the size token of the green one.
        {"quiltjoin, red empty", Program::Join, n.args(), with(kPlanesAndOldOutput, {{"r.csv", ""}}), 0,
         join_completed(n, 2, 2), with(kPlanes, {{"r.csv", ""}, {"out.bmp", without_channel(2)}})},
        {"quiltpart, source empty", Program::Part, p.args(), with(kSourceAndOldPlanes, {{"src.bmp", ""}}), 6,
         part_source_opened(p) + t(kNotBitmap), with(kSourceAndOldPlanes, {{"src.bmp", ""}})},
    };
    for (const Case& c : cases) check(c);
}

TEST(FaultInjection, TruncatedBitmaps) {
    // The 2 x 2 example: 54 header bytes, then two rows of 6 pixel bytes and
    // 2 pad bytes each (70 bytes in all). A regular source too short for its
    // rows is refused before any plane file is created.
    const PartNames p;
    const Files complete = {{"b.csv", kBlue}, {"g.csv", kGreen}, {"r.csv", kRed}};
    struct Cut {
        const char* what;
        std::size_t length;
        int status;
        std::string console_end;
    };
    const std::vector<Cut> cuts = {
        {"inside the file header", 10, 6, t(kNotBitmap)},
        {"inside the info header", 40, 6, t(kNotBitmap)},
        {"one byte short of the header", 53, 6, t(kNotBitmap)},
        {"the header alone", 54, 9, part_pixels_ended("src.bmp")},
        {"inside the first row", 54 + 4, 9, part_pixels_ended("src.bmp")},
        {"inside the pad bytes of the first row", 54 + 7, 9, part_pixels_ended("src.bmp")},
        {"inside the last row", 54 + 8 + 5, 9, part_pixels_ended("src.bmp")},
        // Pad bytes missing after the very last pixel are tolerated.
        {"inside the pad bytes of the last row", 69, 0, ""},
        {"without the pad bytes of the last row", 68, 0, ""},
    };
    std::vector<Case> cases;
    for (const Cut& cut : cuts) {
        const std::string source = kBitmap.substr(0, cut.length);
        Case c{std::string("bitmap cut ") + cut.what, Program::Part, p.args(),
               with(kSourceAndOldPlanes, {{"src.bmp", source}}), cut.status, "", {}};
        if (cut.status != 0) {
            c.output = part_source_opened(p) + cut.console_end;
            c.after = c.before;  // refused before any plane file is created
        } else {
            c.output = part_completed(p, 2, 2);
            c.after = with(complete, {{"src.bmp", source}});
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) check(c);
}

TEST(FaultInjection, PlaneFilesWithoutSeparatorsOrWithNothingElse) {
    const JoinNames n;
    // 1 MiB and a single token: as the red file, its start is the size
    // ("2,1", the rest of the token ignored) and it has no row token, so
    // red stays 0; as the blue file's one row, its first two cells count.
    std::string long_size_token = "2,1";
    while (long_size_token.size() < (1u << 20)) long_size_token += ",5";
    std::string long_row = "200,100";
    while (long_row.size() < (1u << 20)) long_row += ",7";
    std::string separators;
    while (separators.size() < 4096) separators += " \t\r\n\v\f";
    const std::string short_plane = "2,1\r\n1,2\r\n";
    const std::string one_row = bitmap24(2, 1, {std::string("\x01\x01\x00\x02\x02\x00", 6)});
    const Files only_separators = {{"b.csv", separators}, {"g.csv", separators}, {"r.csv", separators},
                                   {"out.bmp", kOld}};
    const std::vector<Case> cases = {
        {"quiltjoin, red file is one 1 MiB token", Program::Join, n.args(),
         {{"b.csv", short_plane}, {"g.csv", short_plane}, {"r.csv", long_size_token}}, 0, join_completed(n, 2, 1),
         {{"b.csv", short_plane}, {"g.csv", short_plane}, {"r.csv", long_size_token}, {"out.bmp", one_row}}},
        {"quiltjoin, a row token of 1 MiB", Program::Join, n.args(),
         {{"b.csv", "2,1\r\n" + long_row}, {"g.csv", short_plane}, {"r.csv", short_plane}}, 0,
         join_completed(n, 2, 1),
         {{"b.csv", "2,1\r\n" + long_row},
          {"g.csv", short_plane},
          {"r.csv", short_plane},
          {"out.bmp", bitmap24(2, 1, {std::string("\xC8\x01\x01\x64\x02\x02", 6)})}}},
        // Red has only separators: no token at all, so the green file's
        // size token stands, and red has no row.
        {"quiltjoin, red file only separators", Program::Join, n.args(),
         {{"b.csv", short_plane}, {"g.csv", short_plane}, {"r.csv", separators}}, 0, join_completed(n, 2, 1),
         {{"b.csv", short_plane}, {"g.csv", short_plane}, {"r.csv", separators}, {"out.bmp", one_row}}},
        {"quiltjoin, every file only separators", Program::Join, n.args(), only_separators, 7,
         join_inputs_opened(n) + join_size_unreadable("r.csv"), only_separators},
    };
    for (const Case& c : cases) check(c);
}

TEST(FaultInjection, LongNames) {
    // 300 bytes: more than a name slot of 255, and a path the system takes
    // (no component is longer than 255 bytes).
    const std::string folder = std::string(200, 'd') + "/";
    auto long_name = [&](const std::string& ending) {
        return folder + std::string(300 - folder.size() - ending.size(), 'n') + ending;
    };
    const JoinNames join300 = join_names(long_name("b.csv"), long_name("g.csv"), long_name("r.csv"), long_name("o.bmp"));
    const PartNames part300 = part_names(long_name("s.bmp"), long_name("b.csv"), long_name("g.csv"), long_name("r.csv"));
    const Files join300_before = {{folder.substr(0, 200), kFolder},
                                  {join300.blue, kBlue},
                                  {join300.green, kGreen},
                                  {join300.red, kRed}};
    const Files part300_before = {{folder.substr(0, 200), kFolder}, {part300.source, kBitmap}};
    // 5000 bytes: longer than any path Linux takes (ENAMETOOLONG); the run
    // reports a file that cannot be opened and shows the whole name.
    const std::string name5000(5000, 'n');
    const JoinNames join_output5000 = join_names("b.csv", "g.csv", "r.csv", name5000);
    const JoinNames join_green5000 = join_names("b.csv", name5000, "r.csv", "out.bmp");
    const PartNames part_source5000 = part_names(name5000, "b.csv", "g.csv", "r.csv");
    const PartNames part_red5000 = part_names("src.bmp", "b.csv", "g.csv", name5000);
    const std::vector<Case> cases = {
        {"quiltjoin, 300-byte names", Program::Join, join300.args(), join300_before, 0,
         join_completed(join300, 2, 2), with(join300_before, {{join300.output, kBitmap}}), true},
        {"quiltpart, 300-byte names", Program::Part, part300.args(), part300_before, 0,
         part_completed(part300, 2, 2),
         with(part300_before, {{part300.blue, kBlue}, {part300.green, kGreen}, {part300.red, kRed}}), true},
        {"quiltjoin, 5000-byte output name", Program::Join, join_output5000.args(), kPlanes, 6,
         join_inputs_opened(join_output5000) + join_output_refused(name5000), kPlanes, true},
        {"quiltjoin, 5000-byte green name", Program::Join, join_green5000.args(), kPlanesAndOldOutput, 4,
         join_echo(join_green5000) + join_opened("b.csv") + open_failed(name5000), kPlanesAndOldOutput, true},
        {"quiltpart, 5000-byte source name", Program::Part, part_source5000.args(), kSourceAndOldPlanes, 2,
         part_echo(part_source5000) + part_source_refused(name5000), kSourceAndOldPlanes, true},
        {"quiltpart, 5000-byte red name", Program::Part, part_red5000.args(), kSourceAndOldPlanes, 5,
         part_source_opened(part_red5000) + part_opened("b.csv") + part_opened("g.csv") + open_failed(name5000),
         with(kSourceAndOldPlanes, {{"b.csv", ""}, {"g.csv", ""}}), true},
    };
    for (const Case& c : cases) check(c);
}

// ------------------------------------------- the largest image, never finished

// 65535 x 65535 from a size line and one data line: a bitmap of 12.9 GB.
const std::string kHugeRed = "65535,65535\r\n1,2,3\r\n";
const std::string kHugeOther = "1,1\r\n4\r\n";
constexpr std::uint32_t kHugeRowBytes = 3 * 65535 + 3;

// The run stops at the first failed write: the row numbers before the
// failure message count up from 1 and end long before the last row.
void expect_stopped_early(const RunResult& result, const JoinNames& n, std::uint32_t most_rows) {
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.errors, "");
    const std::string start = join_inputs_opened(n) + join_opened(n.output) + join_rows(65535, 65535, 0);
    const std::string failure = join_write_failed(n.output);
    ASSERT_GE(result.output.size(), start.size() + failure.size()) << readable(result.output);
    EXPECT_EQ(result.output.substr(0, start.size()), start) << readable(result.output.substr(0, 600));
    EXPECT_EQ(result.output.substr(result.output.size() - failure.size()), failure)
        << readable(result.output.substr(result.output.size() > 200 ? result.output.size() - 200 : 0));
    const std::string numbers = result.output.substr(start.size(), result.output.size() - start.size() - failure.size());
    ASSERT_EQ(numbers.size() % 7, 0u) << readable(numbers.substr(0, 200));
    const std::uint32_t rows_begun = static_cast<std::uint32_t>(numbers.size() / 7);
    EXPECT_EQ(numbers, rows_texts("\r", rows_begun));
    EXPECT_GE(rows_begun, 1u);
    EXPECT_LE(rows_begun, most_rows) << "the run went on after its output failed";
}

TEST(FaultInjection, LargestImageOnFullDevice) {
    if (!file_exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    TempDir dir;
    const Files planes = {{"b.csv", kHugeOther}, {"g.csv", kHugeOther}, {"r.csv", kHugeRed}};
    make(dir, planes);
    const JoinNames n = join_names("b.csv", "g.csv", "r.csv", "/dev/full");
    const RunResult result = run(Program::Join, n.args(), dir.path());
    // 64 rows are 12 MB: far more than any write buffer.
    expect_stopped_early(result, n, 64);
    EXPECT_TRUE(same_files(listing(dir.path()), planes));
}

// Files written by this process and its children may not grow beyond
// `bytes`; writes past it fail (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        saved_signal_ = ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, saved_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
    void (*saved_signal_)(int) = nullptr;
};

TEST(FaultInjection, LargestImageOnSmallFilesystem) {
    // The same run with room for 1 MB: the bitmap holds what a 12.9 GB file
    // starts with (its size fields 0, as the size does not fit 32 bits),
    // up to the last byte there was room for.
    if (under_launcher()) GTEST_SKIP() << "POSIX resource limits";
    TempDir dir;
    const Files planes = {{"b.csv", kHugeOther}, {"g.csv", kHugeOther}, {"r.csv", kHugeRed}};
    make(dir, planes);
    const JoinNames n;
    constexpr std::uint32_t kRoom = 1000000;
    RunResult result;
    {
        const FileSizeLimit limit(kRoom);
        result = run(Program::Join, n.args(), dir.path());
    }
    expect_stopped_early(result, n, 64);

    std::string row;
    for (std::uint32_t column = 0; column < 65535; ++column) {
        // Cells 1, 2, 3 of the red file, then its last value again; blue and
        // green have one cell, 4.
        row += "\x04\x04";
        row += static_cast<char>(column < 3 ? column + 1 : 3);
    }
    row += std::string(3, '\0');
    ASSERT_EQ(row.size(), kHugeRowBytes);
    std::string expected = "BM" + u32le(0) + u32le(0) + u32le(54) + u32le(40) + u32le(65535) + u32le(65535) +
                           u16le(1) + u16le(24) + u32le(0) + u32le(0) + std::string(16, '\0');
    while (expected.size() < kRoom) expected += row;
    expected.resize(kRoom);
    const std::string written = read_file(dir.file("out.bmp"));
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the bitmap's first megabyte differs";
    EXPECT_TRUE(same_files(listing(dir.path()), with(planes, {{"out.bmp", written}})));
}

}  // namespace
