/*
 * Accesses collect unformatted in held_. flush has formatHeld turn them into lines at the end of
 * buf_, then writes buf_ to the descriptor, so the order in the file is buf_ first, held_ after
 * it. add compares size(), which counts written and waiting bytes alike, with the limit, and
 * ignores accesses once stopped_ is set, until the next open. writeHeld sends the same bytes by a
 * path of its own that changes no member.
 */
#include "platform/sim/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// The line of an access with its end.
std::size_t lineLength(const pc::PortAccess& a) {
    return a.length() + 1;
}
constexpr std::size_t kShortestLine = pc::PortAccess::kMinText + 1;

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

}  // namespace

bool TraceFile::open(const std::string& path, std::uint64_t limit, std::string& why) {
    close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        why = std::strerror(errno);
        return false;
    }
    limit_ = limit;
    // The count starts at 0 even when the file already has text, so the limit covers only what
    // this open adds.
    written_ = 0;
    stopped_ = false;
    error_ = 0;
    buf_.clear();
    buf_.reserve(kBuffer + 64);
    held_.clear();
    held_.reserve(kBuffer / kShortestLine + 1);
    heldBytes_ = 0;
    return true;
}

void TraceFile::add(const pc::PortAccess& access) {
    if (fd_ < 0 || stopped_) return;
    const std::size_t length = lineLength(access);
    // With a limit of 100 and size() at 90, a 10-byte line still fits and an 11-byte one stops the
    // trace. The closing notice itself is not counted against the limit.
    if (size() + length > limit_) {
        stopped_ = true;
        // The held accesses must become text first, or flush would put them after the notice.
        formatHeld();
        buf_ += "trace stopped: the limit of " + std::to_string(limit_) + " bytes was reached\n";
        flush();
        return;
    }
    held_.push_back(access);
    heldBytes_ += length;
    if (buf_.size() + heldBytes_ >= kBuffer) flush();
}

void TraceFile::formatHeld() {
    char line[pc::PortAccess::kMaxText];
    for (const pc::PortAccess& a : held_) {
        buf_.append(line, a.format(line));
        buf_ += '\n';
    }
    held_.clear();
    heldBytes_ = 0;
}

void TraceFile::flush() {
    formatHeld();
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
    // After a failure only the bytes that got out count; the rest of buf_ is dropped.
    written_ += done;
    buf_.clear();
}

void TraceFile::writeHeld() const {
    if (fd_ < 0 || error_ != 0) return;
    if (!writeAll(fd_, buf_.data(), buf_.size())) return;
    // The held accesses go out in pieces of a stack buffer: no allocation.
    char piece[4096];
    std::size_t n = 0;
    for (const pc::PortAccess& a : held_) {
        if (n + pc::PortAccess::kMaxText + 1 > sizeof piece) {
            if (!writeAll(fd_, piece, n)) return;
            n = 0;
        }
        n += a.format(piece + n);
        piece[n++] = '\n';
    }
    writeAll(fd_, piece, n);
}

void TraceFile::close() {
    if (fd_ < 0) return;
    flush();
    if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
    fd_ = -1;
}

}  // namespace sim
