// POSIX side of os.h.
#include "os.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <string>
#include <sys/stat.h>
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
}

void take_program_arguments(int& argc, char**& argv) {
    static_cast<void>(argc);
    static_cast<void>(argv);
}

bool standard_output_is_terminal() { return ::isatty(kStandardOutput) == 1; }

namespace {
// The character set of the user's locale, asked for and then put back: the
// programs themselves run in the "C" locale.
bool locale_reads_utf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string program_locale = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    const char* codeset = ::nl_langinfo(CODESET);
    const bool utf8 = codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
    std::setlocale(LC_CTYPE, program_locale.c_str());
    return utf8;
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

void name_from_standard_input(std::string& name) { static_cast<void>(name); }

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
