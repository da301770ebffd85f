// Windows side of os.h, in the order of os_posix.cpp.
//
// Handles are C runtime descriptors, every one in binary mode, so the
// runtime never turns "\n" into CR LF nor stops at 0x1A: those rules are
// applied by our own streams, exactly as on POSIX.
//
// Names are held in UTF-8 (wide_text.h) and reach the system only through
// its wide entry points: no ANSI entry point, whose best-fit conversion turns
// a character outside the ANSI code page into a look-alike (e into e, the yen
// sign into a path separator), sits between a name and its file.
#include "os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>

#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "wide_text.h"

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

bool is_console(Handle handle) {
    const HANDLE system = system_handle(handle);
    DWORD mode = 0;
    return system != INVALID_HANDLE_VALUE && ::GetConsoleMode(system, &mode) != 0;
}

// wchar_t is Windows' 16-bit unit; the conversions work on char16_t.
std::wstring wide_of(const std::u16string& units) { return std::wstring(units.begin(), units.end()); }

void append_utf8_of_wide(const wchar_t* text, std::size_t count, std::string& out) {
    const std::u16string units(text, text + count);
    wide_text::append_utf8(units.data(), units.size(), out);
}

// Text in a code page (the ANSI one, 932) as UTF-8, by the system's own
// table for that code page.
std::string utf8_of_code_page(UINT code_page, const std::string& bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(bytes.size());
    const int units = ::MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), units);
    std::string out;
    append_utf8_of_wide(wide.data(), wide.size(), out);
    return out;
}

}  // namespace

void prepare_standard_streams() {
    ::_setmode(kStandardInput, _O_BINARY);
    ::_setmode(kStandardOutput, _O_BINARY);
}

// The C runtime's own argv came through the ANSI code page; the wide
// command line, split by the system's rules, holds every character typed.
void take_program_arguments(int& argc, char**& argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return;  // keep the runtime's argv: better than none
    arguments.assign(static_cast<std::size_t>(count), std::string());
    for (std::size_t i = 0; i < arguments.size(); ++i) append_utf8_of_wide(wide[i], std::wcslen(wide[i]), arguments[i]);
    ::LocalFree(wide);
    pointers.clear();
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

// _isatty alone also answers true for NUL and other character devices;
// only a console accepts GetConsoleMode.
OutputDevice output_device(Handle handle) {
    return ::_isatty(handle) != 0 && is_console(handle) ? OutputDevice::Console : OutputDevice::FileOrPipe;
}

// The console takes characters, whatever its output code page (932, 65001,
// 437): the texts read right on every one. A character whose bytes are not
// all there is left for the next call.
std::size_t write_console_text(Handle handle, const char* text, std::size_t size) {
    const HANDLE console = system_handle(handle);
    constexpr std::size_t kChunkUnits = 2048;
    wchar_t chunk[kChunkUnits];
    std::size_t taken = 0;
    while (taken < size) {
        std::size_t units = 0;
        while (taken < size && units + 2 <= kChunkUnits) {
            const wide_text::Decoded decoded = wide_text::decode_one({text + taken, size - taken});
            if (decoded.length == 0) break;
            char16_t pair[2];
            const std::size_t count = wide_text::utf16_of(decoded.code_point, pair);
            for (std::size_t i = 0; i < count; ++i) chunk[units++] = static_cast<wchar_t>(pair[i]);
            taken += decoded.length;
        }
        if (units == 0) break;
        // Console write failures have no one to be reported to.
        DWORD written = 0;
        ::WriteConsoleW(console, chunk, static_cast<DWORD>(units), &written, nullptr);
    }
    return taken;
}

void name_from_standard_input(std::string& name) {
    if (!is_console(kStandardInput)) name = utf8_of_code_page(CP_ACP, name);
    // Explorer's drag and drop onto a console types a path that holds a
    // blank in double quotes. A '"' cannot stand in a Windows file name, so
    // the quotes are no part of the name.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
}

namespace {
// The system's own reading of a name as a full path (separators, ".", "..",
// trailing dots and blanks resolved), and where its last component starts
// in it (its end, where the name ends in a separator). False when the
// system cannot read it.
bool full_path_of(const std::wstring& wide, std::wstring& full, std::size_t& entry_start) {
    if (wide.empty()) return false;
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    full.assign(needed, L'\0');
    wchar_t* file_part = nullptr;
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), &file_part);
    if (length == 0 || length >= needed) return false;
    entry_start = file_part == nullptr ? length : static_cast<std::size_t>(file_part - full.data());
    full.resize(length);
    return true;
}

