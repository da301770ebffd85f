// The Linux side of os.h (the POSIX calls, and Linux's own where they serve
// better: O_PATH, O_TMPFILE, /proc/self/fd, getrandom, statfs, flock on a
// folder, FS_IOC_GETFLAGS, copy_file_range, MADV_POPULATE_WRITE).
#include "os.h"

#include "locale_charset.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstdio>  // renameat2
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <string>
#include <system_error>
#include <thread>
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

OutputDevice output_device(Handle handle) {
    if (::isatty(handle) != 1) return OutputDevice::FileOrPipe;
    return locale_reads_utf8() ? OutputDevice::Utf8Terminal : OutputDevice::Cp932Terminal;
}

std::size_t write_console_text(Handle handle, const char* text, std::size_t size) {
    write_all(handle, text, size);
    return size;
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
// name is written only while the slot is not live, and a live slot's name
// stays until the slot is made free again: a handler running in the middle
// of an abandon then still reads a whole name (unlinking a name that is gone
// does nothing). Every name has one length (temporary_entry), so each slot
// holds it in place, and nothing is allocated for it.
constexpr std::size_t kTemporarySlots = kMostReplacements;
constexpr std::size_t kEntrySize = 16;  // ".quilt-", six characters and the end, with room
char temporary_names[kTemporarySlots][kEntrySize];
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
        ::unlinkat(temporary_folders[i].load(), temporary_names[i], 0);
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
        if (temporary == temporary_names[i]) temporary_live[i].store(live);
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
        if (entry.size() >= kEntrySize) return nullptr;
        std::memcpy(temporary_names[slot], entry.c_str(), entry.size() + 1);
        temporary_folders[slot].store(folder);
        return temporary_names[slot];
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

// A failure that says nothing about the file or its owner: a limit of the
// process or the system (descriptors, memory, room, an attribute list too
// long to read), or an I/O error. Writing in place would not mend it.
bool is_passing_failure(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOSPC || error == EDQUOT ||
           error == EIO || error == E2BIG || error == ERANGE;
}

// What became of giving a new file the old one's attributes.
enum class Attributes { Given, CannotBeKept, Failed };

Attributes failure_of_attributes(int error) {
    return is_passing_failure(error) ? Attributes::Failed : Attributes::CannotBeKept;
}

constexpr char kAccessList[] = "system.posix_acl_access";

// The extended attributes of the file open as `from` (O_PATH), its access
// ACL among them, given to the file open as `to`; `had_access_list` tells
// whether the old file has an ACL of its own.
Attributes copy_extended_attributes(int from, int to, bool& had_access_list) {
    had_access_list = false;
    const std::string path = "/proc/self/fd/" + std::to_string(from);  // the file itself, without its read permission
    const ssize_t list_size = ::listxattr(path.c_str(), nullptr, 0);
    if (list_size < 0) return errno == ENOTSUP ? Attributes::Given : failure_of_attributes(errno);
    std::string names(static_cast<std::size_t>(list_size), '\0');
    const ssize_t listed = ::listxattr(path.c_str(), names.data(), names.size());
    if (listed < 0) return failure_of_attributes(errno);
    if (listed != list_size) return Attributes::Failed;  // changed meanwhile (ERANGE's case)
    std::string value;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* attribute = names.c_str() + at;
        had_access_list = had_access_list || std::strcmp(attribute, kAccessList) == 0;
        const ssize_t size = ::getxattr(path.c_str(), attribute, nullptr, 0);
        if (size < 0) return failure_of_attributes(errno);
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::getxattr(path.c_str(), attribute, value.data(), value.size());
        if (got < 0) return failure_of_attributes(errno);
        if (got != size) return Attributes::Failed;
        if (::fsetxattr(to, attribute, value.data(), value.size(), 0) != 0) return failure_of_attributes(errno);
    }
    return Attributes::Given;
}

