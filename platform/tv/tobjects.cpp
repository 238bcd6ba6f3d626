/*
 * Implements the value types that views draw and test with, plus the conversions between
 * characters and key codes. Rectangles are half-open and changed in place, and draw buffers are
 * filled cell by cell up to their capacity. A character is upper-cased by one CP866-aware helper,
 * then goes through the keymap tables to its Alt code; getAltChar takes the reverse path. Command
 * sets are 256-bit maps that ignore numbers outside their range.
 */
#include "platform/tv/tobjects.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/tv/keymap.h"

TRect& TRect::move(int dx, int dy) {
    a.x += dx, a.y += dy, b.x += dx, b.y += dy;
    return *this;
}

// Negative amounts shrink the rectangle and can leave b before a, which isEmpty() reports as
// empty.
TRect& TRect::grow(int dx, int dy) {
    a.x -= dx, a.y -= dy, b.x += dx, b.y += dy;
    return *this;
}

// Disjoint input gives an inverted result, not a zero one: columns 0..5 and 8..10 become a.x = 8,
// b.x = 5, so the result needs an isEmpty() test.
TRect& TRect::intersect(const TRect& r) {
    a.x = std::max(a.x, r.a.x), a.y = std::max(a.y, r.a.y);
    b.x = std::min(b.x, r.b.x), b.y = std::min(b.y, r.b.y);
    return *this;
}

// The result is the bounding box of both. An empty operand is not skipped: its corners still widen
// the box.
TRect& TRect::Union(const TRect& r) {
    a.x = std::min(a.x, r.a.x), a.y = std::min(a.y, r.a.y);
    b.x = std::max(b.x, r.b.x), b.y = std::max(b.y, r.b.y);
    return *this;
}

bool TRect::contains(const TPoint& p) const {
    return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y;
}

bool TRect::isEmpty() const {
    return a.x >= b.x || a.y >= b.y;
}

// shutDown runs while the derived object is still whole, so virtual calls made from it reach the
// derived class; from the base destructor they would not.
void TObject::destroy(TObject* o) {
    if (!o) return;
    o->shutDown();
    delete o;
}

// The extra byte in front holds the length, so len must be at most 255. With a null d the entries
// stay zero.
TPalette::TPalette(const char* d, ushort len) : data(std::size_t(len) + 1) {
    data[0] = uchar(len);
    if (d && len) std::memcpy(data.data() + 1, d, len);
}

// A zero c keeps the characters and a zero attr keeps the attributes, so one call can change just
// one of the two.
void TDrawBuffer::moveChar(ushort indent, char c, ushort attr, ushort count) {
    for (int i = indent; i < indent + count && i < capacity; ++i) {
        if (c) data[i].ch = uchar(c);
        if (attr) data[i].attr = uchar(attr);
    }
}

void TDrawBuffer::moveStr(ushort indent, const char* str, ushort attr) {
    if (!str) return;
    for (int i = indent; *str && i < capacity; ++i, ++str) {
        data[i].ch = uchar(*str);
        if (attr) data[i].attr = uchar(attr);
    }
}

void TDrawBuffer::moveCStr(ushort indent, const char* str, ushort attrs) {
    if (!str) return;
    bool high = false;
    for (int i = indent; *str && i < capacity; ++str) {
        // A '~' switches the attribute byte and takes up no cell: with attrs 0x2F1E, "~F~ile"
        // gives F 0x2F and "ile" 0x1E.
        if (*str == '~') {
            high = !high;
            continue;
        }
        data[i].ch = uchar(*str);
        data[i].attr = uchar(high ? attrs >> 8 : attrs & 0xFF);
        ++i;
    }
}

// The source is one character byte per cell, not an array of cells.
void TDrawBuffer::moveBuf(ushort indent, const void* source, ushort attr, ushort count) {
    auto s = static_cast<const uchar*>(source);
    if (!s) return;
    for (int i = 0; i < count && indent + i < capacity; ++i) {
        data[indent + i].ch = s[i];
        if (attr) data[indent + i].attr = uchar(attr);
    }
}

void TDrawBuffer::putChar(ushort indent, char c) {
    if (indent < capacity) data[indent].ch = uchar(c);
}

void TDrawBuffer::putAttribute(ushort indent, ushort attr) {
    if (indent < capacity) data[indent].attr = uchar(attr);
}

int cstrlen(const char* s) {
    int n = 0;
    for (; s && *s; ++s)
        if (*s != '~') ++n;
    return n;
}

