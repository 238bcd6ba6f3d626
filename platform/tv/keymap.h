// The PC keyboard as key codes see it: the BIOS scan code of each key of the
// main block (US layout), and the Alt key codes built on them.  The
// framework's Alt-letter helpers, the terminal decoder and the scripted
// keys of the memory display all take scan codes from here.
#pragma once

#include <cstdint>

#include "platform/tv/tevent.h"

namespace keymap {

// Scan code of the key that types the ASCII character `c`, unshifted or,
// with `shiftedToo`, shifted; 0 if no key of the main block types it.
std::uint8_t scanOfAscii(int c, bool shiftedToo = true);
// What the key `scan` types unshifted (lower-case letters), 0 if nothing.
char asciiOfScan(std::uint8_t scan);

// The Alt key code of a key by its scan code.  The digit row (1 .. =) has
// codes of its own, Alt+1 = 0x7800 .. Alt+= = 0x8300; every other key keeps
// its scan code (Alt+Q = 0x1000).
ushort altCodeOfScan(std::uint8_t scan);
// The scan code an Alt key code came from (0 for a code that is no Alt key
// of the main block).
std::uint8_t scanOfAltCode(ushort keyCode);

}  // namespace keymap
