#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/pc/detail.h"

namespace pc::detail {

namespace {

// The terminal as the user had it.  Kept in plain statics so the signal
// handler can reach them.
int gTtyFd = -1;
termios gSaved;
termios gRaw;
volatile sig_atomic_t gChanged = 0;
bool gHooksInstalled = false;

void restoreSaved() {
    if (gChanged && gTtyFd >= 0) tcsetattr(gTtyFd, TCSANOW, &gSaved);
    gChanged = 0;
}

void onSignal(int sig) {
    restoreSaved();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void installHandler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Stopped (Ctrl-Z): the shell gets the terminal as the user had it; on
// continuing, the keys are taken raw again if they were.
void onStop(int sig) {
    const int errnoBefore = errno;
    const bool wasRaw = gChanged;
    restoreSaved();
    std::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(sig);  // stops here until SIGCONT
    installHandler(sig, onStop);
    if (wasRaw && gTtyFd >= 0) {
        gChanged = 1;
        tcsetattr(gTtyFd, TCSANOW, &gRaw);
    }
    errno = errnoBefore;
}

void installHooks() {
    if (gHooksInstalled) return;
    gHooksInstalled = true;
    std::atexit(restoreSaved);
    // Also SIGQUIT and SIGPIPE (output into a pipe whose reader left):
    // they end the program too.  A signal the program was started with
    // ignored (nohup, or a shell without job control) stays ignored.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        installHandler(sig, sig == SIGTSTP ? onStop : onSignal);
    }
}

}  // namespace

Input& Input::get() {
    static Input in;
    return in;
}

void Input::setFd(int fd) {
    restoreTerminal();
    fd_ = fd;
    buf_.clear();
    eof_ = false;
}

void Input::restoreTerminal() {
    restoreSaved();
    gTtyFd = -1;
}

void Input::setRaw(bool raw) {
    if (!isatty(fd_)) return;
    if (gTtyFd != fd_) {
        if (tcgetattr(fd_, &gSaved) != 0) return;
        gTtyFd = fd_;
        gChanged = 0;
    }
    if (bool(gChanged) == raw) return;
    if (raw) {
        installHooks();
        termios t = gSaved;
        t.c_lflag &= tcflag_t(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        gRaw = t;
        gChanged = 1;
        tcsetattr(fd_, TCSANOW, &t);
    } else {
        restoreSaved();
    }
}

bool Input::fill(bool block) {
    if (eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, block ? -1 : 0);
    if (r < 0 && errno == EINTR) return false;
    if (r <= 0) {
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
    fill(false);
    // At end of input no key can ever come: count it as one waiting, so that
    // loops that run "until a key is pressed" end instead of hanging; getch
    // then answers -1.
    return !buf_.empty() || eof_;
}

int Input::takeByte() {
    setRaw(true);
    while (buf_.empty()) {
        if (eof_) return -1;
        fill(true);
    }
    auto c = static_cast<unsigned char>(buf_.front());
    buf_.erase(0, 1);
    return c;
}

bool Input::readLine(std::string& line) {
    setRaw(false);
    for (;;) {
        std::size_t nl = buf_.find('\n');
        if (nl != std::string::npos) {
            line.assign(buf_, 0, nl);
            buf_.erase(0, nl + 1);
            return true;
        }
        if (eof_) {
            if (buf_.empty()) return false;
            line = std::move(buf_);
            buf_.clear();
            return true;
        }
        fill(true);
    }
}

}  // namespace pc::detail
