#include "platform/tv/backend/terminal_display.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <vector>

#include "platform/text/cp866.h"
#include "platform/tv/backend/term_keys.h"
#include "platform/tv/backend/term_style.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of an escape sequence may take to arrive.
constexpr int kEscDelayMs = 25;

// Mouse reporting, decoded by us rather than by ncurses (whose reader blocks
// on a truncated report): presses, releases and motion while a button is
// held, in SGR form where the terminal has it (X10 form otherwise).
constexpr const char* kMouseOn = "\033[?1002h\033[?1006h";
constexpr const char* kMouseOff = "\033[?1006l\033[?1002l";

// --- State the signal handlers use (async-signal-safe access only) ---------

volatile sig_atomic_t gTaken = 0;    // the terminal is in our mode
volatile sig_atomic_t gResumed = 0;  // continued after a stop: repaint
volatile sig_atomic_t gWinch = 0;    // the size changed: ncurses has news
char gReset[512];                    // bytes that give the terminal back
std::size_t gResetLen = 0;
char gEnter[256];  // bytes that take it again after a stop
std::size_t gEnterLen = 0;
termios gSavedIn, gSavedOut, gProgIn, gProgOut;
bool gHaveIn = false, gHaveOut = false, gHaveProgIn = false, gHaveProgOut = false;
constexpr int kInFd = 0, kOutFd = 1;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,
                            SIGBUS, SIGFPE,  SIGABRT, SIGILL,  SIGTSTP};
struct sigaction gOldActions[sizeof kSignals / sizeof kSignals[0]];
struct sigaction gOldWinch, gNcursesWinch;
alignas(16) char gAltStack[64 * 1024];

void writeAll(const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(kOutFd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= std::size_t(w);
    }
}

// Gives the terminal back with nothing but write() and tcsetattr().
void restoreFromSignal() {
    if (!gTaken) return;
    gTaken = 0;
    writeAll(gReset, gResetLen);
    if (gHaveOut) tcsetattr(kOutFd, TCSANOW, &gSavedOut);
    if (gHaveIn) tcsetattr(kInFd, TCSANOW, &gSavedIn);
}

void onFatalSignal(int sig) {
    int savedErrno = errno;
    restoreFromSignal();
    // Then on to what was there before us (by default: the end of the
    // program with the signal's usual status); it runs when we return.
    struct sigaction before {};
    before.sa_handler = SIG_DFL;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == sig) before = gOldActions[i];
    sigaction(sig, &before, nullptr);
    raise(sig);
    errno = savedErrno;
}

// ncurses turns SIGWINCH into KEY_RESIZE; we only note that there is one to read.
void onWinch(int sig) {
    gWinch = 1;
    if (gNcursesWinch.sa_handler != SIG_DFL && gNcursesWinch.sa_handler != SIG_IGN &&
        !(gNcursesWinch.sa_flags & SA_SIGINFO))
        gNcursesWinch.sa_handler(sig);
}

// A stop from outside (kill -TSTP; the keyboard sends none in raw mode):
// give the terminal back, stop, and take it again when continued.
void onStop(int) {
    int savedErrno = errno;
    bool wasTaken = gTaken;
    restoreFromSignal();
    struct sigaction dfl {
    }, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);  // stopped here until SIGCONT
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    if (wasTaken) {
        if (gHaveProgOut) tcsetattr(kOutFd, TCSANOW, &gProgOut);
        if (gHaveProgIn) tcsetattr(kInFd, TCSANOW, &gProgIn);
        writeAll(gEnter, gEnterLen);
        gTaken = 1;
        gResumed = 1;
    }
    errno = savedErrno;
}

// Adds a terminfo string to a byte buffer, without padding marks ($<..>).
template <std::size_t N>
void appendCap(char (&buf)[N], std::size_t& len, const char* name) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
    for (; *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* end = std::strchr(s, '>');
            if (end) {
                s = end;
                continue;
            }
        }
        if (len < N) buf[len++] = *s;
    }
}

template <std::size_t N>
void appendText(char (&buf)[N], std::size_t& len, const char* s) {
    for (; *s && len < N; ++s)
        buf[len++] = *s;
}

