// POSIX side of os.h.
#include "os.h"

#include "locale_charset.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <ctime>
#include <utility>
#include <strings.h>
#include <unistd.h>

namespace os {

void prepare_standard_streams() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // Every lower descriptor is open by now, so the null device takes
        // exactly this number.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void take_program_arguments(int& argc, char**& argv) {
    static_cast<void>(argc);
    static_cast<void>(argv);
}

bool standard_output_is_terminal() { return ::isatty(kStandardOutput) == 1; }

namespace {
// The character set of the user's installed locale, asked for and then put
// back: the programs themselves run in the "C" locale. One that is not
// installed is taken to read UTF-8, as a locale that names no character
// set is (locale_charset.h).
bool installed_locale_reads_utf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string program_locale = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) return true;
    const char* codeset = ::nl_langinfo(CODESET);
    const bool utf8 = codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
    std::setlocale(LC_CTYPE, program_locale.c_str());
    return utf8;
}

bool locale_reads_utf8() {
    switch (charset_of_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))) {
    case LocaleCharset::Utf8: return true;
    case LocaleCharset::Other: return false;
    case LocaleCharset::AskTheSystem: return installed_locale_reads_utf8();
    }
    return false;
}
}  // namespace

OutputDevice standard_output_device() {
    if (!standard_output_is_terminal()) return OutputDevice::FileOrPipe;
    return locale_reads_utf8() ? OutputDevice::Utf8Terminal : OutputDevice::Cp932Terminal;
}

std::size_t write_console_text(const char* text, std::size_t size) {
    write_all(kStandardOutput, text, size);
    return size;
}

NameCharacterBytes cp932_of_name_front(const char* name, std::size_t length) {
    static_cast<void>(length);
    return {{name[0], 0}, 1, 1};
}

void name_from_standard_input(std::string& name) {
    // A file dropped onto a terminal is typed as its path in quotes where it
    // holds a blank (single quotes on Linux terminals): one pair of the same
    // quote around the whole line is no part of the name.
    if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front()) {
        name = name.substr(1, name.size() - 2);
    }
}

Handle open_for_reading(const char* name) {
    const Handle handle = ::open(name, O_RDONLY | O_CLOEXEC);
    if (handle < 0) return kNoHandle;
    struct stat status {};
    if (::fstat(handle, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(handle);
        return kNoHandle;
    }
    return handle;
}

Handle create_for_writing(const char* name, NewFilePermission permission) {
    const mode_t mode = permission == NewFilePermission::OwnerOnly ? (S_IRUSR | S_IWUSR) : 0666;
    const Handle handle = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    return handle < 0 ? kNoHandle : handle;
}

namespace {

// The temporary files not yet put in place, for the signal handler and the
// end of the process: each by its folder (open) and its name there. A slot's
// name is never freed: a handler running in the middle of an abandon then
// still reads a whole name (unlinking a name that is gone does nothing). A
// run has at most three outputs.
constexpr std::size_t kTemporarySlots = 4;
std::atomic<char*> temporary_names[kTemporarySlots];
std::atomic<int> temporary_folders[kTemporarySlots];
std::atomic<bool> temporary_live[kTemporarySlots];

// Interruptions: every signal whose default action ends the process and
// that comes from outside it (another process, the terminal, a limit, a
// timer). Not the faults of the program's own instructions (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT): a process that meets one of
// those can trust none of its own state.
constexpr int kInterruptions[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Calls `each` with every interruption: the list above, then the real-time
// signals the C library leaves to programs.
template <typename Each>
void for_each_interruption(Each each) {
    for (const int signal : kInterruptions) each(signal);
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
#endif
}

sigset_t interruption_set() {
    sigset_t set;
    ::sigemptyset(&set);
    for_each_interruption([&set](int signal) { ::sigaddset(&set, signal); });
    return set;
}

// Safe in a signal handler: atomics and unlinkat only.
void remove_live_temporaries() {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        if (!temporary_live[i].load()) continue;
        if (char* name = temporary_names[i].load()) ::unlinkat(temporary_folders[i].load(), name, 0);
    }
}

void end_by_interruption(int signal) {
    remove_live_temporaries();
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // delivered as the handler returns: the signal's default action
}

// Once per process, at the first temporary file: the interruption handlers
// and the removal at exit.
void watch_for_interruptions() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    std::atexit(remove_live_temporaries);
    const sigset_t all = interruption_set();
    for_each_interruption([&all](int signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
        struct sigaction handling {};
        handling.sa_handler = end_by_interruption;
        handling.sa_mask = all;
        ::sigaction(signal, &handling, nullptr);
    });
}

// Holds interruptions back in this thread while a temporary file is created
// or renamed and its slot changed with it.
class InterruptionsHeld {
public:
    InterruptionsHeld() {
        const sigset_t held = interruption_set();
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptionsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    sigset_t before_;
};

void set_slot_live(const std::string& temporary, bool live) {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        char* name = temporary_names[i].load();
        if (name != nullptr && temporary == name) temporary_live[i].store(live);
    }
}

// ".quilt-" and six letters or digits, new each call: the name a temporary
// file is tried under (creation is exclusive, so a name taken is tried again).
std::string temporary_entry() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint64_t mixed = 0;
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        mixed = mixed * 6364136223846793005u + static_cast<std::uint64_t>(now.tv_nsec) + static_cast<std::uint64_t>(::getpid());
        for (unsigned char& byte : random) byte = static_cast<unsigned char>(mixed >> (8 * (&byte - random) + 16));
    }
    std::string entry = ".quilt-";
    for (const unsigned char byte : random) entry += kLetters[byte % (sizeof kLetters - 1)];
    return entry;
}

