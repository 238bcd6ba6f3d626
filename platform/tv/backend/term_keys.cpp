#include "platform/tv/backend/term_keys.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <cstring>
#include <iterator>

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
enum Block { bHome, bUp, bPgUp, bLeft, bRight, bEnd, bDown, bPgDn, bIns, bDel, bCenter, bNone };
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

Decoded key(ushort code, std::uint8_t mods, std::size_t consumed) {
    Decoded d;
    d.kind = Decoded::Key;
    d.keyCode = code;
    d.shift = shiftState(mods);
    d.consumed = consumed;
    return d;
}

Decoded ignore(std::size_t consumed) {
    Decoded d;
    d.kind = Decoded::Ignore;
    d.consumed = consumed;
    return d;
}

Decoded needMore() {
    Decoded d;
    d.kind = Decoded::NeedMore;
    return d;
}

Decoded blockKey(Block b, std::uint8_t mods, std::size_t consumed) {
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
    if (code == 0) return ignore(consumed);
    return key(code, mods, consumed);
}

// Function key n (1..12) with modifiers: Alt over Ctrl over Shift.  F1..F10
// and F11..F12 each count up from a base of their own.
Decoded functionKey(int n, std::uint8_t mods, std::size_t consumed) {
    if (n < 1 || n > 12) return ignore(consumed);
    static constexpr ushort kBases[2][4] = {{kbF1, kbShiftF1, kbCtrlF1, kbAltF1},
                                            {kbF11, kbShiftF11, kbCtrlF11, kbAltF11}};
    int which = (mods & modAlt) ? 3 : (mods & modCtrl) ? 2 : (mods & modShift) ? 1 : 0;
    int off = n <= 10 ? n - 1 : n - 11;
    return key(ushort(kBases[n <= 10 ? 0 : 1][which] + (off << 8)), mods, consumed);
}