bool is_long_form(const std::wstring& wide) { return wide.rfind(L"\\\\?\\", 0) == 0; }

// The "\\?\" form of a full path, which the system takes as it is, without
// the classic limit of 260 characters (MAX_PATH) and on every Windows
// without a system setting: "C:\a" is "\\?\C:\a", "\\server\share\a" is
// "\\?\UNC\server\share\a". A device's path ("\\.\NUL") stays as it is.
std::wstring long_form(const std::wstring& full) {
    if (full.size() > 2 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\' && full[2] != L'?' && full[2] != L'.') {
        return L"\\\\?\\UNC" + full.substr(1);
    }
    return full;
}

// A name as the wide entry points take it: as given, but a name whose full
// path is MAX_PATH characters or more in its "\\?\" form; the full path is
// the system's own reading of the name, so the prefixed form names the file
// the plain one would. A name in that form already (a temporary file's) is
// taken as it is. False for text that is no name held by this program
// (never the case for a name taken from the command line or from standard
// input).
bool system_name(const char* name, std::wstring& wide) {
    std::u16string units;
    if (!wide_text::utf16_of_utf8(name, units)) return false;
    wide = wide_of(units);
    if (is_long_form(wide)) return true;
    std::wstring full;
    std::size_t entry_start = 0;
    if (full_path_of(wide, full, entry_start) && full.size() >= MAX_PATH - 1) wide = long_form(full);
    return true;
}
}  // namespace

Handle open_for_reading(const char* name) {
    std::wstring wide;
    if (!system_name(name, wide)) return kNoHandle;
    const Handle handle = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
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
    std::wstring wide;
    if (!system_name(name, wide)) return kNoHandle;
    const Handle handle =
        ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    return handle < 0 ? kNoHandle : handle;
}

namespace {

// The temporary files not yet put in place, for the console's control
// handler and the end of the process. A slot's name is never freed: the
// handler runs in a thread of its own and may read it at any time.
constexpr std::size_t kTemporarySlots = kMostReplacements;
std::atomic<wchar_t*> temporary_names[kTemporarySlots];
std::atomic<bool> temporary_live[kTemporarySlots];
// The descriptor each is written through, until close_handle closes it.
std::atomic<Handle> temporary_descriptors[kTemporarySlots];  // set as a slot is taken
// The system handles a copy into place holds (the file itself, and the
// buffer's own handle, which reads its bytes back), until the set is put in
// place or abandoned.
std::atomic<HANDLE> copy_handles[2 * kTemporarySlots];

// A temporary file is opened sharing deletion, so it can be deleted while
// open: it goes when its last handle is closed, the end of the process
// included.
void remove_live_temporaries() {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        if (!temporary_live[i].load()) continue;
        if (wchar_t* name = temporary_names[i].load()) ::DeleteFileW(name);
    }
}

// As the process ends (exit): a temporary still open is closed first, so
// that its name is gone when the process is. Deleted while open, it would
// go only once the system has closed the ended process's handles, which
// Wine does a moment after the process has ended.
void remove_live_temporaries_at_exit() {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        if (!temporary_live[i].load()) continue;
        const Handle open = temporary_descriptors[i].exchange(kNoHandle);
        if (open != kNoHandle) ::_close(open);
    }
    for (std::atomic<HANDLE>& held : copy_handles) {
        if (const HANDLE open = held.exchange(nullptr)) ::CloseHandle(open);
    }
    remove_live_temporaries();
}

// close_handle's part: a temporary's descriptor, once closed, is no longer its.
void forget_temporary_descriptor(Handle handle) {
    for (std::atomic<Handle>& descriptor : temporary_descriptors) {
        Handle open = handle;
        descriptor.compare_exchange_strong(open, kNoHandle);
    }
}

// Held while a temporary file is created and while a set of replacements
// is put in place: an interruption waits for either (the handler runs in a
// thread of its own), so that it never finds a temporary file that no slot
// names yet, nor a set put in place by half.
std::mutex set_being_replaced;

// FALSE hands the event on to the next handler, the system's own, which
// ends the process as Ctrl+C, Ctrl+Break or a closed console always has.
BOOL WINAPI end_by_interruption(DWORD event) {
    static_cast<void>(event);
    const std::lock_guard<std::mutex> held(set_being_replaced);
    remove_live_temporaries();
    return FALSE;
}

