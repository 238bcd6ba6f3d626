// The terminal while the full-screen display holds it: ncurses opened on
// standard input and output, the modes and mode switches handed to the
// terminal guard, and size changes.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

class TermSession {
  public:
    ~TermSession() { close(); }

    // Null error on success; see openTerminalDisplay for the refusals.
    bool open(const std::string& programName, std::string& error);
    // Gives the terminal back as it was found (also safe when not open).
    void close();

    bool active() const { return active_; }
    bool utf8() const { return utf8_; }
    bool mouseOn() const { return mouseOn_; }
    int columns() const;
    int rows() const;

    // The signals a wait lets through: size changes and stops arrive only
    // there (they are blocked while the session is open), so a wait never
    // sleeps through one.
    const sigset_t* waitMask() const { return &waitMask_; }
    // The terminal changed size since the last call: ncurses has the new
    // size already.
    bool takeSizeChange();
    // A size change or a stop that came while no wait let it in (a busy
    // loop that only polls the keyboard) is taken now: the size change
    // noted, the stop made.
    void lookForSignals();
    // Stops let in (the stop key makes one) or blocked again.
    void letStopsIn(bool in);

    static constexpr int kInFd = 0, kOutFd = 1;

    // All of `bytes` to the terminal (a write cut by a signal goes on).
    static void writeOut(std::string_view bytes);
    // A string of the terminal's terminfo description, without padding;
    // "" where it has none.  Once the session is open.
    static std::string capability(const char* name);

  private:
    bool active_ = false;
    bool utf8_ = false;
    bool mouseOn_ = false;
    int cols_ = 0, rows_ = 0;  // the size when closed
    void* screen_ = nullptr;   // ncurses' SCREEN
    sigset_t waitMask_{};
    sigset_t oldMask_{};
    struct sigaction oldWinch_ {};
};
