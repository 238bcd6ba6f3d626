// Alt codes of hot-key letters and back: the menus, the status line and
// the dialogs match hot keys through these.
#include <gtest/gtest.h>

#include "platform/tv/tobjects.h"

namespace {

// The code holds the key's scan code in the high byte and zero in the low byte, so q and Q share
// 0x1000. A result of 0 means the character has no Alt code.
TEST(AltKeys, CodesOfHotKeyCharacters) {
    const struct {
        char c;
        ushort code;
    } cases[] = {
        {'q', 0x1000}, {'Q', 0x1000}, {'p', 0x1900}, {'a', 0x1E00}, {'l', 0x2600}, {'z', 0x2C00},
        {'M', 0x3200}, {'1', 0x7800}, {'0', 0x8100}, {'-', 0x8200}, {'=', 0x8300}, {'[', 0},
        {';', 0},      {',', 0},      {'/', 0},      {' ', 0},      {'!', 0},      {'\x8D', 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getAltCode(c.c), c.code) << "'" << c.c << "'";
    EXPECT_EQ(getAltCode(0), 0);
}

// The way back gives capitals, so 'q' goes to 0x1000 and returns as 'Q'. The low byte counts as
// well: 0x1071 has the scan code of Q but carries a character, and gives 0.
TEST(AltKeys, CharactersOfAltCodes) {
    const struct {
        ushort code;
        char c;
    } cases[] = {
        {0x1000, 'Q'}, {0x1900, 'P'}, {0x1A00, 0},   {0x1E00, 'A'}, {0x2700, 0},      {0x2C00, 'Z'},
        {0x3200, 'M'}, {0x3300, 0},   {0x7800, '1'}, {0x8100, '0'}, {0x8300, '='},    {0x8400, 0},
        {0x0300, 0},   {0x0D00, 0},   {0x3B00, 0},   {0x1071, 0},   {0x0200, '\xF0'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getAltChar(c.code), c.c) << std::hex << c.code;
}

}  // namespace
