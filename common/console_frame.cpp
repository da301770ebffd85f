#include "console_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kernels.h"
#include "os.h"
#include "run_files.h"

namespace {
RunMode current_mode = RunMode::Prompt;
ProgramFrame running_program{};
constexpr int kBatchArgumentCount = 5;  // the program's name and four file names

// The bitmap's and the three plane files' items in the program's argument
// order: the bitmap first (quiltpart) or last (quiltjoin).
template <typename Item>
std::array<Item, 4> in_argument_order(const BitmapNameText& bitmap_text, Item bitmap, const std::array<Item, 3>& planes) {
    if (bitmap_text.comes_first) return {bitmap, planes[0], planes[1], planes[2]};
    return {planes[0], planes[1], planes[2], bitmap};
}

// A name is held up to os::kNameLimit bytes; a longer one is cut there
// (and refused when it is opened).
std::size_t held_length(const char* argument) {
    std::size_t length = 0;
    while (length < os::kNameLimit && argument[length] != '\0') ++length;
    return length;
}
}  // namespace

namespace {
// The console texts must not go into a file of the run: a run refuses a
// regular file that standard output writes into (`quiltjoin b.csv g.csv
// r.csv o.bmp >> r.csv`), and texts appended to it would change the input
// it leaves alone. From the moment a name is known to reach that file they
// go to standard error instead, or nowhere when standard error writes into
// a regular file of the run as well (2>&1). A pipe holds no bytes to keep:
// the texts go on into it, read as ever by whoever reads the console.
struct ConsoleGuard {
    bool output_is_run_file = false;
    bool error_is_run_file = false;
    console::OutputTarget target = console::OutputTarget::StandardOutput;
};
ConsoleGuard console_guard;

// Only where the handle writes into a regular file is the name looked up:
// on Windows that opens the file it names, which must not be done to a pipe
// or a FIFO of the run before the run itself opens it.
bool reaches_regular_file_of(const std::string& name, os::Handle handle) {
    os::FileIdentity written;
    os::FileIdentity named;
    return os::identity_of_handle(handle, written) && written.is_regular_file && !is_held_cut(name) &&
           os::identity_of_name(name.c_str(), named) && os::same_regular_file(named, written);
}

void keep_console_out_of(const std::string& name) {
    if (reaches_regular_file_of(name, os::kStandardOutput)) console_guard.output_is_run_file = true;
    if (reaches_regular_file_of(name, os::kStandardError)) console_guard.error_is_run_file = true;
    if (!console_guard.output_is_run_file) return;
    const console::OutputTarget target =
        console_guard.error_is_run_file ? console::OutputTarget::Nowhere : console::OutputTarget::StandardError;
    if (target != console_guard.target) console::send_output_to(target);
    console_guard.target = target;
}
}  // namespace

namespace {
// The console's buffers are fixed: the text needs no memory.
[[noreturn]] void end_run_out_of_memory() {
    console::print(shared_text::kMemoryRanOut);
    finish_run(running_program.out_of_memory_status);
}
}  // namespace

RunFileNames start_run(const ProgramFrame& program, int argc, char** argv) {
    os::prepare_standard_streams();
    os::take_program_arguments(argc, argv);
    running_program = program;
    std::set_new_handler(end_run_out_of_memory);
    RunFileNames names;
    if (!collect_run_file_names(argc, argv, program.bitmap_name, names)) {
        console::print(shared_text::kWrongArgumentCount);
        console::write_text(program.usage);
        finish_run(program.usage_status);
    }
    if (const KernelChoice choice = choose_kernels(); choice != KernelChoice::Chosen) {
        const std::string asked(asked_kernels_name());
        if (choice == KernelChoice::UnknownName) {
            console::print(shared_text::kUnknownKernels, asked, kernel_set_names(false));
        } else {
            console::print(shared_text::kKernelsCannotRun, asked, kernel_set_names(true));
        }
        finish_run(program.kernels_refused_status);
    }
    echo_run_file_names(program.bitmap_name, names);
    return names;
}

bool collect_run_file_names(int argc, char** argv, const BitmapNameText& bitmap_text, RunFileNames& names) {
    const std::array<std::string*, 4> slots = in_argument_order<std::string*>(
        bitmap_text, &names.bitmap, {&names.planes[0], &names.planes[1], &names.planes[2]});
    if (argc == 1) {
        const std::array<TextForms, 4> prompts = in_argument_order<TextForms>(
            bitmap_text, bitmap_text.prompt,
            {shared_text::kBluePlanePrompt.forms(), shared_text::kGreenPlanePrompt.forms(),
             shared_text::kRedPlanePrompt.forms()});
        for (std::size_t i = 0; i < slots.size(); ++i) {
            console::write_text(prompts[i]);
            console::read_name_line(*slots[i], os::kNameLimit);
            keep_console_out_of(*slots[i]);
        }
        return true;
    }
    if (argc == kBatchArgumentCount) {
        current_mode = RunMode::Batch;
        for (std::size_t i = 0; i < slots.size(); ++i) slots[i]->assign(argv[i + 1], held_length(argv[i + 1]));
        for (const std::string* name : slots) keep_console_out_of(*name);
        return true;
    }
    return false;
}

void echo_run_file_names(const BitmapNameText& bitmap_text, const RunFileNames& names) {
    const std::array<TextForms, 4> echoes = in_argument_order<TextForms>(
        bitmap_text, bitmap_text.echo,
        {shared_text::kBluePlaneEcho.forms(), shared_text::kGreenPlaneEcho.forms(),
         shared_text::kRedPlaneEcho.forms()});
    const std::array<const std::string*, 4> slots = in_argument_order<const std::string*>(
        bitmap_text, &names.bitmap, {&names.planes[0], &names.planes[1], &names.planes[2]});
    for (std::size_t i = 0; i < slots.size(); ++i) console::print_with(echoes[i], {*slots[i]});
}

void print_banner() {
    for (const unsigned char stored : running_program.banner.stored) {
        console::print("%c", static_cast<int>(static_cast<unsigned char>(stored - 1u)));
    }
    console::print("\n");
}

void finish_run(int status) {
    const std::span<const int> with_banner = running_program.statuses_with_banner;
    if (std::find(with_banner.begin(), with_banner.end(), status) != with_banner.end()) print_banner();
    if (current_mode == RunMode::Prompt) {
        console::print(shared_text::kEndingPrompt);
        unsigned char ignored = 0;
        console::read_byte(ignored);
    }
    console::flush();
    std::exit(status);
}
