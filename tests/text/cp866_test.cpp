/*
 * Checks the conversions between CP866 bytes, Unicode code points and UTF-8 strings by sending the
 * byte range there and back, then pinning chosen pairs, so that a table error that cancels out in
 * both directions still shows. A byte has a text form and a screen glyph, which differ for control
 * codes, and fromUnicode takes both back to the byte, except for the glyph of byte 0. What cannot
 * be converted becomes '?' rather than an error.
 */
#include "platform/text/cp866.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(Cp866, EveryByteRoundTripsThroughUnicodeText) {
    for (int b = 0; b < 256; ++b) {
        std::string one(1, char(b));
        std::string utf8 = cp866::toUtf8(one);
        EXPECT_TRUE(cp866::isValidUtf8(utf8)) << b;
        EXPECT_EQ(cp866::fromUtf8(utf8), one) << "byte " << b;
        EXPECT_EQ(cp866::fromUnicode(cp866::toUnicode(std::uint8_t(b))), b);
    }
}

TEST(Cp866, EveryScreenGlyphMapsBackToItsByte) {
    // Starts at 1 because byte 0 is drawn as a space, and a space maps back to 0x20, so 0 could
    // not round-trip.
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(cp866::fromUnicode(cp866::glyph(std::uint8_t(b))), b) << b;
    EXPECT_EQ(cp866::glyph(0), U' ');
}

TEST(Cp866, KnownCharacters) {
    struct Case {
        std::uint8_t byte;
        char32_t unicode;
    } cases[] = {
        {0x80, U'А'}, {0x9F, U'Я'}, {0xA0, U'а'}, {0xAF, U'п'}, {0xE0, U'р'},
        {0xEF, U'я'}, {0xF0, U'Ё'}, {0xF1, U'ё'}, {0x95, U'Х'}, {0xA5, U'е'},
        {0xB0, U'░'}, {0xB3, U'│'}, {0xBA, U'║'}, {0xC4, U'─'}, {0xC9, U'╔'},
        {0xCD, U'═'}, {0xDA, U'┌'}, {0xDB, U'█'}, {0xFE, U'■'}, {0xFC, U'№'},
    };
    for (auto c : cases) {
        EXPECT_EQ(cp866::toUnicode(c.byte), c.unicode) << int(c.byte);
        EXPECT_EQ(cp866::fromUnicode(c.unicode), c.byte) << int(c.byte);
    }
    // The screen glyphs of the framework's arrows and markers.
    EXPECT_EQ(cp866::glyph(0x10), U'►');
    EXPECT_EQ(cp866::glyph(0x11), U'◄');
    EXPECT_EQ(cp866::glyph(0x12), U'↕');
    EXPECT_EQ(cp866::glyph(0x18), U'↑');
    EXPECT_EQ(cp866::glyph(0x1E), U'▲');
    EXPECT_EQ(cp866::glyph(0x1F), U'▼');
    EXPECT_EQ(cp866::glyph(0x07), U'•');
    // As text, controls stay controls.
    EXPECT_EQ(cp866::toUnicode('\n'), U'\n');
}

TEST(Cp866, LiteralsAreConvertedAtCompileTime) {
    // The Cyrillic Х of the connector name and the Cyrillic е of "passivе".
    constexpr const char* x1 = "Х1"_cp;
    // The expected string is split because a hex escape takes in every hex digit after it: "\x951"
    // would be one escape, not 0x95 and '1'.
    EXPECT_STREQ(x1,
                 "\x95"
                 "1");
    EXPECT_STREQ("BIN(passivе)"_cp, "BIN(passiv\xA5)");
    EXPECT_STREQ("Ёё"_cp, "\xF0\xF1");
    // Widths count CP866 bytes: the progress line's 54 characters.
    EXPECT_EQ(std::strlen("Длительность теста: 00:00:00   Цикл: 0    Ошибок: 0   "_cp), 54u);
    EXPECT_STREQ("╔═╗"_cp, "\xC9\xCD\xBB");
}

TEST(Cp866, CharactersOutsideTheCodePageBecomeTheReplacement) {
    EXPECT_EQ(cp866::fromUtf8("a€b"), "a?b");
    EXPECT_EQ(cp866::fromUtf8("x\xFFy"), "x?y");       // invalid byte
    EXPECT_EQ(cp866::fromUtf8("\xD0"), "?");           // truncated sequence
    // These two bytes begin the € sign, and each gives its own '?', while the complete character
    // gives just one.
    EXPECT_EQ(cp866::fromUtf8("\xE2\x82"), "??");      // truncated 3-byte sequence
    EXPECT_FALSE(cp866::isValidUtf8("\xC0\x80"));      // overlong NUL
    EXPECT_FALSE(cp866::isValidUtf8("\xED\xA0\x80"));  // surrogate
    // Finding U+FFFD in decoded text is therefore no proof of bad input, since the input may hold
    // that character itself.
    EXPECT_TRUE(cp866::isValidUtf8("\xEF\xBF\xBD"));   // a real U+FFFD
}

}  // namespace
