// Pieces of the platform layer that its own files share.
#pragma once

#include <termios.h>

#include <string>

namespace pc::detail {

// Standard input, shared by the default keyboard and the console's formatted
// input, so that a byte one of them read ahead is still there for the other.
// On a terminal, key reads switch it to raw mode (no echo, no line
// buffering) and line reads back to the user's own mode; the terminal
// guard puts the user's mode back on every way out and while the program
// is stopped.
class Input {
  public:
    static Input& get();
    void setFd(int fd);  // forgets whatever was buffered
    // A byte is waiting (reads what is ready without blocking).
    bool hasByte();
    // The next byte, waiting for it; -1 at end of input.
    int takeByte();
    // Waits at most `ms` milliseconds for a byte (or an ending signal);
    // whether one is waiting (the end of input counts as one).
    bool waitByte(int ms);
    // Whether the input is a terminal.
    bool fromTerminal() const;
    // The next line without its '\n'; false at end of input with nothing
    // left.  A last line without '\n' still counts.  A line longer than
    // kMaxLine comes back empty with `tooLong` set, the rest of it skipped;
    // one that goes on beyond kMaxSkip (endless input without line ends)
    // counts as the end of input.  Each byte is looked at once.
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxSkip = 1 << 20;
    bool readLine(std::string& line, bool& tooLong);
    void restoreTerminal();

  private:
    // Reads what is there, waiting at most timeoutMs for it (-1: for ever).
    bool fill(int timeoutMs);
    void setRaw(bool raw);
    int fd_ = 0;
    std::string buf_;
    bool eof_ = false;
    bool attached_ = false;     // the terminal guard holds this terminal
    bool notTerminal_ = false;  // attaching failed: the input is no terminal
    termios user_{};
};

void resetMachine();

}  // namespace pc::detail
