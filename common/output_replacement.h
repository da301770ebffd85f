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
// target replaced, and the link stays; a regular file that cannot be renamed
// over (one with more than one hard link, one whose owner or attributes the
// new one could not keep, one in a folder where no new file can be made or
// none removed) is copied into once the rest of the set is in place, its
// bytes as they were until then; an output that is no regular file (a FIFO,
// /dev/null, a terminal) and a descriptor's file (/dev/fd/N) are written in
// place as the rows come (os::start_replacement).
//
// One run at a time replaces files in a folder, and a reader opens a set
// that no run is replacing (ReadingOfSet): a run waits for another at most
// os::kLockWaitSeconds, then ends, told by another_run_replacing().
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

    // True when the last create() or put_in_place() of this output failed
    // because another run was replacing files in its folder all the while.
    bool another_run_replacing() const { return busy_; }

private:
    bool replacing_ = false;
    bool busy_ = false;
    os::Replacement replacement_;
};

// Held while a run opens files that another run may be replacing as a set
// (quiltjoin's planes): no rename reaches their folders meanwhile, so the
// files opened are one set. Once open, a rename changes nothing they read.
class ReadingOfSet {
public:
    explicit ReadingOfSet(std::span<const std::string> names);
    ~ReadingOfSet() { release(); }
    ReadingOfSet(const ReadingOfSet&) = delete;
    ReadingOfSet& operator=(const ReadingOfSet&) = delete;
    // False when another run replaced files in the folder of names[busy()]
    // all the while the run waited.
    bool held() const { return held_; }
    std::size_t busy() const { return busy_; }
    void release();

private:
    os::ReadingHold hold_;
    bool held_ = false;
    std::size_t busy_ = 0;
};
