#include "platform/tv/backend/term_style.h"

#include "platform/text/cp866.h"
#include "platform/text/latin.h"

namespace termstyle {

ColorMode chooseColorMode(bool hasColors, int colors, int colorPairs) {
    if (!hasColors || colors < 8 || colorPairs < 8) return ColorMode::Mono;
    // Pairs are allocated lazily; a screen rarely uses more than a few dozen.
    if (colors >= 16 && colorPairs >= 64) return ColorMode::Sixteen;
    return ColorMode::Eight;
}

int cursesColor(int dos) {
    // DOS order is blue-green-red in bits 0..2, ANSI is red-green-blue.
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[dos & 7] + (dos & 8);
}

namespace {

// Rough brightness of the 16 DOS colours, to decide reverse video.
constexpr int kLuma[16] = {0, 1, 4, 5, 2, 3, 4, 9, 6, 7, 10, 11, 8, 9, 12, 13};

}  // namespace

// Bit 7 of an attribute, the blink bit of the DOS screen, is taken as the
// fourth bit of the background, as on a VGA with blinking off: the error
// colour 0xCF is bright white on light red, never blinking text.
CellStyle styleFor(std::uint8_t attr, ColorMode mode) {
    int fg = attr & 0x0F, bg = attr >> 4;
    CellStyle s;
    switch (mode) {
        case ColorMode::Sixteen:
            s.fg = cursesColor(fg);
            s.bg = cursesColor(bg);
            break;
        case ColorMode::Eight:
            s.fg = cursesColor(fg & 7);
            s.bg = cursesColor(bg & 7);
            // Bright foregrounds by bold (dark gray is bold black); bright
            // backgrounds fold to their dark colour.
            s.bold = (fg & 8) != 0;
            break;
        case ColorMode::Mono:
            s.reverse = kLuma[bg] > kLuma[fg];
            s.bold = !s.reverse && (fg & 8) != 0;
            break;
    }
    return s;
}

char asciiFallback(std::uint8_t b) {
    if (b >= 0x20 && b < 0x7F) return char(b);
    // Cyrillic as one Latin letter each: a cell holds one character.
    if (const char l = latin::letter(b)) return l;
    char32_t g = cp866::glyph(b);
    switch (g) {
        case 0x0020:
        case 0x00A0:
            return ' ';
        case 0x2500:  // ─
        case 0x2504:
        case 0x2508:
            return '-';
        case 0x2550:
            return '=';  // ═
        case 0x2502:     // │
        case 0x2551:
            return '|';  // ║
        case 0x2591:
            return ':';  // ░
        case 0x2592:
        case 0x2593:
        case 0x2588:
        case 0x2584:
        case 0x2580:
        case 0x258C:
        case 0x2590:
        case 0x25A0:
        case 0x25AC:
            return '#';
        case 0x25BA:
        case 0x2192:
            return '>';
        case 0x25C4:
        case 0x2190:
            return '<';
        case 0x2191:
        case 0x25B2:
            return '^';
        case 0x2193:
        case 0x25BC:
            return 'v';
        case 0x2195:
            return '|';
        case 0x2194:
            return '-';
        case 0x2022:
        case 0x2219:
        case 0x00B7:
            return '*';
        case 0x00B0:
            return 'o';
        case 0x221A:
            return 'v';
        case 0x2116:
            return 'N';  // №
        default:
            break;
    }
    if (g >= 0x2500 && g <= 0x257F) return '+';  // corners and junctions
    return '?';
}

char32_t screenGlyph(std::uint8_t b, bool (*shows)(char32_t)) {
    char32_t g = cp866::glyph(b);
    if (g == U' ' || shows(g)) return g;
    return char32_t(asciiFallback(b));
}

}  // namespace termstyle
