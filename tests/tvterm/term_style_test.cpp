// Colours and glyphs of the terminal backend.
#include "platform/tv/backend/term_style.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/cp866.h"

using termstyle::CellStyle;
using termstyle::ColorMode;

namespace {

// The two orders swap the red and blue bits and keep green and the bright bit: blue 1 becomes 4,
// cyan 3 becomes 6, bright blue 9 becomes 12, while green 2 and magenta 5 stay as they are.
TEST(TermStyle, DosColoursInCursesOrder) {
    // DOS: black blue green cyan red magenta brown lightgray, then bright.
    // ANSI: black red green yellow blue magenta cyan white.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(termstyle::cursesColor(i), expected[i]) << i;
}

// The last argument counts colour pairs, and both counts must suffice: 16 colours with 16 pairs
// falls back to Eight. More than 16 colours gains nothing, as a DOS attribute names only 16, and
// two colours count as Mono.
TEST(TermStyle, ModeByTerminal) {
    EXPECT_EQ(termstyle::chooseColorMode(false, 0, 0), ColorMode::Mono);
    EXPECT_EQ(termstyle::chooseColorMode(true, 2, 2), ColorMode::Mono);
    EXPECT_EQ(termstyle::chooseColorMode(true, 8, 64), ColorMode::Eight);
    EXPECT_EQ(termstyle::chooseColorMode(true, 16, 256), ColorMode::Sixteen);
    EXPECT_EQ(termstyle::chooseColorMode(true, 256, 65536), ColorMode::Sixteen);
    EXPECT_EQ(termstyle::chooseColorMode(true, 16, 16), ColorMode::Eight);  // too few pairs
}

struct StyleCase {
    unsigned attr;
    CellStyle s16, s8, mono;
};

// Styles are compared as text, so a mismatch prints every field at once: {3, 4, true, false} reads
// "3/4 bold".
std::string show(const CellStyle& s) {
    return std::to_string(s.fg) + "/" + std::to_string(s.bg) + (s.bold ? " bold" : "") +
           (s.reverse ? " reverse" : "");
}

// Attribute 0x1E is foreground 14 on background 1, which the colour order turns into 11 on 4. With
// eight colours the foreground 11 folds to 3 plus bold; a bright background just loses its
// brightness, 9 to 1 for 0xCF. In the monochrome column a bright foreground gives bold, a dark one
// on a coloured background gives reverse, and -1 stands for no colour.
TEST(TermStyle, AttributesPerMode) {
    const StyleCase cases[] = {
        // attr   16 colours          8 colours              monochrome
        {0x07, {7, 0, false, false}, {7, 0, false, false}, {-1, -1, false, false}},
        {0x1E, {11, 4, false, false}, {3, 4, true, false}, {-1, -1, true, false}},
        {0x1F, {15, 4, false, false}, {7, 4, true, false}, {-1, -1, true, false}},
        {0x70, {0, 7, false, false}, {0, 7, false, false}, {-1, -1, false, true}},
        {0x71, {4, 7, false, false}, {4, 7, false, false}, {-1, -1, false, true}},
        {0x2F, {15, 2, false, false}, {7, 2, true, false}, {-1, -1, true, false}},
        {0x30, {0, 6, false, false}, {0, 6, false, false}, {-1, -1, false, true}},
        // The error attribute: white on bright red; folded to red.
        {0xCF, {15, 9, false, false}, {7, 1, true, false}, {-1, -1, true, false}},
        // The shadow: dark gray on black, bold black on 8 colours.
        {0x08, {8, 0, false, false}, {0, 0, true, false}, {-1, -1, true, false}},
        {0x4E, {11, 1, false, false}, {3, 1, true, false}, {-1, -1, true, false}},
    };
    for (const StyleCase& c : cases) {
        // The table keeps the attribute as unsigned because a uint8_t would be streamed as a
        // character in the failure text.
        auto a = std::uint8_t(c.attr);
        EXPECT_EQ(show(termstyle::styleFor(a, ColorMode::Sixteen)), show(c.s16))
            << std::hex << c.attr;
        EXPECT_EQ(show(termstyle::styleFor(a, ColorMode::Eight)), show(c.s8)) << std::hex << c.attr;
        EXPECT_EQ(show(termstyle::styleFor(a, ColorMode::Mono)), show(c.mono))
            << std::hex << c.attr;
    }
}

// The bytes are CP866, so 0x80 and 0xE0 are Cyrillic letters that get a Latin one. Each byte
// yields exactly one character, which keeps columns aligned.
TEST(TermStyle, AsciiStandInsForGlyphs) {
    const struct {
        std::uint8_t byte;
        char ascii;
    } cases[] = {
        {0xC9, '+'}, {0xBB, '+'}, {0xDA, '+'}, {0xC5, '+'}, {0xCD, '='}, {0xC4, '-'},
        {0xB3, '|'}, {0xBA, '|'}, {0xB0, ':'}, {0xB1, '#'}, {0xDB, '#'}, {0xFE, '#'},
        {0x10, '>'}, {0x11, '<'}, {0x18, '^'}, {0x19, 'v'}, {0x1E, '^'}, {0x1F, 'v'},
        {0x12, '|'}, {0x07, '*'}, {0x00, ' '}, {0xFF, ' '}, {'A', 'A'},  {'~', '~'},
        {0x80, 'A'}, {0xE0, 'r'}, {0x7F, '?'}, {0xFC, 'N'}, {0xFD, '?'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(termstyle::asciiFallback(c.byte), c.ascii) << std::hex << int(c.byte);
}

TEST(TermStyle, ScreenGlyphs) {
    auto all = [](char32_t) { return true; };
    auto ascii = [](char32_t c) { return c < 0x80; };
    const struct {
        std::uint8_t byte;
        char32_t unicode, fallback;
    } cases[] = {
        {0xC9, U'╔', '+'}, {0xCD, U'═', '='}, {0xB3, U'│', '|'}, {0xB1, U'▒', '#'},
        {0x80, U'А', 'A'}, {0xEF, U'я', 'a'}, {0xF0, U'Ё', 'E'}, {0x10, U'►', '>'},
        {0x1E, U'▲', '^'}, {0x07, U'•', '*'}, {0xFE, U'■', '#'}, {'A', U'A', 'A'},
        {0x00, U' ', ' '},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(termstyle::screenGlyph(c.byte, all), c.unicode) << std::hex << int(c.byte);
        EXPECT_EQ(termstyle::screenGlyph(c.byte, ascii), c.fallback) << std::hex << int(c.byte);
    }
}

TEST(TermStyle, MenusOfAnAsciiTerminalInLatinLetters) {
    // Under the C locale the menu bar keeps its width: one letter a cell.
    auto ascii = [](char32_t c) { return c < 0x80; };
    const std::string bar = " Тесты  Настройки  Помощь  О программе "_cp;
    std::string shown;
    for (char c : bar)
        shown += char(termstyle::screenGlyph(std::uint8_t(c), ascii));
    // One letter a cell makes the transliteration lossy: щ becomes a lone s and ь an apostrophe,
    // hence "Pomos'".
    EXPECT_EQ(shown, " Testy  Nastrojki  Pomos'  O programme ");
    EXPECT_EQ(shown.size(), bar.size());
}

}  // namespace