void watch_for_interruptions() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    std::atexit(remove_live_temporaries_at_exit);
    ::SetConsoleCtrlHandler(end_by_interruption, TRUE);
}

void set_slot_live(const std::wstring& temporary, bool live) {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        wchar_t* name = temporary_names[i].load();
        if (name != nullptr && temporary == name) temporary_live[i].store(live);
    }
}

// A slot not live, which then holds `temporary`; false when every slot is taken.
bool take_slot(const std::wstring& temporary, std::size_t& slot) {
    for (slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporary_live[slot].load()) continue;
        wchar_t* name = new wchar_t[temporary.size() + 1];
        std::wmemcpy(name, temporary.c_str(), temporary.size() + 1);
        temporary_names[slot].store(name);  // the slot's old name, no longer live, is left as it is
        temporary_descriptors[slot].store(kNoHandle);
        temporary_live[slot].store(true);
        return true;
    }
    return false;
}

// The temporary folder's name and its length in units; 0 when the system
// cannot tell it.
using TemporaryFolder = wchar_t[MAX_PATH + 1];
DWORD temporary_folder_units(TemporaryFolder& folder) {
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    return length <= MAX_PATH ? length : 0;
}

// ".quilt-" and six letters or digits, new each call: the names the POSIX
// side gives its temporary files. Creation is exclusive, so a name taken is
// tried again.
std::wstring temporary_entry() {
    static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::uint64_t kLetterCount = sizeof kLetters / sizeof kLetters[0] - 1;
    static std::atomic<std::uint64_t> calls{0};
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    // The clock, the process and the call, mixed by splitmix64's finaliser.
    std::uint64_t mixed = static_cast<std::uint64_t>(now.QuadPart) ^
                          (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40) ^
                          (calls.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
    mixed ^= mixed >> 31;
    std::wstring entry = L".quilt-";
    for (int i = 0; i < 6; ++i, mixed /= kLetterCount) entry += kLetters[mixed % kLetterCount];
    return entry;
}

// Creates a new file named by temporary_entry() in `folder` (a full path
// that ends in a separator), exclusively, through its "\\?\" form
// (`name`), which takes a folder of any depth; `flags` as CreateFileW takes
// them (FILE_ATTRIBUTE_NORMAL, or a buffer's FILE_FLAG_DELETE_ON_CLOSE).
// INVALID_HANDLE_VALUE, with the system's error, when none can be created.
HANDLE create_in_folder(const std::wstring& folder, DWORD access, std::wstring& name,
                        DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        name = long_form(folder) + temporary_entry();
        const HANDLE file = ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          flags, nullptr);
        const DWORD error = ::GetLastError();
        if (file != INVALID_HANDLE_VALUE || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Where a temporary file cannot be made: a lack of room, memory or handles
// ends the run as a file that cannot be created; any other cause (a folder
// that takes no new file) leaves the output to be written in place.
ReplacementStart start_after_failure(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_EXISTS:  // every name tried was taken
    case ERROR_ALREADY_EXISTS:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return ReplacementStart::Failed;
    default: return ReplacementStart::WriteInPlace;
    }
}

// A folder's lock: a named mutex of this session named after the folder's
// volume serial number and file index, so that every name of the folder
// finds it and nothing is left in the folder. Owned by the thread that
// takes it; a run that ends holding it leaves it abandoned, which the next
// run takes as free. None where the folder cannot be told (the run then
// goes on unlocked, as on POSIX where the file system takes no lock).
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // `folder`: a full path that ends in a separator. False when another
    // run has held it for kLockWaitSeconds.
    bool take(const std::wstring& folder) {
        release();
        constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const HANDLE opened = ::CreateFileW(long_form(folder).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (opened == INVALID_HANDLE_VALUE) return true;
        BY_HANDLE_FILE_INFORMATION information{};
        const bool told = ::GetFileInformationByHandle(opened, &information) != 0;
        ::CloseHandle(opened);
        if (!told) return true;
        wchar_t name[64];
        std::swprintf(name, sizeof name / sizeof name[0], L"Local\\quilt-folder-%08lx-%08lx%08lx",
                      static_cast<unsigned long>(information.dwVolumeSerialNumber),
                      static_cast<unsigned long>(information.nFileIndexHigh),
                      static_cast<unsigned long>(information.nFileIndexLow));
        mutex_ = ::CreateMutexW(nullptr, FALSE, name);
        if (mutex_ == nullptr) return true;
        const DWORD waited = ::WaitForSingleObject(mutex_, static_cast<DWORD>(kLockWaitSeconds) * 1000);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
        ::CloseHandle(mutex_);
        mutex_ = nullptr;
        return false;
    }
    void release() {
        if (mutex_ == nullptr) return;
        ::ReleaseMutex(mutex_);
        ::CloseHandle(mutex_);
        mutex_ = nullptr;
    }
    HANDLE hand_on() { return std::exchange(mutex_, nullptr); }

private:
    HANDLE mutex_ = nullptr;
};

// The folder of a name, as a full path that ends in a separator; empty when
// the system cannot read the name.
std::wstring folder_of(const char* name) {
    std::wstring wide;
    std::wstring full;
    std::size_t entry_start = 0;
    if (!system_name(name, wide) || !full_path_of(wide, full, entry_start)) return {};
    return full.substr(0, entry_start);
}

// The locks of a set's folders, taken in one order (the folders' full
// paths, compared as Windows compares them), so that two runs never wait
// for each other. A folder named twice is taken twice: the mutex counts its
// owner's takes. `busy` is the member whose folder was held too long.
class SetLocks {
public:
    bool take(const std::wstring* folders, std::size_t count, std::size_t& busy) {
        std::array<std::size_t, kMostReplacements> order{};
        for (std::size_t i = 0; i < count; ++i) order[i] = i;
        std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), [&](std::size_t a, std::size_t b) {
            return ::CompareStringOrdinal(folders[a].c_str(), -1, folders[b].c_str(), -1, TRUE) == CSTR_LESS_THAN;
        });
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t member = order[k];
            if (folders[member].empty()) continue;
            if (!locks_[member].take(folders[member])) {
                busy = member;
                for (FolderLock& lock : locks_) lock.release();
                return false;
            }
        }
        return true;
    }
    void hand_on(Handle* held) {
        for (std::size_t i = 0; i < kMostReplacements; ++i) {
            const HANDLE mutex = locks_[i].hand_on();
            held[i] = mutex == nullptr ? kNoHandle : static_cast<Handle>(reinterpret_cast<intptr_t>(mutex));
        }
    }

