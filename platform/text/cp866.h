// Code page 866: the one-byte Cyrillic encoding all of the system's texts are
// held in.  Sources write texts in UTF-8 ("Тест"_cp); the literal operator
// converts them at compile time, so widths and positions count CP866 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp866 {

// Unicode of every CP866 byte as text: bytes below 0x80 are ASCII (controls
// stay controls).
inline constexpr char32_t kHigh[128] = {
    // 0x80..0xAF: А..Я а..п
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0..0xDF: shades, box drawing and blocks (as in code page 437)
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0..0xEF: р..я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0..0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0};

// Screen glyphs of the bytes below 0x20 (the PC's graphic control characters).
inline constexpr char32_t kLowGlyph[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Text form: the character a byte stands for in running text.
constexpr char32_t toUnicode(std::uint8_t b) {
    return b < 0x80 ? char32_t(b) : kHigh[b - 0x80];
}

// Screen form: what a cell holding byte b shows (controls as their glyphs).
constexpr char32_t glyph(std::uint8_t b) {
    if (b < 0x20) return kLowGlyph[b];
    if (b == 0x7F) return 0x2302;
    return toUnicode(b);
}

// The CP866 byte of a character, or -1 when code page 866 has none.  The
// screen glyphs of the control bytes map back to those bytes too.
constexpr int fromUnicode(char32_t c) {
    if (c < 0x80) return int(c);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == c) return 0x80 + i;
    for (int i = 1; i < 32; ++i)
        if (kLowGlyph[i] == c) return i;
    if (c == 0x2302) return 0x7F;
    return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i.  Returns U+FFFD on an
// invalid sequence (one byte consumed).
constexpr char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    auto b0 = std::uint8_t(s[i]);
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        auto b = std::uint8_t(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
        int c1 = cont(1);
        if (c1 >= 0) {
            i += 2;
            return char32_t(((b0 & 0x1F) << 6) | c1);
        }
    } else if ((b0 & 0xF0) == 0xE0) {
        int c1 = cont(1), c2 = cont(2);
        if (c1 >= 0 && c2 >= 0) {
            char32_t c = char32_t(((b0 & 0x0F) << 12) | (c1 << 6) | c2);
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                i += 3;
                return c;
            }
        }
    } else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) {
        int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
            char32_t c = char32_t(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                i += 4;
                return c;
            }
        }
    }
    ++i;
    return 0xFFFD;
}

void appendUtf8(std::string& out, char32_t c);

// Whole strings.  fromUtf8 turns characters outside CP866 (and invalid
// sequences) into `replacement`.
std::string toUtf8(std::string_view cp866Text);
std::string fromUtf8(std::string_view utf8, char replacement = '?');
bool isValidUtf8(std::string_view s);

// Conversion for output to the user's terminal, in the character set of the
// locale (LC_ALL, LC_CTYPE, LANG; read once): UTF-8, KOI8-R, CP1251, CP866
// or any other iconv knows.  Where that set has no Cyrillic (the C and POSIX
// locales) the letters are transliterated (latin.h); other characters it
// lacks become '?'.  An unknown set is taken as UTF-8.
std::string toOutput(std::string_view cp866Text);
// The same for a named character set (an iconv name, e.g. "KOI8-R").
std::string toCharset(std::string_view cp866Text, const std::string& charset);
// The character set of the locale, as nl_langinfo(CODESET) names it.
std::string localeCharset();

// Compile-time literals.
template <std::size_t N>
struct Utf8Literal {
    char s[N]{};
    consteval Utf8Literal(const char (&in)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            s[i] = in[i];
    }
};

template <Utf8Literal L>
consteval auto encodeLiteral() {
    struct Out {
        char data[sizeof(L.s)]{};
        std::size_t size = 0;
    } out;
    std::string_view v(L.s, sizeof(L.s) - 1);
    std::size_t i = 0;
    while (i < v.size()) {
        char32_t c = decodeUtf8(v, i);
        int b = fromUnicode(c);
        if (b < 0) throw "character outside code page 866";
        out.data[out.size++] = char(std::uint8_t(b));
    }
    out.data[out.size] = 0;
    return out;
}

template <Utf8Literal L>
inline constexpr auto kEncoded = encodeLiteral<L>();

}  // namespace cp866

// "Текст"_cp: the NUL-terminated CP866 bytes of a UTF-8 source literal.
template <cp866::Utf8Literal L>
consteval const char* operator""_cp() {
    return cp866::kEncoded<L>.data;
}
