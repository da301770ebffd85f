// quiltjoin: builds a 24-bit bitmap from three plane files (blue, green, red).
//
// The run, top to bottom: names, the three plane files opened, their size
// tokens read, the run's memory taken, the output created (a temporary file
// that replaces it whole at the end: output_replacement.h), the header
// written and what the size lines repaired told, then one stored row per row
// token of each plane file, and what the rows repaired. Every failure is
// reported where it happens and ends the run through finish_run with its
// own status.
#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "bitmap_rows.h"
#include "console_frame.h"
#include "helper_threads.h"
#include "image_formats.h"
#include "messages.h"
#include "notice_text.h"
#include "os.h"
#include "output_file.h"
#include "output_replacement.h"
#include "plane_size.h"
#include "plane_parse_ahead.h"
#include "plane_repairs.h"
#include "plane_tokens.h"
#include "run_files.h"

namespace {

// The output bitmap is the last of the four names.
constexpr ProgramFrame kQuiltjoin = {make_stored_banner(join_text::kBannerText),
                                     {false, join_text::kOutputPrompt.forms(), join_text::kOutputEcho.forms()},
                                     join_text::kUsage.forms(),
                                     kJoinUsage,
                                     kJoinStatusesWithBanner,
                                     kJoinOutOfMemory,
                                     kJoinKernelsRefused};
constexpr std::array<int, 3> kOpenPlaneStatus = {kJoinOpenBlue, kJoinOpenGreen, kJoinOpenRed};

// What every repair notice is told with (the values join_text lists).
struct NoticeValues {
    const std::string* size_file;  // the file that gave the size
    RowGeometry geometry;
    std::uint64_t bitmap_bytes;
};

// The name of the byte that split a line (join_text::kSeparatorNames).
const char* separator_name(unsigned char byte) {
    for (const join_text::SeparatorName& name : join_text::kSeparatorNames) {
        if (name.byte == byte) return name.utf8;
    }
    return join_text::kSeparatorNames[0].utf8;
}

// One notice: what a file's repair of one kind found and did, and what to do.
void tell_repair(const RepairNotice& notice, const std::string& file, const RepairSite& site,
                 const NoticeValues& values) {
    const ColumnName column = spreadsheet_column(site.cell);
    // A figure in GB helps only where the bytes run to nine digits or more.
    std::string gigabytes;
    if (values.bitmap_bytes >= 100'000'000) {
        const std::uint64_t tenths = (values.bitmap_bytes + 50'000'000) / 100'000'000;  // of a GB of 10^9 bytes
        gigabytes = join_text::kAboutGigabytesBefore + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
                    join_text::kAboutGigabytesAfter;
    }
    const std::initializer_list<console::FormatArg> told = {
        file, *values.size_file, values.geometry.yoko0, values.geometry.tate0, site.count, site.line,
        column.text, site.cell, console::FileText{site.quote.text}, static_cast<long long>(values.bitmap_bytes),
        console::FileText{gigabytes.c_str()}, console::FileText{separator_name(site.separator)}};
    console::print_with(notice.text, told);
    TextForms todo = notice.todo;
    for (const ColumnLimit& limit : kColumnLimits) {
        if (notice.kind == Repair::ShortRow && site.cell == limit.first_cell_past) todo = limit.todo;
    }
    if (notice.kind == Repair::BlankInLine && site.separator == '\r') todo = join_text::kCarriageReturnInLineTodo.forms();
    if (notice.kind == Repair::NoNumber && holds_full_width_digits(site.quote.view())) {
        todo = join_text::kFullWidthDigitsTodo.forms();
    }
    console::print_with(todo, told);
}

// A plane file that looks like UTF-16: one notice in place of its others.
void tell_utf16(const std::string& file) {
    console::print(join_text::kUtf16Plane, file);
    console::print(join_text::kUtf16PlaneTodo);
}

}  // namespace

