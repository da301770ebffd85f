// quiltpart: splits a 24-bit bitmap into three plane files (blue, green, red).
//
// The run, top to bottom: names, the source opened and its header tested,
// the source measured against its rows and the existing plane files tested
// against the other files of the run, the three plane files created, their
// size lines, then one data line per stored row, bottom row first. Every
// failure is reported where it happens and ends the run through finish_run
// with its own status.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console_frame.h"
#include "image_formats.h"
#include "messages.h"
#include "os.h"
#include "plane_writer.h"
#include "run_files.h"

namespace {

constexpr ProgramFrame kQuiltpart = {make_stored_banner(part_text::kBannerText), kPartStatusesWithBanner,
                                     kPartOutOfMemory};
// The source bitmap is the first of the four names.
constexpr BitmapNameText kSourceNameText = {true, part_text::kSourcePrompt.forms(), part_text::kSourceEcho.forms()};
constexpr std::array<int, 3> kCreatePlaneStatus = {kPartCreateBlue, kPartCreateGreen, kPartCreateRed};

// The endings that more than one step of the run can reach.
[[noreturn]] void refuse_short_source(const std::string& source_name) {
    console::print(part_text::kPixelDataEnded, source_name);
    finish_run(kPartPixelDataEnded);
}
[[noreturn]] void refuse_unreadable_source(const std::string& source_name) {
    console::print(shared_text::kReadFailed, source_name);
    finish_run(kPartReadFailed);
}
[[noreturn]] void refuse_as_same_file(const std::string& plane_name, std::size_t plane) {
    console::print(part_text::kSameAsOtherFile, plane_name);
    finish_run(kCreatePlaneStatus[plane]);
}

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

    const os::Handle source_handle = open_run_file(source_name);
    if (source_handle == os::kNoHandle) {
        console::print(part_text::kSourceOpenFailed, source_name);
        finish_run(kPartOpenSource);
    }
    InputFile source(source_handle);
    console::print(part_text::kOpened, source_name);

    // The header is tested before any plane file is created, so a refused
    // source leaves existing plane files as they were. Only the headers' own
    // bytes are read, so that a source read forward only (a pipe) is still
    // at or before its pixel data.
    unsigned char header[kBitmapHeaderSize];
    std::size_t header_size = source.read(header, kInfoHeaderSizeEnd);
    if (header_size == kInfoHeaderSizeEnd) {
        header_size += source.read(header + header_size, bitmap_headers_length(header) - header_size);
    }
    if (source.read_failed()) refuse_unreadable_source(source_name);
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
    const RowGeometry geometry = row_geometry(layout.yoko0, layout.tate0);
    const std::uint32_t pixel_bytes = 3u * geometry.yoko0;
    const std::uint64_t row_stride = stored_row_bytes(geometry);
    std::uint64_t pixel_start = layout.pixel_data_offset;

    // The source must hold every row before any plane file is created: up to
    // the last stored row's pixels, whose pad bytes may be missing. A regular
    // file tells its size; a source read forward only shows it as it is read.
    const std::uint64_t pixel_data_length =
        pixel_bytes == 0 || geometry.tate0 == 0 ? 0 : (geometry.tate0 - 1u) * row_stride + pixel_bytes;
    std::uint64_t source_size = 0;
    if (os::size_of_regular_file(source.handle(), source_size) && pixel_data_length > 0 &&
        source_size < pixel_start + pixel_data_length) {
        refuse_short_source(source_name);
    }

    // Creating a plane file truncates it. Before any is created, an existing
    // one must be neither the source nor an earlier plane file under another
    // name; one that does not exist yet is tested as it is created.
    RunFiles named;
    named.add(source.handle());
    for (std::size_t i = 0; i < plane_names.size(); ++i) {
        if (named.names_one_of_them(plane_names[i])) refuse_as_same_file(plane_names[i], i);
        named.add(plane_names[i]);
    }
    RunFiles taken;  // the source, then each plane file created
    taken.add(source.handle());

    // A top-down source read forward only cannot be read from its last
    // stored row back: it is first copied whole into an unnamed temporary
    // file, which can. (A failure to make or fill that file is the source
    // that cannot be read.)
    if (layout.top_row_first && !source.can_seek() && pixel_data_length > 0) {
        source.seek(pixel_start);
        InputFile copy;
        switch (copy_to_temporary(source, pixel_data_length, copy)) {
        case CopyOutcome::Copied: break;
        case CopyOutcome::SourceEnded: refuse_short_source(source_name);
        case CopyOutcome::SourceFailed:
        case CopyOutcome::TemporaryFailed: refuse_unreadable_source(source_name);
        }
        source = std::move(copy);
        pixel_start = 0;
    }

    // The plane files' write calls run in a thread of their own, beside the
    // formatting of the rows (declared first, as it must outlive the files).
    BackgroundWriter plane_file_writer;
    std::array<OutputFile, 3> planes;  // blue, green, red
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (taken.names_one_of_them(plane_names[i])) refuse_as_same_file(plane_names[i], i);
        const os::Handle handle = create_run_file(plane_names[i], os::NewFilePermission::Default);
        if (handle == os::kNoHandle) {
            console::print(shared_text::kOpenFailed, plane_names[i]);
            finish_run(kCreatePlaneStatus[i]);
        }
        planes[i] = OutputFile(handle, plane_file_writer);
        taken.add(handle);
        console::print(part_text::kOpened, plane_names[i]);
    }

    console::print(part_text::kHeightPart, geometry.tate0);
    console::print(part_text::kWidthPart, geometry.yoko0);
    console::print(shared_text::kRowLengthLine, geometry.yokoall, geometry.redund);

    for (OutputFile& plane : planes) write_plane_size_line(plane, geometry.yoko0, geometry.tate0);
    console::print(part_text::kPixelsStart);

    // Rows are taken bottom row first whatever the file's order: a top-down
    // file is read from its last stored row back to its first. The pad bytes
    // are skipped by the move to the next row, so the very last row of the
    // file may lack them.
    std::vector<unsigned char> row(pixel_bytes);
    for (std::uint32_t row_number = 1; row_number <= geometry.tate0; ++row_number) {
        console::print(part_text::kRowInProgress, static_cast<int>(row_number));
        const std::uint32_t file_row = layout.top_row_first ? geometry.tate0 - row_number : row_number - 1;
        source.seek(pixel_start + file_row * row_stride);
        if (source.read(row.data(), pixel_bytes) < pixel_bytes) {
            for (OutputFile& plane : planes) plane.flush();  // the rows before it stay usable
            if (source.read_failed()) refuse_unreadable_source(source_name);
            refuse_short_source(source_name);
        }
        if (geometry.yoko0 == 0) {
            // A width-0 image has no pixel to read; its data lines still hold
            // one cell each, so that every row has a row token.
            for (OutputFile& plane : planes) write_plane_cell(plane, 0, true);
        } else {
            write_plane_data_lines(planes, row.data(), geometry.yoko0);
        }
        for (std::size_t i = 0; i < planes.size(); ++i) {
            if (planes[i].failed()) {
                for (OutputFile& plane : planes) plane.flush();  // the others keep what they got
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
