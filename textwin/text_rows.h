// What the message window and the help viewer share: the scrolling interior
// inside the frame, and the drawing of one text row of it.
#pragma once

#include "platform/tv/tv.h"

// The window's standard scroll bars, vertical first and then horizontal, and
// the rectangle inside its frame, for the interior that scrolls with them.
struct InteriorParts {
    TRect bounds;
    TScrollBar* hScrollBar;
    TScrollBar* vScrollBar;
};
InteriorParts makeInteriorParts(TWindow& window);

// One row `width` columns wide: blanks in `colour`, then the part of `line`
// that starts at column `from`, as much as fits, in the same colour.  A null
// or empty line, or one shorter than `from`, leaves the row blank.
void moveTextRow(TDrawBuffer& b, const char* line, int from, int width, uchar colour);
