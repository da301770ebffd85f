#include "console_frame.h"

#include <cstdlib>
#include <cstring>

namespace {
RunMode current_mode = RunMode::Prompt;
constexpr int kBatchArgumentCount = 5;  // the program's name and four file names
}  // namespace

bool collect_run_file_names(int argc, char** argv, const std::array<TextForms, 4>& prompts,
                            RunFileNames& names) {
    if (argc == 1) {
        for (std::size_t slot = 0; slot < names.slots.size(); ++slot) {
            console::write_text(prompts[slot]);
            console::read_name_line(names.slots[slot]);
        }
        return true;
    }
    if (argc == kBatchArgumentCount) {
        current_mode = RunMode::Batch;
        for (std::size_t slot = 0; slot < names.slots.size(); ++slot) names.slots[slot] = argv[slot + 1];
        return true;
    }
    return false;
}

void print_banner() {
    for (const unsigned char stored : kRunningProgramBanner.stored) {
        console::print("%c", static_cast<int>(static_cast<unsigned char>(stored - 1u)));
    }
    console::print("\n");
}

void finish_run(int status) {
    if (current_mode == RunMode::Prompt) {
        console::print(shared_text::kEndingPrompt);
        unsigned char ignored = 0;
        console::read_byte(ignored);
    }
    console::flush();
    std::exit(status);
}
