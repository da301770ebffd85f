#include "run_files.h"

void RunFiles::add(os::Handle open_file) {
    os::FileIdentity identity;
    if (os::identity_of_handle(open_file, identity)) add(identity);
}

void RunFiles::add(const char* name) {
    os::FileIdentity identity;
    if (os::identity_of_name(name, identity)) add(identity);
}

void RunFiles::add(const os::FileIdentity& identity) {
    if (count_ < identities_.size()) identities_[count_++] = identity;
}

bool RunFiles::names_one_of_them(const char* name) const {
    os::FileIdentity named;
    if (!os::identity_of_name(name, named)) return false;
    for (std::size_t i = 0; i < count_; ++i) {
        if (os::same_regular_file(named, identities_[i])) return true;
    }
    return false;
}
