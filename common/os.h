// os.h - the only place that knows POSIX from Windows.
//
// Every file, standard input and standard output included, is handled in
// binary mode on both systems. The text conventions of the programs (CR LF
// line ends on output, 0x1A as the end of text input) are applied once, in
// our own buffered streams, so Linux and Windows run the same code path and
// produce the same bytes. os_posix.cpp and os_windows.cpp implement this
// header in the same order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace os {

// A file handle: a POSIX descriptor, or a C runtime descriptor on Windows.
using Handle = int;
inline constexpr Handle kNoHandle = -1;
inline constexpr Handle kStandardInput = 0;
inline constexpr Handle kStandardOutput = 1;
inline constexpr Handle kStandardError = 2;

// No system accepts a path this long (Linux takes 4096 bytes, Windows 32767
// UTF-16 units): the programs hold a name up to this many bytes and refuse
// one that reaches it as a file that cannot be opened or created.
inline constexpr std::size_t kNameLimit = 32 * 1024;

// Prepares the standard streams as a run starts: binary mode for standard
// input and output (Windows). On POSIX also: the null device opened on any
// of descriptors 0, 1 and 2 that is closed, so that no file of the run takes
// such a number and receives the console's texts; and SIGPIPE ignored, so
// that a console pipe closed early is a failed console write, which the run
// ignores, rather than the end of the process.
void prepare_standard_streams();

// Makes argc and argv the program's arguments in the one form names are
// held in: on POSIX the bytes given, unchanged; on Windows the arguments of
// the wide command line in UTF-8 (the ANSI argv has already turned every
// character outside the ANSI code page into another one).
void take_program_arguments(int& argc, char**& argv);

// What a console output handle writes into (standard output, or standard
// error for a run whose standard output is one of its files), which decides
// the form of what is written; on a terminal (a console) every text must
// also be visible the moment it is printed:
enum class OutputDevice {
    FileOrPipe,     // code page 932: the texts' CP932 bytes, names in their CP932 form
    Cp932Terminal,  // a terminal whose locale names another character set: as a file or a pipe
    Utf8Terminal,   // a POSIX terminal whose locale reads UTF-8 or names none: the texts in UTF-8, names as given
    Console,        // a Windows console: texts and names as characters (write_console_text)
};
// POSIX goes by the character set the locale's name says (locale_charset.h),
// and asks setlocale(LC_CTYPE, "") and nl_langinfo(CODESET) only for a name
// that says none; the program's own locale stays "C".
OutputDevice output_device(Handle handle);

// Console only: writes UTF-8 text to the console as its characters and
// returns the bytes taken, which leaves out a character whose last bytes
// have not come yet. Elsewhere the bytes are written as they are.
std::size_t write_console_text(Handle handle, const char* text, std::size_t size);

// Turns a name line read from standard input into the form names are held
// in. POSIX: as typed, but a name that begins and ends with the same quote,
// ' or " (as a file dropped onto a terminal is typed), loses those two.
// Windows: from a console the line
// is UTF-8 already (read_some reads a console as its characters, in UTF-8);
// from a pipe or a file its bytes are read in the ANSI code page, as the
// ANSI entry points have always read them; and a name that begins and ends
// with '"' (as a file dropped onto the console is typed) loses those two.
void name_from_standard_input(std::string& name);

// Names of files are in the form names are held in (see above); Windows
// takes them through its wide entry points, a name whose full path is too
// long for the classic limit of 260 characters in its "\\?\" form.

// Opens an existing file for reading. A directory is refused as a file that
// cannot be opened, as Windows refuses it, although POSIX would open it.
Handle open_for_reading(const char* name);

// Who may read and write a file that is created.
enum class NewFilePermission {
    OwnerOnly,  // readable and writable by the owner alone (0600)
    Default,    // what the system gives a new file (0666 less the umask)
};

// Creates a file, or truncates an existing one, for writing only.
Handle create_for_writing(const char* name, NewFilePermission permission);

