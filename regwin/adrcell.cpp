/*
 * Shows the low 16 bits of a number as text such as 40D0: and swallows mouse presses, passing
 * every other event to the input line.
 */
#include "regwin/adrcell.h"

AdrCell::AdrCell(const TRect& bounds) : TInputLine(bounds, 6) {  // 5 characters
    hideCursor();
}

void AdrCell::handleEvent(TEvent& event) {
    if (event.what == evMouseDown) {  // a read-out: a click changes nothing
        clearEvent(event);
        return;
    }
    TInputLine::handleEvent(event);
}

TPalette& AdrCell::getPalette() const {
    static TPalette palette("\x07\x13\x07", 3);
    return palette;
}

void AdrCell::ShowAdr(unsigned x) {
    static const char digits[] = "0123456789ABCDEF";
    // The zero fill also supplies the terminator after the colon.
    char text[8] = {};
    for (int i = 0; i < 4; ++i)
        text[i] = digits[(x >> (12 - 4 * i)) & 0xF];
    text[4] = ':';
    setData(text);
}
