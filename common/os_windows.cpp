// Windows side of os.h, in the order of os_posix.cpp.
//
// Handles are C runtime descriptors, every one in binary mode, so the
// runtime never turns "\n" into CR LF nor stops at 0x1A: those rules are
// applied by our own streams, exactly as on POSIX. Names go to the ANSI
// entry points as the bytes given (code page 932 on a Japanese Windows).
#include "os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

// The MinGW-w64 start-up code can expand * and ? in the arguments; a name
// is used as given, as on POSIX (where only a shell would expand it).
extern "C" {
int _dowildcard = 0;
}

namespace os {
namespace {

// _read and _write take an unsigned int count and return an int.
constexpr std::size_t kLargestTransfer = INT_MAX;

HANDLE system_handle(Handle handle) { return reinterpret_cast<HANDLE>(::_get_osfhandle(handle)); }

}  // namespace

void prepare_standard_streams() {
    ::_setmode(kStandardInput, _O_BINARY);
    ::_setmode(kStandardOutput, _O_BINARY);
}

// _isatty alone also answers true for NUL and other character devices;
// only a console accepts GetConsoleMode.
bool standard_output_is_terminal() {
    if (::_isatty(kStandardOutput) == 0) return false;
    const HANDLE console = system_handle(kStandardOutput);
    DWORD mode = 0;
    return console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode) != 0;
}

Handle open_for_reading(const char* name) {
    const Handle handle = ::_open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (handle < 0) return kNoHandle;
    struct _stat64 status {};
    if (::_fstat64(handle, &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFDIR) {
        ::_close(handle);
        return kNoHandle;
    }
    return handle;
}

// Windows has no owner, group and other bits: _S_IREAD | _S_IWRITE is what
// "readable and writable by its owner" means there (the file is not made
// read-only), and who else may open it comes from the folder's access list,
// which the new file inherits. Both permissions therefore create the same.
Handle create_for_writing(const char* name, NewFilePermission permission) {
    static_cast<void>(permission);
    const Handle handle =
        ::_open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    return handle < 0 ? kNoHandle : handle;
}

std::ptrdiff_t read_some(Handle handle, void* buffer, std::size_t size) {
    const auto count_asked = static_cast<unsigned int>(size < kLargestTransfer ? size : kLargestTransfer);
    for (;;) {
        const int count = ::_read(handle, buffer, count_asked);
        if (count >= 0) return count;
        if (errno != EINTR) return -1;
    }
}

bool write_all(Handle handle, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const auto count_given = static_cast<unsigned int>(size < kLargestTransfer ? size : kLargestTransfer);
        const int count = ::_write(handle, next, count_given);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (count == 0) return false;
        next += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool seek_to(Handle handle, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return false;
    return ::_lseeki64(handle, static_cast<__int64>(offset), SEEK_SET) != -1;
}

bool close_handle(Handle handle) { return ::_close(handle) == 0; }

namespace {
// Only a disk file has a volume and a file index; NUL, a console or a pipe
// is told as "not a regular file", as POSIX tells /dev/null.
bool fill_identity(HANDLE file, FileIdentity& identity) {
    identity = FileIdentity{};
    if (::GetFileType(file) != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(file, &information) == 0) return false;
    identity.is_regular_file = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}
}  // namespace

bool identity_of_handle(Handle handle, FileIdentity& identity) {
    const HANDLE file = system_handle(handle);
    if (file == INVALID_HANDLE_VALUE) return false;
    return fill_identity(file, identity);
}

// Asks for attributes only, shares everything (the file may be open here
// already) and takes folders too, so any existing name can be told.
bool identity_of_name(const char* name, FileIdentity& identity) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file =
        ::CreateFileA(name, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool told = fill_identity(file, identity);
    ::CloseHandle(file);
    return told;
}

bool can_seek(Handle handle) { return ::GetFileType(system_handle(handle)) == FILE_TYPE_DISK; }

bool size_of_regular_file(Handle handle, std::uint64_t& size) {
    const HANDLE file = system_handle(handle);
    LARGE_INTEGER length{};
    if (::GetFileType(file) != FILE_TYPE_DISK || ::GetFileSizeEx(file, &length) == 0) return false;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

// A file in the user's temporary folder that Windows deletes when its last
// handle is closed, the end of the process included.
Handle create_unnamed_temporary() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"qlt", 0, name) == 0) {
        return kNoHandle;
    }
    const HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ::DeleteFileW(name);
        return kNoHandle;
    }
    const Handle handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (handle < 0) ::CloseHandle(file);
    return handle < 0 ? kNoHandle : handle;
}

}  // namespace os