// An output replaced whole: written into a new temporary file in the folder
// of the file it replaces, created exclusively, then renamed over that
// file's name. A new output's temporary file is created with the mode asked
// for, so that the umask and the folder's default ACL apply; one that
// replaces a file is given that file's owner, group, mode (POSIX: without
// set-user-ID and set-group-ID) and extended attributes as it is created,
// through its descriptor, and exactly its ACL: none where it had none, not
// the one the folder's default would give. A regular file that cannot be
// replaced so (another user's file in a sticky folder, one whose owner or
// attributes cannot be kept, one with more than one hard link, a folder that
// takes no new file or removes none) is copied into: the run writes an
// unnamed temporary file, and its bytes go into the file itself only once
// the rest of the set is in place, so that a run that fails before leaves
// the file's bytes as they were.
//
// One run at a time replaces files in one folder: each folder's own handle
// holds an advisory lock (POSIX: flock on the folder opened for reading),
// exclusively only for the checks as a replacement starts and for putting a
// set in place, shared while a reader opens a set (hold_for_reading). A run
// waits for it at most kLockWaitSeconds, then gives up (Busy).
inline constexpr std::size_t kMostReplacements = 4;  // files of one set; a larger set is refused
inline constexpr int kLockWaitSeconds = 10;

struct Replacement {
    std::string temporary;  // the temporary file's name (POSIX: in `folder`; empty for a copy)
    std::string target;     // the name it is renamed to: where a chain of symbolic links ends (POSIX: in `folder`)
    bool target_exists = false;
    Handle folder = kNoHandle;  // POSIX: the folder, open: every later step is done relative to it
    // POSIX: the temporary file's device and inode, so that a file put under
    // its name by someone else is never renamed over the target.
    std::uint64_t temporary_volume = 0;
    std::uint64_t temporary_index = 0;
    // A copy into the file itself (CopiedIntoPlace): the file, open for
    // writing (none for a new file, made only when it is copied), and the
    // temporary file's own handle, which reads its bytes back.
    bool copies = false;
    Handle in_place = kNoHandle;
    Handle written = kNoHandle;
    unsigned new_mode = 0;  // POSIX: the mode a new file copied into place is made with
};
enum class ReplacementStart {
    Started,         // the temporary file is created and open: `handle`, renamed over the target at the end
    CopiedIntoPlace, // an unnamed temporary file is open (`handle`), copied into the target at the end
    WriteInPlace,    // not for a replacement: no regular file (a FIFO, a device, /dev/fd/N, anything under
                     // /proc), a name that cannot be followed safely (a symbolic link open() would not
                     // follow), an append-only or immutable file (refused there as before), or a new file
                     // in a folder where none can be made (likewise)
    Busy,            // another run has been replacing files in the folder for kLockWaitSeconds
    Failed,          // the temporary file cannot be created although it could be (no room, no descriptor,
                     // no memory, an I/O error): a passing cause, which writing in place would not mend;
                     // or the file to be copied into cannot be opened for writing (refused as in place)
};
// Until it is put in place or removed, the temporary file is removed when
// the process ends (exit) and when an interruption ends it (see below).
ReplacementStart start_replacement(const char* name, NewFilePermission permission, Replacement& replacement,
                                   Handle& handle);
// After every temporary's handle has been closed without error: puts the
// set in place as one, under the folders' locks. Every check that can refuse
// one of them is made before the first rename (POSIX: the temporary's name
// still holds the temporary file, neither the file nor its folder is
// append-only or immutable, the old file has a second name to be put back
// from; Windows: no other program holds the target open without sharing
// deletion); interruptions are held back from the first rename to the last;
// each old file is kept under a temporary name (a hard link on POSIX, the
// backup file of ReplaceFileW on Windows) until all are in place; the files
// copied into are copied last. When one cannot be put in place, those
// renamed already are put back: the targets are then all as they were, and
// false tells which one failed (`failed`), `busy` whether another run held
// the lock. No temporary file or kept old file is left either way. A set
// holds at most kMostReplacements.
bool finish_replacements(const Replacement* const* set, std::size_t count, std::size_t& failed, bool& busy);
// Removes the temporary file (closed or not), leaving the target as it was.
void abandon_replacement(const Replacement& replacement);

// A reader's hold on the folders of the files it opens as one set: while it
// holds it, no run renames a file there. Names that are no regular file (a
// pipe, a device) hold nothing: opening them may wait for their writer.
struct ReadingHold {
    Handle locks[kMostReplacements] = {kNoHandle, kNoHandle, kNoHandle, kNoHandle};
};
// False when another run has been replacing files in the folder of
// names[busy] for kLockWaitSeconds.
bool hold_for_reading(const std::string* names, std::size_t count, ReadingHold& hold, std::size_t& busy);
void release_reading(ReadingHold& hold);

