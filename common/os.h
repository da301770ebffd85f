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

namespace os {

// A file handle: a POSIX descriptor, or a C runtime descriptor on Windows.
using Handle = int;
inline constexpr Handle kNoHandle = -1;
inline constexpr Handle kStandardInput = 0;
inline constexpr Handle kStandardOutput = 1;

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

// True when standard output is a terminal (a console), where every text
// must be visible the moment it is printed.
bool standard_output_is_terminal();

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

// Reads up to `size` bytes; returns the count delivered, 0 at the end of the
// file, or -1 on a failure. An interrupted call is retried.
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

// True when the file can be read from any position (a disk file); false for
// a pipe, a FIFO, a terminal or a socket, which can only be read forward.
bool can_seek(Handle handle);

// The size in bytes of an open regular file; false for anything else (a
// pipe, a device), whose size cannot be known in advance.
bool size_of_regular_file(Handle handle, std::uint64_t& size);

// Creates an empty temporary file, open for reading and writing, that no
// name reaches and that the system removes when it is closed, at the latest
// when the process ends. kNoHandle when none can be created.
Handle create_unnamed_temporary();

}  // namespace os
