// quiltpart: splits a 24-bit bitmap into three plane files (blue, green, red).
//
// The run, top to bottom: names, the source opened and its header tested,
// the source measured against its rows and the existing plane files tested
// against the other files of the run, the run's memory taken, the three
// plane files created (temporary files that replace them whole at the end:
// output_replacement.h), their size lines, then one data line per stored
// row, bottom row first. Every failure is reported where it happens and ends
// the run through finish_run with its own status.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bitmap_source.h"
#include "console_frame.h"
#include "helper_threads.h"
#include "messages.h"
#include "os.h"
#include "output_replacement.h"
#include "plane_formatters.h"
#include "run_files.h"

namespace {

// The source bitmap is the first of the four names.
constexpr ProgramFrame kQuiltpart = {make_stored_banner(part_text::kBannerText),
                                     {true, part_text::kSourcePrompt.forms(), part_text::kSourceEcho.forms()},
                                     part_text::kUsage.forms(),
                                     kPartUsage,
                                     kPartStatusesWithBanner,
                                     kPartOutOfMemory,
                                     kPartKernelsRefused};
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
// A read of the source that did not go Ok.
[[noreturn]] void refuse_source(SourceRead read, const std::string& source_name) {
    if (read == SourceRead::Failed) refuse_unreadable_source(source_name);
    if (read == SourceRead::CopyFailed) {
        console::print(part_text::kTemporaryCopyFailed, os::temporary_folder());
        finish_run(kPartReadFailed);
    }
    // The same status, with the cause that the folder is not.
    if (read == SourceRead::CopyNoDescriptor || read == SourceRead::CopyNoMemory) {
        if (read == SourceRead::CopyNoDescriptor) console::print(part_text::kTemporaryCopyNoDescriptor);
        if (read == SourceRead::CopyNoMemory) console::print(part_text::kTemporaryCopyNoMemory);
        finish_run(kPartReadFailed);
    }
    refuse_short_source(source_name);
}
[[noreturn]] void refuse_as_same_file(const std::string& plane_name, std::size_t plane) {
    console::print(part_text::kSameAsOtherFile, plane_name);
    finish_run(kCreatePlaneStatus[plane]);
}
[[noreturn]] void refuse_unwritable_plane(const std::string& plane_name) {
    console::print(part_text::kPlaneWriteFailed, plane_name);
    finish_run(kPartWriteFailed);
}
[[noreturn]] void refuse_as_standard_output(const std::string& name, int status) {
    console::print(shared_text::kSameAsStandardOutput, name);
    finish_run(status);
}

}  // namespace

