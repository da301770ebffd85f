/*
 * Runs one fault-table row and judges it, and turns tables into one test parameter per row.
 * check_fault_case builds the row's files and links in a fresh folder and puts that folder's name
 * in place of "{folder}" in arguments, link targets and console texts. It then runs the program
 * and checks the ending, the console, an empty standard error and the folder's listing. each_row
 * keeps every table for the rest of the process so that tests can hold pointers to rows, and
 * test_name_of gives each row's test its name.
 */
#include "fault_table.h"

#include <unistd.h>

#include <filesystem>
#include <list>

namespace e2e {
namespace {

std::string with_folder(std::string text, const std::string& folder) {
    const std::string mark = "{folder}";
    // The search resumes after the inserted name, so a folder name is never scanned again; e.g.
    // "a/{folder}/b" with folder "x1" gives "a/x1/b".
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + folder.size())) {
        text.replace(at, mark.size(), folder);
    }
    return text;
}

::testing::AssertionResult console_matches(const std::string& output, const Console& console) {
    // With no row_text, the whole output must equal head followed by tail.
    if (console.row_text == nullptr) return same_console(output, console.head + console.tail);
    const std::string& head = console.head;
    const std::string& tail = console.tail;
    if (output.size() < head.size() + tail.size() || output.compare(0, head.size(), head) != 0 ||
        output.compare(output.size() - tail.size(), tail.size(), tail) != 0) {
        return ::testing::AssertionFailure() << "the output does not run from\n  " << readable(head.substr(0, 400))
                                             << "\nto\n  " << readable(tail) << "\nit is\n  "
                                             << readable(output.substr(0, 400)) << " ... "
                                             << readable(output.substr(output.size() > 200 ? output.size() - 200 : 0));
    }
    const std::string middle = output.substr(head.size(), output.size() - head.size() - tail.size());
    std::string rows;
    std::uint32_t count = 0;
    while (rows.size() < middle.size()) rows += console.row_text(++count);
    if (rows != middle) {
        return ::testing::AssertionFailure() << "between them only whole row texts from row 1 on may stand: "
                                             << readable(middle.substr(0, 300));
    }
    if (count < console.fewest_rows || count > console.most_rows) {
        return ::testing::AssertionFailure() << count << " row texts, expected " << console.fewest_rows << " to "
                                             << console.most_rows;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

RunSetup typed(const std::string& input, InputKind kind) {
    RunSetup setup;
    setup.input = input;
    setup.input_kind = kind;
    return setup;
}

std::string long_name(const std::string& ending) {
    // 200 'd's, the slash, the filler and the ending make 300 bytes; e.g. ".csv" gets 95 'n's, so
    // the last component stays under 255.
    return kLongFolder + "/" + std::string(300 - kLongFolder.size() - 1 - ending.size(), 'n') + ending;
}

std::vector<std::pair<std::string, RunSetup>> closed_console_streams() {
    RunSetup pipe_closed;
    pipe_closed.output_kind = OutputKind::ClosedPipe;
    RunSetup input_and_output;
    input_and_output.input_kind = InputKind::Closed;
    input_and_output.output_kind = OutputKind::Closed;
    RunSetup output;
    output.output_kind = OutputKind::Closed;
    // Copies the closed input and output, then closes standard error as well.
    RunSetup all_three = input_and_output;
    all_three.errors_closed = true;
    return {{"output pipe closed before the first write", pipe_closed},
            {"standard input and output closed", input_and_output},
            {"standard output closed", output},
            {"all three standard streams closed", all_three}};
}

void check_fault_case(Program program, const FaultCase& row) {
    if (row.posix_only && under_launcher()) GTEST_SKIP() << "a set-up only a POSIX system makes";
    TempDir dir;
    const std::string folder = std::filesystem::path(dir.path()).filename().string();
    make_files(dir.path(), row.before);
    for (const Link& link : row.links) {
        const std::string target = with_folder(link.target, folder);
        // A symbolic link's target is stored as given, relative to the link, while a hard link's
        // target is looked up inside the run's folder.
        const int made = link.symbolic ? ::symlink(target.c_str(), dir.file(link.name).c_str())
                                       : ::link(dir.file(target).c_str(), dir.file(link.name).c_str());
        ASSERT_EQ(made, 0) << "cannot make the link " << link.name;
    }
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(with_folder(arg, folder));

    const RunResult result = run(program, args, dir.path(), row.setup);
    // Status() leaves signal at 0, so only rows made by Signal() are judged by the signal that
    // ended them.
    if (row.ending.signal != 0) {
        EXPECT_EQ(result.signal, row.ending.signal) << "exit status " << result.status;
    } else {
        EXPECT_EQ(result.status, row.ending.status) << "signal " << result.signal;
    }
    Console console = row.console;
    console.head = with_folder(console.head, folder);
    console.tail = with_folder(console.tail, folder);
    EXPECT_TRUE(console_matches(result.output, console));
    EXPECT_EQ(result.errors, "") << "nothing goes to standard error";
    const std::string differences = listing_differences(listing(dir.path()), row.after);
    EXPECT_TRUE(differences.empty()) << "files after the run:" << differences;
}

std::vector<const FaultCase*> each_row(std::vector<FaultCase> table) {
    // A list never moves its earlier elements when a table is added, so pointers into every kept
    // table stay valid.
    static std::list<std::vector<FaultCase>> kept;
    kept.push_back(std::move(table));
    std::vector<const FaultCase*> rows;
    for (const FaultCase& row : kept.back()) rows.push_back(&row);
    return rows;
}

std::string test_name_of(const std::string& what) {
    std::string name;
    for (const char c : what) {
        // Plain ASCII ranges, whatever the locale; e.g. "closed: in & out" gives "closed_in_out",
        // and leading separators add nothing because the name is still empty.
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (kept) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // A trailing run of separators would leave one '_' at the end; it is dropped.
    if (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

}  // namespace e2e