Decoded tabKey(std::uint8_t mods, std::size_t consumed) {
    if (mods & modAlt) return key(kbAltTab, mods, consumed);
    if (mods & modCtrl) return key(kbCtrlTab, mods, consumed);
    if (mods & modShift) return key(kbShiftTab, mods, consumed);
    return key(kbTab, mods, consumed);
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
Decoded controlChar(int c, std::uint8_t mods, std::size_t consumed) {
    switch (c) {
        case 0x0D:
            if (mods & modCtrl) return key(kbCtrlEnter, mods, consumed);
            if (mods & modAlt) return key(0x1C00, mods, consumed);
            return key(kbEnter, mods, consumed);
        case 0x0A:
            return key(kbCtrlEnter, mods | modCtrl, consumed);
        case 0x09:
            return tabKey(mods, consumed);
        case 0x08:
        case 0x7F:
            if (mods & modAlt) return key(kbAltBack, mods, consumed);
            if (c == 0x7F && (mods & modCtrl)) return key(kbCtrlBack, mods, consumed);
            return key(kbBack, mods, consumed);
        case 0x00:
            return key(ctrlCode('2', 0x00), mods | modCtrl, consumed);
        case 0x1C:
            return key(ctrlCode('\\', 0x1C), mods | modCtrl, consumed);
        case 0x1D:
            return key(ctrlCode(']', 0x1D), mods | modCtrl, consumed);
        case 0x1E:
            return key(ctrlCode('6', 0x1E), mods | modCtrl, consumed);
        case 0x1F:
            return key(ctrlCode('-', 0x1F), mods | modCtrl, consumed);
        default:
            break;
    }
    if (c >= 1 && c <= 26) {
        if (mods & modAlt) return ignore(consumed);
        std::uint8_t scan = keymap::scanOfAscii('a' + c - 1);
        return key(ushort(scan << 8 | c), mods | modCtrl, consumed);
    }
    return ignore(consumed);
}

// A character, possibly with modifiers (Alt from a preceding ESC).
Decoded character(char32_t c, std::uint8_t mods, std::size_t consumed) {
    if (c < 0x20 || c == 0x7F) return controlChar(int(c), mods, consumed);
    if (mods & modAlt) {
        if (c == ' ') return key(kbAltSpace, mods, consumed);
        std::uint8_t scan = scanOfUnicode(c);
        if (scan == 0) return ignore(consumed);
        return key(keymap::altCodeOfScan(scan), mods, consumed);
    }
    if (mods & modCtrl) {
        char32_t l = c;
        if (l >= 'A' && l <= 'Z') l += 0x20;
        if (l >= 'a' && l <= 'z') return controlChar(int(l - 'a' + 1), mods, consumed);
    }
    int b = cp866::fromUnicode(c);
    if (b < 0x20 || b == 0x7F) return ignore(consumed);  // outside CP866, or a control glyph
    std::uint8_t scan = scanOfUnicode(c);
    bool upper = (c >= 'A' && c <= 'Z') || (c >= U'А' && c <= U'Я') || c == U'Ё';
    if (upper) mods |= modShift;
    return key(ushort(scan << 8 | b), mods, consumed);
}

bool isChar(const InputUnit& u) {
    return !u.keypad;
}

// Cursor-block keys by a byte or number of the sequence that names them.
struct BlockName {
    int name;
    Block block;
};

Decoded namedBlockKey(const BlockName* names, std::size_t count, int name, std::uint8_t mods,
                      std::size_t consumed) {
    for (std::size_t i = 0; i < count; ++i)
        if (names[i].name == name) return blockKey(names[i].block, mods, consumed);
    return ignore(consumed);
}

// Key of a `CSI n ~` sequence.  F1..F12 are 11..15, 17..21, 23, 24.
Decoded tildeKey(int n, std::uint8_t mods, std::size_t consumed) {
    if (n >= 11 && n <= 15) return functionKey(n - 10, mods, consumed);
    if (n >= 17 && n <= 21) return functionKey(n - 11, mods, consumed);
    if (n == 23 || n == 24) return functionKey(n - 12, mods, consumed);
    static constexpr BlockName kNames[] = {{1, bHome}, {7, bHome}, {2, bIns},  {3, bDel},
                                           {4, bEnd},  {8, bEnd},  {5, bPgUp}, {6, bPgDn}};
    return namedBlockKey(kNames, std::size(kNames), n, mods, consumed);
}

// Key of a final byte that names a key by letter (CSI or SS3).
Decoded letterKey(int fin, std::uint8_t mods, std::size_t consumed) {
    if (fin >= 'P' && fin <= 'S') return functionKey(fin - 'P' + 1, mods, consumed);
    if (fin == 'Z') return tabKey(mods | modShift, consumed);
    static constexpr BlockName kNames[] = {{'A', bUp},   {'B', bDown}, {'C', bRight}, {'D', bLeft},
                                           {'H', bHome}, {'F', bEnd},  {'E', bCenter}};
    return namedBlockKey(kNames, std::size(kNames), fin, mods, consumed);
}

std::uint8_t modsOfParam(int p) {
    return p >= 2 && p <= 16 ? std::uint8_t((p - 1) & 7) : 0;
}

// A control sequence longer than this is garbage, however it goes on.
constexpr std::size_t kMaxSequence = 128;

Decoded mouse(int button, int x, int y, bool release, std::size_t consumed) {
    Decoded d;
    d.kind = Decoded::Mouse;
    d.consumed = consumed;
    d.mouseButton = button;
    d.mouseX = x;
    d.mouseY = y;
    d.mouseRelease = release || (button & 0x63) == 3;  // X10: button 3, no motion or wheel
    return d;
}

// ESC [ ... : units[0] is ESC, units[1] is '['.
Decoded csi(const InputUnit* u, std::size_t n, bool final) {
    std::size_t i = 2;
    // Linux console F1..F5: ESC [ [ A..E
    if (i < n && isChar(u[i]) && u[i].code == '[') {
        if (i + 1 >= n) return final ? ignore(n) : needMore();
        const InputUnit& f = u[i + 1];
        if (isChar(f) && f.code >= 'A' && f.code <= 'E') return functionKey(f.code - 'A' + 1, 0, 4);
        return ignore(isChar(f) && f.code >= 0x20 && f.code < 0x7F ? 4 : 3);
    }
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool any = false, private_ = false, sgrMouse = i < n && isChar(u[i]) && u[i].code == '<';
    for (; i < n; ++i) {
        if (i >= kMaxSequence) return ignore(i);
        const InputUnit& c = u[i];
        if (!isChar(c) || c.code < 0x20 || c.code > 0x7E) return ignore(i);  // broken off
        int ch = c.code;
        if (ch >= '0' && ch <= '9') {
            if (count < 4)
                params[count] = params[count] > 9999 ? 99999 : params[count] * 10 + ch - '0';
            any = true;
        } else if (ch == ';' || ch == ':') {
            ++count;
            any = true;
        } else if (ch >= 0x3C && ch <= 0x3F) {
            private_ = true;
        } else if (ch >= 0x20 && ch <= 0x2F && (ch != '$' || private_ || !any)) {
            private_ = true;  // intermediates: nothing we know
        } else {
            // Final byte.
            std::size_t used = i + 1;
            if (ch == 'M' && !any && !private_) {
                // X10 mouse report: three more bytes, each value + 32.
                for (std::size_t k = used; k < used + 3 && k < n; ++k)
                    if (!isChar(u[k]) || u[k].code < 32 || u[k].code > 255) return ignore(k);
                if (n < used + 3) return final ? ignore(n) : needMore();
                return mouse(u[used].code - 32, u[used + 1].code - 33, u[used + 2].code - 33, false,
                             used + 3);
            }
            if (sgrMouse && (ch == 'M' || ch == 'm') && count == 2 && params[1] >= 1 &&
                params[2] >= 1)
                return mouse(params[0], params[1] - 1, params[2] - 1, ch == 'm', used);
            if (private_) return ignore(used);
            int p1 = params[0], p2 = count >= 1 ? params[1] : 0;
            switch (ch) {
                case '~': {
                    if (p1 == 27 && count >= 2) {  // modifyOtherKeys: 27;mods;char~
                        std::uint8_t m = modsOfParam(p2);
                        return character(char32_t(params[2]), m, used);
                    }
                    return tildeKey(p1, modsOfParam(p2), used);
                }
                case '$':
                    return tildeKey(p1, modShift, used);  // rxvt
                case '^':
                    return tildeKey(p1, modCtrl, used);
                case '@':
                    return tildeKey(p1, modCtrl | modShift, used);
                case 'a':
                case 'b':
                case 'c':
                case 'd':  // rxvt Shift+arrows
                    return letterKey(ch - 'a' + 'A', modShift, used);
                case 'u':  // CSI char;mods u
                    if (p1 == 0) return ignore(used);
                    return character(char32_t(p1), modsOfParam(p2), used);
                default:
                    if (p1 > 1 || count > 1) return ignore(used);
                    return letterKey(ch, modsOfParam(p2), used);
            }
        }
    }
    return final ? ignore(n) : needMore();
}

// ESC O x: units[0] is ESC, units[1] is 'O'.
Decoded ss3(const InputUnit* u, std::size_t n, bool final) {
    std::size_t i = 2;
    int param = 0;
    for (; i < n; ++i) {
        if (i >= 6) return ignore(i);
        const InputUnit& c = u[i];
        if (!isChar(c) || c.code < 0x20 || c.code > 0x7E) {
            // ESC O then something else: a broken sequence, the rest stays.
            return ignore(i);
        }
        int ch = c.code;
        if (ch >= '0' && ch <= '9') {
            param = param * 10 + ch - '0';
            continue;
        }
        if (ch == ';') continue;
        std::size_t used = i + 1;
        std::uint8_t mods = modsOfParam(param);
        switch (ch) {
            case 'M':
                return controlChar(0x0D, mods, used);
            case 'j':
                return key(0x372A, mods, used);
            case 'k':
                return key(kbGrayPlus, mods, used);
            case 'm':
                return key(kbGrayMinus, mods, used);
            case 'n':
                return character('.', mods, used);
            case 'o':
                return key(0x352F, mods, used);
            case 'X':
                return character('=', mods, used);
            default:
                if (ch >= 'p' && ch <= 'y') return character(char32_t('0' + ch - 'p'), mods, used);
                return letterKey(ch, mods, used);
        }
    }
    // A lone ESC O is taken as a truncated sequence (Alt+Shift+O is lost).
    return final ? ignore(n) : needMore();
}

}  // namespace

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

