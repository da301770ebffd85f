#include "run_files.h"

namespace {
bool too_long(const std::string& name) { return name.size() >= os::kNameLimit; }
}  // namespace

os::Handle open_run_file(const std::string& name) {
    return too_long(name) ? os::kNoHandle : os::open_for_reading(name.c_str());
}

os::Handle create_run_file(const std::string& name, os::NewFilePermission permission) {
    return too_long(name) ? os::kNoHandle : os::create_for_writing(name.c_str(), permission);
}

void RunFiles::add(os::Handle open_file) {
    os::FileIdentity identity;
    if (os::identity_of_handle(open_file, identity)) add(identity);
}

void RunFiles::add(const std::string& name) {
    os::FileIdentity identity;
    if (!too_long(name) && os::identity_of_name(name.c_str(), identity)) add(identity);
}

void RunFiles::add(const os::FileIdentity& identity) {
    if (count_ < identities_.size()) identities_[count_++] = identity;
}

bool RunFiles::names_one_of_them(const std::string& name) const {
    os::FileIdentity named;
    if (too_long(name) || !os::identity_of_name(name.c_str(), named)) return false;
    for (std::size_t i = 0; i < count_; ++i) {
        if (os::same_regular_file(named, identities_[i])) return true;
    }
    return false;
}