int writeByte(int c) {
    char ch = char(c);
    writeAll(&ch, 1);
    return c;
}

bool hasCap(const char* name) {
    const char* s = tigetstr(name);
    return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s;
}

class TerminalDisplay;
TerminalDisplay* gOpen = nullptr;
bool gAtExitRegistered = false;

class TerminalDisplay : public TDisplay {
  public:
    TerminalDisplay() = default;
    ~TerminalDisplay() override { restore(); }

    bool open(const char* programName, std::string& error);

    int columns() const override { return active_ ? getmaxx(stdscr) : cols_; }
    int rows() const override { return active_ ? getmaxy(stdscr) : rows_; }
    bool brightBackgrounds() const override { return mode_ == termstyle::ColorMode::Sixteen; }
    void flush(const TScreenCell* cells, int cols, int rows) override;
    void setCursor(int x, int y, bool visible, bool block) override;
    bool getEvent(TEvent& event, int timeoutMs) override;
    bool inputPending() override;
    bool takeResize() override {
        bool r = resized_;
        resized_ = false;
        return r;
    }
    void restore() override;

  private:
    enum ReadResult { None, Unit, Handled };

    void buildGlyphs(bool utf8);
    attr_t pairAttrs(std::uint8_t attr, short& pair);
    void putCell(int x, int y, TScreenCell c);
    void applyCursor();
    void resumeIfStopped();
    void installSignals();
    void removeSignals();

    ReadResult readUnit(termkeys::InputUnit& u);
    bool waitInput(int timeoutMs);
    void pump(int timeoutMs);
    void decodeUnits();
    void onMouse(const termkeys::Decoded& d);
    void onResize();
    void pushKey(ushort code, ushort shift);
    void pushMouse(ushort what, uchar buttons, int x, int y);

    SCREEN* screen_ = nullptr;
    bool active_ = false;
    int cols_ = 0, rows_ = 0;
    termstyle::ColorMode mode_ = termstyle::ColorMode::Mono;
    short pairOf_[256];  // by fg * 16 + bg of the shown colours; 0 = not yet
    short nextPair_ = 1;
    wchar_t glyph_[256];

    std::vector<TScreenCell> shown_;
    int shownCols_ = -1, shownRows_ = -1;
    bool repaint_ = true;

    struct Cursor {
        int x = 0, y = 0;
        bool visible = false, block = false;
        bool operator==(const Cursor&) const = default;
    } want_, applied_;
    int cursorMode_ = 0;  // what curs_set was last given

    bool mouseOn_ = false;
    uchar held_ = 0;
    TPoint lastMouse_{-1, -1};

    bool inputDead_ = false;
    bool maybeBuffered_ = true;  // ncurses may hold input we have not read
    bool interrupted_ = false;   // the last wait ended by a signal
    bool resized_ = false;
    std::vector<termkeys::InputUnit> units_;
    std::deque<TEvent> events_;
};