private:
    std::array<FolderLock, kMostReplacements> locks_;
};

// A system handle in a Handle, as a set's locks are: Windows' handles keep
// to 32 bits, so that they pass through an int.
Handle as_handle(HANDLE system) { return static_cast<Handle>(reinterpret_cast<intptr_t>(system)); }
HANDLE as_system(Handle handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

void hold_copy_handle(HANDLE system) {
    for (std::atomic<HANDLE>& held : copy_handles) {
        HANDLE none = nullptr;
        if (held.compare_exchange_strong(none, system)) return;
    }
}

void close_copy_handle(Handle handle) {
    if (handle == kNoHandle) return;
    const HANDLE system = as_system(handle);
    for (std::atomic<HANDLE>& held : copy_handles) {
        HANDLE open = system;
        if (held.compare_exchange_strong(open, nullptr)) {
            ::CloseHandle(system);
            return;
        }
    }
}

// Sets up a copy into the existing regular file `target` (its system name)
// that cannot be replaced by a rename: the file opened for writing without
// truncating it (refused now where it cannot be written, as a write in
// place would be), and a buffer for the run to write, which Windows deletes
// as its last handle is closed: in `folder`, the file's own, or in the
// temporary folder where that takes no new file (or `in_folder` is false).
ReplacementStart start_copy(const char* name, const std::wstring& target, const std::wstring& folder, bool in_folder,
                            Replacement& replacement, Handle& handle) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE in_place =
        ::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in_place == INVALID_HANDLE_VALUE) return ReplacementStart::Failed;
    watch_for_interruptions();
    const std::lock_guard<std::mutex> held(set_being_replaced);
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    constexpr DWORD kBuffer = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
    std::wstring temporary;
    HANDLE file = in_folder ? create_in_folder(folder, kAccess, temporary, kBuffer) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE && (!in_folder || start_after_failure(::GetLastError()) != ReplacementStart::Failed)) {
        TemporaryFolder elsewhere;
        const DWORD units = temporary_folder_units(elsewhere);
        if (units != 0) file = create_in_folder(std::wstring(elsewhere, units), kAccess, temporary, kBuffer);
    }
    HANDLE written = nullptr;
    const bool duplicated = file != INVALID_HANDLE_VALUE && ::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(),
                                                                              &written, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0;
    std::size_t slot = 0;
    const bool slotted = duplicated && take_slot(temporary, slot);
    if (slotted) handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (!slotted || handle < 0) {
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
        if (duplicated) ::CloseHandle(written);
        if (slotted) set_slot_live(temporary, false);
        ::CloseHandle(in_place);
        handle = kNoHandle;
        return ReplacementStart::Failed;
    }
    temporary_descriptors[slot].store(handle);
    hold_copy_handle(in_place);
    hold_copy_handle(written);
    replacement.copies = true;
    replacement.in_place = as_handle(in_place);
    replacement.written = as_handle(written);
    replacement.temporary.clear();
    append_utf8_of_wide(temporary.data(), temporary.size(), replacement.temporary);
    replacement.target = name;
    replacement.target_exists = true;
    return ReplacementStart::CopiedIntoPlace;
}

}  // namespace

