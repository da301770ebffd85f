// run_files.h - the files of one run, told apart by what they are, not by
// the names they were reached by.
//
// Creating a file truncates it. A run must never create a file under a name
// that reaches another file of the same run by another way (a hard or a
// symbolic link, another spelling of the path, /dev/fd/N): it would destroy
// its own input, or a plane file it has just written.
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

class RunFiles {
public:
    // Remembers an open file of the run.
    void add(os::Handle open_file);
    // Remembers the file that `name` reaches, when it exists.
    void add(const std::string& name);

    // True when `name` reaches a regular file remembered before. Devices
    // (/dev/null, NUL) are never one of them: naming one twice is harmless.
    bool names_one_of_them(const std::string& name) const;

private:
    void add(const os::FileIdentity& identity);

    // A run has four files; each is remembered at most once.
    std::array<os::FileIdentity, 4> identities_{};
    std::size_t count_ = 0;
};