bool TerminalDisplay::open(const char* programName, std::string& error) {
    std::string prog = programName ? programName : "program";
    if (!isatty(kInFd)) {
        error = prog + ": standard input is not a terminal";
        return false;
    }
    if (!isatty(kOutFd)) {
        error = prog + ": standard output is not a terminal";
        return false;
    }
    // Only the character type: number formats of the program stay as they were.
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 =
        codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

    gHaveIn = tcgetattr(kInFd, &gSavedIn) == 0;
    gHaveOut = tcgetattr(kOutFd, &gSavedOut) == 0;

    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == 0) {
        error = prog + ": the terminal type is not set (TERM)";
        return false;
    }
    // Our handlers go in first so that ncurses leaves these signals to us;
    // SIGWINCH goes to ncurses (it turns it into KEY_RESIZE) through onWinch.
    installSignals();
    std::fflush(stdout);
    set_escdelay(kEscDelayMs);
    sigaction(SIGWINCH, nullptr, &gOldWinch);
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        removeSignals();
        if (gHaveOut) tcsetattr(kOutFd, TCSANOW, &gSavedOut);
        if (gHaveIn) tcsetattr(kInFd, TCSANOW, &gSavedIn);
        error = prog + ": cannot use terminal type '" + term + "'";
        return false;
    }
    set_term(screen_);
    if (!hasCap("cup")) {
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        removeSignals();
        if (gHaveOut) tcsetattr(kOutFd, TCSANOW, &gSavedOut);
        if (gHaveIn) tcsetattr(kInFd, TCSANOW, &gSavedIn);
        error = prog + ": terminal type '" + term + "' cannot position the cursor";
        return false;
    }
    // From here on a signal gives the terminal back.
    gResetLen = 0;
    appendText(gReset, gResetLen, kMouseOff);
    appendCap(gReset, gResetLen, "sgr0");
    appendCap(gReset, gResetLen, "op");
    appendCap(gReset, gResetLen, "cnorm");
    appendCap(gReset, gResetLen, "rmkx");
    if (hasCap("rmcup"))
        appendCap(gReset, gResetLen, "rmcup");
    else
        appendText(gReset, gResetLen, "\r\n");
    gTaken = 1;
    active_ = true;
    {
        struct sigaction sa {};
        sa.sa_handler = onWinch;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &sa, &gNcursesWinch);
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    set_escdelay(kEscDelayMs);
    curs_set(0);
    cursorMode_ = 0;

    if (has_colors()) start_color();
    mode_ = termstyle::chooseColorMode(has_colors(), COLORS, COLOR_PAIRS);
    std::memset(pairOf_, 0, sizeof pairOf_);
    buildGlyphs(utf8);

    // The mouse reports reach our decoder as plain characters.
    keyok(KEY_MOUSE, FALSE);
    // Out goes what ncurses holds (terminal set-up), then our own bytes.
    wrefresh(stdscr);
    if (hasCap("kmous") || std::strstr(term, "xterm") || std::strstr(term, "screen") ||
        std::strstr(term, "tmux") || std::strstr(term, "rxvt")) {
        writeAll(kMouseOn, std::strlen(kMouseOn));
        mouseOn_ = true;
    }

    gEnterLen = 0;
    appendCap(gEnter, gEnterLen, "smcup");
    appendCap(gEnter, gEnterLen, "smkx");
    if (mouseOn_) appendText(gEnter, gEnterLen, kMouseOn);
    gHaveProgIn = tcgetattr(kInFd, &gProgIn) == 0;
    gHaveProgOut = tcgetattr(kOutFd, &gProgOut) == 0;

    gOpen = this;
    if (!gAtExitRegistered) {
        gAtExitRegistered = true;
        std::atexit([] {
            if (gOpen) gOpen->restore();
        });
    }
    cols_ = getmaxx(stdscr);
    rows_ = getmaxy(stdscr);
    return true;
}

void TerminalDisplay::installSignals() {
    stack_t ss{};
    ss.ss_sp = gAltStack;
    ss.ss_size = sizeof gAltStack;
    sigaltstack(&ss, nullptr);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal the program was started with ignored (nohup) stays so.
        sigaction(kSignals[i], nullptr, &gOldActions[i]);
        if (gOldActions[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        if (kSignals[i] == SIGTSTP) {
            sa.sa_handler = onStop;
            sa.sa_flags = SA_ONSTACK | SA_RESTART;
        } else {
            sa.sa_handler = onFatalSignal;
            sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
        }
        sigaction(kSignals[i], &sa, nullptr);
    }
}

void TerminalDisplay::removeSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &gOldActions[i], nullptr);
}

