// The form of the console output: UTF-8 on a terminal whose locale reads
// UTF-8 or names no character set, code page 932 on a terminal whose locale
// names another and in every file or pipe; names typed at the prompts; and,
// for the Windows builds (run under Wine), names that reach the file system
// and the echo lines whole, whatever characters they hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "terminal_screen.h"

namespace {

using namespace e2e;

// A text the tests expect, from its CP932 bytes back to its UTF-8, each
// CR LF as "\n" again.
std::string utf8_of(const std::string& cp932_bytes) {
    std::string shown = readable(cp932_bytes);  // CR as "\r"
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown.compare(i, 3, "\\r\n") == 0) {
            text += '\n';
            i += 2;
        } else if (shown.compare(i, 2, "\\r") == 0) {
            text += '\r';
            ++i;
        } else {
            text += shown[i];
        }
    }
    return text;
}

// Runs that end before any row, so every text reaches the terminal as it
// does a pipe (no progress text is left out), each with its screen in UTF-8.
struct ScreenCase {
    const char* label;
    Program program;
    std::vector<std::string> args;
    int status;
    std::string utf8_screen;  // every byte the terminal gets, "\n" for CR LF
};

// The UTF-8 screen of a run: `cp932_texts` built with the stand-ins "\x01"
// to "\x04" for the four names, which are then put in as `shown` (each
// name as the screen shows it: UTF-8, with its stray bytes as \xNN).
std::string utf8_with_names(const std::string& cp932_texts, const std::vector<std::string>& shown) {
    std::string text = utf8_of(cp932_texts);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string stand_in(1, static_cast<char>(1 + i));
        for (std::size_t at = text.find(stand_in); at != std::string::npos; at = text.find(stand_in, at + shown[i].size())) {
            text.replace(at, 1, shown[i]);
        }
    }
    return text;
}

std::vector<ScreenCase> screen_cases() {
    const JoinNames join_stand_ins{"\x01", "\x02", "\x03", "\x04"};
    const PartNames part_stand_ins{"\x01", "\x02", "\x03", "\x04"};
    const std::vector<std::string> missing = {"存在しない.csv", "g.csv", "r.csv", "出力.bmp"};
    const std::vector<std::string> not_utf8 = {"bad\xFF.bmp", "b.csv", "g.csv", "r.csv"};
    return {
        {"quiltjoin: a missing plane file with a Japanese name", Program::Join, missing, 3,
         utf8_with_names(expected::join_echo(join_stand_ins) + expected::open_failed("\x01"), missing)},
        {"quiltpart: a byte that is no part of a UTF-8 character is shown escaped", Program::Part, not_utf8, 2,
         utf8_with_names(expected::part_echo(part_stand_ins) + expected::part_source_open_failed("\x01") +
                             expected::part_banner(),
                         {"bad\\xFF.bmp", "b.csv", "g.csv", "r.csv"})},
        {"quiltpart: prompt mode, its input at its end", Program::Part, {}, 2,
         utf8_of(expected::part_prompts() + expected::part_echo(PartNames{"", "", "", ""}) +
                 expected::part_source_open_failed("") + expected::part_banner() + expected::ending_prompt())},
        {"quiltjoin: the usage text", Program::Join, {"only-one"}, 2,
         utf8_of(expected::join_usage() + expected::join_banner() + expected::ending_prompt())},
    };
}

TEST(ConsoleEncoding, Utf8TerminalShowsTheTextsInUtf8AndNamesAsGiven) {
    if (under_launcher()) GTEST_SKIP() << "a POSIX pseudo-terminal";
    const ScopedLocale locale("C.UTF-8");
    TempDir dir;
    for (const ScreenCase& c : screen_cases()) {
        SCOPED_TRACE(c.label);
        const RunResult shown = run_on_terminal(c.program, c.args, dir.path());
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.errors, "");
        EXPECT_EQ(shown.output, crlf(c.utf8_screen));
    }
}