// Gives the new file open as `handle` what the old file `entry` in `folder`
// (`status`) has: its owner and group, its extended attributes, exactly its
// ACL (the folder's default one, which the new file inherited, is taken off
// where the old file had none), and last its mode without set-user-ID and
// set-group-ID (as a write in place by a user clears them), which also
// gives an ACL's mask the old group bits again. All through the descriptor:
// a name in a folder others may write can be turned into a link to another
// file at any time.
Attributes give_old_file_attributes(int handle, int folder, const std::string& entry, const struct stat& status) {
    if (::fchown(handle, status.st_uid, status.st_gid) != 0) return failure_of_attributes(errno);
    const int old_file = ::openat(folder, entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old_file < 0) return failure_of_attributes(errno);
    struct stat again {};
    Attributes given = Attributes::CannotBeKept;
    bool had_access_list = false;
    if (::fstat(old_file, &again) == 0 && again.st_dev == status.st_dev && again.st_ino == status.st_ino) {
        given = copy_extended_attributes(old_file, handle, had_access_list);
    }
    ::close(old_file);
    if (given != Attributes::Given) return given;
    if (!had_access_list && ::fremovexattr(handle, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return failure_of_attributes(errno);
    }
    if (::fchmod(handle, status.st_mode & 01777) != 0) return failure_of_attributes(errno);
    return Attributes::Given;
}

// The folder a replacement works in, open; closed when this goes unless it
// has been handed on (release), so that every early return lets it go alike.
class OwnedFolder {
public:
    explicit OwnedFolder(int folder) : folder_(folder) {}
    ~OwnedFolder() {
        if (folder_ >= 0) ::close(folder_);
    }
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;
    int get() const { return folder_; }
    int release() { return std::exchange(folder_, -1); }

private:
    int folder_;
};

// The inode flags (chattr) of the file open as `descriptor`: 0 where they
// cannot be read.
int inode_flags(int descriptor) {
    int flags = 0;
    return descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}
constexpr int kNoRenaming = FS_APPEND_FL | FS_IMMUTABLE_FL;  // entries (or the file) can be neither removed nor replaced

// The flags of `entry` in `folder`, a regular file opened to read them where
// it can be read.
int entry_flags(int folder, const std::string& entry) {
    const int file = ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int flags = inode_flags(file);
    if (file >= 0) ::close(file);
    return flags;
}

// A folder's lock: flock on a descriptor of the folder itself, opened for
// reading (an O_PATH descriptor takes no lock), so that nothing is left in
// the folder. None where the folder cannot be opened so (no read permission)
// or the file system takes no lock: the run then goes on unlocked.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // False when another run has held it for kLockWaitSeconds.
    bool take(int folder, int operation) {
        release();
        descriptor_ = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor_ < 0) return true;
        for (int step = 0; step < kLockWaitSeconds * 100; ++step) {
            if (::flock(descriptor_, operation | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here
            const struct timespec pause {0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
        release();
        return false;
    }
    void release() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }
    int descriptor() const { return descriptor_; }  // -1: not held
    int hand_on() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_ = -1;
};

// The locks of a set's folders, each folder once, taken in one order
// (device, then inode) wherever the folders lie, so that two runs never
// wait for each other. `busy` is the member whose folder was held too long.
class SetLocks {
public:
    bool take(const int* folders, std::size_t count, int operation, std::size_t& busy) {
        struct Folder {
            std::pair<dev_t, ino_t> key;
            std::size_t member;
        };
        std::array<Folder, kMostReplacements> order{};
        std::size_t ordered = 0;
        for (std::size_t i = 0; i < count && i < kMostReplacements; ++i) {
            struct stat status {};
            if (folders[i] < 0 || ::fstat(folders[i], &status) != 0) continue;
            const std::pair<dev_t, ino_t> key{status.st_dev, status.st_ino};
            std::size_t at = 0;
            while (at < ordered && order[at].key < key) ++at;
            if (at < ordered && order[at].key == key) continue;  // a folder already among them
            for (std::size_t k = ordered; k > at; --k) order[k] = order[k - 1];
            order[at] = {key, i};
            ++ordered;
        }
        for (std::size_t k = 0; k < ordered; ++k) {
            if (!locks_[k].take(folders[order[k].member], operation)) {
                busy = order[k].member;
                for (FolderLock& lock : locks_) lock.release();
                return false;
            }
        }
        return true;
    }
    // The locks, to be released by closing their handles.
    void hand_on(Handle* handles) {
        for (std::size_t k = 0; k < kMostReplacements; ++k) handles[k] = locks_[k].hand_on();
    }

private:
    std::array<FolderLock, kMostReplacements> locks_;
};

// The unnamed file a copy into place is written into first: in the target's
// folder, on the same disk, where the folder and the file system allow it;
// else in the temporary folder. kNoHandle, with errno, when neither can be
// made.
Handle create_copy_temporary(int folder) {
#ifdef O_TMPFILE
    const int unnamed = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
    if (is_passing_failure(errno)) return kNoHandle;
#else
    static_cast<void>(folder);
#endif
    CreateFailure failure = CreateFailure::InTheFolder;
    const Handle handle = create_unnamed_temporary(failure);
    if (handle < 0 && failure == CreateFailure::InTheFolder) errno = ENOSPC;  // a passing cause, as far as this run can tell
    return handle;
}

// Sets up a copy into `entry` in `folder` (an existing regular file, or a
// new one in a folder whose entries cannot be removed): the file opened for
// writing without truncating it (refused now where it cannot be written, as
// a write in place would be), and the unnamed temporary file.
ReplacementStart start_copy(OwnedFolder& folder, const std::string& entry, mode_t new_mode, Replacement& replacement,
                            Handle& handle) {
    int in_place = -1;
    if (replacement.target_exists) {
        in_place = ::openat(folder.get(), entry.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in_place < 0) return ReplacementStart::Failed;
    }
    const Handle temporary = create_copy_temporary(folder.get());
    const int written = temporary >= 0 ? ::fcntl(temporary, F_DUPFD_CLOEXEC, 0) : -1;
    if (written < 0) {
        if (temporary >= 0) ::close(temporary);
        if (in_place >= 0) ::close(in_place);
        return ReplacementStart::Failed;
    }
    replacement.copies = true;
    replacement.in_place = in_place;
    replacement.written = written;
    replacement.new_mode = new_mode;
    replacement.target = entry;
    replacement.folder = folder.release();
    handle = temporary;
    return ReplacementStart::CopiedIntoPlace;
}

// Makes a temporary file in `folder` with `mode`, under a new name each try
// (creation is exclusive, so a name taken is tried again), its slot live.
// -1 with errno when none can be made.
int create_named_temporary(int folder, mode_t mode, std::string& name) {
    watch_for_interruptions();
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::size_t slot = 0;
        char* temporary = slot_for(temporary_entry(), folder, slot);
        if (temporary == nullptr) {
            errno = EMFILE;
            return -1;
        }
        const InterruptionsHeld held;
        const int handle = ::openat(folder, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error = errno;
        if (handle >= 0) {
            temporary_live[slot].store(true);
            name = temporary;
            return handle;
        }
    }
    errno = error;
    return -1;
}

}  // namespace

ReplacementStart start_replacement(const char* name, NewFilePermission permission, Replacement& replacement,
                                   Handle& handle) {
    handle = kNoHandle;
    int opened = -1;
    std::string entry;
    if (!final_place(name, opened, entry)) return ReplacementStart::WriteInPlace;
    OwnedFolder folder(opened);
    // Another run's kept old files are second links of the files it
    // replaces: its set is whole before these checks look at them.
    FolderLock lock;
    if (!lock.take(folder.get(), LOCK_EX)) return ReplacementStart::Busy;
    struct stat status {};
    struct stat folder_status {};
    if (::fstat(folder.get(), &folder_status) != 0) return ReplacementStart::WriteInPlace;
    // A folder whose entries cannot be removed (chattr +a) would keep every
    // temporary file a refused run leaves: its files are copied into.
    const int folder_flags = inode_flags(lock.descriptor());
    bool copy = (folder_flags & kNoRenaming) != 0;
    if (::fstatat(folder.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        // A device or a FIFO is written as it is; an append-only or
        // immutable file is refused as it would be in place. The file's
        // other names see what is written into the file itself; a file this
        // process may not write is refused where it is opened; in a sticky
        // folder (/tmp) another user's file cannot be renamed over.
        if (!S_ISREG(status.st_mode) || (entry_flags(folder.get(), entry) & kNoRenaming) != 0) {
            return ReplacementStart::WriteInPlace;
        }
        const uid_t user = ::geteuid();
        copy = copy || status.st_nlink > 1 || ::faccessat(folder.get(), entry.c_str(), W_OK, AT_EACCESS) != 0 ||
               ((folder_status.st_mode & S_ISVTX) != 0 && user != 0 && status.st_uid != user &&
                folder_status.st_uid != user);
        replacement.target_exists = true;
    } else if (errno == ENOENT) {
        replacement.target_exists = false;
    } else {
        return ReplacementStart::WriteInPlace;  // refused there as before
    }
    const mode_t new_mode = permission == NewFilePermission::Default ? 0666 : 0600;
    if (copy) return start_copy(folder, entry, new_mode, replacement, handle);

    // A new file is made with the mode it is to have, so that the umask and
    // the folder's default ACL apply as they would to any new file; one that
    // replaces a file is its owner's alone until it has the old file's.
    std::string temporary;
    handle = create_named_temporary(folder.get(), replacement.target_exists ? 0600 : new_mode, temporary);
    if (handle < 0) {
        handle = kNoHandle;
        if (is_passing_failure(errno)) return ReplacementStart::Failed;
        // A folder that takes no new file: an existing file is copied into,
        // a new one is left to the in-place path, which refuses it as before.
        return replacement.target_exists ? start_copy(folder, entry, new_mode, replacement, handle)
                                         : ReplacementStart::WriteInPlace;
    }
    replacement.temporary = temporary;
    replacement.folder = folder.get();
    replacement.target = entry;
    struct stat created {};
    ::fstat(handle, &created);
    replacement.temporary_volume = static_cast<std::uint64_t>(created.st_dev);
    replacement.temporary_index = static_cast<std::uint64_t>(created.st_ino);
    const Attributes given = replacement.target_exists ? give_old_file_attributes(handle, folder.get(), entry, status)
                                                       : Attributes::Given;
    if (given == Attributes::Given) {
        folder.release();
        return ReplacementStart::Started;
    }
    ::close(handle);
    handle = kNoHandle;
    {
        const InterruptionsHeld held;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        set_slot_live(temporary, false);
    }
    replacement.temporary.clear();
    if (given == Attributes::Failed) return ReplacementStart::Failed;
    // vim's rule: a file whose owner, group or attributes the new one cannot
    // keep is written in place (here: copied into).
    return start_copy(folder, entry, new_mode, replacement, handle);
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

// Whether the rename over the target can go ahead: neither the folder's
// entries nor the old file are append-only or immutable (chattr, perhaps
// since the run started), which would refuse it and the putting back alike.
bool can_rename_over(const Replacement& replacement) {
    const int folder = ::openat(replacement.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folder_flags = inode_flags(folder);
    if (folder >= 0) ::close(folder);
    if ((folder_flags & kNoRenaming) != 0) return false;
    return !replacement.target_exists || (entry_flags(replacement.folder, replacement.target) & kNoRenaming) == 0;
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

// Copies the temporary file's bytes into the file itself (made now where it
// is new), from its start, then cuts it to their length; false where any
// step fails, the file then holding part of the new bytes.
bool copy_into_place(Replacement& replacement) {
    if (replacement.in_place < 0) {
        replacement.in_place = ::openat(replacement.folder, replacement.target.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacement.new_mode);
        if (replacement.in_place < 0) return false;
    }
    struct stat written {};
    if (::fstat(replacement.written, &written) != 0) return false;
    const off_t size = written.st_size;
    off_t from = 0;
    off_t to = 0;
    while (from < size) {
        const ssize_t count = ::copy_file_range(replacement.written, &from, replacement.in_place, &to,
                                                static_cast<std::size_t>(size - from), 0);
        if (count > 0) continue;
        if (count == 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)) return false;
        char block[64 * 1024];  // where the system copies no range between these two files
        const ssize_t got = ::pread(replacement.written, block, sizeof block, from);
        if (got <= 0 || ::pwrite(replacement.in_place, block, static_cast<std::size_t>(got), to) != got) return false;
        from += got;
        to += got;
    }
    if (::ftruncate(replacement.in_place, size) != 0) return false;
    const int in_place = std::exchange(replacement.in_place, -1);
    return ::close(in_place) == 0;
}

void close_copy_handles(const Replacement& replacement) {
    if (replacement.in_place >= 0) ::close(replacement.in_place);
    if (replacement.written >= 0) ::close(replacement.written);
}

// Removes names[i], in folders[i], for each name that is not empty, and
// empties it. Each removal of an old file frees the whole file (on a file
// system that trims what it frees, a wait on the device for each extent), so
// they are made at once, a thread each beside this one, which takes the
// last, rather than one after another. The threads start with this thread's
// interruptions held, and are joined before it returns: nothing is left
// behind. A removal whose thread cannot start is made here.
void remove_at_once(const Handle* folders, std::string* names, std::size_t count) {
    std::array<std::thread, kMostReplacements> threads;
    std::size_t last = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (!names[i].empty()) last = i;
    }
    const auto remove = [folders, names](std::size_t i) {
        ::unlinkat(folders[i], names[i].c_str(), 0);
        names[i].clear();
    };
    for (std::size_t i = 0; i < count && i < threads.size(); ++i) {
        if (names[i].empty() || i == last) continue;
        try {
            threads[i] = std::thread(remove, i);
        } catch (const std::system_error&) {
            remove(i);
        }
    }
    if (last < count) remove(last);
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace

namespace {
// A name that had no file when the run started takes the new one only while
// it still has none (RENAME_NOREPLACE): a file made there since, by another
// program or by another member of the set under a name that a file system
// without regard to case (vfat, exFAT, casefold, SMB) takes for the same,
// is not replaced, and the set is put back. A file system that takes no
// such flag (EINVAL) renames as before.
bool rename_into_place(const Replacement& r) {
    if (!r.target_exists) {
        if (::renameat2(r.folder, r.temporary.c_str(), r.folder, r.target.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL) return false;
    }
    return ::renameat(r.folder, r.temporary.c_str(), r.folder, r.target.c_str()) == 0;
}
}  // namespace

bool finish_replacements(const Replacement* const* set, std::size_t count, std::size_t& failed, bool& busy) {
    busy = false;
    failed = 0;
    if (count > kMostReplacements) {  // larger than any run makes: refused, the caller abandons it
        failed = kMostReplacements;
        return false;
    }
    std::array<Replacement, kMostReplacements> members;
    std::array<std::string, kMostReplacements> kept;
    std::array<bool, kMostReplacements> renamed{};
    std::array<int, kMostReplacements> folders{};
    for (std::size_t i = 0; i < count; ++i) {
        members[i] = *set[i];
        folders[i] = members[i].folder;
    }
    bool whole = true;
    SetLocks locks;  // before interruptions are held: a wait for another run may be ended
    if (whole && !locks.take(folders.data(), count, LOCK_EX, failed)) {
        busy = true;
        whole = false;
    }
    const InterruptionsHeld held;
    // Every check that can refuse a member, before the first rename.
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (!members[i].copies && (!temporary_is_ours(members[i]) || !can_rename_over(members[i]))) {
            failed = i;
            whole = false;
        }
    }
    // The order: members whose old file has a second name first; one
    // without, which cannot be put back, after them; the copies last, once
    // every rename is done.
    std::array<std::size_t, kMostReplacements> order{};
    std::size_t ordered = 0;
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (members[i].copies) continue;
        if (members[i].target_exists) kept[i] = keep_old_file(members[i]);
        if (!members[i].target_exists || !kept[i].empty()) order[ordered++] = i;
    }
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (!members[i].copies && members[i].target_exists && kept[i].empty()) order[ordered++] = i;
    }
    for (std::size_t i = 0; i < count && whole; ++i) {
        if (members[i].copies) order[ordered++] = i;
    }
    for (std::size_t k = 0; k < ordered && whole; ++k) {
        Replacement& r = members[order[k]];
        renamed[order[k]] = r.copies ? copy_into_place(r) : rename_into_place(r);
        if (!renamed[order[k]]) {
            failed = order[k];
            whole = false;
        }
    }
    // Every new file is in place: the old ones go, all at once.
    if (whole) remove_at_once(folders.data(), kept.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const Replacement& r = members[i];
        if (!whole && renamed[i] && !r.copies) {
            // Put back: the old file under its name again, or no file where there was none.
            if (!kept[i].empty()) {
                if (::renameat(r.folder, kept[i].c_str(), r.folder, r.target.c_str()) == 0) kept[i].clear();
            } else if (!r.target_exists) {
                ::unlinkat(r.folder, r.target.c_str(), 0);
            }
        }
        if (!r.copies && !renamed[i] && temporary_is_ours(r)) ::unlinkat(r.folder, r.temporary.c_str(), 0);
        if (!kept[i].empty()) ::unlinkat(r.folder, kept[i].c_str(), 0);
        if (!r.copies) set_slot_live(r.temporary, false);
        close_copy_handles(r);
        ::close(r.folder);
    }
    return whole;
}

void abandon_replacement(const Replacement& replacement) {
    if (!replacement.copies) {
        const InterruptionsHeld held;
        ::unlinkat(replacement.folder, replacement.temporary.c_str(), 0);
        set_slot_live(replacement.temporary, false);
    }
    close_copy_handles(replacement);
    ::close(replacement.folder);
}

bool hold_for_reading(const std::string* names, std::size_t count, ReadingHold& hold, std::size_t& busy) {
    std::array<int, kMostReplacements> folders{};
    folders.fill(-1);
    for (std::size_t i = 0; i < count && i < kMostReplacements; ++i) {
        struct stat status {};
        std::string entry;
        if (::stat(names[i].c_str(), &status) == 0 && S_ISREG(status.st_mode)) final_place(names[i].c_str(), folders[i], entry);
    }
    SetLocks locks;
    const bool held = locks.take(folders.data(), count < kMostReplacements ? count : kMostReplacements, LOCK_SH, busy);
    for (const int folder : folders) {
        if (folder >= 0) ::close(folder);
    }
    if (held) locks.hand_on(hold.locks);
    return held;
}

void release_reading(ReadingHold& hold) {
    for (Handle& lock : hold.locks) {
        if (lock >= 0) ::close(lock);
        lock = kNoHandle;
    }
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

// Where the system makes no unnamed file: one made under a new name of the
// one kind temporary files have, and unlinked at once, so that only its
// descriptor reaches it from then on.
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "/" + temporary_entry();
        const Handle handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle >= 0) {
            ::unlink(name.c_str());
            return handle;
        }
        if (errno != EEXIST) break;
    }
    failure = create_failure_of(errno);
    return kNoHandle;
}

}  // namespace os