// A free slot, holding `entry` in `folder` once it is made live; null when
// every slot is taken.
char* slot_for(const std::string& entry, int folder, std::size_t& slot) {
    for (slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporary_live[slot].load()) continue;
        char* name = new char[entry.size() + 1];
        std::memcpy(name, entry.c_str(), entry.size() + 1);
        temporary_folders[slot].store(folder);
        temporary_names[slot].store(name);  // the slot's old name, no longer live, is left as it is
        return name;
    }
    return nullptr;
}

// A name's folder and its last component: "a/b" is "a" and "b", "b" is "."
// and "b", "/b" is "/" and "b"; "a/" has no last component (an empty one).
void split_name(const std::string& name, std::string& folder, std::string& entry) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        entry = name;
        return;
    }
    folder = slash == 0 ? "/" : name.substr(0, slash);
    entry = name.substr(slash + 1);
}

// What the kernel's fs.protected_symlinks says: on (as on most systems)
// unless the setting is readable and 0.
bool symbolic_links_protected() {
    const int setting = ::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
    if (setting < 0) return true;
    char value = '1';
    const bool read = ::read(setting, &value, 1) == 1;
    ::close(setting);
    return !read || value != '0';
}

// Whether open() would follow the link `link` in the folder `folder`: with
// protected links, one in a sticky folder that others may write is followed
// only by its owner, or where the folder's owner owns it too.
bool open_would_follow(const struct stat& link, const struct stat& folder) {
    if (link.st_uid == ::geteuid()) return true;
    if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & S_IWOTH) == 0) return true;
    if (link.st_uid == folder.st_uid) return true;
    return !symbolic_links_protected();
}

constexpr long kProcFileSystem = 0x9fa0;  // PROC_SUPER_MAGIC