int main(int argc, char** argv) {
    const RunFileNames names = start_run(kQuiltjoin, argc, argv);
    const std::array<std::string, 3>& plane_names = names.planes;
    const std::string& red_name = names.planes[2];
    const std::string& output_name = names.bitmap;

    std::array<PlaneTokenReader, 3> planes;  // blue, green, red
    RunFiles inputs;
    // Opened while no run is replacing them: the three are one set.
    ReadingOfSet reading(plane_names);
    if (!reading.held()) {
        console::print(join_text::kAnotherRunReplacing, plane_names[reading.busy()]);
        finish_run(kJoinWriteFailed);
    }
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const os::Handle handle = open_run_file(plane_names[i]);
        if (handle == os::kNoHandle) {
            console::print(shared_text::kOpenFailed, plane_names[i]);
            finish_run(kOpenPlaneStatus[i]);
        }
        if (is_standard_output(handle)) {
            console::print(shared_text::kSameAsStandardOutput, plane_names[i]);
            finish_run(kOpenPlaneStatus[i]);
        }
        if (inputs.is_pipe_among_them(handle)) {
            console::print(join_text::kSamePipeTwice, plane_names[i]);
            finish_run(kOpenPlaneStatus[i]);
        }
        inputs.add(handle);
        planes[i] = PlaneTokenReader(handle);
        console::print(join_text::kOpened, plane_names[i]);
    }
    reading.release();

    // The size tokens are read in file order (which one decides: the rules
    // atop plane_tokens.h). They are read before the output is created:
    // a run that cannot tell the size must not truncate an existing bitmap.
    std::array<SizeLine, 3> size_lines;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (read_size_line(planes[i], size_lines[i]) == PlaneRead::Failed) {
            console::print(shared_text::kReadFailed, plane_names[i]);
            finish_run(kJoinReadFailed);
        }
    }
    std::array<bool, 3> utf16{};
    for (std::size_t i = 0; i < planes.size(); ++i) utf16[i] = planes[i].looks_like_utf16();
    std::array<PlaneRepairs, 3> size_repairs;
    const RunSize run_size = decide_run_size(size_lines, size_repairs);
    if (!run_size.size) {
        const SizeLine& red_line = size_lines[2];
        if (utf16[2]) {
            tell_utf16(red_name);
        } else if (red_line.has_token) {
            const bool has_blank = red_line.quote.view().find_first_of(" \t") != std::string_view::npos ||
                                   red_line.quote.view().find("\\x09") != std::string_view::npos;
            console::print_with(has_blank ? join_text::kSizeLineHasBlank.forms() : join_text::kSizeLineForm.forms(),
                                {red_name, red_line.line, console::FileText{red_line.quote.text}});
        } else {
            console::print(join_text::kNoSizeLineForm, red_name);
        }
        console::print(join_text::kSizeUnreadable, red_name);
        finish_run(kJoinSizeUnreadable);
    }
    const PlaneSize& size = *run_size.size;

    // Writing the output where it is one of the inputs under another name
    // would destroy that input (the new bytes would take its place, or
    // overwrite it), and
    // where it is standard output the console texts would go into it.
    if (inputs.names_one_of_them(output_name)) {
        console::print(join_text::kOutputSameAsInput, output_name);
        finish_run(kJoinCreateOutput);
    }
    if (names_standard_output(output_name)) {
        console::print(shared_text::kSameAsStandardOutput, output_name);
        finish_run(kJoinCreateOutput);
    }

    // Every buffer of the run is taken before the output is created, so a
    // run that runs out of memory leaves it as it was. Each plane file's rows
    // are parsed in a thread of its own, ahead of the rows put together
    // here, by the rules atop plane_tokens.h; a small image of little text
    // has no such thread. A run that ends early leaves the threads to end as
    // worker_thread.h says. The output's write calls are made here, between
    // rows: this thread mostly waits for the parsing ones, and a writer
    // thread of its own cost more CPU in hand-offs than it saved.
    const RowGeometry geometry = row_geometry(size.yoko0, size.tate0);
    const bool helper_threads =
        image_needs_helper_threads(geometry) ||
        std::any_of(planes.begin(), planes.end(),
                    [](const PlaneTokenReader& plane) { return plane_text_needs_helper_threads(plane.handle()); });
    const Threading threading = helper_threads ? Threading::InAThread : Threading::InTheCaller;
    OutputFile output(os::kNoHandle);  // its buffer now, its file once created
    std::array<PlaneParseAhead, 3> plane_rows = {
        PlaneParseAhead(std::move(planes[0]), geometry.yoko0, geometry.tate0, threading),
        PlaneParseAhead(std::move(planes[1]), geometry.yoko0, geometry.tate0, threading),
        PlaneParseAhead(std::move(planes[2]), geometry.yoko0, geometry.tate0, threading)};

    OutputReplacement output_file;
    const os::Handle output_handle = output_file.create(output_name, os::NewFilePermission::OwnerOnly);
    if (output_handle == os::kNoHandle) {
        if (output_file.another_run_replacing()) {
            console::print(join_text::kAnotherRunReplacing, output_name);
            finish_run(kJoinWriteFailed);
        }
        console::print(join_text::kOutputOpenFailed, output_name);
        finish_run(kJoinCreateOutput);
    }
    output.take(output_handle);
    console::print(join_text::kOpened, output_name);

    console::print(join_text::kDimensionLine, geometry.yoko0, geometry.tate0);
    console::print(shared_text::kRowLengthLine, geometry.yokoall, geometry.redund);
    // What the size lines repaired is told before the first row, kind by kind.
    const std::size_t row_bytes = stored_row_bytes(geometry);
    const NoticeValues notice_values = {&plane_names[run_size.from], geometry,
                                        sizeof(BitmapHeader::bytes) + std::uint64_t{geometry.tate0} * row_bytes};
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (utf16[i]) tell_utf16(plane_names[i]);
    }
    for (const RepairNotice& notice : kRepairNotices) {
        for (std::size_t i = 0; notice.when == Told::BeforeRows && i < planes.size(); ++i) {
            const RepairSite& site = size_repairs[i].site(notice.kind);
            if (site.count != 0 && !utf16[i]) tell_repair(notice, plane_names[i], site, notice_values);
        }
    }

    const BitmapHeader header = build_bitmap_header(geometry);
    output.write(header.bytes, sizeof header.bytes);

    console::print(join_text::kWritingStarts);
    console::print(join_text::kRowsInProgress);

    // The rows come in runs that every plane has parsed (a slot of its ring
    // at most, plane_parse_ahead.h): one wait per run, not per row and plane.
    console::RowCounter row_counter(join_text::kRowNumber);
    const std::size_t width = geometry.yoko0;
    for (std::uint32_t row_number = 1; row_number <= geometry.tate0;) {
        std::uint32_t run = geometry.tate0 - row_number + 1;
        std::array<PlaneParseAhead::RowRun, 3> runs{};
        for (std::size_t i = 0; i < plane_rows.size(); ++i) {
            runs[i] = plane_rows[i].rows_ahead(run);
            if (runs[i].status == PlaneParseAhead::RowsAhead::ReadFailed) {
                // An output that streams (a pipe, a device) keeps the whole
                // rows before this one, as after a failed write; a regular
                // file, replaced or copied into place, stays as it was.
                row_counter.print(row_number);
                output.close();
                console::print(shared_text::kReadFailed, plane_names[i]);
                finish_run(kJoinReadFailed);
            }
            run = std::min(run, runs[i].count);
        }
        for (std::size_t k = 0; k < run; ++k, ++row_number) {
            row_counter.print(row_number);
            write_stored_row(output, {runs[0].rows + k * width, runs[1].rows + k * width, runs[2].rows + k * width},
                             geometry);
            if (output.failed()) {
                console::print(join_text::kOutputWriteFailed, output_name);
                finish_run(kJoinWriteFailed);
            }
        }
        for (PlaneParseAhead& rows : plane_rows) rows.take_rows(run);
    }

    // Every byte must be on disk before the completion text: a full disk
    // never ends in a success message.
    if (!output.close()) {
        console::print(join_text::kOutputWriteFailed, output_name);
        finish_run(kJoinWriteFailed);
    }
    // The output is put in place now, before the lines after the last rows
    // are counted: a plane from a pipe that stays open must not hold it back
    // (its producer may be waiting for the bitmap). What the rows repaired,
    // file by file, is told before a failure to put it in place.
    const bool in_place = output_file.put_in_place();
    bool row_numbers_left = false;
    for (std::size_t i = 0; i < plane_rows.size(); ++i) {
        const PlaneRepairs& repairs = plane_rows[i].repairs();
        for (const RepairNotice& notice : kRepairNotices) {
            const RepairSite& site = repairs.site(notice.kind);
            if (notice.when != Told::AfterRows || site.count == 0 || utf16[i]) continue;
            if (!row_numbers_left) console::print(join_text::kAfterRowNumbers);
            row_numbers_left = true;
            tell_repair(notice, plane_names[i], site, notice_values);
        }
    }
    for (PlaneParseAhead& rows : plane_rows) rows.end_thread();
    if (!in_place) {
        if (output_file.another_run_replacing()) {
            console::print(join_text::kAnotherRunReplacingAfterRows, output_name);
        } else {
            console::print(join_text::kOutputReplaceFailed, output_name);
        }
        finish_run(kJoinWriteFailed);
    }
    console::print(join_text::kCompleted);
    finish_run(kJoinOk);
}