namespace {
// The keys that have Alt codes: the letters and the digit row.
bool hasAltCode(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '=';
}

char upper(char c) {
    auto u = uchar(c);
    if (u < 0x80) return char(std::toupper(u));
    // CP866 lower-case Cyrillic: а..п = 0xA0..0xAF, р..я = 0xE0..0xEF, ё = 0xF1
    if (u >= 0xA0 && u <= 0xAF) return char(u - 0x20);
    // The second lower-case block lies further from its capitals: 0xE0 becomes 0x90.
    if (u >= 0xE0 && u <= 0xEF) return char(u - 0x50);
    if (u == 0xF1) return char(0xF0);
    return c;
}
}  // namespace

char hotKey(const char* s) {
    if (!s) return 0;
    const char* p = std::strchr(s, '~');
    // A '~' that ends the string has the terminator after it and so gives 0.
    return p && p[1] ? upper(p[1]) : 0;
}

ushort getAltCode(char c) {
    if (!c) return 0;
    c = upper(c);
    if (uchar(c) == 0xF0) return kbAltSpace;
    if (!hasAltCode(c)) return 0;
    return keymap::altCodeOfScan(keymap::scanOfAscii(c));
}

char getAltChar(ushort keyCode) {
    // A nonzero low byte means that the key yields a character, so it is no Alt code.
    if (keyCode & 0xFF) return 0;
    if (keyCode == kbAltSpace) return char(0xF0);
    char c = upper(keymap::asciiOfScan(keymap::scanOfAltCode(keyCode)));
    return hasAltCode(c) ? c : 0;
}

char getCtrlChar(ushort keyCode) {
    int c = keyCode & 0xFF;
    // Code 3 gives 'C'; codes outside 1..26 give 0.
    return (c >= 1 && c <= 26) ? char('A' + c - 1) : 0;
}

ushort getCtrlCode(uchar ch) {
    // The Alt code supplies the high byte and the control character the low one. Setting bit 0x20
    // folds case, so 'C' and 'c' both give 3.
    return ushort(getAltCode(char(ch)) |
                  (((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') ? ((ch | 0x20) - 'a' + 1) : ch));
}

bool TCommandSet::has(int cmd) const {
    // Eight commands share a byte: command 10 is bit 2 of cmds[1].
    return cmd >= 0 && cmd < 256 && (cmds[cmd >> 3] & (1 << (cmd & 7)));
}

void TCommandSet::enableCmd(int cmd) {
    if (cmd >= 0 && cmd < 256) cmds[cmd >> 3] |= uchar(1 << (cmd & 7));
}

void TCommandSet::disableCmd(int cmd) {
    if (cmd >= 0 && cmd < 256) cmds[cmd >> 3] &= uchar(~(1 << (cmd & 7)));
}

void TCommandSet::enableCmd(const TCommandSet& s) {
    for (int i = 0; i < 32; ++i)
        cmds[i] |= s.cmds[i];
}

void TCommandSet::disableCmd(const TCommandSet& s) {
    for (int i = 0; i < 32; ++i)
        cmds[i] &= uchar(~s.cmds[i]);
}

bool TCommandSet::isEmpty() const {
    for (uchar c : cmds)
        if (c) return false;
    return true;
}

TCommandSet& TCommandSet::operator&=(const TCommandSet& s) {
    for (int i = 0; i < 32; ++i)
        cmds[i] &= s.cmds[i];
    return *this;
}

TCommandSet& TCommandSet::operator|=(const TCommandSet& s) {
    for (int i = 0; i < 32; ++i)
        cmds[i] |= s.cmds[i];
    return *this;
}

char toUpperCp866(char c) {
    return upper(c);
}

ushort ctrlToArrow(ushort keyCode) {
    static const uchar ctrl[] = {0x13, 0x04, 0x05, 0x18, 0x01, 0x06, 0x07, 0x16, 0x12, 0x03, 0x08};
    static const ushort arrow[] = {kbLeft, kbRight, kbUp,   kbDown, kbHome, kbEnd,
                                   kbDel,  kbIns,   kbPgUp, kbPgDn, kbBack};
    // The two tables pair up by index. A cursor key such as kbHome (0x4700) has a zero low byte,
    // matches nothing and is returned unchanged.
    uchar lo = uchar(keyCode & 0xFF);
    for (int i = 0; i < 11; ++i)
        if (lo == ctrl[i]) return arrow[i];
    return keyCode;
}

char* newStr(const char* s) {
    if (!s) return nullptr;
    auto n = std::strlen(s);
    char* r = new char[n + 1];
    std::memcpy(r, s, n + 1);
    return r;
}
