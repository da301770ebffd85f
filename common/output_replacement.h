// output_replacement.h - an output file replaced whole, or not at all.
//
// A run that stops before its end (a failure, a refusal, an interruption)
// must leave the file it was to replace as it was. A regular file is
// therefore written into a new temporary file in its folder, and only once
// every byte is written and that file is closed without error is it renamed
// over the name: the old file is there, or the whole new one, never a part.
// The temporary file has from its start what the file replaced has (owner,
// group, mode, extended attributes), or a new file's permission; until it is
// put in place, it is removed when the run ends and when an interruption
// ends it (os.h).
//
// What else refers to the file keeps referring to it, and what a write in
// place would keep is kept: a name that is a symbolic link has the link's
// target replaced, and the link stays; a file with more than one hard link,
// an output that is no regular file (a FIFO, /dev/null, a terminal), a
// descriptor's file (/dev/fd/N), a file whose owner or attributes the new
// one could not keep and a file in a folder where no new file can be made
// are written in place (os::start_replacement).
#pragma once
#include <cstddef>
#include <span>
#include <string>

#include "os.h"

class OutputReplacement {
public:
    OutputReplacement() = default;
    OutputReplacement(const OutputReplacement&) = delete;
    OutputReplacement& operator=(const OutputReplacement&) = delete;
    ~OutputReplacement() { abandon(); }

    // Creates the file that will be `name`: the temporary file, or the file
    // itself where it is written in place (created, or truncated). kNoHandle
    // when neither can be. A name held cut is refused (run_files.h).
    os::Handle create(const std::string& name, os::NewFilePermission permission);

    // Once the handle is closed without error: the new file takes the name.
    // False when it cannot (the old file then stays, and the temporary file
    // is gone). A file written in place is in place already.
    bool put_in_place();
    // The same for a run's outputs as one set (os::finish_replacements):
    // all new files take their names, or none does, and false tells which
    // one could not (`failed`).
    static bool put_in_place(std::span<OutputReplacement> outputs, std::size_t& failed);

    // Removes the temporary file, and leaves the old one as it was.
    void abandon();

private:
    bool replacing_ = false;
    os::Replacement replacement_;
};