void TerminalDisplay::restore() {
    if (!active_) return;
    // A signal now waits until the terminal is back and the earlier
    // handlers are in place again.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : kSignals)
        sigaddset(&block, sig);
    sigaddset(&block, SIGWINCH);
    sigprocmask(SIG_BLOCK, &block, &old);
    active_ = false;
    cols_ = getmaxx(stdscr);
    rows_ = getmaxy(stdscr);
    gTaken = 0;
    if (mouseOn_) {
        // ncurses has nothing buffered: every flush ends with a refresh.
        writeAll(kMouseOff, std::strlen(kMouseOff));
        mouseOn_ = false;
    }
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    if (gHaveOut) tcsetattr(kOutFd, TCSANOW, &gSavedOut);
    if (gHaveIn) tcsetattr(kInFd, TCSANOW, &gSavedIn);
    removeSignals();
    sigaction(SIGWINCH, &gOldWinch, nullptr);
    if (gOpen == this) gOpen = nullptr;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// --- Output -------------------------------------------------------------------

// A character the terminal shows in one cell: one column wide and, in a
// character set other than UTF-8, one the set has.
bool showsInUtf8(char32_t g) {
    return wcwidth(wchar_t(g)) == 1;
}
bool showsInLocale(char32_t g) {
    if (wcwidth(wchar_t(g)) != 1) return false;
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    return wcrtomb(buf, wchar_t(g), &st) != std::size_t(-1);
}

void TerminalDisplay::buildGlyphs(bool utf8) {
    for (int b = 0; b < 256; ++b)
        glyph_[b] =
            wchar_t(termstyle::screenGlyph(std::uint8_t(b), utf8 ? showsInUtf8 : showsInLocale));
}

attr_t TerminalDisplay::pairAttrs(std::uint8_t attr, short& pair) {
    termstyle::CellStyle s = termstyle::styleFor(attr, mode_);
    attr_t a = A_NORMAL;
    if (s.bold) a |= A_BOLD;
    if (s.reverse) a |= A_REVERSE;
    pair = 0;
    if (s.fg >= 0 && s.bg >= 0) {
        int key = (s.fg & 15) * 16 + (s.bg & 15);
        if (pairOf_[key] == 0 && nextPair_ < COLOR_PAIRS && nextPair_ < 32767) {
            if (init_pair(nextPair_, short(s.fg), short(s.bg)) == OK) pairOf_[key] = nextPair_++;
        }
        pair = pairOf_[key];  // 0 (the terminal's default) when pairs ran out
    }
    return a;
}

void TerminalDisplay::putCell(int x, int y, TScreenCell c) {
    short pair;
    attr_t a = pairAttrs(c.attr, pair);
    wchar_t w[2] = {glyph_[c.ch], 0};
    cchar_t cc;
    setcchar(&cc, w, a, pair, nullptr);
    // The bottom-right cell reports an error (the cursor cannot advance)
    // but is written all the same.
    mvwadd_wch(stdscr, y, x, &cc);
}

// After a stop the terminal shows something else: repaint it all, with
// ncurses' idea of the current attributes and cursor put right first.
void TerminalDisplay::resumeIfStopped() {
    if (!gResumed) return;
    gResumed = 0;
    vid_puts(A_NORMAL, 0, nullptr, writeByte);
    // The stop showed the cursor behind ncurses' back.
    curs_set(0);
    curs_set(1);
    cursorMode_ = 1;
    applied_ = Cursor{-1, -1, false, false};
    applyCursor();
    clearok(curscr, TRUE);
    wrefresh(stdscr);
}

void TerminalDisplay::flush(const TScreenCell* cells, int cols, int rows) {
    if (!active_ || cells == nullptr || cols <= 0 || rows <= 0) return;
    resumeIfStopped();
    int w = getmaxx(stdscr), h = getmaxy(stdscr);
    std::size_t count = std::size_t(cols) * std::size_t(rows);
    bool full = repaint_ || cols != shownCols_ || rows != shownRows_ || shown_.size() != count;
    bool changed = full;
    if (full) {
        werase(stdscr);
        shown_.assign(cells, cells + count);
        shownCols_ = cols;
        shownRows_ = rows;
        repaint_ = false;
    }
    int vw = std::min(cols, w), vh = std::min(rows, h);
    for (int y = 0; y < vh; ++y) {
        const TScreenCell* row = cells + std::size_t(y) * std::size_t(cols);
        TScreenCell* old = shown_.data() + std::size_t(y) * std::size_t(cols);
        for (int x = 0; x < vw; ++x) {
            if (!full && row[x] == old[x]) continue;
            putCell(x, y, row[x]);
            old[x] = row[x];
            changed = true;
        }
    }
    if (!full) {
        // Cells outside the terminal are kept so a later repaint is right.
        for (int y = 0; y < rows; ++y)
            for (int x = (y < vh ? vw : 0); x < cols; ++x) {
                std::size_t i = std::size_t(y) * std::size_t(cols) + std::size_t(x);
                shown_[i] = cells[i];
            }
    }
    if (!changed && want_ == applied_) return;  // nothing at all goes out
    applyCursor();
    wrefresh(stdscr);
}

void TerminalDisplay::applyCursor() {
    int mode = want_.visible ? (want_.block ? 2 : 1) : 0;
    if (mode != cursorMode_) {
        if (curs_set(mode) == ERR && mode == 2) curs_set(1);
        cursorMode_ = mode;
    }
    if (want_.visible) {
        int w = getmaxx(stdscr), h = getmaxy(stdscr);
        int x = std::clamp(want_.x, 0, std::max(0, w - 1));
        int y = std::clamp(want_.y, 0, std::max(0, h - 1));
        leaveok(stdscr, FALSE);
        wmove(stdscr, y, x);
    } else {
        leaveok(stdscr, TRUE);
    }
    applied_ = want_;
}

void TerminalDisplay::setCursor(int x, int y, bool visible, bool block) {
    if (!active_) return;
    want_ = Cursor{x, y, visible, block};
    if (!visible) want_.x = want_.y = 0, want_.block = false;
    if (want_ == applied_) return;
    bool moved =
        want_.visible && (want_.x != applied_.x || want_.y != applied_.y || !applied_.visible);
    applyCursor();
    if (moved) wrefresh(stdscr);
}

// --- Input --------------------------------------------------------------------

TerminalDisplay::ReadResult TerminalDisplay::readUnit(termkeys::InputUnit& u) {
    wtimeout(stdscr, 0);
    wint_t ch = 0;
    int rc = wget_wch(stdscr, &ch);
    maybeBuffered_ = rc != ERR;
    if (rc == ERR) return None;
    if (rc == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
            onResize();
            return Handled;
        }
        u.keypad = true;
        u.code = int(ch);
        u.mods = 0;
        if (int(ch) > KEY_MAX) {
            std::uint8_t mods = 0;
            int base = termkeys::extendedKey(keyname(int(ch)), mods);
            if (base != 0) {
                u.code = base;
                u.mods = mods;
            }
        }
        return Unit;
    }
    u.keypad = false;
    u.code = int(ch);
    u.mods = 0;
    return Unit;
}

