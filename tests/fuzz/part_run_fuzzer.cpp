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

#include "bitmaps.h"
#include "bytes.h"
#include "console_texts.h"
#include "files.h"
#include "messages.h"
#include "reference_models.h"
#include "whole_run.h"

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
    const std::uint64_t stride = support::stored_row_length(layout.yoko0);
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

const support::PartNames kNames{kSourceName, kPlaneNames[0], kPlaneNames[1], kPlaneNames[2]};

// The text that the run's console output ends with, by status.
std::string closing_text(int status) {
    using namespace support::expected;
    switch (status) {
    case kPartOk: return part_completion() + part_banner();
    case kPartNotBitmap: return part_not_bitmap();
    case kPartEightBit: return part_eight_bit();
    case kPartNotTwentyFourBit: return part_not_twenty_four_bit();
    case kPartPixelDataEnded: return part_pixels_ended(kSourceName);
    default: return "";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bitmap(reinterpret_cast<const char*>(data), size);
    support::TempFolder folder(support::TempFolder::Place::Memory);
    support::write_file(folder.file(kSourceName), bitmap);
    for (std::size_t i = 0; i < 3; ++i) support::write_file(folder.file(kPlaneNames[i]), kPreviousPlanes[i]);

    const Expected expected = model(bitmap);
    const std::string program = fuzz_run::program_from("QUILT_PART", QUILT_FUZZ_PROGRAM);
    const support::Outcome outcome =
        fuzz_run::run(program, {kSourceName, kPlaneNames[0], kPlaneNames[1], kPlaneNames[2]}, folder.path(),
                      kFileSizeLimit, kTimeLimitSeconds);
    const std::string context = "expected status " + std::to_string(expected.status);
    fuzz_run::judge(outcome,
                    {kPartOk, kPartUsage, kPartOpenSource, kPartCreateBlue, kPartCreateGreen, kPartCreateRed,
                     kPartNotBitmap, kPartEightBit, kPartNotTwentyFourBit, kPartPixelDataEnded, kPartWriteFailed,
                     kPartReadFailed},
                    context);

    fuzz_run::judge_console(outcome, expected.status, support::expected::part_echo(kNames), closing_text(expected.status),
                            context);
    expect(support::read_file(folder.file(kSourceName)) == bitmap, "the source changed");
    const bool refused = expected.status != kPartOk;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string written = support::read_file(folder.file(kPlaneNames[i]));
        const std::string& wanted = refused ? kPreviousPlanes[i] : expected.planes[i];
        expect(written == wanted, "a plane file differs from the model",
               context + ": " + kPlaneNames[i] + ", " + support::first_difference(written, wanted));
    }
    return 0;
}
