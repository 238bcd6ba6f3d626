// How a cell (CP866 byte + DOS attribute) is shown on a terminal: the colour
// pair, bold/reverse, and the glyph.  Pure functions, tested by table.
#pragma once

#include <cstdint>

namespace termstyle {

enum class ColorMode {
    Mono,     // no colours: reverse video for light backgrounds
    Eight,    // 8 colours: bright foreground by bold, bright background folded
    Sixteen,  // 16 foreground and 16 background colours
};

ColorMode chooseColorMode(bool hasColors, int colors, int colorPairs);

// The curses colour (ANSI order) of a DOS colour nibble (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light gray, 8..15 bright).
int cursesColor(int dosColor);

struct CellStyle {
    int fg = -1, bg = -1;  // curses colours; -1 in Mono
    bool bold = false;
    bool reverse = false;
};

CellStyle styleFor(std::uint8_t attr, ColorMode mode);

// ASCII stand-in for a byte's glyph, for terminals that cannot show it:
// Cyrillic letters as one Latin letter each (latin::letter), box drawing as
// + - = | #, arrows as < > ^ v, other non-ASCII as '?'.
char asciiFallback(std::uint8_t b);

// What a cell holding byte b shows: its CP866 screen glyph when the terminal
// can show that character (`shows`), its ASCII stand-in otherwise.
char32_t screenGlyph(std::uint8_t b, bool (*shows)(char32_t));

}  // namespace termstyle