ReplacementStart start_replacement(const char* name, NewFilePermission permission, Replacement& replacement,
                                   Handle& handle) {
    static_cast<void>(permission);  // a new file's access comes from its folder (create_for_writing)
    handle = kNoHandle;
    std::wstring wide;
    std::wstring full;
    std::size_t entry_start = 0;
    if (!system_name(name, wide) || !full_path_of(wide, full, entry_start)) return ReplacementStart::WriteInPlace;
    // A name no file system here takes (NTFS and FAT hold 255 units a
    // name) is refused in place, as before, rather than after the writing.
    constexpr std::size_t kLongestFileName = 255;
    if (full.size() - entry_start > kLongestFileName) return ReplacementStart::WriteInPlace;

    // Another run's set is whole before these checks look at it.
    FolderLock lock;
    if (!lock.take(full.substr(0, entry_start))) return ReplacementStart::Busy;

    // A device (NUL, CON), a folder or a link is written, or refused, in
    // place as before. A read-only file or one with more than one hard link
    // is copied into, once the rest of the set is in place.
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE existing = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information{};
        const bool regular = ::GetFileType(existing) == FILE_TYPE_DISK &&
                             ::GetFileInformationByHandle(existing, &information) != 0 &&
                             (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        ::CloseHandle(existing);
        if (!regular) return ReplacementStart::WriteInPlace;
        if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || information.nNumberOfLinks != 1) {
            return start_copy(name, wide, full.substr(0, entry_start), true, replacement, handle);
        }
        replacement.target_exists = true;
    } else {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return ReplacementStart::WriteInPlace;
        replacement.target_exists = false;
    }

    watch_for_interruptions();
    std::wstring temporary;
    DWORD error = 0;
    {
        const std::lock_guard<std::mutex> held(set_being_replaced);
        const HANDLE file = create_in_folder(full.substr(0, entry_start), GENERIC_WRITE, temporary);
        error = ::GetLastError();
        if (file != INVALID_HANDLE_VALUE) {
            // The file is written through the handle it was created with.
            std::size_t slot = 0;
            if (take_slot(temporary, slot)) handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
            if (handle < 0) {
                ::CloseHandle(file);
                ::DeleteFileW(temporary.c_str());
                set_slot_live(temporary, false);
                handle = kNoHandle;
                return ReplacementStart::Failed;
            }
            temporary_descriptors[slot].store(handle);
        }
    }
    if (handle == kNoHandle) {
        // A folder that takes no new file: an existing file is copied into
        // from a buffer in the temporary folder; a new one is refused there
        // as before.
        const ReplacementStart after = start_after_failure(error);
        if (after != ReplacementStart::WriteInPlace || !replacement.target_exists) return after;
        return start_copy(name, wide, full.substr(0, entry_start), false, replacement, handle);
    }
    replacement.temporary.clear();
    append_utf8_of_wide(temporary.data(), temporary.size(), replacement.temporary);
    replacement.target = name;
    return ReplacementStart::Started;
}

namespace {

// Whether another program holds the file open without sharing deletion (a
// spreadsheet): it can then be neither replaced nor renamed.
bool held_open_elsewhere(const std::wstring& name) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file = ::CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(file);
    return false;
}

