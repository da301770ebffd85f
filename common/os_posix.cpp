// POSIX side of os.h.
#include "os.h"

#include "locale_charset.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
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
// end of the process. A slot's name is never freed: a handler running in the
// middle of an abandon then still reads a whole name (unlinking a name that
// is gone does nothing). A run has at most three outputs.
constexpr std::size_t kTemporarySlots = 4;
std::atomic<char*> temporary_names[kTemporarySlots];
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

// Safe in a signal handler: atomics and unlink only.
void remove_live_temporaries() {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        if (!temporary_live[i].load()) continue;
        if (char* name = temporary_names[i].load()) ::unlink(name);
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

// A free slot, its name made ready as mkstemp's template; null when every
// slot is taken.
char* slot_for(const std::string& pattern, std::size_t& slot) {
    for (slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporary_live[slot].load()) continue;
        char* name = new char[pattern.size() + 1];
        std::memcpy(name, pattern.c_str(), pattern.size() + 1);
        temporary_names[slot].store(name);  // the slot's old name, no longer live, is left as it is
        return name;
    }
    return nullptr;
}

// Follows symbolic links from `name` to the name where the chain ends:
// that file is the one replaced, and the links stay. A chain longer than
// the system would follow is left to the in-place path, which refuses it.
bool end_of_links(const char* name, std::string& target) {
    target = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return false;
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        target = link[0] == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
    return false;
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

ReplacementStart start_replacement(const char* name, NewFilePermission permission, Replacement& replacement,
                                   Handle& handle) {
    handle = kNoHandle;
    if (!end_of_links(name, replacement.target)) return ReplacementStart::WriteInPlace;
    const std::string& target = replacement.target;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    if (target.size() == folder.size()) return ReplacementStart::WriteInPlace;  // no file name: "" or "dir/"
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        // The file's other names, a device or a FIFO see what is written
        // into the file itself; a file this process may not write is refused
        // there, as before.
        if (!S_ISREG(status.st_mode) || status.st_nlink > 1 ||
            ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return ReplacementStart::WriteInPlace;
        }
        replacement.target_exists = true;
        replacement.mode = status.st_mode & 07777;
        replacement.owner = status.st_uid;
        replacement.group = status.st_gid;
    } else if (errno == ENOENT) {
        replacement.target_exists = false;
        replacement.mode = permission == NewFilePermission::OwnerOnly ? 0600 : (0666 & ~current_umask());
    } else {
        return ReplacementStart::WriteInPlace;  // refused there as before
    }

    watch_for_interruptions();
    std::size_t slot = 0;
    char* temporary = slot_for(folder + ".quilt-XXXXXX", slot);
    if (temporary == nullptr) return ReplacementStart::Failed;
    int error = 0;
    {
        const InterruptionsHeld held;
        handle = ::mkstemp(temporary);  // O_EXCL, mode 0600
        error = errno;
        if (handle >= 0) temporary_live[slot].store(true);
    }
    if (handle < 0) {
        // A folder that takes no new file (no write permission, a missing
        // folder) is left to the in-place path, which writes the file or
        // refuses it as before; lacking room or descriptors, that path would
        // only truncate the old file.
        const bool lacking = error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE;
        handle = kNoHandle;
        return lacking ? ReplacementStart::Failed : ReplacementStart::WriteInPlace;
    }
    ::fcntl(handle, F_SETFD, FD_CLOEXEC);
    replacement.temporary = temporary;
    return ReplacementStart::Started;
}

bool finish_replacement(const Replacement& replacement) {
    const char* temporary = replacement.temporary.c_str();
    if (replacement.target_exists) {
        // Owner and group where the process may give them (the group alone
        // where it is one of the user's); a change of owner clears set-ID
        // bits, so the mode comes after.
        if (::chown(temporary, static_cast<uid_t>(replacement.owner), static_cast<gid_t>(replacement.group)) != 0) {
            static_cast<void>(::chown(temporary, static_cast<uid_t>(-1), static_cast<gid_t>(replacement.group)));
        }
    }
    bool renamed = ::chmod(temporary, static_cast<mode_t>(replacement.mode)) == 0;
    {
        const InterruptionsHeld held;
        renamed = renamed && ::rename(temporary, replacement.target.c_str()) == 0;
        if (!renamed) ::unlink(temporary);
        set_slot_live(replacement.temporary, false);
    }
    return renamed;
}

void abandon_replacement(const Replacement& replacement) {
    const InterruptionsHeld held;
    ::unlink(replacement.temporary.c_str());
    set_slot_live(replacement.temporary, false);
}

void start_thread_with_interruptions_held(std::thread& thread, std::function<void()> body) {
    const InterruptionsHeld held;
    thread = std::thread(std::move(body));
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
    const std::string whole = name;
    const std::size_t slash = whole.rfind('/');
    entry = slash == std::string::npos ? whole : whole.substr(slash + 1);
    const std::string folder_name = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
    return !entry.empty() && identity_of_name(folder_name.c_str(), folder);
}

bool can_seek(Handle handle) { return ::lseek(handle, 0, SEEK_CUR) != static_cast<off_t>(-1); }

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

Handle create_unnamed_temporary() {
    std::string name = temporary_folder() + "/quilt-XXXXXX";
    const Handle handle = ::mkstemp(name.data());
    if (handle < 0) return kNoHandle;
    ::unlink(name.c_str());
    ::fcntl(handle, F_SETFD, FD_CLOEXEC);
    return handle;
}

}  // namespace os