// Waits until input may be there; false after the timeout.
bool TerminalDisplay::waitInput(int timeoutMs) {
    if (inputDead_) {
        if (timeoutMs != 0) poll(nullptr, 0, timeoutMs < 0 ? 1000 : timeoutMs);
        return false;
    }
    interrupted_ = false;
    pollfd p{kInFd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r < 0) {
        interrupted_ = errno == EINTR;  // a signal (resize): look once
        return false;
    }
    if (r == 0) return false;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
        inputDead_ = true;  // the terminal went away: stop reading, do not spin
        return false;
    }
    return true;
}

void TerminalDisplay::pump(int timeoutMs) {
    resumeIfStopped();
    termkeys::InputUnit u;
    // What ncurses may hold comes first; then wait for the terminal.
    // ncurses checks for a pending resize on every read, so read even after
    // an interrupted wait.
    ReadResult r = None;
    if (maybeBuffered_ || gWinch) {
        gWinch = 0;
        r = readUnit(u);
    }
    bool ready = false;
    if (r == None) {
        ready = waitInput(timeoutMs);
        if (!ready && !interrupted_ && !gWinch) return;
        gWinch = 0;
        r = readUnit(u);
    }
    if (r == None) {
        if (ready && !inputDead_) {
            // Readable but nothing came: end of input, or bytes ncurses
            // dropped (invalid UTF-8).  Poll once more to tell them apart.
            pollfd p{kInFd, POLLIN, 0};
            if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) inputDead_ = true;
        }
        return;
    }
    if (r == Unit) {
        units_.push_back(u);
        decodeUnits();
    }
}