// A new empty file beside `temporary` (in "\\?\" form), whose name the old
// file takes while the set is put in place. Empty when none can be made.
std::wstring backup_name(const std::wstring& temporary) {
    std::wstring name;
    const HANDLE file = create_in_folder(temporary.substr(0, temporary.find_last_of(L'\\') + 1), 0, name);
    if (file == INVALID_HANDLE_VALUE) return {};
    ::CloseHandle(file);
    return name;
}

// The old file to `backup`, the new one to `target`. ReplaceFileW keeps the
// old file's attributes and access rights; where it fails, two moves are
// tried: they keep the new file's (inherited from the same folder), and they
// are all that Wine's ReplaceFileW, which fails with ERROR_DIRECTORY in every
// folder, leaves.
bool replace_keeping_old(const std::wstring& target, const std::wstring& temporary, const std::wstring& backup) {
    if (::ReplaceFileW(target.c_str(), temporary.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr) != 0) {
        return true;
    }
    if (::MoveFileExW(target.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) return false;
    if (::MoveFileExW(temporary.c_str(), target.c_str(), 0) != 0) return true;
    ::MoveFileExW(backup.c_str(), target.c_str(), 0);
    return false;
}

// The buffer's bytes into the file itself, from its start, then the file cut
// to their length; false where any step fails, the file then holding part
// of the new bytes. Each read and write names its offset: the buffer's
// handle shares its position with the run's descriptor.
bool copy_into_place(HANDLE written, HANDLE in_place) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(written, &size) == 0) return false;
    const auto total = static_cast<std::uint64_t>(size.QuadPart);
    static char block[64 * 1024];  // one set is put in place at a time (set_being_replaced)
    for (std::uint64_t offset = 0; offset < total;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD asked = static_cast<DWORD>(std::min<std::uint64_t>(sizeof block, total - offset));
        DWORD got = 0;
        if (::ReadFile(written, block, asked, &got, &at) == 0 || got == 0) return false;
        OVERLAPPED to = at;
        DWORD put = 0;
        if (::WriteFile(in_place, block, got, &put, &to) == 0 || put != got) return false;
        offset += got;
    }
    LARGE_INTEGER end{};
    end.QuadPart = size.QuadPart;
    return ::SetFilePointerEx(in_place, end, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(in_place) != 0;
}

}  // namespace

bool finish_replacements(const Replacement* const* set, std::size_t count, std::size_t& failed, bool& busy) {
    busy = false;
    constexpr std::size_t kMost = kTemporarySlots;
    if (count > kMost) {  // larger than any run makes: refused, the caller abandons it
        failed = kMost;
        return false;
    }
    std::array<std::wstring, kMost> temporary;
    std::array<std::wstring, kMost> target;
    std::array<std::wstring, kMost> backup;
    std::array<bool, kMost> renamed{};
    bool whole = true;
    // Held until the old files are gone; taken before the console's handler
    // is held back, so that an interruption may end the wait.
    std::array<std::wstring, kMost> folders;
    for (std::size_t i = 0; i < count; ++i) folders[i] = folder_of(set[i]->target.c_str());
    SetLocks locks;
    if (!locks.take(folders.data(), count, failed)) {
        busy = true;
        whole = false;
    }
    // The console's control handler waits for the whole set.
    const std::lock_guard<std::mutex> held(set_being_replaced);
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (set[i]->copies) continue;  // copied into where it is, after the rest
        whole = system_name(set[i]->temporary.c_str(), temporary[i]) && system_name(set[i]->target.c_str(), target[i]) &&
                !(set[i]->target_exists && held_open_elsewhere(target[i]));
        if (whole && set[i]->target_exists) {
            backup[i] = backup_name(temporary[i]);
            whole = !backup[i].empty();
        }
        if (!whole) failed = i;
    }
    // A name that had no file at the start takes the new one only while it
    // still has none: a file made there since (by another program, or by
    // another output of the set under a name the file system takes for the
    // same) is not replaced, and the set is put back.
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (set[i]->copies) continue;
        renamed[i] = set[i]->target_exists ? replace_keeping_old(target[i], temporary[i], backup[i])
                                           : ::MoveFileExW(temporary[i].c_str(), target[i].c_str(), 0) != 0;
        if (!renamed[i]) {
            failed = i;
            whole = false;
        }
    }
    // The files copied into, last: until then each keeps its old bytes. A
    // copy that fails puts the renamed ones back (the file copied into then
    // holds part of the new bytes).
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (!set[i]->copies) continue;
        renamed[i] = copy_into_place(as_system(set[i]->written), as_system(set[i]->in_place));
        if (!renamed[i]) {
            failed = i;
            whole = false;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (set[i]->copies) {
            close_copy_handle(set[i]->in_place);
            close_copy_handle(set[i]->written);
            std::wstring buffer;
            if (system_name(set[i]->temporary.c_str(), buffer)) set_slot_live(buffer, false);
            continue;
        }
        if (!whole && renamed[i]) {
            if (set[i]->target_exists) {
                ::MoveFileExW(backup[i].c_str(), target[i].c_str(), MOVEFILE_REPLACE_EXISTING);
            } else {
                ::DeleteFileW(target[i].c_str());
            }
        }
        if (!renamed[i]) ::DeleteFileW(temporary[i].c_str());
        if (!backup[i].empty()) ::DeleteFileW(backup[i].c_str());
        set_slot_live(temporary[i], false);
    }
    return whole;
}

