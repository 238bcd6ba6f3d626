#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/detail.h"
#include "platform/pc/pc.h"
#include "platform/term/term_guard.h"

namespace pc::detail {

Input& Input::get() {
    static Input in;
    return in;
}

void Input::setFd(int fd) {
    restoreTerminal();
    fd_ = fd;
    buf_.clear();
    eof_ = false;
    notTerminal_ = false;
}

void Input::restoreTerminal() {
    if (attached_) termguard::detach();
    attached_ = false;
}

// Keys are taken one by one without echo; lines are read in the user's own
// mode.  The terminal guard gives the user's mode back on every way out.
void Input::setRaw(bool raw) {
    if (!attached_) {
        // Input that is no terminal stays none: not asked again at every key
        // look (a pipe, a file).
        if (!raw || notTerminal_) return;
        if (!termguard::attach(fd_)) {
            notTerminal_ = true;
            return;
        }
        attached_ = true;
        tcgetattr(fd_, &user_);
    }
    if (termguard::taken() == raw) return;
    if (raw) {
        termios t = user_;
        t.c_lflag &= tcflag_t(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        termguard::takeModes(t);
    } else {
        termguard::giveBack();
    }
}

bool Input::fill(int timeoutMs) {
    if (eof_) return false;
    // An ending signal wakes a blocked read through the guard's descriptor.
    termguard::endIfAsked();
    if (timeoutMs != 0) beforeWait();
    pollfd p[2] = {{fd_, POLLIN, 0}, {termguard::wakeFd(), POLLIN, 0}};
    int r = poll(p, p[1].fd >= 0 ? 2 : 1, timeoutMs);
    termguard::endIfAsked();
    if (r < 0 && errno == EINTR) return false;
    if (r <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        if (r < 0) eof_ = true;  // a bad descriptor is no input at all
        return false;
    }
    char chunk[256];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n > 0) {
        buf_.append(chunk, std::size_t(n));
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) eof_ = true;
    return false;
}

bool Input::hasByte() {
    if (!buf_.empty()) return true;
    setRaw(true);
    fill(0);
    // At end of input no key can ever come: count it as one waiting, so that
    // loops that run "until a key is pressed" end instead of hanging; getch
    // then answers -1.
    return !buf_.empty() || eof_;
}

int Input::takeByte() {
    setRaw(true);
    while (buf_.empty()) {
        if (eof_) return -1;
        fill(-1);
    }
    auto c = static_cast<unsigned char>(buf_.front());
    buf_.erase(0, 1);
    return c;
}

bool Input::readLine(std::string& line, bool& tooLong) {
    setRaw(false);
    tooLong = false;
    std::size_t scanned = 0, skipped = 0;
    for (;;) {
        const std::size_t nl = buf_.find('\n', scanned);
        if (nl != std::string::npos) {
            if (nl > kMaxLine) tooLong = true;
            if (tooLong)
                line.clear();
            else
                line.assign(buf_, 0, nl);
            buf_.erase(0, nl + 1);
            return true;
        }
        scanned = buf_.size();
        if (buf_.size() > kMaxLine) {
            tooLong = true;
            skipped += buf_.size();
            buf_.clear();
            scanned = 0;
            if (skipped > kMaxSkip) {
                eof_ = true;
                line.clear();
                tooLong = false;
                return false;
            }
        }
        if (eof_) {
            if (buf_.empty() && !tooLong) return false;
            if (buf_.size() > kMaxLine) tooLong = true;
            if (tooLong)
                line.clear();
            else
                line = std::move(buf_);
            buf_.clear();
            return true;
        }
        fill(-1);
    }
}

bool Input::waitByte(int ms) {
    if (hasByte()) return true;
    fill(ms);
    return !buf_.empty() || eof_;
}

bool Input::fromTerminal() const {
    return isatty(fd_) == 1;
}

}  // namespace pc::detail