void TerminalDisplay::decodeUnits() {
    while (!units_.empty()) {
        termkeys::Decoded d = termkeys::decode(units_.data(), units_.size(), false);
        if (d.kind == termkeys::Decoded::NeedMore) {
            termkeys::InputUnit more;
            ReadResult r = readUnit(more);
            if (r == None && waitInput(kEscDelayMs)) r = readUnit(more);
            if (r == Unit) {
                units_.push_back(more);
                continue;
            }
            if (r == Handled) continue;
            d = termkeys::decode(units_.data(), units_.size(), true);
        }
        if (d.kind == termkeys::Decoded::Key) pushKey(d.keyCode, d.shift);
        if (d.kind == termkeys::Decoded::Mouse) onMouse(d);
        std::size_t n = std::min(std::max<std::size_t>(d.consumed, 1), units_.size());
        units_.erase(units_.begin(), units_.begin() + std::ptrdiff_t(n));
    }
}

void TerminalDisplay::pushKey(ushort code, ushort shift) {
    TEvent e;
    e.what = evKeyDown;
    e.keyDown.keyCode = code;
    e.keyDown.controlKeyState = shift;
    events_.push_back(e);
}

// Double clicks are the framework's to find (it knows the delay).
void TerminalDisplay::pushMouse(ushort what, uchar buttons, int x, int y) {
    TEvent e;
    e.what = what;
    e.mouse.buttons = buttons;
    e.mouse.doubleClick = false;
    e.mouse.where = TPoint{x, y};
    events_.push_back(e);
}

void TerminalDisplay::onMouse(const termkeys::Decoded& d) {
    int w = getmaxx(stdscr), h = getmaxy(stdscr);
    int x = std::clamp(d.mouseX, 0, std::max(0, w - 1));
    int y = std::clamp(d.mouseY, 0, std::max(0, h - 1));
    if (d.mouseButton & 64) return;  // wheel: not a button of ours
    bool motion = (d.mouseButton & 32) != 0;
    int b = d.mouseButton & 3;
    uchar button = b == 0 ? mbLeftButton : b == 2 ? mbRightButton : 0;

    if (d.mouseRelease) {
        // X10 reports do not say which button went up.
        uchar released = (d.mouseButton & 3) == 3 ? held_ : uchar(held_ & button);
        if (b == 1 && !released) return;  // the middle button
        held_ &= uchar(~released);
        // Up comes once all buttons are up; until then the others drag on.
        if (held_ == 0) pushMouse(evMouseUp, held_, x, y);
    } else if (motion) {
        if (held_ && TPoint{x, y} != lastMouse_) pushMouse(evMouseMove, held_, x, y);
    } else if (button) {
        held_ |= button;
        pushMouse(evMouseDown, held_, x, y);
    }
    lastMouse_ = TPoint{x, y};
}

void TerminalDisplay::onResize() {
    resized_ = true;
    repaint_ = true;
    clearok(curscr, TRUE);
}

bool TerminalDisplay::getEvent(TEvent& event, int timeoutMs) {
    if (!active_) return false;
    if (events_.empty()) {
        auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            // Rounded up: a wait of 0 for the last fraction of a millisecond
            // would spin.
            int left =
                timeoutMs < 0
                    ? -1
                    : int(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())
                              .count());
            if (timeoutMs >= 0 && left < 0) left = 0;
            pump(left);
            if (!events_.empty() || resized_) break;
            if (timeoutMs >= 0 && Clock::now() >= deadline) break;
        }
    }
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

bool TerminalDisplay::inputPending() {
    if (!active_) return false;
    if (events_.empty()) pump(0);
    return !events_.empty();
}

}  // namespace

std::unique_ptr<TDisplay> openTerminalDisplay(const char* programName, std::string& error) {
    error.clear();
    if (gOpen != nullptr) {
        error =
            std::string(programName ? programName : "program") + ": the terminal is already open";
        return nullptr;
    }
    auto d = std::make_unique<TerminalDisplay>();
    if (!d->open(programName, error)) return nullptr;
    return d;
}
