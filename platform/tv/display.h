// What the framework needs of a screen and input device: a grid of cells
// (CP866 character + DOS attribute) to show, and events to read.  The
// terminal backend and the memory backend (tests) implement it.
#pragma once

#include <cstdint>

#include "platform/tv/tevent.h"

struct TScreenCell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const TScreenCell&, const TScreenCell&) = default;
};

class TDisplay {
  public:
    virtual ~TDisplay() = default;
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    // Whether the display shows bright backgrounds (16 background colours).
    virtual bool brightBackgrounds() const { return true; }
    // Shows the screen (cols*rows cells, row by row).  Backends write only
    // what changed since the last flush.
    virtual void flush(const TScreenCell* cells, int cols, int rows) = 0;
    // Where the cursor shows; a backend may show it with the next flush
    // (which follows every change of it).
    virtual void setCursor(int x, int y, bool visible, bool block) = 0;
    // Waits at most timeoutMs for a key or mouse event (0: do not wait,
    // negative: no limit).  Returns false when none came, and early when
    // the display changed size or a signal needs the program's attention.
    // Keys carry DOS key codes, mouse positions are screen cells.
    virtual bool getEvent(TEvent& event, int timeoutMs) = 0;
    // Is a key or mouse event waiting (without taking it)?
    virtual bool inputPending() = 0;
    // Is a key among the input waiting now (without taking it)?  Mouse
    // events met on the way stay queued, in order, for getEvent.
    virtual bool keyPending() = 0;
    // True once after the display changed size; columns()/rows() then give
    // the new size.
    virtual bool takeResize() { return false; }
    // Gives the terminal back (normal end); also called on abnormal ends.
    virtual void restore() {}
};
