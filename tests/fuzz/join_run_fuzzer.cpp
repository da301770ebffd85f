// Fuzz target: one whole run of quiltjoin, the real program built with the
// sanitizers, in batch mode.
//
// The input holds the three plane files, blue|green|red, split at the first
// two '|' bytes; a file that the input does not reach (fewer than two '|')
// does not exist. The output, out.bmp, exists before the run with bytes of
// its own. The run must end with the status that the plain model below
// gives, its console output must end with that status's text, the plane
// files must keep their bytes, and out.bmp must hold:
//   - status 0: exactly the bitmap of the model;
//   - status 8: the first kFileSizeLimit bytes of it (files the run writes
//     may not grow past that limit, so a large size line stops at the
//     first failed write);
//   - statuses 3 to 5 and 7: its bytes from before the run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "bytes.h"
#include "console_texts.h"
#include "files.h"
#include "messages.h"
#include "reference_models.h"
#include "whole_run.h"

namespace {

using reference::expect;

constexpr std::uint64_t kFileSizeLimit = 300000;  // not a multiple of the 256 KiB write blocks
constexpr int kTimeLimitSeconds = 20;
const std::array<std::string, 3> kPlaneNames = {"b.csv", "g.csv", "r.csv"};
const std::string kOutputName = "out.bmp";
const std::string kPreviousOutput = "BM: the output's bytes from before the run";

struct Expected {
    int status = 0;
    std::string bitmap;  // for statuses 0 and 8
};

// The run as the reading rules describe it, writing at most `limit` bytes.
Expected model(const std::array<const std::string*, 3>& planes) {
    Expected expected;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (planes[i] == nullptr) {
            expected.status = kJoinOpenBlue + static_cast<int>(i);
            return expected;
        }
    }
    std::array<std::vector<std::string>, 3> tokens;
    std::string size_token;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        tokens[i] = reference::tokens_of(*planes[i]);
        if (!tokens[i].empty()) size_token = tokens[i][0];  // a file without a token leaves the buffer
    }
    const reference::Size size = reference::size_of(size_token);
    if (!size.parsed) {
        expected.status = kJoinSizeUnreadable;
        return expected;
    }
    const std::uint32_t pad = support::pad_length(size.yoko0);
    const std::uint64_t row_bytes = support::stored_row_length(size.yoko0);
    const std::uint64_t pixel_bytes = size.tate0 * row_bytes;
    const std::uint64_t file_bytes = 54 + pixel_bytes;

    std::string& out = expected.bitmap;
    out = support::joined_header(size.yoko0, size.tate0);

    std::array<std::int32_t, 3> values = {0, 0, 0};
    for (std::uint32_t row = 1; row <= size.tate0 && out.size() < kFileSizeLimit; ++row) {
        std::array<const std::string*, 3> row_tokens{};
        static const std::string kNoRow;
        for (std::size_t i = 0; i < 3; ++i) {
            // Token 0 is the size token; a file out of tokens keeps its last row.
            const std::vector<std::string>& t = tokens[i];
            row_tokens[i] = row < t.size() ? &t[row] : t.size() > 1 ? &t.back() : &kNoRow;
        }
        std::array<std::size_t, 3> at = {0, 0, 0};
        for (std::uint32_t column = 0; column < size.yoko0 && out.size() < kFileSizeLimit; ++column) {
            for (std::size_t i = 0; i < 3; ++i) {
                at[i] = reference::next_cell(*row_tokens[i], at[i], values[i]);
                out += static_cast<char>(values[i]);
            }
        }
        out.append(pad, '\0');
    }
    if (file_bytes > kFileSizeLimit) {
        out.resize(kFileSizeLimit);
        expected.status = kJoinWriteFailed;
    } else {
        expect(out.size() == file_bytes, "model: file size");
        expected.status = kJoinOk;
    }
    return expected;
}

const support::JoinNames kNames{kPlaneNames[0], kPlaneNames[1], kPlaneNames[2], kOutputName};

// The text that the run's console output ends with, by status.
std::string closing_text(int status) {
    using namespace support::expected;
    switch (status) {
    case kJoinOk: return join_completion();
    case kJoinOpenBlue:
    case kJoinOpenGreen:
    case kJoinOpenRed: return open_failed(kPlaneNames[static_cast<std::size_t>(status - kJoinOpenBlue)]);
    case kJoinSizeUnreadable: return join_size_unreadable(kPlaneNames[2]);
    case kJoinWriteFailed: return join_write_failed(kOutputName);
    default: return "";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::array<std::string, 3> contents;
    std::array<const std::string*, 3> planes{};
    std::size_t from = 0;
    for (std::size_t i = 0; i < 3 && from <= input.size(); ++i) {
        const std::size_t bar = i < 2 ? input.find('|', from) : std::string::npos;
        contents[i] = input.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        planes[i] = &contents[i];
        from = bar == std::string::npos ? input.size() + 1 : bar + 1;
    }

    support::TempFolder folder(support::TempFolder::Place::Memory);
    for (std::size_t i = 0; i < 3; ++i) {
        if (planes[i] != nullptr) support::write_file(folder.file(kPlaneNames[i]), contents[i]);
    }
    support::write_file(folder.file(kOutputName), kPreviousOutput);

    const Expected expected = model(planes);
    const std::string program = fuzz_run::program_from("QUILT_JOIN", QUILT_FUZZ_PROGRAM);
    const support::Outcome outcome =
        fuzz_run::run(program, {kPlaneNames[0], kPlaneNames[1], kPlaneNames[2], kOutputName}, folder.path(),
                      kFileSizeLimit, kTimeLimitSeconds);
    const std::string context = "expected status " + std::to_string(expected.status);
    fuzz_run::judge(outcome, {kJoinOk, kJoinUsage, kJoinOpenBlue, kJoinOpenGreen, kJoinOpenRed, kJoinCreateOutput,
                              kJoinSizeUnreadable, kJoinWriteFailed, kJoinReadFailed},
                    context);

    fuzz_run::judge_console(outcome, expected.status, support::expected::join_echo(kNames), closing_text(expected.status),
                            context);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string now = support::read_file(folder.file(kPlaneNames[i]));
        expect(now == (planes[i] != nullptr ? contents[i] : support::kMissing), "a plane file changed", kPlaneNames[i]);
    }
    const std::string written = support::read_file(folder.file(kOutputName));
    const bool output_kept = expected.status != kJoinOk && expected.status != kJoinWriteFailed;
    const std::string& wanted = output_kept ? kPreviousOutput : expected.bitmap;
    expect(written == wanted, "the output differs from the model",
           context + ": " + support::first_difference(written, wanted));
    return 0;
}
