/*
 * Turns the os replacement calls into per-output state. create records, from what
 * os::start_replacement reports, whether the output is a temporary file awaiting its rename
 * (replacing_) or a file written in place, and whether another run held its folder (busy_). Both
 * put_in_place forms send the outputs still replacing through os::finish_replacements as one set,
 * and abandon drops a single one.
 */
#include "output_replacement.h"

#include <array>

#include "run_files.h"

os::Handle OutputReplacement::create(const std::string& name, os::NewFilePermission permission) {
    // Cleared first, so another_run_replacing() tells of this call only.
    busy_ = false;
    if (is_held_cut(name)) return os::kNoHandle;
    os::Handle handle = os::kNoHandle;
    switch (os::start_replacement(name.c_str(), permission, replacement_, handle)) {
    case os::ReplacementStart::Started:
    case os::ReplacementStart::CopiedIntoPlace: replacing_ = true; return handle;
    case os::ReplacementStart::WriteInPlace: return create_run_file(name, permission);
    case os::ReplacementStart::Busy: busy_ = true; return os::kNoHandle;
    case os::ReplacementStart::Failed: return os::kNoHandle;
    }
    return os::kNoHandle;
}

bool OutputReplacement::put_in_place() {
    std::size_t failed = 0;
    return put_in_place(std::span<OutputReplacement>(this, 1), failed);
}

bool OutputReplacement::put_in_place(std::span<OutputReplacement> outputs, std::size_t& failed) {
    std::array<const os::Replacement*, os::kMostReplacements> set{};
    std::array<std::size_t, os::kMostReplacements> output_of{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        outputs[i].busy_ = false;
        if (!outputs[i].replacing_) continue;  // written in place: in place already
        if (count == set.size()) {
            failed = i;  // a set larger than any run makes: refused whole
            for (OutputReplacement& output : outputs) output.abandon();
            return false;
        }
        output_of[count] = i;
        set[count++] = &outputs[i].replacement_;
    }
    // From here the set belongs to os::finish_replacements: whatever it returns, the destructors'
    // abandon() leaves these outputs alone.
    for (std::size_t k = 0; k < count; ++k) outputs[output_of[k]].replacing_ = false;
    if (count == 0) return true;
    std::size_t failed_in_set = 0;
    bool busy = false;
    if (os::finish_replacements(set.data(), count, failed_in_set, busy)) return true;
    // An index outside the set is reported as the set's first output: with count 2 and
    // failed_in_set 5, failed becomes output_of[0].
    failed = output_of[failed_in_set < count ? failed_in_set : 0];
    outputs[failed].busy_ = busy;
    return false;
}

void OutputReplacement::abandon() {
    if (!replacing_) return;
    replacing_ = false;
    os::abandon_replacement(replacement_);
}

ReadingOfSet::ReadingOfSet(std::span<const std::string> names) {
    held_ = os::hold_for_reading(names.data(), names.size(), hold_, busy_);
}

void ReadingOfSet::release() { os::release_reading(hold_); }