void abandon_replacement(const Replacement& replacement) {
    if (replacement.copies) {
        close_copy_handle(replacement.in_place);
        close_copy_handle(replacement.written);
    }
    std::wstring temporary;
    if (!system_name(replacement.temporary.c_str(), temporary)) return;
    if (!replacement.copies) ::DeleteFileW(temporary.c_str());  // a buffer goes with its last handle
    set_slot_live(temporary, false);
}

// A reader takes its folders' locks as a run does, for the moment it opens
// its set: two readers of one folder open theirs one after the other.
bool hold_for_reading(const std::string* names, std::size_t count, ReadingHold& hold, std::size_t& busy) {
    busy = 0;
    if (count > kMostReplacements) count = kMostReplacements;
    std::array<std::wstring, kMostReplacements> folders;
    // A device ("\\.\NUL", a pipe's "\\.\pipe\...") holds nothing. The names
    // are not opened here: a FIFO that Wine opens as a pipe must not see a
    // reader before the run's own.
    for (std::size_t i = 0; i < count; ++i) {
        std::wstring folder = folder_of(names[i].c_str());
        if (folder.rfind(L"\\\\.\\", 0) != 0) folders[i] = std::move(folder);
    }
    SetLocks locks;
    if (!locks.take(folders.data(), count, busy)) return false;
    locks.hand_on(hold.locks);
    return true;
}

void release_reading(ReadingHold& hold) {
    for (Handle& lock : hold.locks) {
        if (lock != kNoHandle) {
            // Windows' handles keep to 32 bits, so that they pass through an int.
            const HANDLE mutex = reinterpret_cast<HANDLE>(static_cast<intptr_t>(lock));
            ::ReleaseMutex(mutex);
            ::CloseHandle(mutex);
        }
        lock = kNoHandle;
    }
}

// The control handler runs in a thread of its own; no thread need hold it back.
void start_thread_with_interruptions_held(std::thread& thread, std::function<void()> body) {
    thread = std::thread(std::move(body));
}

unsigned processors_available() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) == 0 || process_mask == 0) return 1;
    unsigned count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    return count;
}

// The pages come as they are first touched.
void commit_memory(void*, std::size_t) {}

namespace {
// Typed characters, in UTF-8. Each UTF-16 unit takes at most three bytes (a
// pair, four), so a third of the buffer's size in units always fits; a high
// surrogate read last waits for its partner in the next read.
std::ptrdiff_t read_console(Handle handle, void* buffer, std::size_t size) {
    static wchar_t pending_high = 0;
    constexpr std::size_t kMostUnits = 1024;
    wchar_t units[kMostUnits + 1];
    std::size_t have = 0;
    if (pending_high != 0) units[have++] = pending_high;
    pending_high = 0;
    const std::size_t room = std::min(kMostUnits, size / 3);
    const std::size_t asked = room > have ? room - have : 0;
    DWORD read = 0;
    if (asked == 0 || ::ReadConsoleW(system_handle(handle), units + have, static_cast<DWORD>(asked), &read, nullptr) == 0) {
        return -1;
    }
    have += read;
    if (have == 0) return 0;
    if (units[have - 1] >= 0xD800 && units[have - 1] <= 0xDBFF && read != 0) pending_high = units[--have];
    std::string text;
    append_utf8_of_wide(units, have, text);
    std::memcpy(buffer, text.data(), text.size());
    return static_cast<std::ptrdiff_t>(text.size());
}
}  // namespace

