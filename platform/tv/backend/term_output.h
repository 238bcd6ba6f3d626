// Showing the cell screen on the terminal: glyphs of the CP866 cells and
// colours for the terminal's abilities (from its terminfo description),
// only changed cells written, and the hardware cursor; each frame goes out
// in one write.
#pragma once

#include <cstdint>

#include "platform/tv/backend/term_frame.h"
#include "platform/tv/backend/term_style.h"
#include "platform/tv/display.h"

class TermOutput {
  public:
    // Once the terminal is open: its strings, glyphs for its character set.
    void start(bool utf8);
    bool brightBackgrounds() const { return mode_ == termstyle::ColorMode::Sixteen; }

    void flush(const TScreenCell* cells, int cols, int rows);
    // Where the cursor shows; it goes out with the next flush.
    void setCursor(int x, int y, bool visible, bool block);
    // What the terminal shows is unknown (a resize): the next flush writes all.
    void invalidate();
    // After a stop and continue: the screen is put back at once.
    void repaintAfterStop();
    // Before the terminal is given back: the terminal's own colours, the
    // normal cursor, at the start of the bottom row.
    void finish();

  private:
    termstyle::ColorMode mode_ = termstyle::ColorMode::Mono;
    TermFrame frame_;
    std::string finish_;
};
