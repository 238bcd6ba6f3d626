// Decoding of terminal input into DOS key codes (scan code << 8 | character).
// Pure functions: the reader feeds them the characters, keypad codes and
// sequences it found, tests feed them tables.  The syntax of the
// sequences (where one ends) is the reader's (term_reader.h); what a
// complete one means is here, in tables by final byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/tv/tevent.h"

namespace termkeys {

// Modifier bits as in xterm's parameter (value - 1).
constexpr std::uint8_t modShift = 1, modAlt = 2, modCtrl = 4;

// One unit of input: a Unicode character, or an ncurses keypad code
// (KEY_UP, KEY_F(1), ...) with the modifiers its name carried.
// `raw`: a byte that is no character of the terminal's character set (a
// coordinate of an X10 mouse report can be one); it is never a key.
struct InputUnit {
    int code = 0;
    bool keypad = false;
    std::uint8_t mods = 0;
    bool raw = false;
};

struct Decoded {
    enum Kind { NeedMore, Key, Mouse, Ignore };
    Kind kind = Ignore;
    std::size_t consumed = 0;  // units taken (at least 1 unless NeedMore)
    ushort keyCode = 0;
    ushort shift = 0;  // controlKeyState
    // Mouse: an xterm report (X10 "ESC [ M b x y" or SGR "ESC [ < b ; x ; y M/m").
    // button: 0 left, 1 middle, 2 right, 3 release (X10); motion and wheel
    // flags as xterm sends them (32, 64).  x, y from 0.
    int mouseButton = 0;
    bool mouseRelease = false;
    int mouseX = 0, mouseY = 0;
};

// What complete input names, for the reader.  Each result takes one unit
// (`consumed` 1); Ignore when it names no key of ours.

// No key: the unit is dropped.
Decoded ignore();
// Nothing complete yet.
Decoded needMore();

// A control sequence CSI P...P I...I F as the reader found it.
struct ControlSequence {
    int final = 0;
    int params[4] = {0, 0, 0, 0};  // the first four, each at most 99999
    int separators = 0;            // ';' and ':' seen
    bool any = false;              // parameter bytes came
    bool privateParams = false;    // a byte 0x3C..0x3F, or an intermediate byte
    bool sgrMouse = false;         // the parameters began with '<'
};
Decoded csiKey(const ControlSequence& s);
// ESC O x with the number in front of x (xterm's modifiers).
Decoded ss3Key(int final, int param);
// The Linux console's F1..F5: ESC [ [ A..E.
Decoded linuxFunctionKey(int letter);
// An X10 mouse report: the three values as sent (each + 32).
Decoded x10Mouse(int b, int x, int y);
// A character, with the modifiers (Alt from a preceding ESC).
Decoded charKey(char32_t c, std::uint8_t mods);
// The Esc key alone.
Decoded escKey();
// An ncurses keypad code.
Decoded keypadKey(int code, std::uint8_t mods);

// Base key and modifiers of an ncurses extended key name such as "kLFT5"
// or "kDC3".  Returns the base KEY_ code, or 0 when the name is not one.
int extendedKey(const char* name, std::uint8_t& mods);

// Scan code of the key carrying a Cyrillic letter in the standard Russian
// layout (й on Q, ц on W, ...), given as its CP866 byte; 0 if none.
std::uint8_t cyrillicScan(std::uint8_t cp866);

}  // namespace termkeys
