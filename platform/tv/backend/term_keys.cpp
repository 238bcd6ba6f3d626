#include "platform/tv/backend/term_keys.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <cstring>

#include "platform/text/cp866.h"
#include "platform/tv/keymap.h"
#include "platform/tv/tobjects.h"

namespace termkeys {

namespace {

// Keys of the cursor block and friends, with their codes alone and with
// Ctrl and Alt (enhanced keyboard codes).  Shift keeps the plain code and
// only sets the shift state, except for Ins and Del.
struct BlockKey {
    ushort plain, ctrl, alt;
};
enum Block { bHome, bUp, bPgUp, bLeft, bRight, bEnd, bDown, bPgDn, bIns, bDel, bCenter };
constexpr BlockKey kBlock[] = {
    {kbHome, kbCtrlHome, kbAltHome},
    {kbUp, kbCtrlUp, kbAltUp},
    {kbPgUp, kbCtrlPgUp, kbAltPgUp},
    {kbLeft, kbCtrlLeft, kbAltLeft},
    {kbRight, kbCtrlRight, kbAltRight},
    {kbEnd, kbCtrlEnd, kbAltEnd},
    {kbDown, kbCtrlDown, kbAltDown},
    {kbPgDn, kbCtrlPgDn, kbAltPgDn},
    {kbIns, kbCtrlIns, kbAltIns},
    {kbDel, kbCtrlDel, kbAltDel},
    {0x4C00, 0x8F00, 0},  // keypad 5: no names in the framework
};

ushort shiftState(std::uint8_t mods) {
    ushort s = 0;
    if (mods & modShift) s |= kbLeftShift;
    if (mods & modCtrl) s |= kbCtrlShift;
    if (mods & modAlt) s |= kbAltShift;
    return s;
}

Decoded key(ushort code, std::uint8_t mods) {
    Decoded d;
    d.kind = Decoded::Key;
    d.keyCode = code;
    d.shift = shiftState(mods);
    d.consumed = 1;
    return d;
}

Decoded blockKey(Block b, std::uint8_t mods) {
    const BlockKey& k = kBlock[b];
    ushort code = k.plain;
    if (mods & modAlt) {
        code = k.alt;
    } else if (mods & modCtrl) {
        code = k.ctrl;
    } else if (mods & modShift) {
        if (b == bIns) code = kbShiftIns;
        if (b == bDel) code = kbShiftDel;
    }
    if (code == 0) return ignore();
    return key(code, mods);
}

// Function key n (1..12) with modifiers: Alt over Ctrl over Shift.  F1..F10
// and F11..F12 each count up from a base of their own.
Decoded functionKey(int n, std::uint8_t mods) {
    if (n < 1 || n > 12) return ignore();
    static constexpr ushort kBases[2][4] = {{kbF1, kbShiftF1, kbCtrlF1, kbAltF1},
                                            {kbF11, kbShiftF11, kbCtrlF11, kbAltF11}};
    int which = (mods & modAlt) ? 3 : (mods & modCtrl) ? 2 : (mods & modShift) ? 1 : 0;
    int off = n <= 10 ? n - 1 : n - 11;
    return key(ushort(kBases[n <= 10 ? 0 : 1][which] + (off << 8)), mods);
}

Decoded tabKey(std::uint8_t mods) {
    if (mods & modAlt) return key(kbAltTab, mods);
    if (mods & modCtrl) return key(kbCtrlTab, mods);
    if (mods & modShift) return key(kbShiftTab, mods);
    return key(kbTab, mods);
}

// A key as the sequence tables name it.
struct KeyName {
    enum Kind : std::uint8_t { None, Function, Cursor, BackTab };
    Kind kind = None;
    int which = 0;  // the function key's number, or the Block
};

constexpr KeyName fn(int n) {
    return {KeyName::Function, n};
}
constexpr KeyName cursor(Block b) {
    return {KeyName::Cursor, b};
}

Decoded named(KeyName k, std::uint8_t mods) {
    switch (k.kind) {
        case KeyName::Function:
            return functionKey(k.which, mods);
        case KeyName::Cursor:
            return blockKey(Block(k.which), mods);
        case KeyName::BackTab:
            return tabKey(mods | modShift);
        default:
            return ignore();
    }
}

// Russian (ЙЦУКЕН) layout: the lower-case letter on each key, by scan code.
struct CyrKey {
    std::uint8_t scan;
    char32_t lower;
};
constexpr CyrKey kCyrillic[] = {
    {0x10, U'й'}, {0x11, U'ц'}, {0x12, U'у'}, {0x13, U'к'}, {0x14, U'е'}, {0x15, U'н'},
    {0x16, U'г'}, {0x17, U'ш'}, {0x18, U'щ'}, {0x19, U'з'}, {0x1A, U'х'}, {0x1B, U'ъ'},
    {0x1E, U'ф'}, {0x1F, U'ы'}, {0x20, U'в'}, {0x21, U'а'}, {0x22, U'п'}, {0x23, U'р'},
    {0x24, U'о'}, {0x25, U'л'}, {0x26, U'д'}, {0x27, U'ж'}, {0x28, U'э'}, {0x29, U'ё'},
    {0x2C, U'я'}, {0x2D, U'ч'}, {0x2E, U'с'}, {0x2F, U'м'}, {0x30, U'и'}, {0x31, U'т'},
    {0x32, U'ь'}, {0x33, U'б'}, {0x34, U'ю'},
};

char32_t toLowerCyrillic(char32_t c) {
    if (c >= U'А' && c <= U'Я') return c + 0x20;
    if (c == U'Ё') return U'ё';
    return c;
}

std::uint8_t scanOfUnicode(char32_t c) {
    if (c < 0x80) return keymap::scanOfAscii(int(c));
    char32_t l = toLowerCyrillic(c);
    for (const CyrKey& k : kCyrillic)
        if (k.lower == l) return k.scan;
    if (c == U'№') return 0x04;
    return 0;
}

// The key code of Ctrl with the key that types `keyCap`, giving `ch`.
ushort ctrlCode(char keyCap, int ch) {
    return ushort(keymap::scanOfAscii(keyCap) << 8 | ch);
}

// Ctrl+key for control characters 0x00..0x1F.
Decoded controlChar(int c, std::uint8_t mods) {
    switch (c) {
        case 0x0D:
            if (mods & modCtrl) return key(kbCtrlEnter, mods);
            if (mods & modAlt) return key(0x1C00, mods);
            return key(kbEnter, mods);
        case 0x0A:
            return key(kbCtrlEnter, mods | modCtrl);
        case 0x09:
            return tabKey(mods);
        case 0x08:
        case 0x7F:
            if (mods & modAlt) return key(kbAltBack, mods);
            if (c == 0x7F && (mods & modCtrl)) return key(kbCtrlBack, mods);
            return key(kbBack, mods);
        case 0x00:
            return key(ctrlCode('2', 0x00), mods | modCtrl);
        case 0x1C:
            return key(ctrlCode('\\', 0x1C), mods | modCtrl);
        case 0x1D:
            return key(ctrlCode(']', 0x1D), mods | modCtrl);
        case 0x1E:
            return key(ctrlCode('6', 0x1E), mods | modCtrl);
        case 0x1F:
            return key(ctrlCode('-', 0x1F), mods | modCtrl);
        default:
            break;
    }
    if (c >= 1 && c <= 26) {
        if (mods & modAlt) return ignore();
        std::uint8_t scan = keymap::scanOfAscii('a' + c - 1);
        return key(ushort(scan << 8 | c), mods | modCtrl);
    }
    return ignore();
}

std::uint8_t modsOfParam(int p) {
    return p >= 2 && p <= 16 ? std::uint8_t((p - 1) & 7) : 0;
}

Decoded mouse(int button, int x, int y, bool release) {
    Decoded d;
    d.kind = Decoded::Mouse;
    d.consumed = 1;
    d.mouseButton = button;
    d.mouseX = x;
    d.mouseY = y;
    d.mouseRelease = release || (button & 0x63) == 3;  // X10: button 3, no motion or wheel
    return d;
}

// Keys by the number of `CSI n ~` (VT220, xterm).
struct NumberedKey {
    int number;
    KeyName key;
};
constexpr NumberedKey kNumbers[] = {
    {1, cursor(bHome)}, {2, cursor(bIns)},  {3, cursor(bDel)},  {4, cursor(bEnd)},
    {5, cursor(bPgUp)}, {6, cursor(bPgDn)}, {7, cursor(bHome)}, {8, cursor(bEnd)},
    {11, fn(1)},        {12, fn(2)},        {13, fn(3)},        {14, fn(4)},
    {15, fn(5)},        {17, fn(6)},        {18, fn(7)},        {19, fn(8)},
    {20, fn(9)},        {21, fn(10)},       {23, fn(11)},       {24, fn(12)},
};

Decoded numberedKey(int n, std::uint8_t mods) {
    for (const NumberedKey& k : kNumbers)
        if (k.number == n) return named(k.key, mods);
    return ignore();
}

// Keys by a final letter, in CSI and SS3 alike: `CSI 1 ; m X`, `ESC O m X`.
struct LetterKey {
    int final;
    KeyName key;
};
constexpr LetterKey kLetters[] = {
    {'A', cursor(bUp)},     {'B', cursor(bDown)}, {'C', cursor(bRight)},
    {'D', cursor(bLeft)},   {'H', cursor(bHome)}, {'F', cursor(bEnd)},
    {'E', cursor(bCenter)}, {'P', fn(1)},         {'Q', fn(2)},
    {'R', fn(3)},           {'S', fn(4)},         {'Z', {KeyName::BackTab, 0}},
};

Decoded letterKey(int final, std::uint8_t mods) {
    for (const LetterKey& k : kLetters)
        if (k.final == final) return named(k.key, mods);
    return ignore();
}

// The final bytes of CSI sequences that name keys, and where their
// modifiers come from (the way tmux tables its keys).
struct CsiFinal {
    enum Form : std::uint8_t {
        Number,     // CSI n ; m F: the key by its number (kNumbers)
        Fixed,      // CSI F: this key, the parameters do not matter
        Character,  // CSI c ; m u: a character with modifiers
    };
    // Any other final: CSI 1 ; m F, the key by its letter (kLetters).
    int final;
    Form form;
    bool paramMods;     // the modifiers are in the second parameter
    std::uint8_t mods;  // else these
    KeyName key = {};   // Fixed: the key
};
constexpr CsiFinal kCsiFinals[] = {
    {'~', CsiFinal::Number, true, 0},
    // rxvt: the same numbers with fixed modifiers
    {'$', CsiFinal::Number, false, modShift},
    {'^', CsiFinal::Number, false, modCtrl},
    {'@', CsiFinal::Number, false, modCtrl | modShift},
    // rxvt: Shift with the arrows
    {'a', CsiFinal::Fixed, false, modShift, cursor(bUp)},
    {'b', CsiFinal::Fixed, false, modShift, cursor(bDown)},
    {'c', CsiFinal::Fixed, false, modShift, cursor(bRight)},
    {'d', CsiFinal::Fixed, false, modShift, cursor(bLeft)},
    // fixterms and kitty
    {'u', CsiFinal::Character, true, 0},
};

// Keys of the numeric keypad in application mode: `ESC O x`.
struct KeypadFinal {
    int final;
    ushort code;  // the key code, or 0: the character `ch` typed
    char32_t ch;
};
constexpr KeypadFinal kKeypadFinals[] = {
    {'M', 0, U'\r'}, {'j', 0x372A, 0}, {'k', kbGrayPlus, 0}, {'m', kbGrayMinus, 0},
    {'n', 0, U'.'},  {'o', 0x352F, 0}, {'X', 0, U'='},
};

}  // namespace

Decoded ignore() {
    Decoded d;
    d.kind = Decoded::Ignore;
    d.consumed = 1;
    return d;
}

Decoded needMore() {
    Decoded d;
    d.kind = Decoded::NeedMore;
    return d;
}

Decoded charKey(char32_t c, std::uint8_t mods) {
    if (c < 0x20 || c == 0x7F) return controlChar(int(c), mods);
    if (mods & modAlt) {
        if (c == ' ') return key(kbAltSpace, mods);
        std::uint8_t scan = scanOfUnicode(c);
        if (scan == 0) return ignore();
        return key(keymap::altCodeOfScan(scan), mods);
    }
    if (mods & modCtrl) {
        char32_t l = c;
        if (l >= 'A' && l <= 'Z') l += 0x20;
        if (l >= 'a' && l <= 'z') return controlChar(int(l - 'a' + 1), mods);
    }
    int b = cp866::fromUnicode(c);
    if (b < 0x20 || b == 0x7F) return ignore();  // outside CP866, or a control glyph
    std::uint8_t scan = scanOfUnicode(c);
    bool upper = (c >= 'A' && c <= 'Z') || (c >= U'А' && c <= U'Я') || c == U'Ё';
    if (upper) mods |= modShift;
    return key(ushort(scan << 8 | b), mods);
}

Decoded escKey() {
    return key(kbEsc, 0);
}

Decoded csiKey(const ControlSequence& s) {
    const int f = s.final;
    if (s.sgrMouse && (f == 'M' || f == 'm') && s.separators == 2 && s.params[1] >= 1 &&
        s.params[2] >= 1)
        return mouse(s.params[0], s.params[1] - 1, s.params[2] - 1, f == 'm');
    if (s.privateParams) return ignore();
    const int p1 = s.params[0], p2 = s.separators >= 1 ? s.params[1] : 0;
    for (const CsiFinal& e : kCsiFinals) {
        if (e.final != f) continue;
        const std::uint8_t mods = e.paramMods ? modsOfParam(p2) : e.mods;
        switch (e.form) {
            case CsiFinal::Number:
                // modifyOtherKeys: CSI 27 ; m ; c ~
                if (f == '~' && p1 == 27 && s.separators >= 2)
                    return charKey(char32_t(s.params[2]), mods);
                return numberedKey(p1, mods);
            case CsiFinal::Fixed:
                return named(e.key, mods);
            case CsiFinal::Character:
                return p1 == 0 ? ignore() : charKey(char32_t(p1), mods);
        }
    }
    if (p1 > 1 || s.separators > 1) return ignore();
    return letterKey(f, modsOfParam(p2));
}

Decoded ss3Key(int final, int param) {
    const std::uint8_t mods = modsOfParam(param);
    for (const KeypadFinal& k : kKeypadFinals)
        if (k.final == final) return k.code ? key(k.code, mods) : charKey(k.ch, mods);
    if (final >= 'p' && final <= 'y') return charKey(char32_t('0' + final - 'p'), mods);
    return letterKey(final, mods);
}

Decoded linuxFunctionKey(int letter) {
    if (letter >= 'A' && letter <= 'E') return functionKey(letter - 'A' + 1, 0);
    return ignore();
}

Decoded x10Mouse(int b, int x, int y) {
    return mouse(b - 32, x - 33, y - 33, false);
}

std::uint8_t cyrillicScan(std::uint8_t b) {
    if (b < 0x80) return 0;
    return scanOfUnicode(cp866::toUnicode(b)) & 0xFF;
}

int extendedKey(const char* name, std::uint8_t& mods) {
    mods = 0;
    if (!name || name[0] != 'k') return 0;
    static constexpr struct {
        const char* prefix;
        int key;
    } kNames[] = {{"kUP", KEY_UP},    {"kDN", KEY_DOWN}, {"kLFT", KEY_LEFT},  {"kRIT", KEY_RIGHT},
                  {"kHOM", KEY_HOME}, {"kEND", KEY_END}, {"kPRV", KEY_PPAGE}, {"kNXT", KEY_NPAGE},
                  {"kIC", KEY_IC},    {"kDC", KEY_DC}};
    for (const auto& e : kNames) {
        std::size_t len = std::strlen(e.prefix);
        if (std::strncmp(name, e.prefix, len) != 0) continue;
        const char* rest = name + len;
        if (rest[0] >= '2' && rest[0] <= '8' && rest[1] == 0) {
            mods = std::uint8_t(rest[0] - '1');
            return e.key;
        }
    }
    return 0;
}

Decoded keypadKey(int code, std::uint8_t mods) {
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        // xterm convention: F13.. are F1.. with Shift, F25.. Ctrl,
        // F37.. Ctrl+Shift, F49.. Alt.
        int n = code - KEY_F(0);
        int group = (n - 1) / 12;
        static constexpr std::uint8_t kGroupMods[] = {
            0, modShift, modCtrl, modCtrl | modShift, modAlt, modAlt | modShift};
        return functionKey((n - 1) % 12 + 1, mods | kGroupMods[group]);
    }
    // Cursor-block keys, with the Shift the ncurses code itself carries.
    static constexpr struct {
        int code;
        Block block;
        std::uint8_t mods;
    } kKeys[] = {
        {KEY_UP, bUp, 0},
        {KEY_DOWN, bDown, 0},
        {KEY_LEFT, bLeft, 0},
        {KEY_RIGHT, bRight, 0},
        {KEY_HOME, bHome, 0},
        {KEY_A1, bHome, 0},
        {KEY_FIND, bHome, 0},
        {KEY_END, bEnd, 0},
        {KEY_C1, bEnd, 0},
        {KEY_SELECT, bEnd, 0},
        {KEY_PPAGE, bPgUp, 0},
        {KEY_A3, bPgUp, 0},
        {KEY_NPAGE, bPgDn, 0},
        {KEY_C3, bPgDn, 0},
        {KEY_B2, bCenter, 0},
        {KEY_IC, bIns, 0},
        {KEY_DC, bDel, 0},
        {KEY_SR, bUp, modShift},
        {KEY_SF, bDown, modShift},
        {KEY_SLEFT, bLeft, modShift},
        {KEY_SRIGHT, bRight, modShift},
        {KEY_SHOME, bHome, modShift},
        {KEY_SEND, bEnd, modShift},
        {KEY_SPREVIOUS, bPgUp, modShift},
        {KEY_SNEXT, bPgDn, modShift},
        {KEY_SIC, bIns, modShift},
        {KEY_SDC, bDel, modShift},
    };
    for (const auto& k : kKeys)
        if (k.code == code) return blockKey(k.block, std::uint8_t(mods | k.mods));
    switch (code) {
        case KEY_BTAB:
            return tabKey(mods | modShift);
        case KEY_ENTER:
            return controlChar(0x0D, mods);
        case KEY_BACKSPACE:
            return controlChar(0x08, mods);
        default:
            return ignore();
    }
}

}  // namespace termkeys
