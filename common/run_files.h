// run_files.h - the files of one run, told apart by what they are, not by
// the names they were reached by.
//
// A run must never write a file under a name that reaches another file of
// the same run by another way (a hard or a symbolic link, another spelling
// of the path, /dev/fd/N): it would destroy its own input, or a plane file it
// has just written. Nor may it read one pipe twice (the two readers would
// share its blocks), nor take standard output, where its console texts go,
// for a file of the run.
#pragma once
#include <array>
#include <cstddef>
#include <string>

#include "os.h"

// Opens, or creates, a file of the run by its name. A name of kNameLimit
// bytes or more (held cut at that length) is refused as a file that cannot
// be opened or created, without being tried: cut, it could name another file.
os::Handle open_run_file(const std::string& name);
os::Handle create_run_file(const std::string& name, os::NewFilePermission permission);
bool is_held_cut(const std::string& name);

class RunFiles {
public:
    // Remembers an open file of the run.
    void add(os::Handle open_file);
    // Remembers the file that `name` reaches, when it exists.
    void add(const std::string& name);
    // Remembers a file of the run that `name` will reach once it is put in
    // place (its bytes go to a temporary file until the end), when no file
    // is there yet: `name` must outlive this.
    void add_new_file(const std::string& name);

    // True when `name` reaches a regular file, a pipe or a FIFO remembered
    // before, or puts its file where a new file remembered before goes (its
    // folder and its name there). Devices (/dev/null, NUL) are never one of
    // them: naming one twice is harmless.
    bool names_one_of_them(const std::string& name) const;
    // True when the open file is a pipe or a FIFO remembered before. The
    // same regular file may be read under several names: each reads it whole.
    bool is_pipe_among_them(os::Handle open_file) const;

private:
    void add(const os::FileIdentity& identity);

    // A run has four files; each is remembered at most once.
    std::array<os::FileIdentity, 4> identities_{};
    std::size_t count_ = 0;
    std::array<const std::string*, 4> new_files_{};
    std::size_t new_file_count_ = 0;
};

// True when the open file, or the file `name` reaches, is the regular file
// or the pipe that standard output writes into. A device (a terminal,
// /dev/null) is not: writing into it as well is harmless.
bool is_standard_output(os::Handle open_file);
bool names_standard_output(const std::string& name);
