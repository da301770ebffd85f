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

#include "child_process.h"
#include "messages.h"
#include "reference_models.h"

namespace {

using reference::expect;

constexpr std::uint64_t kFileSizeLimit = 300000;  // not a multiple of the 256 KiB write blocks
constexpr int kTimeLimitSeconds = 20;
const std::array<std::string, 3> kPlaneNames = {"b.csv", "g.csv", "r.csv"};
const std::string kOutputName = "out.bmp";
const std::string kPreviousOutput = "BM: the output's bytes from before the run";

std::string u32le(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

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
    const std::uint32_t pad = reference::pad_of(size.yoko0);
    const std::uint64_t row_bytes = 3u * size.yoko0 + pad;
    const std::uint64_t pixel_bytes = size.tate0 * row_bytes;
    const std::uint64_t file_bytes = 54 + pixel_bytes;
    const bool fits = file_bytes <= 0xFFFFFFFFu;
    const std::uint64_t yokoall = size.yoko0 == 0 ? 4 : (3u * size.yoko0 + 3) / 4 * 4;

    std::string& out = expected.bitmap;
    out = "BM" + u32le(fits ? static_cast<std::uint32_t>(file_bytes) : 0) + u32le(0) + u32le(54) + u32le(40) +
          u32le(size.yoko0) + u32le(size.tate0) + std::string("\x01\x00\x18\x00", 4) + u32le(0) +
          u32le(fits ? static_cast<std::uint32_t>(pixel_bytes) : 0) + std::string(16, '\0');
    expect(yokoall == row_bytes || size.yoko0 >= 21845, "model: row length");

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

std::string echo_lines() {
    return reference::console_text(shared_text::kBluePlaneEcho.c_str(), kPlaneNames[0]) +
           reference::console_text(shared_text::kGreenPlaneEcho.c_str(), kPlaneNames[1]) +
           reference::console_text(shared_text::kRedPlaneEcho.c_str(), kPlaneNames[2]) +
           reference::console_text(join_text::kOutputEcho.c_str(), kOutputName);
}

// The text that the run's console output ends with, by status.
std::string closing_text(int status) {
    switch (status) {
    case kJoinOk: return reference::console_text(join_text::kCompleted.c_str());
    case kJoinOpenBlue:
    case kJoinOpenGreen:
    case kJoinOpenRed:
        return reference::console_text(shared_text::kOpenFailed.c_str(),
                                       kPlaneNames[static_cast<std::size_t>(status - kJoinOpenBlue)]);
    case kJoinSizeUnreadable: return reference::console_text(join_text::kSizeUnreadable.c_str(), kPlaneNames[2]);
    case kJoinWriteFailed: return reference::console_text(join_text::kOutputWriteFailed.c_str(), kOutputName);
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

    fuzz_run::Folder folder;
    for (std::size_t i = 0; i < 3; ++i) {
        if (planes[i] != nullptr) fuzz_run::write_file(folder.file(kPlaneNames[i]), contents[i]);
    }
    fuzz_run::write_file(folder.file(kOutputName), kPreviousOutput);

    const Expected expected = model(planes);
    const std::string program = fuzz_run::program_from("QUILT_JOIN", QUILT_FUZZ_PROGRAM);
    const fuzz_run::Outcome outcome =
        fuzz_run::run(program, {kPlaneNames[0], kPlaneNames[1], kPlaneNames[2], kOutputName}, folder.path(),
                      kFileSizeLimit, kTimeLimitSeconds);
    const std::string context = "expected status " + std::to_string(expected.status);
    fuzz_run::judge(outcome, {0, 2, 3, 4, 5, 6, 7, 8}, context);

    expect(outcome.status == expected.status, "exit status differs from the model",
           context + ", got " + std::to_string(outcome.status));
    expect(outcome.output.compare(0, echo_lines().size(), echo_lines()) == 0, "echo lines",
           reference::shown(outcome.output, 400));
    expect(reference::ends_with(outcome.output, closing_text(expected.status)), "closing text",
           context + " output ends " +
               reference::shown(outcome.output.substr(outcome.output.size() > 200 ? outcome.output.size() - 200 : 0)));
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string now = fuzz_run::read_file(folder.file(kPlaneNames[i]));
        expect(now == (planes[i] != nullptr ? contents[i] : "<missing>"), "a plane file changed", kPlaneNames[i]);
    }
    const std::string written = fuzz_run::read_file(folder.file(kOutputName));
    const bool output_kept = expected.status != kJoinOk && expected.status != kJoinWriteFailed;
    const std::string& wanted = output_kept ? kPreviousOutput : expected.bitmap;
    if (written != wanted) {
        std::size_t first = 0;
        while (first < written.size() && first < wanted.size() && written[first] == wanted[first]) ++first;
        reference::fail("the output differs from the model",
                        context + ": " + std::to_string(written.size()) + " bytes, expected " +
                            std::to_string(wanted.size()) + ", first difference at byte " + std::to_string(first));
    }
    return 0;
}
