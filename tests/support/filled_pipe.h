// filled_pipe.h - a pipe that a thread fills with given bytes, then closes:
// a source that can be read forward only, for the unit tests of reading.
// POSIX only.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace support {

class FilledPipe {
public:
    // SIGPIPE is ignored from then on in this process, so that a reader that
    // closes its end early makes the writer's next write fail, not the test.
    explicit FilledPipe(std::string bytes) : bytes_(std::move(bytes)) {
        ::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe");
        reader_ = ends[0];
        writer_thread_ = std::thread([this, writer = ends[1]] {
            for (std::size_t written = 0; written < bytes_.size();) {
                const ssize_t count = ::write(writer, bytes_.data() + written, bytes_.size() - written);
                if (count <= 0) break;
                written += static_cast<std::size_t>(count);
            }
            ::close(writer);
        });
    }
    // Waits for the writer, which ends once every byte is read or the
    // reading end is closed.
    ~FilledPipe() { writer_thread_.join(); }
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;
    int reader() const { return reader_; }  // the reading end; whoever takes it closes it

private:
    std::string bytes_;
    int reader_ = -1;
    std::thread writer_thread_;
};

}  // namespace support
