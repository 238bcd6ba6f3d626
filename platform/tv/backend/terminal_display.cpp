#include "platform/tv/backend/terminal_display.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "platform/term/term_guard.h"
#include "platform/tv/backend/term_input.h"
#include "platform/tv/backend/term_keys.h"
#include "platform/tv/backend/term_output.h"
#include "platform/tv/backend/term_session.h"

namespace {

// Ctrl-Z as it arrives in raw mode.
constexpr ushort kStopKey = 0x2C1A;

// A key poll looks for a stop or size change only when no flush did for
// this long (each look is a system call; a pass of the loopback test polls
// once and flushes once).
constexpr auto kSignalLookGap = std::chrono::milliseconds(50);

// The key sequences of the terminal's description, for the keys whose
// sequences the generic decoding does not know.
std::vector<TermDecoder::KeyString> terminalKeys() {
    std::vector<TermDecoder::KeyString> keys;
    for (int code = KEY_MIN; code < KEY_MAX + 1024; ++code) {
        if (code == KEY_MOUSE || code == KEY_RESIZE) continue;
        std::uint8_t mods = 0;
        int base = code;
        if (code > KEY_MAX) {
            base = termkeys::extendedKey(keyname(code), mods);
            if (base == 0) continue;
        }
        for (int n = 0;; ++n) {
            char* s = keybound(code, n);
            if (s == nullptr) break;
            if (s[0] == '\033' && s[1] != 0) keys.push_back({s, base, mods});
            std::free(s);
        }
    }
    return keys;
}

class TerminalDisplay;
TerminalDisplay* gOpen = nullptr;
bool gAtExitRegistered = false;

class TerminalDisplay : public TDisplay {
  public:
    ~TerminalDisplay() override { restore(); }

    bool open(const char* programName, std::string& error);

    int columns() const override { return session_.columns(); }
    int rows() const override { return session_.rows(); }
    bool brightBackgrounds() const override { return output_.brightBackgrounds(); }
    void flush(const TScreenCell* cells, int cols, int rows) override {
        if (!session_.active()) return;
        // A busy loop (the loopback test) shows its screen inside a wait:
        // there it takes a stop or size change that came meanwhile.
        lookForSignals();
        repaintIfResumed();
        output_.flush(cells, cols, rows);
    }
    void setCursor(int x, int y, bool visible, bool block) override {
        if (session_.active()) output_.setCursor(x, y, visible, block);
    }
    bool getEvent(TEvent& event, int timeoutMs) override;
    bool inputPending() override;
    bool keyPending() override;
    bool takeResize() override {
        bool r = resized_;
        resized_ = false;
        return r;
    }
    void restore() override;

  private:
    void lookForSignals();
    void repaintIfResumed();
    bool noteSizeChange();
    void takeStops();

    TermSession session_;
    TermOutput output_;
    TermInput input_;
    bool resized_ = false;
    TermInput::Clock::time_point lookedForSignals_{};
};

bool TerminalDisplay::open(const char* programName, std::string& error) {
    if (!session_.open(programName ? programName : "program", error)) return false;
    output_.start(session_.utf8());
    input_.start(TermSession::kInFd,
                 session_.utf8() ? TermDecoder::Charset::Utf8 : TermDecoder::Charset::Locale,
                 terminalKeys());
    input_.setSize(session_.columns(), session_.rows());
    gOpen = this;
    if (!gAtExitRegistered) {
        gAtExitRegistered = true;
        std::atexit([] {
            if (gOpen) gOpen->restore();
        });
    }
    return true;
}

void TerminalDisplay::restore() {
    if (!session_.active()) return;
    output_.finish();
    session_.close();
    if (gOpen == this) gOpen = nullptr;
}

void TerminalDisplay::lookForSignals() {
    lookedForSignals_ = TermInput::Clock::now();
    session_.lookForSignals();
    noteSizeChange();
}

void TerminalDisplay::repaintIfResumed() {
    if (termguard::takeResumed()) output_.repaintAfterStop();
}

bool TerminalDisplay::noteSizeChange() {
    if (!session_.takeSizeChange()) return false;
    input_.setSize(session_.columns(), session_.rows());
    output_.invalidate();
    resized_ = true;
    return true;
}

// Ctrl-Z stops the program as in any full-screen program of the system
// (the terminal sends it as a character in raw mode); where stops were
// ignored from the start it stays an ordinary key.  Each one stops once.
void TerminalDisplay::takeStops() {
    if (!termguard::canSuspend()) return;
    const int n = input_.removeKey(kStopKey);
    if (n == 0) return;
    session_.letStopsIn(true);
    for (int i = 0; i < n; ++i) {
        termguard::suspend();
        repaintIfResumed();
    }
    session_.letStopsIn(false);
}

bool TerminalDisplay::getEvent(TEvent& event, int timeoutMs) {
    if (!session_.active()) return false;
    using Clock = TermInput::Clock;
    const Clock::time_point deadline = timeoutMs < 0
                                           ? Clock::time_point::max()
                                           : Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool waits = timeoutMs != 0;
    for (;;) {
        // An ending signal or a terminal that hung up ends the program here,
        // between events, where the program's state is whole.
        termguard::endIfAsked();
        if (input_.ended() && input_.empty()) termguard::endNow(SIGHUP);
        repaintIfResumed();
        if (noteSizeChange()) return false;
        if (input_.empty() && !waits) input_.readNow();
        // A size change or a stop is let in only while asleep (the wait's
        // own mask), so none comes between the looks above and the sleep.
        if (input_.empty() && waits) {
            if (input_.wait(deadline, session_.waitMask()) == TermInput::Woke::Timeout)
                return false;
        }
        if (input_.empty()) {
            if (!waits) return false;
            continue;  // a signal: a size change or a stop, looked at above
        }
        takeStops();
        if (input_.next(event)) return true;
    }
}

bool TerminalDisplay::inputPending() {
    if (!session_.active()) return false;
    input_.readNow();
    if (input_.ended() && input_.empty()) termguard::endNow(SIGHUP);
    takeStops();
    return !input_.empty();
}

bool TerminalDisplay::keyPending() {
    if (!session_.active()) return false;
    // A busy loop polls here and waits nowhere else that lets a size change
    // or a stop in: they are taken here (unless a flush looked a moment
    // ago), and shown at the next flush.
    if (TermInput::Clock::now() - lookedForSignals_ >= kSignalLookGap) lookForSignals();
    if (!input_.keyWaiting()) {
        if (input_.ended() && input_.empty()) termguard::endNow(SIGHUP);
        return false;
    }
    takeStops();
    return input_.keyWaiting();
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
