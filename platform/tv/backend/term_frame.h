// A frame of the cell screen as the bytes that show it on a terminal: the
// cells that changed since the last frame (every cell after a repaint),
// each run of them placed with one cursor address and coloured only where
// the attribute changes, then the cursor.  The whole frame is one buffer,
// so that it goes out in one write.  Pure: the terminal's strings come in
// TermCaps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tv/display.h"

struct TermCaps {
    std::string cup;    // cursor address (terminfo): %p1 the row, %p2 the column
    std::string reset;  // sgr0: the terminal's own colours, no attributes
    std::string clear;  // clears the screen
    // What sets each DOS attribute after `reset`, and which of bold (1)
    // and reverse (2) it turns on: only turning one off needs the reset.
    std::array<std::string, 256> attr;
    std::array<std::uint8_t, 256> marks{};
    // The bytes of each CP866 byte's glyph (one column each).
    std::array<std::string, 256> glyph;
    std::string hide, show, block;  // civis, cnorm, cvvis ("": not there)
    // The terminal wraps (scrolls) once its bottom-right cell is written
    // (am without xenl): that cell is left alone.
    bool lastCellScrolls = false;

    // A terminfo string without its padding marks ($<..>): a terminal
    // emulator needs none, and they are no bytes to send.
    static void append(std::string& out, const char* s);
};

class TermFrame {
  public:
    void setCaps(TermCaps caps);
    // What the terminal shows is unknown (a resize, a stop): the next frame
    // clears it and writes every cell, the attribute and the cursor's mode.
    void invalidate();
    // Where the cursor shows, from the next frame on.
    void setCursor(int x, int y, bool visible, bool block);

    // The bytes that show `cells` (cols x rows, row by row) on a terminal
    // of width x height: those that changed, and the cursor; empty when
    // nothing did.  Cells outside the terminal are kept for a later repaint.
    const std::string& frame(const TScreenCell* cells, int cols, int rows, int width, int height);
    // The last frame's cells again, whole (after a stop).
    const std::string& repaint(int width, int height);

  private:
    void moveTo(int x, int y);
    bool needsReset(int attr) const;
    std::size_t attrCost(int attr) const;
    void setAttr(int attr);
    void putCell(int x, int y, TScreenCell c, int width);
    void putRow(const TScreenCell* row, TScreenCell* old, int y, int count, bool full, int width,
                int height);
    void putCursor(int width, int height, bool moved);

    TermCaps caps_;
    std::string out_;
    // The cursor address of each cell of the terminal, made once.
    std::vector<std::string> addresses_;
    int width_ = 0, height_ = 0;
    std::vector<TScreenCell> shown_;
    int shownCols_ = -1, shownRows_ = -1;
    bool repaint_ = true;

    // The terminal's state as the frames left it (-1: not known).
    int penX_ = -1, penY_ = -1;
    static constexpr int kAfterReset = -2;  // no attribute since the reset
    int penAttr_ = -1;
    int mode_ = -1;  // 0 hidden, 1 normal, 2 block

    struct Cursor {
        int x = 0, y = 0;
        bool visible = false, block = false;
        bool operator==(const Cursor&) const = default;
    } want_, placed_{-1, -1, false, false};
};
