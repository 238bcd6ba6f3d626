// Showing the cell screen on the terminal through ncurses: glyphs of the
// CP866 cells, colours for the terminal's abilities, only changed cells
// written, and the hardware cursor.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tv/backend/term_style.h"
#include "platform/tv/display.h"

class TermOutput {
  public:
    // Once the terminal is open: glyphs for its character set, colours.
    void start(bool utf8);
    bool brightBackgrounds() const { return mode_ == termstyle::ColorMode::Sixteen; }

    void flush(const TScreenCell* cells, int cols, int rows);
    void setCursor(int x, int y, bool visible, bool block);
    // What the terminal shows is unknown (a resize): the next flush writes all.
    void invalidate();
    // After a stop and continue: the screen is put back at once.
    void repaintAfterStop();

  private:
    void buildGlyphs(bool utf8);
    unsigned pairAttrs(std::uint8_t attr, short& pair);
    void putCell(int x, int y, TScreenCell c);
    void applyCursor();

    termstyle::ColorMode mode_ = termstyle::ColorMode::Mono;
    short pairOf_[256] = {};  // by fg * 16 + bg of the shown colours; 0 = not yet
    short nextPair_ = 1;
    wchar_t glyph_[256] = {};

    std::vector<TScreenCell> shown_;
    int shownCols_ = -1, shownRows_ = -1;
    bool repaint_ = true;

    struct Cursor {
        int x = 0, y = 0;
        bool visible = false, block = false;
        bool operator==(const Cursor&) const = default;
    } want_, applied_;
    int cursorMode_ = 0;  // what curs_set was last given
};