std::ptrdiff_t read_some(Handle handle, void* buffer, std::size_t size) {
    if (handle == kStandardInput && is_console(handle)) return read_console(handle, buffer, size);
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

bool close_handle(Handle handle) {
    forget_temporary_descriptor(handle);
    return ::_close(handle) == 0;
}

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
    std::wstring wide;
    if (!system_name(name, wide)) return false;
    const HANDLE file =
        ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool told = fill_identity(file, identity);
    ::CloseHandle(file);
    return told;
}

// The system's own reading of the name splits it (GetFullPathNameW:
// "x.csv.", "x.csv " and ".\x.csv" are one entry). Windows compares names
// without regard to case, ordinally, as CompareStringOrdinal with
// bIgnoreCase does: each character in its upper case by the invariant
// table. The entry is given in that form, so that names Windows takes for
// one file ("x.csv", "X.CSV") are one place before either file exists.
bool place_of_name(const char* name, FileIdentity& folder, std::string& entry) {
    std::wstring wide;
    std::wstring full;
    std::size_t entry_start = 0;
    if (!system_name(name, wide) || !full_path_of(wide, full, entry_start) || entry_start == full.size()) return false;
    std::wstring compared = full.substr(entry_start);
    const int units = static_cast<int>(compared.size());
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str() + entry_start, units, compared.data(), units,
                        nullptr, nullptr, 0) != units) {
        return false;
    }
    entry.clear();
    append_utf8_of_wide(compared.data(), compared.size(), entry);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file = ::CreateFileW(long_form(full.substr(0, entry_start)).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool told = ::GetFileInformationByHandle(file, &information) != 0;
    ::CloseHandle(file);
    folder = FileIdentity{};
    folder.volume = information.dwVolumeSerialNumber;
    folder.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return told;
}

bool can_seek(Handle handle) { return ::GetFileType(system_handle(handle)) == FILE_TYPE_DISK; }

void readable_without_waiting(Handle handle, std::uint64_t& count, bool& ended) {
    count = 0;
    ended = false;
    const HANDLE file = system_handle(handle);
    if (::GetFileType(file) != FILE_TYPE_PIPE) return;
    DWORD available = 0;
    if (::PeekNamedPipe(file, nullptr, 0, nullptr, &available, nullptr) == 0) {
        ended = ::GetLastError() == ERROR_BROKEN_PIPE;  // its writer has closed it
        return;
    }
    count = available;
}

bool size_of_regular_file(Handle handle, std::uint64_t& size) {
    const HANDLE file = system_handle(handle);
    LARGE_INTEGER length{};
    if (::GetFileType(file) != FILE_TYPE_DISK || ::GetFileSizeEx(file, &length) == 0) return false;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

std::string temporary_folder() {
    TemporaryFolder folder;
    std::string name;
    append_utf8_of_wide(folder, temporary_folder_units(folder), name);
    return name;
}

namespace {
CreateFailure failure_of(DWORD error) {
    if (error == ERROR_TOO_MANY_OPEN_FILES) return CreateFailure::NoDescriptor;
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return CreateFailure::NoMemory;
    return CreateFailure::InTheFolder;
}
}  // namespace

// A file in the user's temporary folder that Windows deletes when its last
// handle is closed, the end of the process included: created once, by a
// name of this program's own, and kept by the handle it was created with.
Handle create_unnamed_temporary(CreateFailure& failure) {
    TemporaryFolder folder;
    failure = CreateFailure::InTheFolder;
    const DWORD units = temporary_folder_units(folder);
    if (units == 0) {
        failure = failure_of(::GetLastError());
        return kNoHandle;
    }
    std::wstring name;
    const HANDLE file = create_in_folder(std::wstring(folder, units), GENERIC_READ | GENERIC_WRITE | DELETE, name,
                                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (file == INVALID_HANDLE_VALUE) {
        failure = failure_of(::GetLastError());
        return kNoHandle;
    }
    const Handle handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (handle < 0) {
        failure = CreateFailure::NoDescriptor;  // the C runtime's table of descriptors is full
        ::CloseHandle(file);
    }
    return handle < 0 ? kNoHandle : handle;
}

}  // namespace os
