/*
 * Lays out a window's scrolling interior and draws its text rows, blanking each row before the
 * visible text goes over it.
 */
#include "textwin/text_rows.h"

#include <cstring>

InteriorParts makeInteriorParts(TWindow& window) {
    TScrollBar* v = window.standardScrollBar(sbVertical | sbHandleKeyboard);
    TScrollBar* h = window.standardScrollBar(sbHorizontal | sbHandleKeyboard);
    TRect r = window.getClipRect();
    r.grow(-1, -1);
    return {r, h, v};
}

void moveTextRow(TDrawBuffer& b, const char* line, int from, int width, uchar colour) {
    b.moveChar(0, ' ', colour, ushort(width));
    if (!line) return;
    const int len = int(std::strlen(line));
    if (len == 0 || len < from) return;
    // A 10-character line with from 4 and width 80 gives n = 6; with width 5, n is cut to 5.
    int n = len - from;
    if (n > width) n = width;
    if (n > 0) b.moveBuf(0, line + from, colour, ushort(n));
}