// Where the file that `name` names lies: its folder, opened (O_PATH), and
// its entry there, which is no symbolic link. The links of the last
// component are followed as open() would follow them. False where that
// cannot be told safely: a name without a last component, a link that open()
// would not follow, a chain of links longer than the system follows, or
// anything in /proc, whose links (/dev/fd/N, /proc/self/fd/N) are no links
// to a path, but the descriptor's own file.
bool final_place(const char* name, int& folder, std::string& entry) {
    std::string folder_name;
    split_name(name, folder_name, entry);
    folder = ::open(folder_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int hop = 0; folder >= 0 && hop < 40; ++hop) {
        struct statfs volume {};
        struct stat status {};
        struct stat folder_status {};
        if (entry.empty() || entry == "." || entry == ".." || ::fstatfs(folder, &volume) != 0 ||
            volume.f_type == kProcFileSystem || ::fstat(folder, &folder_status) != 0) {
            break;
        }
        if (::fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;  // a new file
            break;
        }
        if (!S_ISLNK(status.st_mode)) return true;
        if (!open_would_follow(status, folder_status)) break;
        std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(folder, entry.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) break;
        link.resize(static_cast<std::size_t>(length));
        split_name(link, folder_name, entry);
        const int next = ::openat(link[0] == '/' ? AT_FDCWD : folder, folder_name.c_str(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    if (folder >= 0) ::close(folder);
    folder = -1;
    return false;
}

// The extended attributes of the file open as `from` (O_PATH), its access
// ACL among them, given to the file open as `to`. False when they cannot be
// read or given.
bool copy_extended_attributes(int from, int to) {
    const std::string path = "/proc/self/fd/" + std::to_string(from);  // the file itself, without its read permission
    const ssize_t list_size = ::listxattr(path.c_str(), nullptr, 0);
    if (list_size < 0) return errno == ENOTSUP;  // a file system without them
    std::string names(static_cast<std::size_t>(list_size), '\0');
    const ssize_t listed = ::listxattr(path.c_str(), names.data(), names.size());
    if (listed != list_size) return false;
    std::string value;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* attribute = names.c_str() + at;
        const ssize_t size = ::getxattr(path.c_str(), attribute, nullptr, 0);
        if (size < 0) return false;
        value.assign(static_cast<std::size_t>(size), '\0');
        if (::getxattr(path.c_str(), attribute, value.data(), value.size()) != size ||
            ::fsetxattr(to, attribute, value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Gives the new file open as `handle` what the old file `entry` in `folder`
// (`status`) has: its owner and group, its mode without set-user-ID and
// set-group-ID (as a write in place by a user clears them), its extended
// attributes. All through the descriptor: a name in a folder others may
// write can be turned into a link to another file at any time. False where
// any of it cannot be given: the file is then written in place.
bool give_old_file_attributes(int handle, int folder, const std::string& entry, const struct stat& status) {
    if (::fchown(handle, status.st_uid, status.st_gid) != 0) return false;  // not the process's to give
    if (::fchmod(handle, status.st_mode & 01777) != 0) return false;
    const int old_file = ::openat(folder, entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old_file < 0) return false;
    struct stat again {};
    const bool same = ::fstat(old_file, &again) == 0 && again.st_dev == status.st_dev && again.st_ino == status.st_ino;
    const bool copied = same && copy_extended_attributes(old_file, handle);
    ::close(old_file);
    return copied;
}

}  // namespace

ReplacementStart start_replacement(const char* name, NewFilePermission permission, Replacement& replacement,
                                   Handle& handle) {
    handle = kNoHandle;
    int folder = -1;
    std::string entry;
    if (!final_place(name, folder, entry)) return ReplacementStart::WriteInPlace;
    const auto written_in_place = [folder] {
        ::close(folder);
        return ReplacementStart::WriteInPlace;
    };
    struct stat status {};
    struct stat folder_status {};
    if (::fstat(folder, &folder_status) != 0) return written_in_place();
    if (::fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        // The file's other names, a device or a FIFO see what is written
        // into the file itself; a file this process may not write is refused
        // there, as before. In a sticky folder (/tmp) another user's file
        // cannot be renamed over: it is written in place, as it can be.
        const uid_t user = ::geteuid();
        if (!S_ISREG(status.st_mode) || status.st_nlink > 1 ||
            ::faccessat(folder, entry.c_str(), W_OK, AT_EACCESS) != 0 ||
            ((folder_status.st_mode & S_ISVTX) != 0 && user != 0 && status.st_uid != user &&
             folder_status.st_uid != user)) {
            return written_in_place();
        }
        replacement.target_exists = true;
    } else if (errno == ENOENT) {
        replacement.target_exists = false;
    } else {
        return written_in_place();  // refused there as before
    }

    watch_for_interruptions();
    // A new file is made with the mode it is to have, so that the umask and
    // the folder's default ACL apply as they would to any new file; one that
    // replaces a file is its owner's alone until it has the old file's.
    const mode_t mode = !replacement.target_exists && permission == NewFilePermission::Default ? 0666 : 0600;
    std::size_t slot = 0;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && handle < 0 && error == EEXIST; ++attempt) {
        char* temporary = slot_for(temporary_entry(), folder, slot);
        if (temporary == nullptr) {
            ::close(folder);
            return ReplacementStart::Failed;
        }
        const InterruptionsHeld held;
        handle = ::openat(folder, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error = errno;
        if (handle >= 0) {
            temporary_live[slot].store(true);
            replacement.temporary = temporary;
        }
    }
    if (handle < 0) {
        // A folder that takes no new file (no write permission, a missing
        // folder) is left to the in-place path, which writes the file or
        // refuses it as before; lacking room or descriptors, that path would
        // only truncate the old file.
        handle = kNoHandle;
        const bool lacking = error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE;
        if (lacking) ::close(folder);
        return lacking ? ReplacementStart::Failed : written_in_place();
    }
    replacement.folder = folder;
    replacement.target = entry;
    struct stat created {};
    ::fstat(handle, &created);
    replacement.temporary_volume = static_cast<std::uint64_t>(created.st_dev);
    replacement.temporary_index = static_cast<std::uint64_t>(created.st_ino);
    if (replacement.target_exists && !give_old_file_attributes(handle, folder, entry, status)) {
        // vim's rule: a file whose owner, group or attributes the new one
        // cannot keep is written in place.
        ::close(handle);
        handle = kNoHandle;
        abandon_replacement(replacement);
        return ReplacementStart::WriteInPlace;
    }
    return ReplacementStart::Started;
}

namespace {

// Whether the temporary's name still holds the temporary file: whoever may
// rename the folder's entries may have put another file, or a link, under
// it, which is then neither renamed nor removed.
bool temporary_is_ours(const Replacement& replacement) {
    struct stat status {};
    return ::fstatat(replacement.folder, replacement.temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == replacement.temporary_volume &&
           static_cast<std::uint64_t>(status.st_ino) == replacement.temporary_index;
}

// A second name for the old file, for putting it back: a hard link in its
// folder. Empty where none can be made (a file system without hard links).
std::string keep_old_file(const Replacement& replacement) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string kept = temporary_entry();
        if (::linkat(replacement.folder, replacement.target.c_str(), replacement.folder, kept.c_str(), 0) == 0) {
            return kept;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

}  // namespace

bool finish_replacements(const Replacement* const* set, std::size_t count, std::size_t& failed) {
    constexpr std::size_t kMost = kTemporarySlots;
    if (count > kMost) count = kMost;
    std::array<std::string, kMost> kept;
    std::array<bool, kMost> renamed{};
    // Old files that cannot be put back are renamed over last, so that a
    // failure before them still leaves the whole old set.
    std::array<std::size_t, kMost> order{};
    std::size_t ordered = 0;
    bool whole = true;
    const InterruptionsHeld held;
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (!temporary_is_ours(*set[i])) {
            failed = i;
            whole = false;
        }
    }
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (set[i]->target_exists) kept[i] = keep_old_file(*set[i]);
        if (!set[i]->target_exists || !kept[i].empty()) order[ordered++] = i;
    }
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (set[i]->target_exists && kept[i].empty()) order[ordered++] = i;
    }
    for (std::size_t k = 0; k < ordered && whole; ++k) {
        const Replacement& r = *set[order[k]];
        renamed[order[k]] = ::renameat(r.folder, r.temporary.c_str(), r.folder, r.target.c_str()) == 0;
        if (!renamed[order[k]]) {
            failed = order[k];
            whole = false;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Replacement& r = *set[i];
        if (!whole && renamed[i]) {
            // Put back: the old file under its name again, or no file where there was none.
            if (!kept[i].empty()) {
                if (::renameat(r.folder, kept[i].c_str(), r.folder, r.target.c_str()) == 0) kept[i].clear();
            } else if (!r.target_exists) {
                ::unlinkat(r.folder, r.target.c_str(), 0);
            }
        }
        if (!renamed[i] && temporary_is_ours(r)) ::unlinkat(r.folder, r.temporary.c_str(), 0);
        if (!kept[i].empty()) ::unlinkat(r.folder, kept[i].c_str(), 0);
        set_slot_live(r.temporary, false);
        ::close(r.folder);
    }
    return whole;
}

void abandon_replacement(const Replacement& replacement) {
    {
        const InterruptionsHeld held;
        ::unlinkat(replacement.folder, replacement.temporary.c_str(), 0);
        set_slot_live(replacement.temporary, false);
    }
    ::close(replacement.folder);
}

void start_thread_with_interruptions_held(std::thread& thread, std::function<void()> body) {
    const InterruptionsHeld held;
    thread = std::thread(std::move(body));
}

unsigned processors_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}

void commit_memory(void* memory, std::size_t size) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14 on; an older kernel refuses it, which changes nothing
#endif
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(memory) + size) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

std::ptrdiff_t read_some(Handle handle, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(handle, buffer, size);
        if (count >= 0) return count;
        if (errno != EINTR) return -1;
    }
}

bool write_all(Handle handle, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t count = ::write(handle, next, size);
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
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool close_handle(Handle handle) { return ::close(handle) == 0; }

namespace {
void fill_identity(const struct stat& status, FileIdentity& identity) {
    identity.is_regular_file = S_ISREG(status.st_mode);
    identity.is_pipe = S_ISFIFO(status.st_mode);
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
}
}  // namespace

bool identity_of_handle(Handle handle, FileIdentity& identity) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return false;
    fill_identity(status, identity);
    return true;
}

bool identity_of_name(const char* name, FileIdentity& identity) {
    struct stat status {};
    if (::stat(name, &status) != 0) return false;
    fill_identity(status, identity);
    return true;
}

bool place_of_name(const char* name, FileIdentity& folder, std::string& entry) {
    int opened = -1;
    if (!final_place(name, opened, entry)) return false;
    struct stat status {};
    const bool told = ::fstat(opened, &status) == 0;
    ::close(opened);
    if (told) fill_identity(status, folder);
    return told;
}

bool can_seek(Handle handle) { return ::lseek(handle, 0, SEEK_CUR) != static_cast<off_t>(-1); }

void readable_without_waiting(Handle handle, std::uint64_t& count, bool& ended) {
    count = 0;
    ended = false;
    if (::isatty(handle) == 1) return;
    struct pollfd poll_for {handle, POLLIN, 0};
    if (::poll(&poll_for, 1, 0) <= 0 || poll_for.revents == 0) return;
    int held = 0;
    if (::ioctl(handle, FIONREAD, &held) == 0 && held > 0) {
        count = static_cast<std::uint64_t>(held);
    } else {
        ended = (poll_for.revents & (POLLHUP | POLLERR)) != 0;  // POLLIN with nothing held: the end too
        ended = ended || (poll_for.revents & POLLIN) != 0;
    }
}

bool size_of_regular_file(Handle handle, std::uint64_t& size) {
    struct stat status {};
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// A file made with a unique name and unlinked at once: only its descriptor
// reaches it from then on.
std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return (folder != nullptr && *folder != '\0') ? folder : "/tmp";
}

namespace {

CreateFailure create_failure_of(int error) {
    return error == EMFILE || error == ENFILE ? CreateFailure::NoDescriptor
           : error == ENOMEM                  ? CreateFailure::NoMemory
                                              : CreateFailure::InTheFolder;
}

}  // namespace

Handle create_unnamed_temporary(CreateFailure& failure) {
    const std::string folder = temporary_folder();
#ifdef O_TMPFILE
    // A file that never has a name: nobody who can write the folder (a
    // shared TMPDIR need not be sticky) can put another file in its place
    // between its making and its unlinking.
    const Handle unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
    // Kernels and file systems without unnamed files say so in one of these;
    // any other failure is the folder's, and a named file would fail alike.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        failure = create_failure_of(errno);
        return kNoHandle;
    }
#endif
    std::string name = folder + "/quilt-XXXXXX";
    const Handle handle = ::mkostemp(name.data(), O_CLOEXEC);
    if (handle < 0) {
        failure = create_failure_of(errno);
        return kNoHandle;
    }
    ::unlink(name.c_str());
    return handle;
}

}  // namespace os