// Code page 932 as ever: on a terminal whose locale names another character
// set, and in a pipe whatever the locale.
TEST(ConsoleEncoding, OtherTerminalsAndEveryPipeGetTheCp932Bytes) {
    if (under_launcher()) GTEST_SKIP() << "POSIX locales (Wine would read the arguments in them)";
    TempDir dir;
    for (const ScreenCase& c : screen_cases()) {
        SCOPED_TRACE(c.label);
        RunResult piped_c;
        {
            const ScopedLocale locale("C");
            piped_c = run(c.program, c.args, dir.path());
        }
        EXPECT_EQ(piped_c.status, c.status);
        // Names as the UTF-8 screen shows them, in their CP932 form.
        EXPECT_TRUE(same_console(piped_c.output, cp932(c.utf8_screen)));
        {
            const ScopedLocale locale("C.UTF-8");
            const RunResult piped_utf8 = run(c.program, c.args, dir.path());
            EXPECT_EQ(piped_utf8.status, c.status);
            EXPECT_TRUE(same_console(piped_utf8.output, piped_c.output));
        }
        const ScopedLocale locale("ja_JP.SJIS");  // not installed: the name decides
        const RunResult shown = run_on_terminal(c.program, c.args, dir.path());
        EXPECT_EQ(shown.status, c.status);
        EXPECT_TRUE(same_console(shown.output, piped_c.output));
    }
}

// The terminal's form goes by the character set the locale names, whether
// that locale is installed or not (ja_JP.SJIS is not, on a test machine);
// a locale that names none (unset, C) gets UTF-8. A pipe always gets CP932.
TEST(ConsoleEncoding, TerminalFormGoesByTheCharacterSetTheLocaleNames) {
    if (under_launcher()) GTEST_SKIP() << "POSIX locales and a pseudo-terminal";
    TempDir dir;
    const std::string cp932_usage = join_usage() + join_banner() + ending_prompt();
    const std::string utf8_usage = crlf(utf8_of(cp932_usage));
    ASSERT_NE(utf8_usage, cp932_usage);
    struct Case {
        const char* lang;  // null: unset
        bool terminal_reads_utf8;
    };
    const Case cases[] = {{nullptr, true}, {"C", true}, {"POSIX", true}, {"C.UTF-8", true}, {"ja_JP.SJIS", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang != nullptr ? c.lang : "LANG unset");
        const ScopedLocale locale(c.lang);
        const RunResult shown = run_on_terminal(Program::Join, {"only-one"}, dir.path());
        EXPECT_EQ(shown.status, 2);
        EXPECT_TRUE(same_console(shown.output, c.terminal_reads_utf8 ? utf8_usage : cp932_usage));
        const RunResult piped = run(Program::Join, {"only-one"}, dir.path());
        EXPECT_EQ(piped.status, 2);
        EXPECT_TRUE(same_console(piped.output, cp932_usage));
    }
}

// Runs with Japanese names, and quotes of full-width digits (as an input
// method left on types them), katakana and kanji: each run's output from a
// pipe, `expected` (CP932, built from the tests' own texts).
struct JapaneseRun {
    const char* label;
    std::string red_size_line;  // "" for a whole run
    int status;
    std::string expected;
};

const JoinNames kJapaneseNames{"青.csv", "緑.csv", "赤 のプレーン.csv", "出力.bmp"};

std::vector<JapaneseRun> japanese_runs() {
    const JoinNames in_cp932{cp932(kJapaneseNames.blue), cp932(kJapaneseNames.green), cp932(kJapaneseNames.red),
                             cp932(kJapaneseNames.output)};
    const auto size_line_refused = [&](const std::string& quote) {
        return join_echo(in_cp932) + join_inputs_opened(in_cp932) + join_size_line_form(in_cp932.red, 1, cp932(quote)) +
               join_size_unreadable(in_cp932.red);
    };
    return {
        {"a whole run", "", 0, join_completed_run(in_cp932, 1, 1)},
        {"full-width digits", "２００,１００", 7, size_line_refused("２００,１００")},
        {"katakana", "ヨコ,タテ", 7, size_line_refused("ヨコ,タテ")},
        {"kanji", "鶴寸,亀寸", 7, size_line_refused("鶴寸,亀寸")},
    };
}

void write_japanese_planes(const TempDir& dir, const std::string& red_size_line) {
    write_file(dir.file(kJapaneseNames.blue), "1,1\r\n10\r\n");
    write_file(dir.file(kJapaneseNames.green), "1,1\r\n20\r\n");
    write_file(dir.file(kJapaneseNames.red), (red_size_line.empty() ? "1,1" : red_size_line) + "\r\n30\r\n");
}

// What `iconv -f CP932 -t UTF-8` makes of bytes: its status and output.
Outcome iconv_reading(const std::string& bytes) {
    ChildRun child;
    child.command = {"iconv", "-f", "CP932", "-t", "UTF-8"};
    child.input = bytes;
    return run_child(child);
}

