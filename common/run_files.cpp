/*
 * Compares the files of a run by their os::FileIdentity, not by the names that reach them.
 * RunFiles remembers up to four identities of files that exist, and up to four pointers to names
 * of files not yet created. names_one_of_them checks the pending names first, by folder and entry,
 * then checks the named file's identity against the stored ones. A name that is held cut is
 * refused before any system call, so it can neither open nor match anything.
 */
#include "run_files.h"

// A name of exactly kNameLimit bytes already counts as cut.
bool is_held_cut(const std::string& name) { return name.size() >= os::kNameLimit; }

os::Handle open_run_file(const std::string& name) {
    return is_held_cut(name) ? os::kNoHandle : os::open_for_reading(name.c_str());
}

os::Handle create_run_file(const std::string& name, os::NewFilePermission permission) {
    return is_held_cut(name) ? os::kNoHandle : os::create_for_writing(name.c_str(), permission);
}

namespace {
// A device passes neither test, so two names of one device never count as the same file.
bool same_file_of_run(const os::FileIdentity& a, const os::FileIdentity& b) {
    return os::same_regular_file(a, b) || os::same_pipe(a, b);
}

bool identity_of_named(const std::string& name, os::FileIdentity& identity) {
    return !is_held_cut(name) && os::identity_of_name(name.c_str(), identity);
}
}  // namespace

void RunFiles::add(os::Handle open_file) {
    os::FileIdentity identity;
    if (os::identity_of_handle(open_file, identity)) add(identity);
}

void RunFiles::add(const std::string& name) {
    os::FileIdentity identity;
    if (identity_of_named(name, identity)) add(identity);
}

void RunFiles::add_new_file(const std::string& name) {
    os::FileIdentity identity;
    if (identity_of_named(name, identity)) return;  // it exists: add(handle) tells it by its identity
    // Only the pointer is stored, so the caller's string must stay alive. Past four names, further
    // ones are not remembered.
    if (new_file_count_ < new_files_.size()) new_files_[new_file_count_++] = &name;
}

void RunFiles::add(const os::FileIdentity& identity) {
    // Once four identities are held, further ones are ignored.
    if (count_ < identities_.size()) identities_[count_++] = identity;
}

namespace {
// Two names share a place when their folders have the same volume and index and their last entries
// are equal as strings.
bool same_place(const std::string& a, const std::string& b) {
    os::FileIdentity folder_a;
    os::FileIdentity folder_b;
    std::string entry_a;
    std::string entry_b;
    return !is_held_cut(a) && !is_held_cut(b) && os::place_of_name(a.c_str(), folder_a, entry_a) &&
           os::place_of_name(b.c_str(), folder_b, entry_b) && entry_a == entry_b &&
           folder_a.volume == folder_b.volume && folder_a.index == folder_b.index;
}
}  // namespace

bool RunFiles::names_one_of_them(const std::string& name) const {
    // Pending names come first, since they have no identity yet. A name that reaches an existing
    // file still goes on to the identity check below.
    for (std::size_t i = 0; i < new_file_count_; ++i) {
        if (same_place(name, *new_files_[i])) return true;
    }
    os::FileIdentity named;
    // A name that cannot be resolved, or is held cut, reaches no remembered file.
    if (!identity_of_named(name, named)) return false;
    for (std::size_t i = 0; i < count_; ++i) {
        if (same_file_of_run(named, identities_[i])) return true;
    }
    return false;
}

bool RunFiles::is_pipe_among_them(os::Handle open_file) const {
    os::FileIdentity opened;
    if (!os::identity_of_handle(open_file, opened)) return false;
    for (std::size_t i = 0; i < count_; ++i) {
        // Only pipes count here: opening the same regular file twice is allowed.
        if (os::same_pipe(opened, identities_[i])) return true;
    }
    return false;
}

namespace {
bool is_standard_output(const os::FileIdentity& identity) {
    os::FileIdentity output;
    // When standard output has no identity, nothing is taken for it.
    return os::identity_of_handle(os::kStandardOutput, output) && same_file_of_run(identity, output);
}
}  // namespace

bool is_standard_output(os::Handle open_file) {
    os::FileIdentity opened;
    return os::identity_of_handle(open_file, opened) && is_standard_output(opened);
}

bool names_standard_output(const std::string& name) {
    os::FileIdentity named;
    return identity_of_named(name, named) && is_standard_output(named);
}
