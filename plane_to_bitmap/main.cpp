// quiltjoin: builds a 24-bit bitmap from three plane files (blue, green, red).
//
// The run, top to bottom: names, the three plane files opened, their size
// tokens read, the output created, the header written, then one stored row
// per row token of each plane file. Every failure is reported where it
// happens and ends the run through finish_run with its own status.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console_frame.h"
#include "image_formats.h"
#include "messages.h"
#include "os.h"

const StoredBanner kRunningProgramBanner = make_stored_banner(join_text::kBannerText);

namespace {

// One plane file and what the run keeps of it from row to row: the reader,
// which holds the current row token (a file that runs out of tokens keeps
// its last one), the cursor into it, and the channel's last parsed value.
// Before a file's first row token the row is empty, and before its first
// parsed cell the value is 0.
struct PlaneInput {
    PlaneReader reader;
    CellCursor cursor{};
    std::int32_t cell_value = 0;
};

constexpr std::array<int, 3> kOpenPlaneStatus = {kJoinOpenBlue, kJoinOpenGreen, kJoinOpenRed};

}  // namespace

int main(int argc, char** argv) {
    os::prepare_standard_streams();

    RunFileNames names;
    if (!collect_run_file_names(argc, argv,
                                {shared_text::kBluePlanePrompt.c_str(), shared_text::kGreenPlanePrompt.c_str(),
                                 shared_text::kRedPlanePrompt.c_str(), join_text::kOutputPrompt.c_str()},
                                names)) {
        console::print(shared_text::kWrongArgumentCount);
        console::print(join_text::kUsage);
        print_banner();
        finish_run(kJoinUsage);
    }
    const std::array<const std::string*, 3> plane_names = {&names.slots[0], &names.slots[1], &names.slots[2]};
    const std::string& red_name = names.slots[2];
    const std::string& output_name = names.slots[3];

    console::print(shared_text::kBluePlaneEcho, names.slots[0]);
    console::print(shared_text::kGreenPlaneEcho, names.slots[1]);
    console::print(shared_text::kRedPlaneEcho, names.slots[2]);
    console::print(join_text::kOutputEcho, output_name);

    std::array<PlaneInput, 3> planes;  // blue, green, red
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const os::Handle handle = os::open_for_reading(plane_names[i]->c_str());
        if (handle == os::kNoHandle) {
            console::print(shared_text::kOpenFailed, *plane_names[i]);
            finish_run(kOpenPlaneStatus[i]);
        }
        planes[i].reader = PlaneReader(handle);
        console::print(join_text::kOpened, *plane_names[i]);
    }

    // All three size tokens go through one buffer, so the red file's decides
    // (a file without any token leaves the one before it). They are read
    // before the output is created: a run that cannot tell the size must not
    // truncate an existing bitmap.
    std::string size_token;
    for (PlaneInput& plane : planes) read_plane_token(plane.reader, size_token);
    PlaneSize size;
    if (!parse_plane_size(size_token, size)) {
        console::print(join_text::kSizeUnreadable, red_name);
        finish_run(kJoinSizeUnreadable);
    }

    // Creating the output would truncate it: refuse when it is one of the
    // inputs under another name.
    os::FileIdentity output_identity;
    if (os::identity_of_name(output_name.c_str(), output_identity)) {
        for (const PlaneInput& plane : planes) {
            os::FileIdentity plane_identity;
            if (os::identity_of_handle(plane.reader.handle(), plane_identity) &&
                os::same_regular_file(plane_identity, output_identity)) {
                console::print(join_text::kOutputSameAsInput, output_name);
                print_banner();
                finish_run(kJoinCreateOutput);
            }
        }
    }
    const os::Handle output_handle = os::create_for_writing(output_name.c_str(), os::NewFilePermission::OwnerOnly);
    if (output_handle == os::kNoHandle) {
        console::print(join_text::kOutputOpenFailed, output_name);
        print_banner();
        finish_run(kJoinCreateOutput);
    }
    OutputFile output(output_handle);
    console::print(join_text::kOpened, output_name);

    RowGeometry geometry;
    geometry.yoko0 = size.yoko0;
    geometry.tate0 = size.tate0;
    console::print(join_text::kDimensionLine, geometry.yoko0, geometry.tate0);
    compute_row_geometry(geometry);
    console::print(shared_text::kRowLengthLine, geometry.yokoall, geometry.redund);

    const BitmapHeader header = build_bitmap_header(geometry);
    output.write(header.bytes, sizeof header.bytes);

    console::print(join_text::kWritingStarts);
    console::print(join_text::kRowsInProgress);

    // One stored row: the pixel bytes, then redund pad bytes that stay zero.
    std::vector<unsigned char> row(stored_row_bytes(geometry), 0);
    for (std::uint32_t row_number = 1; row_number <= geometry.tate0; ++row_number) {
        console::print(join_text::kRowNumber, static_cast<int>(row_number));
        for (PlaneInput& plane : planes) {
            next_plane_token(plane.reader);
            plane.cursor = cells_of(plane.reader.token());
        }
        // Each plane file fills its byte of every pixel.
        for (std::size_t i = 0; i < planes.size(); ++i) {
            next_plane_cells(planes[i].cursor, planes[i].cell_value, geometry.yoko0, row.data() + i, planes.size());
        }
        output.write(row.data(), row.size());
        if (output.failed()) {
            console::print(join_text::kOutputWriteFailed, output_name);
            finish_run(kJoinWriteFailed);
        }
    }

    // Every byte must be on disk before the completion text: a full disk
    // never ends in a success message.
    if (!output.close()) {
        console::print(join_text::kOutputWriteFailed, output_name);
        finish_run(kJoinWriteFailed);
    }
    console::print(join_text::kCompleted);
    for (PlaneInput& plane : planes) plane.reader.close();
    finish_run(kJoinOk);
}