// A pipe's output, names and quotes included, is CP932 throughout: iconv
// reads it whole, on both systems (the Windows build under Wine too).
TEST(ConsoleEncoding, JapaneseNamesAndQuotesInAPipeAreReadWholeByIconv) {
    TempDir dir;
    for (const JapaneseRun& c : japanese_runs()) {
        SCOPED_TRACE(c.label);
        write_japanese_planes(dir, c.red_size_line);
        const RunResult piped = run(Program::Join, kJapaneseNames.args(), dir.path());
        EXPECT_EQ(piped.status, c.status);
        EXPECT_TRUE(same_console(piped.output, c.expected));
        const Outcome read = iconv_reading(piped.output);
        EXPECT_EQ(read.status, 0) << read.errors;
        EXPECT_EQ(read.errors, "");
        EXPECT_EQ(read.output, utf8_of_cp932(c.expected));
    }
}

// The same runs on a UTF-8 terminal: the names and quotes as the characters
// they are (a whole run's screen, as its progress texts leave it).
TEST(ConsoleEncoding, JapaneseNamesAndQuotesOnAUtf8Terminal) {
    if (under_launcher()) GTEST_SKIP() << "a POSIX pseudo-terminal";
    const ScopedLocale locale("C.UTF-8");
    TempDir dir;
    for (const JapaneseRun& c : japanese_runs()) {
        SCOPED_TRACE(c.label);
        write_japanese_planes(dir, c.red_size_line);
        const RunResult shown = run_on_terminal(Program::Join, kJapaneseNames.args(), dir.path());
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.errors, "");
        const std::string utf8 = utf8_of_cp932(c.expected);
        if (c.status == 0) {
            EXPECT_EQ(screen_of(shown.output, ScreenEncoding::Utf8), screen_of(utf8, ScreenEncoding::Utf8));
        } else {
            EXPECT_EQ(shown.output, utf8);
        }
    }
}

// A name given in CP932 (no UTF-8) goes into a pipe as its bytes, which
// iconv reads; one that is neither shows its stray bytes as \xNN, both on a
// terminal and into a pipe.
TEST(ConsoleEncoding, NamesThatAreNoUtf8) {
    if (under_launcher()) GTEST_SKIP() << "such bytes in an argv do not survive Wine";
    TempDir dir;
    const std::string sjis = cp932("青表.csv");  // 表 ends in 0x5C
    const std::string stray = "b\x9B.csv";  // nor CP932: 0x9B leads two bytes, and '.' ends none
    for (const std::string& name : {sjis, stray}) {
        const RunResult piped = run(Program::Join, {name, "g.csv", "r.csv", "o.bmp"}, dir.path());
        EXPECT_EQ(piped.status, 3);
        const std::string shown = name == sjis ? sjis : "b\\x9B.csv";
        EXPECT_TRUE(same_console(piped.output, join_echo(JoinNames{shown, "g.csv", "r.csv", "o.bmp"}) + open_failed(shown)));
        EXPECT_EQ(iconv_reading(piped.output).status, 0);
    }
    const ScopedLocale locale("C.UTF-8");
    const RunResult shown = run_on_terminal(Program::Join, {stray, "g.csv", "r.csv", "o.bmp"}, dir.path());
    EXPECT_EQ(shown.status, 3);
    EXPECT_EQ(shown.output, utf8_of_cp932(join_echo(JoinNames{"b\\x9B.csv", "g.csv", "r.csv", "o.bmp"}) +
                                          open_failed("b\\x9B.csv")));
}

