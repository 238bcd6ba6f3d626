// A display held in memory, for tests: scripted events go in, the flushed
// cell grid (characters and attributes) comes out.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/tv/display.h"

class MemoryDisplay : public TDisplay {
  public:
    MemoryDisplay(int cols = 80, int rows = 25);

    int columns() const override { return cols_; }
    int rows() const override { return rows_; }
    void flush(const TScreenCell* cells, int cols, int rows) override;
    void setCursor(int x, int y, bool visible, bool block) override;
    bool getEvent(TEvent& event, int timeoutMs) override;
    bool inputPending() override { return !events_.empty(); }
    bool keyPending() override;
    bool takeResize() override;

    // Scripted input, taken in order.
    void pushEvent(const TEvent& e);
    void pushKey(ushort keyCode, ushort shift = 0);
    // Keys for each byte of a CP866 text (letters get their scan codes).
    void pushText(const std::string& cp866);
    void pushMouse(ushort what, int x, int y, uchar buttons = mbLeftButton,
                   bool doubleClick = false);
    // A left click: press and release at (x, y).
    void pushClick(int x, int y);
    // The display changes size; the next takeResize() reports it.
    void resize(int cols, int rows);
    std::size_t pendingEvents() const { return events_.size(); }

    // The grid as last flushed.
    const TScreenCell& at(int x, int y) const;
    uint8_t attr(int x, int y) const { return at(x, y).attr; }
    // Row y as UTF-8 (screen glyphs), optionally only columns [x, x + w).
    std::string rowText(int y, int x = 0, int w = -1) const;
    // The whole screen, rows joined with '\n'.
    std::string screenText() const;
    // Row y's attributes as hex pairs separated by blanks.
    std::string rowAttrs(int y, int x = 0, int w = -1) const;

    // After this many getEvent calls in a row that found no event the script
    // has run out: getEvent throws std::runtime_error (0: never).
    int starveLimit = 0;
    // Called when a waiting getEvent (timeout > 0: after the idle pass and
    // the flush) finds no event; it may push events, which getEvent then
    // returns.
    std::function<void()> onEmpty;
    int flushCount = 0;
    int waits = 0;  // getEvent calls that found no event
    int cursorX = 0, cursorY = 0;
    bool cursorVisible = false, cursorBlock = false;

  private:
    int cols_, rows_;
    bool resized_ = false;
    int starved_ = 0;
    std::vector<TScreenCell> cells_;
    std::deque<TEvent> events_;
};
