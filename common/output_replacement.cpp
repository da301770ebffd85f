#include "output_replacement.h"

#include <array>

#include "run_files.h"

os::Handle OutputReplacement::create(const std::string& name, os::NewFilePermission permission) {
    if (is_held_cut(name)) return os::kNoHandle;
    os::Handle handle = os::kNoHandle;
    switch (os::start_replacement(name.c_str(), permission, replacement_, handle)) {
    case os::ReplacementStart::Started: replacing_ = true; return handle;
    case os::ReplacementStart::WriteInPlace: return create_run_file(name, permission);
    case os::ReplacementStart::Failed: return os::kNoHandle;
    }
    return os::kNoHandle;
}

bool OutputReplacement::put_in_place() {
    std::size_t failed = 0;
    return put_in_place(std::span<OutputReplacement>(this, 1), failed);
}

bool OutputReplacement::put_in_place(std::span<OutputReplacement> outputs, std::size_t& failed) {
    constexpr std::size_t kMostOutputs = 4;
    std::array<const os::Replacement*, kMostOutputs> set{};
    std::array<std::size_t, kMostOutputs> output_of{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < outputs.size() && count < kMostOutputs; ++i) {
        if (!outputs[i].replacing_) continue;  // written in place: in place already
        outputs[i].replacing_ = false;
        output_of[count] = i;
        set[count++] = &outputs[i].replacement_;
    }
    if (count == 0) return true;
    std::size_t failed_in_set = 0;
    if (os::finish_replacements(set.data(), count, failed_in_set)) return true;
    failed = output_of[failed_in_set];
    return false;
}

void OutputReplacement::abandon() {
    if (!replacing_) return;
    replacing_ = false;
    os::abandon_replacement(replacement_);
}
