// Key decoding of the terminal backend: what terminals send -> DOS key codes.
#include "platform/tv/backend/term_keys.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/cp866.h"
#include "platform/tv/backend/term_reader.h"

using termkeys::Decoded;
using termkeys::InputUnit;

namespace {

// The key at the start of units[0..n), as the reader takes them one by one.
// With `final` false an incomplete escape sequence gives NeedMore; with
// `final` true it is dropped (Ignore) so truncated sequences never turn
// into keys.
Decoded decode(const InputUnit* u, std::size_t n, bool final) {
    if (n == 0) return termkeys::needMore();
    termkeys::Reader reader;
    for (std::size_t i = 0; i < n; ++i) {
        Decoded d = reader.take(u[i]);
        if (d.kind == Decoded::NeedMore) continue;
        // A result that ends before this unit covers the ones up to it.
        d.consumed = std::max<std::size_t>(i + d.consumed, 1);
        return d;
    }
    if (!final) return termkeys::needMore();
    Decoded d = reader.finish();
    d.consumed = n;
    return d;
}

struct Key {
    ushort code;
    ushort shift;
    [[maybe_unused]] friend bool operator==(const Key&, const Key&) = default;
};

std::string show(const std::vector<Key>& keys) {
    std::string s;
    for (const Key& k : keys) {
        char b[32];
        std::snprintf(b, sizeof b, "%04X/%X ", k.code, k.shift);
        s += b;
    }
    return s;
}

std::vector<InputUnit> unitsOf(const std::string& utf8) {
    std::vector<InputUnit> u;
    std::size_t i = 0;
    while (i < utf8.size())
        u.push_back(InputUnit{int(cp866::decodeUtf8(utf8, i)), false, 0});
    return u;
}

// Decodes everything as the backend does once no more input comes.
std::vector<Key> decodeAll(std::vector<InputUnit> u, std::vector<Decoded>* mice = nullptr) {
    std::vector<Key> keys;
    while (!u.empty()) {
        Decoded d = decode(u.data(), u.size(), true);
        EXPECT_NE(d.kind, Decoded::NeedMore);
        EXPECT_GE(d.consumed, 1u);
        if (d.kind == Decoded::Key) keys.push_back(Key{d.keyCode, d.shift});
        if (d.kind == Decoded::Mouse && mice) mice->push_back(d);
        u.erase(u.begin(), u.begin() + std::ptrdiff_t(std::min(d.consumed, u.size())));
        if (d.consumed == 0) break;
    }
    return keys;
}

std::vector<Key> decodeAll(const std::string& utf8) {
    return decodeAll(unitsOf(utf8));
}

constexpr ushort S = kbLeftShift, C = kbCtrlShift, A = kbAltShift;

struct Case {
    const char* input;
    std::vector<Key> keys;
};

TEST(TermKeys, SequencesGiveDosKeyCodes) {
    const Case cases[] = {
        // Printable keys carry their scan codes; shifted ones the same key's.
        {"a", {{0x1E61, 0}}},
        {"A", {{0x1E41, S}}},
        {"1", {{0x0231, 0}}},
        {"!", {{0x0221, 0}}},
        {":", {{0x273A, 0}}},
        {" ", {{0x3920, 0}}},
        {"z/", {{0x2C7A, 0}, {0x352F, 0}}},
        // Control keys.
        {"\r", {{kbEnter, 0}}},
        {"\n", {{kbCtrlEnter, C}}},
        {"\t", {{kbTab, 0}}},
        {"\x7f", {{kbBack, 0}}},
        {"\x08", {{kbBack, 0}}},
        {"\x01", {{0x1E01, C}}},
        {"\x1a", {{0x2C1A, C}}},
        {"\x1b", {{kbEsc, 0}}},
        {"\x1b\x1b", {{kbEsc, 0}, {kbEsc, 0}}},
        // Alt: ESC and a key.
        {"\x1bx", {{kbAltX, A}}},
        {"\x1bX", {{kbAltX, A}}},
        {"\x1b"
         "1",
         {{kbAlt1, A}}},
        {"\x1b"
         "0",
         {{kbAlt0, A}}},
        {"\x1b-", {{0x8200, A}}},
        {"\x1b ", {{kbAltSpace, A}}},
        {"\x1b\x7f", {{0x0800, A}}},
        {"\x1b\x1bx", {{kbEsc, 0}, {kbAltX, A}}},
        // Cyrillic: the CP866 byte with the scan code of the key it is on.
        {"й", {{0x10A9, 0}}},
        {"Я", {{0x2C9F, S}}},
        {"ё", {{0x29F1, 0}}},
        {"х", {{0x1AE5, 0}}},
        {"т", {{0x31E2, 0}}},
        {"\x1bт", {{kbAltN, A}}},
        {"\x1bч", {{kbAltX, A}}},
        {"\x1bЙ", {{kbAltQ, A}}},
        // Function keys in the usual terminal forms, with modifiers.
        {"\x1bOP", {{kbF1, 0}}},
        {"\x1b[11~", {{kbF1, 0}}},
        {"\x1b[[A", {{kbF1, 0}}},
        {"\x1b[[E", {{kbF5, 0}}},
        {"\x1b[21~", {{kbF10, 0}}},
        {"\x1b[24~", {{0x8600, 0}}},
        {"\x1b[1;2P", {{kbShiftF1, S}}},
        {"\x1b[17;2~", {{kbShiftF6, S}}},
        {"\x1b[15;5~", {{kbCtrlF5, C}}},
        {"\x1b[13;3~", {{kbAltF3, A}}},
        {"\x1bO2P", {{kbShiftF1, S}}},
        {"\x1b[23;2~", {{0x8700, S}}},
        {"\x1b[23;5~", {{0x8900, C}}},
        {"\x1b[24;3~", {{0x8C00, A}}},
        {"\x1b[21;7~", {{0x7100, ushort(C | A)}}},  // Alt wins over Ctrl
        // Cursor block.
        {"\x1b[A", {{kbUp, 0}}},
        {"\x1bOB", {{kbDown, 0}}},
        {"\x1b[C", {{kbRight, 0}}},
        {"\x1b[D", {{kbLeft, 0}}},
        {"\x1b[1;5D", {{kbCtrlLeft, C}}},
        {"\x1b[1;5C", {{kbCtrlRight, C}}},
        {"\x1b[1;2C", {{kbRight, S}}},
        {"\x1b[1;3A", {{0x9800, A}}},
        {"\x1b[H", {{kbHome, 0}}},
        {"\x1b[F", {{kbEnd, 0}}},
        {"\x1b[1~", {{kbHome, 0}}},
        {"\x1b[4~", {{kbEnd, 0}}},
        {"\x1b[5~", {{kbPgUp, 0}}},
        {"\x1b[6~", {{kbPgDn, 0}}},
        {"\x1b[5;5~", {{kbCtrlPgUp, C}}},
        {"\x1b[2~", {{kbIns, 0}}},
        {"\x1b[3~", {{kbDel, 0}}},
        {"\x1b[2;2~", {{kbShiftIns, S}}},
        {"\x1b[3;2~", {{kbShiftDel, S}}},
        {"\x1b[2;5~", {{kbCtrlIns, C}}},
        {"\x1b[3;5~", {{kbCtrlDel, C}}},
        {"\x1b[Z", {{kbShiftTab, S}}},
        {"\x1b[2$", {{kbShiftIns, S}}},
        {"\x1b[11^", {{0x5E00, C}}},
        {"\x1bOk", {{kbGrayPlus, 0}}},
        {"\x1bOM", {{kbEnter, 0}}},
        // Keys in the "other keys" forms.
        {"\x1b[97;3u", {{kbAltA, A}}},
        {"\x1b[27;5;97~", {{0x1E01, C}}},
        // Keys and sequences mixed.
        {"ab\x1b[Ac", {{0x1E61, 0}, {0x3062, 0}, {kbUp, 0}, {0x2E63, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(decodeAll(c.input)), show(c.keys))
            << "input: " << c.input + (c.input[0] == 27);
    }
}

TEST(TermKeys, GarbageAndTruncatedSequencesGiveNoKeys) {
    const char* garbage[] = {
        "\x1b[",
        "\x1b[1;5",
        "\x1b[?1;2c",
        "\x1b[I",
        "\x1b[O",
        "\x1b[999~",
        "\x1b[200~",
        "\x1b[<0;1",
        "\x1bO",
        "\x1b[[",
        "\x1b[M!",
        "\x1b[99999999999999999A",
        "\xef\xbf\xbd",
        "€",
        "\x1b€",
        "\x1b[2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21X",
        "\x1b[1;2;3H",
        "\x1b]0;title\x07",
        "\x1b]11;rgb:0000/0000/0000\x1b\\",
    };
    for (const char* g : garbage) {
        EXPECT_EQ(show(decodeAll(g)), "") << "input: " << (g[0] == 27 ? g + 1 : g);
        // What follows the garbage still comes through.
        EXPECT_EQ(show(decodeAll(std::string(g) + "\r")).substr(0, 7), "1C0D/0 ")
            << "input: " << (g[0] == 27 ? g + 1 : g);
    }
    // A string without its end: what follows is inside it (a CR is one of
    // the string's own characters) until CAN or SUB cancel it.
    EXPECT_EQ(show(decodeAll("\x1b]0;unterminated")), "");
    EXPECT_EQ(show(decodeAll("\x1b]0;unterminated\r40D0")), "");
    EXPECT_EQ(show(decodeAll("\x1b]0;unterminated\x18\r")), show({{kbEnter, 0}}));
    // A sequence broken off by another key: the rest is kept.
    EXPECT_EQ(show(decodeAll("\x1b[1\x1bx")), show({{kbAltX, A}}));
    EXPECT_EQ(show(decodeAll("\x1b[1;\x01")), show({{0x1E01, C}}));
}

TEST(TermKeys, IncompleteSequencesWaitForMore) {
    for (const char* s : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[M!!", "\x1b[<0;3;4"}) {
        auto u = unitsOf(s);
        EXPECT_EQ(decode(u.data(), u.size(), false).kind, Decoded::NeedMore) << s + 1;
    }
    auto u = unitsOf("\x1b[A");
    EXPECT_EQ(decode(u.data(), u.size(), false).kind, Decoded::Key);
}

TEST(TermKeys, CyrillicLayoutMapsByKeyPosition) {
    // Each Russian letter and the Latin letter on the same key.
    const char* pairs[][2] = {
        {"й", "q"}, {"ц", "w"}, {"у", "e"}, {"к", "r"}, {"е", "t"}, {"н", "y"}, {"г", "u"},
        {"ш", "i"}, {"щ", "o"}, {"з", "p"}, {"х", "["}, {"ъ", "]"}, {"ф", "a"}, {"ы", "s"},
        {"в", "d"}, {"а", "f"}, {"п", "g"}, {"р", "h"}, {"о", "j"}, {"л", "k"}, {"д", "l"},
        {"ж", ";"}, {"э", "'"}, {"я", "z"}, {"ч", "x"}, {"с", "c"}, {"м", "v"}, {"и", "b"},
        {"т", "n"}, {"ь", "m"}, {"б", ","}, {"ю", "."}, {"ё", "`"},
    };
    for (auto& p : pairs) {
        auto cyr = decodeAll(p[0]);
        auto lat = decodeAll(p[1]);
        ASSERT_EQ(cyr.size(), 1u) << p[0];
        ASSERT_EQ(lat.size(), 1u) << p[1];
        EXPECT_EQ(cyr[0].code >> 8, lat[0].code >> 8) << p[0];
        EXPECT_EQ(cyr[0].code & 0xFF, std::uint8_t(cp866::fromUtf8(p[0])[0])) << p[0];
        // Alt with the Russian layout active: the Alt code of the key
        // (ESC [ is where control sequences begin: Alt+[ cannot be told).
        if (p[1][0] == '[') continue;
        EXPECT_EQ(show(decodeAll(std::string("\x1b") + p[0])),
                  show(decodeAll(std::string("\x1b") + p[1])))
            << p[0];
    }
}

TEST(TermKeys, KeypadCodes) {
    struct KCase {
        int code;
        std::uint8_t mods;
        Key key;
    };
    const KCase cases[] = {
        {KEY_F(1), 0, {kbF1, 0}},
        {KEY_F(10), 0, {kbF10, 0}},
        {KEY_F(11), 0, {0x8500, 0}},
        {KEY_F(13), 0, {kbShiftF1, S}},  // xterm: F13 = Shift+F1
        {KEY_F(25 + 4), 0, {kbCtrlF5, C}},
        {KEY_F(49 + 2), 0, {kbAltF3, A}},
        {KEY_UP, 0, {kbUp, 0}},
        {KEY_DOWN, 0, {kbDown, 0}},
        {KEY_LEFT, termkeys::modCtrl, {kbCtrlLeft, C}},
        {KEY_SLEFT, 0, {kbLeft, S}},
        {KEY_SRIGHT, 0, {kbRight, S}},
        {KEY_HOME, 0, {kbHome, 0}},
        {KEY_END, 0, {kbEnd, 0}},
        {KEY_PPAGE, 0, {kbPgUp, 0}},
        {KEY_NPAGE, 0, {kbPgDn, 0}},
        {KEY_IC, 0, {kbIns, 0}},
        {KEY_DC, 0, {kbDel, 0}},
        {KEY_SDC, 0, {kbShiftDel, S}},
        {KEY_BTAB, 0, {kbShiftTab, S}},
        {KEY_BACKSPACE, 0, {kbBack, 0}},
        {KEY_ENTER, 0, {kbEnter, 0}},
    };
    for (const KCase& c : cases) {
        InputUnit u{c.code, true, c.mods};
        EXPECT_EQ(show(decodeAll({u})), show({c.key})) << "keypad code " << c.code;
    }
    // ESC before a keypad key: Alt.
    EXPECT_EQ(show(decodeAll({InputUnit{0x1B, false, 0}, InputUnit{KEY_UP, true, 0}})),
              show({{0x9800, A}}));
    // Keys we have no code for are dropped.
    EXPECT_EQ(show(decodeAll({InputUnit{KEY_PRINT, true, 0}})), "");
}

TEST(TermKeys, ExtendedKeyNames) {
    std::uint8_t mods = 0;
    EXPECT_EQ(termkeys::extendedKey("kLFT5", mods), KEY_LEFT);
    EXPECT_EQ(mods, termkeys::modCtrl);
    EXPECT_EQ(termkeys::extendedKey("kDC3", mods), KEY_DC);
    EXPECT_EQ(mods, termkeys::modAlt);
    EXPECT_EQ(termkeys::extendedKey("kUP2", mods), KEY_UP);
    EXPECT_EQ(mods, termkeys::modShift);
    for (const char* n : {"kUP", "kUP9", "kxIN", "KEY_UP", "", "kEND55"})
        EXPECT_EQ(termkeys::extendedKey(n, mods), 0) << n;
    EXPECT_EQ(termkeys::extendedKey(nullptr, mods), 0);
}

TEST(TermKeys, MouseReports) {
    struct MCase {
        const char* input;
        int button, x, y;
        bool release;
    };
    const MCase cases[] = {
        {"\x1b[<0;11;6M", 0, 10, 5, false}, {"\x1b[<0;11;6m", 0, 10, 5, true},
        {"\x1b[<2;1;1M", 2, 0, 0, false},   {"\x1b[<32;80;25M", 32, 79, 24, false},
        {"\x1b[M !!", 0, 0, 0, false},      {"\x1b[M#+&", 3, 10, 5, true},
        {"\x1b[M@,'", 32, 11, 6, false},
    };
    for (const MCase& c : cases) {
        std::vector<Decoded> mice;
        EXPECT_EQ(show(decodeAll(unitsOf(c.input), &mice)), "") << c.input + 1;
        ASSERT_EQ(mice.size(), 1u) << c.input + 1;
        EXPECT_EQ(mice[0].mouseButton, c.button) << c.input + 1;
        EXPECT_EQ(mice[0].mouseX, c.x) << c.input + 1;
        EXPECT_EQ(mice[0].mouseY, c.y) << c.input + 1;
        EXPECT_EQ(mice[0].mouseRelease, c.release) << c.input + 1;
    }
    // Motion without a button (X10 35) is not a release.
    std::vector<Decoded> mice;
    decodeAll(unitsOf("\x1b[MC!!"), &mice);
    ASSERT_EQ(mice.size(), 1u);
    EXPECT_FALSE(mice[0].mouseRelease);
}

}  // namespace
