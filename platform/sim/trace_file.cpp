#include "platform/sim/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

bool TraceFile::open(const std::string& path, std::uint64_t limit, std::string& why) {
    close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        why = std::strerror(errno);
        return false;
    }
    limit_ = limit;
    written_ = 0;
    stopped_ = false;
    error_ = 0;
    buf_.clear();
    buf_.reserve(kBuffer);
    return true;
}

void TraceFile::add(const std::string& line) {
    if (fd_ < 0 || stopped_) return;
    if (size() + line.size() + 1 > limit_) {
        stopped_ = true;
        buf_ += "trace stopped: the limit of " + std::to_string(limit_) + " bytes was reached\n";
        flush();
        return;
    }
    buf_ += line;
    buf_ += '\n';
    if (buf_.size() >= kBuffer) flush();
}

void TraceFile::flush() {
    std::size_t done = 0;
    while (fd_ >= 0 && error_ == 0 && done < buf_.size()) {
        const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Nothing more is traced: the file would have a hole.
            error_ = n < 0 ? errno : EIO;
            stopped_ = true;
            break;
        }
        done += std::size_t(n);
    }
    written_ += done;
    buf_.clear();
}

void TraceFile::writeHeld() const {
    if (fd_ < 0 || error_ != 0) return;
    const char* p = buf_.data();
    std::size_t n = buf_.size();
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w <= 0) return;
        p += w;
        n -= std::size_t(w);
    }
}

void TraceFile::close() {
    if (fd_ < 0) return;
    flush();
    if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
    fd_ = -1;
}

}  // namespace sim