// The lines a terminal shows for `bytes` in code page 932: progress texts
// that a terminal run leaves out do not change them.
::testing::AssertionResult same_screen(const std::string& actual, const std::string& expected) {
    const std::vector<std::string> shown = screen_of(actual, ScreenEncoding::Cp932);
    if (shown == screen_of(expected, ScreenEncoding::Cp932)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen differs:\n  actual:   " << readable(actual)
                                         << "\n  expected: " << readable(expected);
}

// Names typed at the prompts on a terminal: a name wrapped whole in one pair
// of the same quotes, as a terminal types a dropped file's path, is taken
// without them, and the echo line shows it so; any other quote stays. Names
// given as arguments are taken exactly as given.
TEST(ConsoleInput, QuotesAroundATypedNameAreNoPartOfIt) {
    if (under_launcher()) GTEST_SKIP() << "the POSIX rule, on a pseudo-terminal";
    const ScopedLocale locale("ja_JP.SJIS");  // the CP932 texts, as the expected ones are built
    TempDir dir;
    write_file(dir.file("my b.csv"), example("2x2").blue);
    write_file(dir.file("g.csv"), example("2x2").green);
    write_file(dir.file("r.csv"), example("2x2").red);
    RunSetup typed;
    typed.input_kind = InputKind::Terminal;
    typed.output_kind = OutputKind::Terminal;
    struct Case {
        const char* label;
        std::string typed;  // all four names, one a line, and Enter at the end
        int status;
        std::string console;
    };
    const JoinNames taken{"my b.csv", "g.csv", "r.csv", "o u t.bmp"};
    const JoinNames odd{"'my b.csv'", "\"g.csv'", "'", "'o u t.bmp'"};
    const std::vector<Case> cases = {
        {"single and double quotes", "'my b.csv'\n\"g.csv\"\nr.csv\n'o u t.bmp'\n\n", 0,
         join_prompts() + join_completed_run(taken, 2, 2) + ending_prompt()},
        {"a blank after the closing quote, as some terminals type a dropped path",
         "'my b.csv' \n\"g.csv\"  \nr.csv\n'o u t.bmp'\t\n\n", 0,
         join_prompts() + join_completed_run(taken, 2, 2) + ending_prompt()},
        {"a quote with no pair, and one alone, stay", "my b.csv\n\"g.csv'\n'\nx.bmp\n\n", 4,
         join_prompts() + join_echo(JoinNames{"my b.csv", "\"g.csv'", "'", "x.bmp"}) + join_opened("my b.csv") +
             open_failed("\"g.csv'") + ending_prompt()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        typed.input = c.typed;
        const RunResult result = run(Program::Join, {}, dir.path(), typed);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(same_screen(result.output, c.console));
    }
    EXPECT_EQ(read_file(dir.file("o u t.bmp")), example("2x2").bitmap);
    EXPECT_EQ(read_file(dir.file("x.bmp")), kMissing);
    const RunResult given = run(Program::Join, odd.args(), dir.path());
    EXPECT_EQ(given.status, 3);
    EXPECT_TRUE(same_console(given.output, join_echo(odd) + open_failed("'my b.csv'")));
}

// The names in a folder, as this system stores them (Wine stores a Windows
// name as its UTF-8).
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A 2 x 1 bitmap, a different value in every channel, and its plane files.
const std::string kPixels = std::string("\x01\x02\x03\x04\x05\x06", 6);
const std::string kBlue = "2,1\r\n1,4\r\n";
const std::string kGreen = "2,1\r\n2,5\r\n";
const std::string kRed = "2,1\r\n3,6\r\n";

// é and 한 are outside code page 932, ¥ (U+00A5) too, and a best-fit
// conversion would make ¥ a path separator on a Japanese system and é an e:
// every one of these names must be the file made and opened, and nothing else.
// Into a pipe both systems echo them alike: what code page 932 has as its
// CP932 bytes, the rest as \xNN escapes of the UTF-8 bytes.
TEST(WindowsNames, ArgumentsNameExactlyTheFilesGiven) {
    TempDir dir;
    const std::string bitmap = bitmap24(2, 1, {kPixels});
    write_file(dir.file("src.bmp"), bitmap);
    const RunResult part = run(Program::Part, {"src.bmp", "bé.csv", "g한.csv", "r¥.csv"}, dir.path());
    ASSERT_EQ(part.status, 0) << readable(part.output);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"src.bmp", "bé.csv", "g한.csv", "r¥.csv"}));
    EXPECT_EQ(read_file(dir.file("bé.csv")), kBlue);
    EXPECT_EQ(read_file(dir.file("g한.csv")), kGreen);
    EXPECT_EQ(read_file(dir.file("r¥.csv")), kRed);
    const std::string blue_echoed = "b\\xC3\\xA9.csv";
    const std::string green_echoed = "g\\xED\\x95\\x9C.csv";
    const std::string red_echoed = "r\\xC2\\xA5.csv";
    EXPECT_EQ(part.output.find(expected::part_echo(PartNames{"src.bmp", blue_echoed, green_echoed, red_echoed})), 0u)
        << readable(part.output);

    struct Case {
        const char* label;
        std::string output;
        std::string echo_in_pipe;
    };
    // An existing resume.bmp, and a folder "out" with nothing in it, show a
    // name turned into another.
    write_file(dir.file("resume.bmp"), "not to be touched");
    std::filesystem::create_directory(dir.file("out"));
    const std::vector<Case> cases = {
        {"accents", "résumé.bmp", "r\\xC3\\xA9sum\\xC3\\xA9.bmp"},
        {"the yen sign", "out¥x.bmp", "out\\xC2\\xA5x.bmp"},
        {"characters CP932 holds keep their CP932 bytes", "出力ｶﾅ.bmp", cp932("出力ｶﾅ.bmp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult join = run(Program::Join, {"bé.csv", "g한.csv", "r¥.csv", c.output}, dir.path());
        ASSERT_EQ(join.status, 0) << readable(join.output);
        EXPECT_EQ(read_file(dir.file(c.output)), bitmap);
        const std::string& output_echoed = c.echo_in_pipe;
        const std::string opened = expected::join_opened(output_echoed);
        EXPECT_NE(join.output.find(expected::join_echo(JoinNames{blue_echoed, green_echoed, red_echoed, output_echoed}) +
                                   expected::join_opened(blue_echoed)),
                  std::string::npos)
            << readable(join.output);
        EXPECT_NE(join.output.find(opened), std::string::npos) << readable(join.output);
    }
    EXPECT_EQ(read_file(dir.file("resume.bmp")), "not to be touched");
    EXPECT_TRUE(names_in(dir.file("out")).empty());
}

// 300 characters through nested folders, past Windows' classic 260, given
// relative and absolute.
TEST(WindowsNames, LongPathsThroughNestedFolders) {
    TempDir dir;
    std::string folder;
    while (folder.size() < 250) folder += std::string(49, static_cast<char>('a' + folder.size() / 50)) + "/";
    std::filesystem::create_directories(dir.file(folder));
    auto long_name = [&](const std::string& stem) {
        const std::string ending = "-" + stem;
        return folder + std::string(300 - folder.size() - ending.size(), 'n') + ending;
    };
    const std::string blue = long_name("b.csv");
    const std::string green = long_name("g.csv");
    const std::string red = long_name("r.csv");
    const std::string output = dir.path() + "/" + long_name("out.bmp");
    ASSERT_EQ(blue.size(), 300u);
    const std::string bitmap = bitmap24(2, 1, {kPixels});
    write_file(dir.file("src.bmp"), bitmap);

    const RunResult part = run(Program::Part, {"src.bmp", blue, green, red}, dir.path());
    ASSERT_EQ(part.status, 0) << readable(part.output);
    EXPECT_EQ(read_file(dir.file(blue)), kBlue);
    EXPECT_EQ(read_file(dir.file(green)), kGreen);
    EXPECT_EQ(read_file(dir.file(red)), kRed);
    const RunResult join = run(Program::Join, {blue, green, red, output}, dir.path());
    ASSERT_EQ(join.status, 0) << readable(join.output);
    EXPECT_EQ(read_file(output), bitmap);
    EXPECT_EQ(names_in(dir.file(folder)).size(), 4u);
}

// Names typed into a pipe are read in the ANSI code page, as the ANSI entry
// points always read them: on a Japanese system CP932 bytes name exactly the
// files they always named, and their echo keeps those bytes.
TEST(WindowsNames, PromptNamesFromAPipeAreReadInTheAnsiCodePage) {
    const char* code_page = std::getenv("QUILT_ANSI_CODE_PAGE");
    if (!under_launcher() || code_page == nullptr) GTEST_SKIP() << "the Windows build, its ANSI code page told";
    TempDir dir;
    struct Names {
        std::vector<std::string> files;  // as stored: UTF-8
        std::vector<std::string> typed;  // in the ANSI code page
        std::vector<std::string> echoed; // in the echo lines
    };
    Names names;
    if (std::string(code_page) == "932") {
        names.files = {"青.csv", "緑ソ.csv", "赤.csv", "出力表.bmp"};  // ソ and 表 end in 0x5C
        for (const std::string& file : names.files) names.typed.push_back(cp932(file));
        names.echoed = names.typed;
    } else {
        ASSERT_EQ(std::string(code_page), "1252");
        names.files = {"bé.csv", "gü.csv", "r.csv", "résumé.bmp"};
        names.typed = {"b\xE9.csv", "g\xFC.csv", "r.csv", "r\xE9sum\xE9.bmp"};
        names.echoed = {"b\\xC3\\xA9.csv", "g\\xC3\\xBC.csv", "r.csv", "r\\xC3\\xA9sum\\xC3\\xA9.bmp"};
    }
    write_file(dir.file(names.files[0]), "1,1\r\n10\r\n");
    write_file(dir.file(names.files[1]), "1,1\r\n20\r\n");
    write_file(dir.file(names.files[2]), "1,1\r\n30\r\n");
    std::string typed;
    for (const std::string& name : names.typed) typed += name + "\r\n";
    const RunResult result = run(Program::Join, {}, dir.path(), typed + "\r\n", InputKind::Pipe);
    ASSERT_EQ(result.status, 0) << readable(result.output);
    const JoinNames echoed_names{names.echoed[0], names.echoed[1], names.echoed[2], names.echoed[3]};
    EXPECT_NE(result.output.find(expected::join_prompts() + expected::join_echo(echoed_names)), std::string::npos)
        << readable(result.output);
    EXPECT_EQ(read_file(dir.file(names.files[3])), bitmap24(1, 1, {std::string("\x0A\x14\x1E", 3)}));
    EXPECT_EQ(names_in(dir.path()).size(), 4u);
}

// A console under Wine: a tmux session of its own (its socket in a scratch
// folder, removed with it), 200 columns wide, whose
// pane runs the Windows program through cmd with the console's code page
// set first. Typed lines are sent once the screen shows `typing_starts`.
class WineConsole {
public:
    WineConsole() = default;
    ~WineConsole() { tmux("kill-server"); }
    WineConsole(const WineConsole&) = delete;
    WineConsole& operator=(const WineConsole&) = delete;

    // The screen once the program has ended, its trailing blank lines left out.
    std::vector<std::string> run(const std::string& directory, int code_page, const std::string& program,
                                 const std::vector<std::string>& args, const std::string& typing_starts = "",
                                 const std::vector<std::string>& typed = {}) {
        std::string command = "chcp " + std::to_string(code_page) + " >nul & " + windows_path(program);
        for (const std::string& arg : args) command += " " + arg;
        // A server of its own for each run: one being shut down may still
        // hold the socket a moment.
        tmux("kill-server");
        socket_ = scratch_.file("tmux-" + std::to_string(++runs_));
        const std::string script = scratch_.file("console.sh");
        write_file(script, "cd '" + directory + "' || exit\n" + std::string(std::getenv("QUILT_LAUNCHER")) +
                               " cmd /c '" + command + "'\ntmux -S '" + socket_ + "' wait-for -S ended\nsleep 120\n");
        if (tmux("-f /dev/null -u new-session -d -x 200 -y 50 'sh " + script + "'") != 0) return {"<no tmux session>"};
        if (!typed.empty()) {
            for (int tries = 0; tries < 600 && screen_text().find(typing_starts) == std::string::npos; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            for (const std::string& line : typed) {
                tmux("send-keys -l -t 0 '" + line + "'");
                tmux("send-keys -t 0 Enter");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        tmux("wait-for ended");
        std::vector<std::string> lines;
        std::istringstream screen(screen_text());
        for (std::string line; std::getline(screen, line);) lines.push_back(line);
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

private:
    // Wine reaches the Linux root as drive Z:.
    static std::string windows_path(std::string path) {
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        return "Z:" + path;
    }
    int tmux(const std::string& arguments) const {
        if (socket_.empty()) return -1;
        return std::system(("timeout 120 tmux -S '" + socket_ + "' " + arguments + " 2>/dev/null").c_str());
    }
    std::string screen_text() const {
        const std::string file = scratch_.file("screen");
        tmux("capture-pane -p -t 0 > '" + file + "'");
        return read_file(file);
    }

    std::string socket_;
    int runs_ = 0;
    TempDir scratch_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Whatever the console's code page (65001 in Windows Terminal, 932 on a
// Japanese system, 437 on an English one), the texts and the names show as
// their characters.
TEST(WindowsConsole, TextsAndNamesShowAsCharactersOnEveryCodePage) {
    if (!under_launcher() || std::system("command -v tmux >/dev/null") != 0) {
        GTEST_SKIP() << "the Windows build on a Wine console in tmux";
    }
    TempDir dir;
    WineConsole console;
    const ScreenCase batch = screen_cases()[0];
    write_file(dir.file("é青.csv"), "1,1\r\n10\r\n");
    write_file(dir.file("g.csv"), "1,1\r\n20\r\n");
    write_file(dir.file("r.csv"), "1,1\r\n30\r\n");
    std::vector<std::vector<std::string>> prompted_screens;
    for (const int code_page : {65001, 932, 437}) {
        SCOPED_TRACE("code page " + std::to_string(code_page));
        EXPECT_EQ(console.run(dir.path(), code_page, std::getenv("QUILT_JOIN"), batch.args), lines_of(batch.utf8_screen));

        std::filesystem::remove(dir.file("한.bmp"));
        const std::vector<std::string> prompted =
            console.run(dir.path(), code_page, std::getenv("QUILT_JOIN"), {}, "青のcsvファイル名は？",
                        {"é青.csv", "g.csv", "r.csv", "한.bmp", ""});
        const std::vector<std::string> expected_start = {
            "青のcsvファイル名は？é青.csv", "緑のcsvファイル名は？g.csv", "赤のcsvファイル名は？r.csv",
            "作成するbmpファイル名は？한.bmp", "青csvファイル名は[é青.csv]", "緑csvファイル名は[g.csv]",
            "赤csvファイル名は[r.csv]", "作成bmpファイル名は[한.bmp]", "é青.csvのオープンに成功しました。",
            "g.csvのオープンに成功しました。", "r.csvのオープンに成功しました。", "한.bmpのオープンに成功しました。",
        };
        ASSERT_GE(prompted.size(), expected_start.size());
        EXPECT_EQ(std::vector<std::string>(prompted.begin(), prompted.begin() + 12), expected_start);
        EXPECT_EQ(prompted.back(), "終了します。エンターキーを押してください。");
        EXPECT_EQ(read_file(dir.file("한.bmp")), bitmap24(1, 1, {std::string("\x0A\x14\x1E", 3)}));
        prompted_screens.push_back(prompted);
    }
    EXPECT_EQ(prompted_screens[1], prompted_screens[0]);
    EXPECT_EQ(prompted_screens[2], prompted_screens[0]);
}

}  // namespace

namespace {

// A name with control bytes (a window title escape, a screen clear, the C1
// control CSI in UTF-8, and CSI as the lone byte 0x9B, which a terminal that
// takes 8-bit controls reads as one): on a terminal each is shown as \xNN,
// so the name can neither retitle the window nor clear the screen. Into a
// pipe the C0 controls go as they are; C1 controls, which code page 932
// lacks, and the lone byte, which is no character of it, are escaped.
TEST(ConsoleEncoding, ControlBytesOfANameReachATerminalEscaped) {
    if (under_launcher()) GTEST_SKIP() << "a POSIX pseudo-terminal";
    TempDir dir;
    const std::string name = "x\x1b]0;TITLE\a\x1b[2J\xc2\x9b" "2J\x9b" "2J.csv";
    const std::vector<std::string> args = {name, "g.csv", "r.csv", "out.bmp"};
    struct Case {
        const char* locale;
        std::string shown;
    };
    const std::string escaped = "x\\x1B]0;TITLE\\x07\\x1B[2J\\xC2\\x9B2J\\x9B2J.csv";
    for (const Case& c : {Case{"C.UTF-8", escaped}, Case{"ja_JP.SJIS", escaped}}) {
        SCOPED_TRACE(c.locale);
        const ScopedLocale locale(c.locale);
        const RunResult shown = run_on_terminal(Program::Join, args, dir.path());
        EXPECT_EQ(shown.status, 3);
        EXPECT_NE(shown.output.find(c.shown), std::string::npos) << readable(shown.output);
        EXPECT_EQ(shown.output.find_first_of("\x1b\a"), std::string::npos) << readable(shown.output);
        EXPECT_EQ(shown.output.find("\x9b" "2J"), std::string::npos) << readable(shown.output);
    }
    const RunResult piped = run(Program::Join, args, dir.path());
    EXPECT_EQ(piped.status, 3);
    EXPECT_NE(piped.output.find("x\x1b]0;TITLE\a\x1b[2J\\xC2\\x9B2J\\x9B2J.csv"), std::string::npos)
        << readable(piped.output);
}

}  // namespace
