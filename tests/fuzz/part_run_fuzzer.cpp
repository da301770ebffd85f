// Fuzz target: one whole run of quiltpart, the real program built with the
// sanitizers, in batch mode. The input is the source bitmap.
//
// The three plane files exist before the run with bytes of their own. The
// run must end with the status that the plain model below gives, its
// console output must end with that status's text, the source must keep its
// bytes, and the plane files must hold:
//   - status 0: exactly the plane files of the model;
//   - statuses 6 to 8 (a refused header) and 9 (a source too short for its
//     rows, measured before any plane file is created): their bytes from
//     before the run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "child_process.h"
#include "messages.h"
#include "reference_models.h"

namespace {

using reference::expect;

constexpr std::uint64_t kFileSizeLimit = 64u << 20;  // far above any run of a small input
constexpr int kTimeLimitSeconds = 20;
const std::string kSourceName = "in.bmp";
const std::array<std::string, 3> kPlaneNames = {"b.csv", "g.csv", "r.csv"};
const std::array<std::string, 3> kPreviousPlanes = {"previous blue\r\n", "previous green\r\n", "previous red\r\n"};

struct Expected {
    int status = kPartOk;
    std::array<std::string, 3> planes;
};

Expected model(const std::string& bitmap) {
    Expected expected;
    const auto* bytes = reinterpret_cast<const unsigned char*>(bitmap.data());
    const reference::Layout layout = reference::layout_of(bytes, bitmap.size() < 54 ? bitmap.size() : 54);
    switch (layout.verdict) {
    case reference::Verdict::NotBitmap: expected.status = kPartNotBitmap; return expected;
    case reference::Verdict::EightBit: expected.status = kPartEightBit; return expected;
    case reference::Verdict::NotTwentyFourBit: expected.status = kPartNotTwentyFourBit; return expected;
    case reference::Verdict::Accepted: break;
    }
    const std::string size_line = std::to_string(layout.yoko0) + "," + std::to_string(layout.tate0) + "\r\n";
    for (std::string& plane : expected.planes) plane = size_line;
    const std::uint64_t pixel_bytes = 3u * layout.yoko0;
    const std::uint64_t stride = pixel_bytes + reference::pad_of(layout.yoko0);
    for (std::uint32_t row = 1; row <= layout.tate0; ++row) {
        const std::uint32_t file_row = layout.top_row_first ? layout.tate0 - row : row - 1;
        const std::uint64_t offset = layout.pixel_data_offset + file_row * stride;
        if (pixel_bytes > 0 && offset + pixel_bytes > bitmap.size()) {
            expected.status = kPartPixelDataEnded;
            return expected;
        }
        if (layout.yoko0 == 0) {
            for (std::string& plane : expected.planes) plane += "0\r\n";  // a width-0 row: one cell "0"
            continue;
        }
        for (std::size_t channel = 0; channel < 3; ++channel) {
            std::string& plane = expected.planes[channel];
            for (std::uint32_t column = 0; column < layout.yoko0; ++column) {
                if (column > 0) plane += ',';
                plane += std::to_string(bytes[offset + 3u * column + channel]);
            }
            plane += "\r\n";
        }
    }
    return expected;
}

std::string echo_lines() {
    return reference::console_text(part_text::kSourceEcho.c_str(), kSourceName) +
           reference::console_text(shared_text::kBluePlaneEcho.c_str(), kPlaneNames[0]) +
           reference::console_text(shared_text::kGreenPlaneEcho.c_str(), kPlaneNames[1]) +
           reference::console_text(shared_text::kRedPlaneEcho.c_str(), kPlaneNames[2]);
}

std::string closing_text(int status) {
    switch (status) {
    case kPartOk: return reference::console_text(part_text::kCompleted.c_str()) + "quiltpart: 24bitBMP -> CSV\r\n";
    case kPartNotBitmap: return reference::console_text(part_text::kNotBitmap.c_str());
    case kPartEightBit: return reference::console_text(part_text::kEightBit.c_str());
    case kPartNotTwentyFourBit: return reference::console_text(part_text::kNotTwentyFourBit.c_str());
    case kPartPixelDataEnded: return reference::console_text(part_text::kPixelDataEnded.c_str(), kSourceName);
    default: return "";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bitmap(reinterpret_cast<const char*>(data), size);
    fuzz_run::Folder folder;
    fuzz_run::write_file(folder.file(kSourceName), bitmap);
    for (std::size_t i = 0; i < 3; ++i) fuzz_run::write_file(folder.file(kPlaneNames[i]), kPreviousPlanes[i]);

    const Expected expected = model(bitmap);
    const std::string program = fuzz_run::program_from("QUILT_PART", QUILT_FUZZ_PROGRAM);
    const fuzz_run::Outcome outcome =
        fuzz_run::run(program, {kSourceName, kPlaneNames[0], kPlaneNames[1], kPlaneNames[2]}, folder.path(),
                      kFileSizeLimit, kTimeLimitSeconds);
    const std::string context = "expected status " + std::to_string(expected.status);
    fuzz_run::judge(outcome, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, context);

    expect(outcome.status == expected.status, "exit status differs from the model",
           context + ", got " + std::to_string(outcome.status));
    expect(outcome.output.compare(0, echo_lines().size(), echo_lines()) == 0, "echo lines",
           reference::shown(outcome.output, 400));
    expect(reference::ends_with(outcome.output, closing_text(expected.status)), "closing text",
           context + " output ends " +
               reference::shown(outcome.output.substr(outcome.output.size() > 200 ? outcome.output.size() - 200 : 0)));
    expect(fuzz_run::read_file(folder.file(kSourceName)) == bitmap, "the source changed");
    const bool refused = expected.status != kPartOk;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string written = fuzz_run::read_file(folder.file(kPlaneNames[i]));
        const std::string& wanted = refused ? kPreviousPlanes[i] : expected.planes[i];
        if (written != wanted) {
            std::size_t first = 0;
            while (first < written.size() && first < wanted.size() && written[first] == wanted[first]) ++first;
            reference::fail("a plane file differs from the model",
                            context + ": " + kPlaneNames[i] + " has " + std::to_string(written.size()) +
                                " bytes, expected " + std::to_string(wanted.size()) + ", first difference at byte " +
                                std::to_string(first) + "\n" + reference::shown(written.substr(first), 80) +
                                "\nexpected " + reference::shown(wanted.substr(first), 80));
        }
    }
    return 0;
}
