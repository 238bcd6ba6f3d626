/*
 * Translates between ASCII characters, keyboard scan codes and Alt key codes. One table, searched
 * from the top, serves the character lookups in both directions. The Alt conversions are
 * arithmetic on the high byte of the key code, with the digit row moved to a range of its own.
 */
#include "platform/tv/keymap.h"

namespace keymap {

namespace {

struct Key {
    std::uint8_t scan;
    char plain, shifted;
};
constexpr Key kKeys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// The digit row: scan codes 0x02 .. 0x0D, Alt codes from 0x78 on.
constexpr std::uint8_t kDigitRowFirst = 0x02, kDigitRowLast = 0x0D;
constexpr std::uint8_t kAltDigitFirst = kbAlt1 >> 8;

}  // namespace

// With shiftedToo, '!' finds the key of '1', scan code 0x02; without it the result is 0.
std::uint8_t scanOfAscii(int c, bool shiftedToo) {
    for (const Key& k : kKeys)
        if (k.plain == c || (shiftedToo && k.shifted == c)) return k.scan;
    return 0;
}

char asciiOfScan(std::uint8_t scan) {
    for (const Key& k : kKeys)
        if (k.scan == scan) return k.plain;
    return 0;
}

// For the '=' key, 0x78 + 0x0D - 0x02 = 0x83, which gives 0x8300. Scan code 0, the result of a
// failed scanOfAscii, gives key code 0.
ushort altCodeOfScan(std::uint8_t scan) {
    if (scan >= kDigitRowFirst && scan <= kDigitRowLast)
        return ushort((kAltDigitFirst + scan - kDigitRowFirst) << 8);
    return ushort(scan << 8);
}

std::uint8_t scanOfAltCode(ushort keyCode) {
    // Alt codes have a zero low byte; a non-zero one means that the code carries a character.
    if (keyCode & 0xFF) return 0;
    unsigned scan = keyCode >> 8;
    // Undoes the shift of altCodeOfScan: 0x83 - 0x78 + 0x02 = 0x0D.
    if (scan >= kAltDigitFirst && scan <= kAltDigitFirst + kDigitRowLast - kDigitRowFirst)
        return std::uint8_t(scan - kAltDigitFirst + kDigitRowFirst);
    // The digit row's own scan codes are no Alt codes.
    if (scan >= kDigitRowFirst && scan <= kDigitRowLast) return 0;
    return std::uint8_t(scan);
}

}  // namespace keymap
