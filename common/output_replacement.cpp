#include "output_replacement.h"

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
    if (!replacing_) return true;
    replacing_ = false;
    return os::finish_replacement(replacement_);
}

void OutputReplacement::abandon() {
    if (!replacing_) return;
    replacing_ = false;
    os::abandon_replacement(replacement_);
}