// Interruptions: on POSIX every signal whose default action ends the process
// and that comes from outside it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM,
// SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT,
// the real-time signals; not a fault such as SIGSEGV); Ctrl+C, Ctrl+Break and
// a closed console on Windows. From the first replacement started on, an
// interruption removes every temporary file not yet put in place, then ends
// the process as it would have ended it without the program's handler, so
// the exit status a shell sees stays the same. A signal that the process was
// started ignoring stays ignored (nohup). Interruptions reach only the main
// thread, which holds them back while it creates or renames a temporary file:
// every further thread of the program is started here, with them held back
// in it from its first instruction (they are held in the calling thread while
// the thread is made, which then inherits that). Throws as std::thread does.
void start_thread_with_interruptions_held(std::thread& thread, std::function<void()> body);

// The processors this process may run on (its affinity: a run pinned to two
// of eight runs on two), at least 1.
unsigned processors_available();

// Gives the whole pages of [memory, memory + size) their memory now, in one
// call, where the system can. A page first touched one at a time costs a
// fault each, about 15 us on a virtual machine, and a buffer that a run
// fills from its first block on touches every page of it anyway: in one call
// they cost a tenth of that. Where the system cannot, the pages come as they
// are first touched, as without this call.
void commit_memory(void* memory, std::size_t size);

// Reads up to `size` bytes; returns the count delivered, 0 at the end of the
// file, or -1 on a failure. An interrupted call is retried. Standard input
// on a Windows console is read as characters (ReadConsoleW), delivered in
// UTF-8, whatever the console's input code page.
std::ptrdiff_t read_some(Handle handle, void* buffer, std::size_t size);

// Writes all `size` bytes, retrying short writes; false on any failure.
bool write_all(Handle handle, const void* data, std::size_t size);

// Moves the read position to `offset` bytes from the start; false on failure.
bool seek_to(Handle handle, std::uint64_t offset);

// Closes the handle; false when the system reports a failure (for an output
// file that can mean that data never reached the disk).
bool close_handle(Handle handle);

// The identity of a file, independent of the name it was reached by:
// device and inode on POSIX, volume serial number and file index on Windows.
struct FileIdentity {
    bool is_regular_file = false;
    bool is_pipe = false;  // a pipe or a FIFO (POSIX only: Windows tells no pipe's identity)
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// Identity of an open file, or of a named one; false when it cannot be told
// (for a name: usually because the file does not exist).
bool identity_of_handle(Handle handle, FileIdentity& identity);
bool identity_of_name(const char* name, FileIdentity& identity);

// Two identities denote the same regular file. Devices such as /dev/null or
// NUL are never "the same" as anything: naming them twice is harmless.
inline bool same_regular_file(const FileIdentity& a, const FileIdentity& b) {
    return a.is_regular_file && b.is_regular_file && a.volume == b.volume && a.index == b.index;
}
// Two identities denote the same pipe or FIFO: one stream of bytes, which
// two readers would share block by block.
inline bool same_pipe(const FileIdentity& a, const FileIdentity& b) {
    return a.is_pipe && b.is_pipe && a.volume == b.volume && a.index == b.index;
}

// Where a name puts its file: the identity of its folder and the name in
// that folder (the last component), after the symbolic links of that
// component are followed as a replacement follows them, so that two names
// of one file that does not exist yet (a dangling link among them) can be
// told apart from two files. On Windows the name is in the form Windows
// compares names in (upper case), so that names that differ in case only
// are one place. False when the folder cannot be told.
bool place_of_name(const char* name, FileIdentity& folder, std::string& entry);

// True when the file can be read from any position (a disk file); false for
// a pipe, a FIFO, a terminal or a socket, which can only be read forward.
bool can_seek(Handle handle);

// Of a file read forward only (a pipe, a FIFO, a terminal): how many bytes
// it holds that a read takes now, without waiting for more (`count`), and
// whether it is at its end (`ended`: its writer has closed it, and nothing
// is left). A terminal or a console holds none.
void readable_without_waiting(Handle handle, std::uint64_t& count, bool& ended);

// The size in bytes of an open regular file; false for anything else (a
// pipe, a device), whose size cannot be known in advance.
bool size_of_regular_file(Handle handle, std::uint64_t& size);

// The folder temporary files are made in: $TMPDIR, else /tmp (POSIX); the
// user's temporary folder, as GetTempPathW tells it (Windows).
std::string temporary_folder();

// Why a file could not be made: a cause in its folder (missing, not
// writable, full), or a limit of the process or the system on open files
// or on memory, which says nothing about the folder.
enum class CreateFailure { InTheFolder, NoDescriptor, NoMemory };

// Creates an empty temporary file in temporary_folder(), open for reading
// and writing, that no name reaches and that the system removes when it is
// closed, at the latest when the process ends. kNoHandle when none can be
// created, and `failure` says why.
Handle create_unnamed_temporary(CreateFailure& failure);

}  // namespace os
