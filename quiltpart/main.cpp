// quiltpart: splits a 24-bit bitmap into three plane files (blue, green, red).
//
// The run, top to bottom: names, the source opened and its header tested,
// the three plane files created, their size lines, then one data line per
// stored row, bottom row first. Every failure is reported where it happens
// and ends the run through finish_run with its own status.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console_frame.h"
#include "image_formats.h"
#include "messages.h"
#include "os.h"
#include "run_files.h"

namespace {

constexpr ProgramFrame kQuiltpart = {make_stored_banner(part_text::kBannerText), kPartStatusesWithBanner};
// The source bitmap is the first of the four names.
constexpr BitmapNameText kSourceNameText = {true, part_text::kSourcePrompt.forms(), part_text::kSourceEcho.forms()};
constexpr std::array<int, 3> kCreatePlaneStatus = {kPartCreateBlue, kPartCreateGreen, kPartCreateRed};

}  // namespace

int main(int argc, char** argv) {
    os::prepare_standard_streams();
    os::take_program_arguments(argc, argv);
    start_run(kQuiltpart);

    RunFileNames names;
    if (!collect_run_file_names(argc, argv, kSourceNameText, names)) {
        console::print(shared_text::kWrongArgumentCount);
        console::print(part_text::kUsage);
        finish_run(kPartUsage);
    }
    echo_run_file_names(kSourceNameText, names);
    const std::string& source_name = names.bitmap;
    const std::array<std::string, 3>& plane_names = names.planes;

    const os::Handle source_handle = os::open_for_reading(source_name.c_str());
    if (source_handle == os::kNoHandle) {
        console::print(part_text::kSourceOpenFailed, source_name);
        finish_run(kPartOpenSource);
    }
    InputFile source(source_handle);
    console::print(part_text::kOpened, source_name);

    // The header is tested before any plane file is created, so a refused
    // source leaves existing plane files as they were.
    unsigned char header[kBitmapHeaderSize];
    const std::size_t header_size = source.read(header, sizeof header);
    BitmapLayout layout;
    switch (check_bitmap_header(header, header_size, layout)) {
    case HeaderVerdict::Accepted: break;
    case HeaderVerdict::NotBitmap:
        console::print(part_text::kNotBitmap);
        finish_run(kPartNotBitmap);
    case HeaderVerdict::EightBit:
        console::print(part_text::kEightBit);
        finish_run(kPartEightBit);
    case HeaderVerdict::NotTwentyFourBit:
        console::print(part_text::kNotTwentyFourBit);
        finish_run(kPartNotTwentyFourBit);
    }

    // Creating a plane file truncates it: refuse one that is the source or
    // an earlier plane file under another name.
    RunFiles taken;  // the source, then each plane file created
    taken.add(source.handle());
    // The plane files' write calls run in a thread of their own, beside the
    // formatting of the rows (declared first, as it must outlive the files).
    BackgroundWriter plane_file_writer;
    std::array<PlaneWriter, 3> planes;  // blue, green, red
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const char* name = plane_names[i].c_str();
        if (taken.names_one_of_them(name)) {
            console::print(part_text::kSameAsOtherFile, plane_names[i]);
            finish_run(kCreatePlaneStatus[i]);
        }
        const os::Handle handle = os::create_for_writing(name, os::NewFilePermission::Default);
        if (handle == os::kNoHandle) {
            console::print(shared_text::kOpenFailed, plane_names[i]);
            finish_run(kCreatePlaneStatus[i]);
        }
        planes[i] = PlaneWriter(handle, plane_file_writer);
        taken.add(handle);
        console::print(part_text::kOpened, plane_names[i]);
    }

    const RowGeometry geometry = row_geometry(layout.yoko0, layout.tate0);
    console::print(part_text::kHeightPart, geometry.tate0);
    console::print(part_text::kWidthPart, geometry.yoko0);
    console::print(shared_text::kRowLengthLine, geometry.yokoall, geometry.redund);

    for (PlaneWriter& plane : planes) write_plane_size_line(plane, geometry.yoko0, geometry.tate0);
    console::print(part_text::kPixelsStart);

    // Rows are taken bottom row first whatever the file's order: a top-down
    // file is read from its last stored row back to its first. The pad bytes
    // are skipped by the move to the next row, so the very last row of the
    // file may lack them.
    const std::uint32_t pixel_bytes = 3u * geometry.yoko0;
    const std::uint64_t row_stride = stored_row_bytes(geometry);
    std::vector<unsigned char> row(pixel_bytes);
    for (std::uint32_t row_number = 1; row_number <= geometry.tate0; ++row_number) {
        console::print(part_text::kRowInProgress, static_cast<int>(row_number));
        const std::uint32_t file_row = layout.top_row_first ? geometry.tate0 - row_number : row_number - 1;
        source.seek(layout.pixel_data_offset + file_row * row_stride);
        if (source.read(row.data(), pixel_bytes) < pixel_bytes) {
            for (PlaneWriter& plane : planes) plane.flush();  // the rows before it stay usable
            console::print(part_text::kPixelDataEnded, source_name);
            finish_run(kPartPixelDataEnded);
        }
        if (geometry.yoko0 == 0) {
            // A width-0 image has no pixel to read; its data lines still hold
            // one cell each, so that every row has a row token.
            for (PlaneWriter& plane : planes) write_plane_cell(plane, 0, true);
        } else {
            write_plane_data_lines(planes, row.data(), geometry.yoko0);
        }
        for (std::size_t i = 0; i < planes.size(); ++i) {
            if (planes[i].failed()) {
                for (PlaneWriter& plane : planes) plane.flush();  // the others keep what they got
                console::print(part_text::kPlaneWriteFailed, plane_names[i]);
                finish_run(kPartWriteFailed);
            }
        }
    }

    // Every plane file must be complete on disk before the completion text.
    // All three are closed before any failure is reported, so one failing
    // file does not cost the others their last rows.
    std::array<bool, 3> closed{};
    for (std::size_t i = 0; i < planes.size(); ++i) closed[i] = planes[i].close();
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (!closed[i]) {
            console::print(part_text::kPlaneWriteFailed, plane_names[i]);
            finish_run(kPartWriteFailed);
        }
    }
    plane_file_writer.finish();  // idle now: the run ends with no thread of its own left
    console::print(part_text::kCompleted);
    source.close();
    finish_run(kPartOk);
}
