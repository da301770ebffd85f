#include "e2e_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

std::string environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> launcher_words() {
    std::vector<std::string> words;
    std::istringstream launcher(environment_or("QUILT_LAUNCHER", ""));
    for (std::string word; launcher >> word;) words.push_back(word);
    return words;
}

std::string program_path(Program program) {
    return program == Program::Join ? environment_or("QUILT_JOIN", QUILT_DEFAULT_JOIN)
                                    : environment_or("QUILT_PART", QUILT_DEFAULT_PART);
}

// The argument vector execv takes: pointers into `words`, then a null.
std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Waits for the child to end: its exit status, or -1 when it did not exit
// normally.
int exit_status_of(pid_t child) {
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

// Reads a descriptor to its end.
std::string drain(int descriptor) {
    std::string bytes;
    char block[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, block, sizeof block);
        if (count > 0) {
            bytes.append(block, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    return bytes;
}

std::string run_filter(const std::string& command, const std::string& input) {
    TempDir scratch;
    write_file(scratch.file("in"), input);
    const std::string full = command + " < '" + scratch.file("in") + "' > '" + scratch.file("out") + "'";
    if (std::system(full.c_str()) != 0) throw std::runtime_error("failed: " + full);
    return read_file(scratch.file("out"));
}

}  // namespace

bool under_launcher() { return !launcher_words().empty(); }

RunResult run(Program program, const std::vector<std::string>& args, const std::string& directory,
              const std::string& input, InputKind kind) {
    // A program may end without reading all of a piped input; the write that
    // finds the pipe closed must fail, not kill the test binary.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words = launcher_words();
    words.push_back(program_path(program));
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = argv_of(words);

    // Standard input: a file in a scratch folder, or a pipe.
    TempDir scratch;
    int input_descriptor = -1;
    int input_writer = -1;
    if (kind == InputKind::File) {
        write_file(scratch.file("stdin"), input);
        input_descriptor = ::open(scratch.file("stdin").c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        input_descriptor = ends[0];
        input_writer = ends[1];
    }
    int output_pipe[2];
    int error_pipe[2];
    if (::pipe2(output_pipe, O_CLOEXEC) != 0 || ::pipe2(error_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input_descriptor, 0);
        ::dup2(output_pipe[1], 1);
        ::dup2(error_pipe[1], 2);
        if (::chdir(directory.c_str()) != 0) _exit(126);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    ::close(input_descriptor);
    ::close(output_pipe[1]);
    ::close(error_pipe[1]);

    std::thread feeder;
    if (input_writer >= 0) {
        feeder = std::thread([input_writer, &input] {
            std::size_t written = 0;
            while (written < input.size()) {
                const ssize_t count = ::write(input_writer, input.data() + written, input.size() - written);
                if (count <= 0) break;  // the program stopped reading: fine
                written += static_cast<std::size_t>(count);
            }
            ::close(input_writer);
        });
    }
    RunResult result;
    std::thread error_reader([&] { result.errors = drain(error_pipe[0]); });
    result.output = drain(output_pipe[0]);
    error_reader.join();
    if (feeder.joinable()) feeder.join();
    ::close(output_pipe[0]);
    ::close(error_pipe[0]);

    result.status = exit_status_of(child);
    return result;
}

RunResult run_on_terminal(Program program, const std::vector<std::string>& args, const std::string& directory) {
    std::vector<std::string> words = {program_path(program)};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = argv_of(words);

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) throw std::runtime_error("pty");
    // The test holds the program's side open too, so that the terminal is
    // not hung up before the program has opened it; it lets go once the
    // program has ended, and the reader then gets what is left and EIO.
    const int screen = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (screen < 0) throw std::runtime_error("pty side");
    struct termios mode {};
    ::tcgetattr(screen, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(screen, TCSANOW, &mode);
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing < 0) _exit(126);
        ::dup2(nothing, 0);
        ::dup2(screen, 1);
        ::dup2(error_pipe[1], 2);
        if (::chdir(directory.c_str()) != 0) _exit(126);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(error_pipe[1]);
    RunResult result;
    std::thread error_reader([&] { result.errors = drain(error_pipe[0]); });
    std::thread screen_reader([&] { result.output = drain(terminal); });
    result.status = exit_status_of(child);
    ::close(screen);
    screen_reader.join();
    error_reader.join();
    ::close(terminal);
    ::close(error_pipe[0]);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quilt-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string cp932(const std::string& utf8_text) {
    std::string with_crlf;
    for (const char byte : utf8_text) {
        if (byte == '\n') with_crlf += '\r';
        with_crlf += byte;
    }
    return run_filter("iconv -f UTF-8 -t CP932", with_crlf);
}

std::string readable(const std::string& cp932_bytes) {
    std::string text = run_filter("iconv -c -f CP932 -t UTF-8", cp932_bytes);
    std::string shown;
    for (const char byte : text) {
        if (byte == '\r') {
            shown += "\\r";
        } else {
            shown += byte;
        }
    }
    return shown;
}

::testing::AssertionResult same_console(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const std::size_t from = at > 100 ? at - 100 : 0;
    return ::testing::AssertionFailure() << "console output differs at byte " << at << " (" << actual.size()
                                         << " bytes, expected " << expected.size()
                                         << ")\n  actual:   " << readable(actual.substr(from, 260))
                                         << "\n  expected: " << readable(expected.substr(from, 260));
}

std::string join_banner() { return "quiltjoin: CSV -> 24bitBMP\r\n"; }
std::string part_banner() { return "quiltpart: 24bitBMP -> CSV\r\n"; }

std::string u16le(std::uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
std::string u32le(std::uint32_t value) { return u16le(value & 0xFFFF) + u16le(value >> 16); }

std::string bitmap24(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& rows,
                     char pad_byte) {
    const std::uint32_t pad = width == 0 ? 4 : (4 - (3 * width) % 4) % 4;
    const std::uint32_t row_bytes = 3 * width + pad;
    std::string bitmap = "BM" + u32le(54 + height * row_bytes) + u32le(0) + u32le(54);
    bitmap += u32le(40) + u32le(width) + u32le(height) + u16le(1) + u16le(24) + u32le(0) +
              u32le(height * row_bytes) + u32le(0) + u32le(0) + u32le(0) + u32le(0);
    for (const std::string& row : rows) bitmap += row + std::string(pad, pad_byte);
    return bitmap;
}

}  // namespace e2e
