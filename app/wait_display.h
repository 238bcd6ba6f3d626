// A display that waits for input in one sleep.  The terminal display rounds
// the rest of an idle wait down to whole milliseconds and then polls without
// waiting for that last fraction, which keeps a core busy; this wrapper does
// the idle wait itself on the terminal's input, asks the terminal only
// without waiting, and while idle only when input came or now and then.
// Idle waits that find nothing are taken several passes at a time.
#pragma once

#include <deque>

#include "platform/tv/display.h"

class WaitDisplay : public TDisplay {
  public:
    // `inputFd`: the descriptor the terminal reads its keys from.
    WaitDisplay(TDisplay& inner, int inputFd) : inner_(inner), fd_(inputFd) {}

    int columns() const override { return inner_.columns(); }
    int rows() const override { return inner_.rows(); }
    bool brightBackgrounds() const override { return inner_.brightBackgrounds(); }
    void flush(const TScreenCell* cells, int cols, int rows) override {
        inner_.flush(cells, cols, rows);
    }
    void setCursor(int x, int y, bool visible, bool block) override {
        inner_.setCursor(x, y, visible, block);
    }
    bool getEvent(TEvent& event, int timeoutMs) override;
    bool inputPending() override {
        if (!held_.empty()) return true;
        nothingHeld_ = false;
        banked_ = 0;
        return inner_.inputPending();
    }
    // A key among the input waiting now (the keyboard's kbhit: a mouse
    // press is no key).  Other input taken from the terminal on the way is
    // kept, in order, for the next getEvent.
    bool keyPending();
    bool takeResize() override { return inner_.takeResize(); }
    void restore() override { inner_.restore(); }

  private:
    TDisplay& inner_;
    int fd_;
    bool nothingHeld_ = false;  // the last look at the terminal found nothing
    int skipped_ = 0;           // idle passes since the last look
    int banked_ = 0;            // idle passes already waited for
    std::deque<TEvent> held_;   // taken by keyPending, not yet delivered

    bool readable(int timeoutMs);
    bool look(TEvent& event);
};