int main(int argc, char** argv) {
    const RunFileNames names = start_run(kQuiltpart, argc, argv);
    const std::string& source_name = names.bitmap;
    const std::array<std::string, 3>& plane_names = names.planes;

    const os::Handle source_handle = open_run_file(source_name);
    if (source_handle == os::kNoHandle) {
        console::print(part_text::kSourceOpenFailed, source_name);
        finish_run(kPartOpenSource);
    }
    if (is_standard_output(source_handle)) refuse_as_standard_output(source_name, kPartOpenSource);
    BitmapSource source(source_handle);
    console::print(part_text::kOpened, source_name);

    // The header is tested before any plane file is created, so a refused
    // source leaves existing plane files as they were.
    switch (source.read_header()) {
    case HeaderRead::Accepted: break;
    case HeaderRead::ReadFailed: refuse_unreadable_source(source_name);
    case HeaderRead::NotBitmap:
        console::print(part_text::kNotBitmap);
        finish_run(kPartNotBitmap);
    case HeaderRead::EightBit:
        console::print(part_text::kEightBit);
        finish_run(kPartEightBit);
    case HeaderRead::NotTwentyFourBit:
        console::print(part_text::kNotTwentyFourBit);
        finish_run(kPartNotTwentyFourBit);
    }
    const RowGeometry& geometry = source.geometry();
    if (source.known_to_be_short()) refuse_short_source(source_name);

    // Before any plane file is created, an existing one must be neither the
    // source nor an earlier plane file under another name (the new plane's
    // bytes would take its place, or overwrite it), nor standard output, where the console
    // texts go; one that does not exist yet is tested as it is created.
    RunFiles named;
    named.add(source.handle());
    for (std::size_t i = 0; i < plane_names.size(); ++i) {
        if (named.names_one_of_them(plane_names[i])) refuse_as_same_file(plane_names[i], i);
        if (names_standard_output(plane_names[i])) refuse_as_standard_output(plane_names[i], kCreatePlaneStatus[i]);
        named.add(plane_names[i]);
    }
    RunFiles taken;  // the source, then each plane file created
    taken.add(source.handle());

    const SourceRead prepared = source.prepare_rows();
    if (prepared != SourceRead::Ok) refuse_source(prepared, source_name);

    // Every buffer of the run is taken before the first plane file is
    // created, so a run that runs out of memory leaves them as they were.
    // The rows are read, formatted and written a block at a time, by
    // workers that take the blocks in turn where the image and the
    // processors make that pay, else here as each block's first row is
    // asked for.
    PlaneFormatters planes(source, part_block_workers(geometry, os::processors_available()));
    console::RowCounter row_counter(part_text::kRowInProgress);

    std::array<OutputReplacement, 3> plane_files;
    for (std::size_t i = 0; i < plane_files.size(); ++i) {
        if (taken.names_one_of_them(plane_names[i])) refuse_as_same_file(plane_names[i], i);
        const os::Handle handle = plane_files[i].create(plane_names[i], os::NewFilePermission::Default);
        if (handle == os::kNoHandle) {
            if (plane_files[i].another_run_replacing()) {
                console::print(part_text::kAnotherRunReplacing, plane_names[i]);
            } else {
                console::print(shared_text::kOpenFailed, plane_names[i]);
            }
            finish_run(kCreatePlaneStatus[i]);
        }
        planes.take(i, handle);
        taken.add(handle);
        taken.add_new_file(plane_names[i]);
        console::print(part_text::kOpened, plane_names[i]);
    }

    console::print(part_text::kHeightPart, geometry.tate0);
    console::print(part_text::kWidthPart, geometry.yoko0);
    console::print(shared_text::kRowLengthLine, geometry.yokoall, geometry.redund);
    if (source.size_wrapped()) console::print(part_text::kSizeWrapped, source_name, geometry.yoko0, geometry.tate0);

    planes.write_size_lines(geometry.yoko0, geometry.tate0);
    console::print(part_text::kPixelsStart);

    for (std::uint32_t row_number = 1; row_number <= geometry.tate0; ++row_number) {
        row_counter.print(row_number);
        const SourceRead read = planes.next_row(row_number);
        if (read != SourceRead::Ok) {
            planes.flush();  // a plane that streams (a pipe, a device) keeps the rows before it
            refuse_source(read, source_name);
        }
        for (std::size_t i = 0; i < plane_names.size(); ++i) {
            if (planes.failed(i)) {
                planes.flush();  // the others keep what they got
                refuse_unwritable_plane(plane_names[i]);
            }
        }
    }

    // Every plane file must be complete on disk before the completion text.
    // All three are closed before any failure is reported, so one failing
    // file does not cost the others their last rows.
    planes.flush();
    std::array<bool, 3> closed{};
    for (std::size_t i = 0; i < plane_names.size(); ++i) closed[i] = planes.close(i);
    for (std::size_t i = 0; i < plane_names.size(); ++i) {
        if (!closed[i]) refuse_unwritable_plane(plane_names[i]);
    }
    planes.end_threads();  // idle now: the run ends with no thread of its own left
    // The three are replaced as one set: a run never leaves new planes
    // beside old ones.
    std::size_t not_replaced = 0;
    if (!OutputReplacement::put_in_place(plane_files, not_replaced)) {
        if (plane_files[not_replaced].another_run_replacing()) {
            console::print(part_text::kAnotherRunReplacingAfterRows, plane_names[not_replaced]);
            finish_run(kCreatePlaneStatus[not_replaced]);
        }
        console::print(part_text::kPlaneReplaceFailed, plane_names[not_replaced]);
        finish_run(kPartWriteFailed);
    }
    console::print(part_text::kCompleted);
    source.close();
    finish_run(kPartOk);
}