namespace {

Decoded keypadKey(int code, std::uint8_t mods, std::size_t consumed) {
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        // xterm convention: F13.. are F1.. with Shift, F25.. Ctrl,
        // F37.. Ctrl+Shift, F49.. Alt.
        int n = code - KEY_F(0);
        int group = (n - 1) / 12;
        static constexpr std::uint8_t kGroupMods[] = {
            0, modShift, modCtrl, modCtrl | modShift, modAlt, modAlt | modShift};
        return functionKey((n - 1) % 12 + 1, mods | kGroupMods[group], consumed);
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
        if (k.code == code) return blockKey(k.block, std::uint8_t(mods | k.mods), consumed);
    switch (code) {
        case KEY_BTAB:
            return tabKey(mods | modShift, consumed);
        case KEY_ENTER:
            return controlChar(0x0D, mods, consumed);
        case KEY_BACKSPACE:
            return controlChar(0x08, mods, consumed);
        default:
            return ignore(consumed);
    }
}

// ESC ] ... BEL or ESC \\: an operating-system command string (a terminal's
// answer to a query, say).  None of it is a key; a lone ESC ] is Alt+].
Decoded osc(const InputUnit* u, std::size_t n, bool final) {
    constexpr std::size_t kLongest = 256;
    for (std::size_t i = 2; i < n && i < kLongest; ++i) {
        if (u[i].keypad) return ignore(i);
        if (u[i].code == 0x07) return ignore(i + 1);
        // Another control character breaks the string off; it is a key again.
        if (u[i].code < 0x20 && u[i].code != 0x1B) return ignore(i);
        if (u[i].code == 0x1B) {
            if (i + 1 < n && !u[i + 1].keypad && u[i + 1].code == '\\') return ignore(i + 2);
            if (i + 1 == n && !final) return needMore();
            return ignore(i);
        }
    }
    if (n >= kLongest) return ignore(kLongest);
    if (!final) return needMore();
    return n == 2 ? character(U']', std::uint8_t(u[1].mods | modAlt), 2) : ignore(n);
}

}  // namespace

Decoded decode(const InputUnit* u, std::size_t n, bool final) {
    if (n == 0) return needMore();
    const InputUnit& first = u[0];
    if (first.keypad) return keypadKey(first.code, first.mods, 1);
    if (first.raw) return ignore(1);
    if (first.code != 0x1B) return character(char32_t(first.code), first.mods, 1);

    // ESC: alone, Alt+key, or the start of a sequence.
    if (n == 1) return final ? key(kbEsc, 0, 1) : needMore();
    const InputUnit& second = u[1];
    if (second.keypad) return keypadKey(second.code, std::uint8_t(second.mods | modAlt), 2);
    if (second.raw) return key(kbEsc, 0, 1);
    switch (second.code) {
        case 0x1B:
            return key(kbEsc, 0, 1);  // the second ESC starts afresh
        case '[':
            return csi(u, n, final);
        case 'O':
            return ss3(u, n, final);
        case ']':
            return osc(u, n, final);
        default:
            return character(char32_t(second.code), std::uint8_t(second.mods | modAlt), 2);
    }
}

}  // namespace termkeys
