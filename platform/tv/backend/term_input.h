// The terminal's input: the one reader of its descriptor.  Bytes are read
// as they come, any number at a time, and decoded into events in order;
// nothing is held back but the start of an escape sequence, and that only
// for the escape delay, or a control sequence or string that has begun,
// until its end or the sequence delay passes without more input.
#pragma once

#include <signal.h>

#include <chrono>
#include <vector>

#include "platform/tv/backend/term_decoder.h"

class TermInput {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kEscDelay{25};
    // A terminal's reply may come in pieces over a slow link; taking its
    // rest for typed keys would be far worse than a late end of the wait.
    static constexpr std::chrono::milliseconds kSequenceDelay{1000};

    void start(int fd, TermDecoder::Charset charset, std::vector<TermDecoder::KeyString> keys);
    void setSize(int cols, int rows) { decoder_.setSize(cols, rows); }

    // Takes what the terminal has now, without waiting (`readable`: a wait
    // has just seen that it has some).
    void readNow(bool readable = false);
    enum class Woke { Event, Timeout, Signal };
    // Waits for a decoded event until `deadline` (none: Clock::time_point::max()).
    // `mask`: the signals let through while asleep; one that arrives ends
    // the wait (Signal).
    Woke wait(Clock::time_point deadline, const sigset_t* mask);

    bool next(TEvent& event) { return decoder_.next(event); }
    bool empty() const { return decoder_.empty(); }
    int removeKey(ushort keyCode) { return decoder_.removeKey(keyCode); }
    // A key is among the input waiting now (mouse events stay queued).
    bool keyWaiting();
    // The terminal's input has ended (hung up): nothing more will come.
    bool ended() const { return ended_; }

  private:
    void take(const char* p, std::size_t n);
    void expireIfDue(Clock::time_point now);

    int fd_ = -1;
    TermDecoder decoder_;
    bool partial_ = false;
    Clock::time_point escDeadline_{};
    bool ended_ = false;
};
