// QUILT_KERNELS: a run takes the set of kernels it names, and refuses at
// start, before any file is opened or created, a name that the build has
// not or that the processor cannot run (status 78 in both programs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

constexpr int kKernelsRefused = 78;

RunResult run_with_kernels(Program program, const std::string& name, const std::vector<std::string>& args,
                           const std::string& directory, const std::string& input = "") {
    RunSetup setup;
    setup.environment = {"QUILT_KERNELS=" + name};
    setup.input = input;
    setup.input_kind = InputKind::Pipe;
    return run(program, args, directory, setup);
}

std::string refused_unknown(const std::string& name, const std::string& known) {
    return cp932("環境変数QUILT_KERNELSの[") + name + cp932("]という名前のカーネルはありません（このビルドのカーネル：" +
                                                           known + "）。終了します。\n");
}
std::string refused_here(const std::string& name, const std::string& runnable) {
    return cp932("環境変数QUILT_KERNELSのカーネル[") + name +
           cp932("]はこのプロセッサーでは動きません（動くカーネル：" + runnable + "）。終了します。\n");
}

// The build's sets as the programs tell them: those an unknown name's
// text lists, each of which a run takes or refuses as one that does not
// run here.
struct BuildSets {
    std::string known;     // ", " between them
    std::string runnable;
};
BuildSets sets_of_the_build() {
    BuildSets sets;
    TempDir dir;
    // A source that cannot be opened: a run that takes its set ends there,
    // with status 2.
    const std::vector<std::string> args = {"none.bmp", "b.csv", "g.csv", "r.csv"};
    const std::string listed = run_with_kernels(Program::Part, "?", args, dir.path()).output;
    const std::string before = cp932("（このビルドのカーネル：");
    const std::size_t from = listed.find(before);
    const std::size_t to = listed.find(cp932("）"), from);
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos) << readable(listed);
    if (from == std::string::npos || to == std::string::npos) return sets;
    sets.known = listed.substr(from + before.size(), to - from - before.size());
    const std::string names = sets.known + ", ";
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t comma = names.find(", ", at);
        const std::string name = names.substr(at, comma - at);
        at = comma + 2;
        const RunResult result = run_with_kernels(Program::Part, name, args, dir.path());
        if (result.status == kKernelsRefused) {
            EXPECT_NE(result.output.find(cp932("はこのプロセッサーでは動きません")), std::string::npos)
                << name << ": " << readable(result.output);
        } else {
            EXPECT_EQ(result.status, 2) << name;
            sets.runnable += (sets.runnable.empty() ? "" : ", ") + name;
        }
    }
    return sets;
}

TEST(KernelChoice, EveryBuildHasThePlainSet) {
    const BuildSets sets = sets_of_the_build();
    const std::string plain = "plain";
    ASSERT_GE(sets.runnable.size(), plain.size());
    EXPECT_EQ(sets.runnable.substr(sets.runnable.size() - plain.size()), plain) << sets.runnable;
}

// A refused name: the text and status, in both run modes, and no file of
// the run created or changed. Names are matched whole and exactly.
TEST(KernelChoice, UnknownNamesEndTheRunAtStart) {
    const BuildSets sets = sets_of_the_build();
    const std::string old_bitmap = "not a bitmap, kept as it was";
    for (const std::string name : {"bogus", "AVX2", "plain ", "avx-512", "Plain", "sse2,plain", "neon,plain"}) {
        for (const bool prompt : {false, true}) {
            SCOPED_TRACE("QUILT_KERNELS=[" + name + "], " + (prompt ? "prompt mode" : "batch mode"));
            TempDir dir;
            write_file(dir.file("out.bmp"), old_bitmap);
            write_file(dir.file("src.bmp"), example("2x2").bitmap);
            const PartNames part_names;
            const JoinNames join_names;
            const RunResult part = prompt ? run_with_kernels(Program::Part, name, {}, dir.path(), part_names.typed() + "\n")
                                          : run_with_kernels(Program::Part, name, part_names.args(), dir.path());
            const RunResult join = prompt ? run_with_kernels(Program::Join, name, {}, dir.path(), join_names.typed() + "\n")
                                          : run_with_kernels(Program::Join, name, join_names.args(), dir.path());
            EXPECT_EQ(part.status, kKernelsRefused);
            EXPECT_EQ(join.status, kKernelsRefused);
            const std::string refusal = refused_unknown(name, sets.known);
            EXPECT_TRUE(same_console(part.output, prompt ? part_prompts() + refusal + ending_prompt() : refusal));
            EXPECT_TRUE(same_console(join.output, prompt ? join_prompts() + refusal + ending_prompt() : refusal));
            EXPECT_EQ(part.errors + join.errors, "");
            for (const char* plane : {"b.csv", "g.csv", "r.csv"}) EXPECT_FALSE(file_exists(dir.file(plane))) << plane;
            EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
        }
    }
}

TEST(KernelChoice, SetsTheProcessorCannotRunEndTheRunAtStart) {
    const BuildSets sets = sets_of_the_build();
    const std::string known = sets.known + ", ";
    int refused = 0;
    for (std::size_t at = 0; at < known.size();) {
        const std::size_t comma = known.find(", ", at);
        const std::string name = known.substr(at, comma - at);
        at = comma + 2;
        if ((", " + sets.runnable + ", ").find(", " + name + ", ") != std::string::npos) continue;
        ++refused;
        TempDir dir;
        const RunResult join = run_with_kernels(Program::Join, name, JoinNames{}.args(), dir.path());
        EXPECT_EQ(join.status, kKernelsRefused);
        EXPECT_TRUE(same_console(join.output, refused_here(name, sets.runnable)));
        EXPECT_FALSE(file_exists(dir.file("out.bmp")));
    }
    if (refused == 0) GTEST_SKIP() << "this processor runs every set of the build (" << sets.known << ")";
}

// Every set that runs here splits and joins to the bytes the image calls
// for, on rows that take every kernel's wide steps and their ends (a width
// of 67: 2 x 32 + 3 pixels) with mixed digit counts and runs of small values.
TEST(KernelChoice, EverySetGivesTheSameBytes) {
    const BuildSets sets = sets_of_the_build();
    std::vector<std::string> rows;
    std::uint32_t seed = 99;
    for (int y = 0; y < 9; ++y) {
        std::string row;
        for (int i = 0; i < 3 * 67; ++i) {
            seed = seed * 1103515245u + 12345u;
            row += static_cast<char>(y % 3 == 0 ? (seed >> 16) % 12 : (seed >> 16) % 256);
        }
        rows.push_back(row);
    }
    const Example image = example_of(67, rows);
    const std::string names = sets.runnable + ", ";
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t comma = names.find(", ", at);
        const std::string name = names.substr(at, comma - at);
        at = comma + 2;
        SCOPED_TRACE("QUILT_KERNELS=" + name);
        TempDir dir;
        write_file(dir.file("src.bmp"), image.bitmap);
        const RunResult part = run_with_kernels(Program::Part, name, PartNames{}.args(), dir.path());
        ASSERT_EQ(part.status, 0) << readable(part.output);
        EXPECT_TRUE(same_bytes(read_file(dir.file("b.csv")), image.blue));
        EXPECT_TRUE(same_bytes(read_file(dir.file("g.csv")), image.green));
        EXPECT_TRUE(same_bytes(read_file(dir.file("r.csv")), image.red));
        const RunResult join = run_with_kernels(Program::Join, name, JoinNames{}.args(), dir.path());
        ASSERT_EQ(join.status, 0) << readable(join.output);
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), image.bitmap));
    }
}

}  // namespace
