#include "platform/tv/backend/term_session.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/term/term_guard.h"
#include "platform/tv/backend/term_frame.h"

#if defined(__SANITIZE_ADDRESS__)
#define DKR7_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DKR7_LEAK_CHECKED 1
#endif
#endif

#ifdef DKR7_LEAK_CHECKED
// The terminfo library keeps what it read of a terminal description (and
// of one it could not use) until the process ends: its own, not ours, so
// the leak checker is told to pass over it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libtinfo.so\n"
           "leak:libncursesw.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace {

// How long the rest of an escape sequence may take to arrive; the input
// side waits for it itself, ncurses reads nothing.
constexpr int kEscDelayMs = 25;

// Mouse reporting, decoded by us: presses, releases and motion while a
// button is held, in SGR form where the terminal has it (X10 otherwise).
constexpr const char* kMouseOn = "\033[?1002h\033[?1006h";
constexpr const char* kMouseOff = "\033[?1006l\033[?1002l";

volatile sig_atomic_t gWinch = 0;
void onWinch(int) {
    gWinch = 1;
}

bool hasCap(const char* name) {
    const char* s = tigetstr(name);
    return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s;
}

void appendCap(std::string& out, const char* name) {
    out += TermSession::capability(name);
}

}  // namespace

void TermSession::writeOut(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(kOutFd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= std::size_t(w);
    }
}

std::string TermSession::capability(const char* name) {
    std::string s;
    TermCaps::append(s, tigetstr(name));
    return s;
}

int TermSession::columns() const {
    return active_ ? getmaxx(stdscr) : cols_;
}

int TermSession::rows() const {
    return active_ ? getmaxy(stdscr) : rows_;
}

bool TermSession::open(const std::string& prog, std::string& error) {
    if (!isatty(kInFd)) {
        error = prog + ": standard input is not a terminal";
        return false;
    }
    if (!isatty(kOutFd)) {
        error = prog + ": standard output is not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == 0) {
        error = prog + ": the terminal type is not set (TERM)";
        return false;
    }
    // Only the character type: number formats of the program stay as they were.
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8_ = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

    // From here on every way out gives the terminal back.
    termguard::attach(kInFd, kOutFd);
    termguard::takeCurrentModes();

    // Ours before ncurses starts, so that it leaves size changes to us; they
    // and stops are let through only while the input waits.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGWINCH);
    sigaddset(&blocked, SIGTSTP);
    sigprocmask(SIG_BLOCK, &blocked, &oldMask_);
    waitMask_ = oldMask_;
    sigdelset(&waitMask_, SIGWINCH);
    sigdelset(&waitMask_, SIGTSTP);
    struct sigaction sa {};
    sa.sa_handler = onWinch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &oldWinch_);
    gWinch = 0;

    std::fflush(stdout);
    set_escdelay(kEscDelayMs);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        error = prog + ": cannot use terminal type '" + term + "'";
        close();
        return false;
    }
    screen_ = screen;
    set_term(screen);
    active_ = true;
    if (!hasCap("cup")) {
        error = prog + ": terminal type '" + term + "' cannot position the cursor";
        close();
        return false;
    }
    raw();
    noecho();
    nonl();
    // smkx: the keypad sends its application sequences, which we decode.
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    curs_set(0);
    // Out goes what ncurses holds (terminal set-up), then our own bytes.
    wrefresh(stdscr);
    if (hasCap("kmous") || std::strstr(term, "xterm") || std::strstr(term, "screen") ||
        std::strstr(term, "tmux") || std::strstr(term, "rxvt")) {
        writeOut(kMouseOn);
        mouseOn_ = true;
    }

    std::string giveBack, takeAgain;
    if (mouseOn_) giveBack += kMouseOff;
    appendCap(giveBack, "sgr0");
    appendCap(giveBack, "op");
    appendCap(giveBack, "cnorm");
    appendCap(giveBack, "rmkx");
    if (hasCap("rmcup"))
        appendCap(giveBack, "rmcup");
    else
        giveBack += "\r\n";
    appendCap(takeAgain, "smcup");
    appendCap(takeAgain, "smkx");
    if (mouseOn_) takeAgain += kMouseOn;
    termguard::setBytes(giveBack.data(), giveBack.size(), takeAgain.data(), takeAgain.size());
    termguard::takeCurrentModes();
    return true;
}

void TermSession::close() {
    if (screen_ == nullptr && !active_) {
        if (termguard::taken()) termguard::detach();
        return;
    }
    if (active_) {
        cols_ = getmaxx(stdscr);
        rows_ = getmaxy(stdscr);
        // The guard's bytes are written by endwin's own switch below.
        termguard::setBytes(nullptr, 0, nullptr, 0);
        if (mouseOn_) writeOut(kMouseOff);
        mouseOn_ = false;
        curs_set(1);
        endwin();
    }
    if (screen_) delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    active_ = false;
    termguard::detach();
    sigaction(SIGWINCH, &oldWinch_, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
}

void TermSession::lookForSignals() {
    if (!active_) return;
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    if (sigismember(&pending, SIGWINCH)) {
        sigset_t winch;
        sigemptyset(&winch);
        sigaddset(&winch, SIGWINCH);
        const timespec now{0, 0};
        if (sigtimedwait(&winch, nullptr, &now) == SIGWINCH) gWinch = 1;
    }
    if (sigismember(&pending, SIGTSTP)) {
        // The guard's handler stops the program as soon as it is let in.
        letStopsIn(true);
        letStopsIn(false);
    }
}

void TermSession::letStopsIn(bool in) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(in ? SIG_UNBLOCK : SIG_BLOCK, &stop, nullptr);
}

bool TermSession::takeSizeChange() {
    if (!gWinch || !active_) return false;
    gWinch = 0;
    winsize ws{};
    if (ioctl(kOutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    return true;
}
