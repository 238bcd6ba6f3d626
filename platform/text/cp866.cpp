/*
 * Converts whole strings between CP866 and UTF-8 one character at a time, with a Unicode code
 * point as the middle step, and checks UTF-8 with the same decoder.
 */
#include "platform/text/cp866.h"

namespace cp866 {

// Six-bit groups follow a lead byte that tells the length: U+0410 is 0xC0 | 0x10 and 0x80 | 0x10,
// the bytes D0 90.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string toUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text)
        appendUtf8(out, toUnicode(std::uint8_t(ch)));
    return out;
}

std::string fromUtf8(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // decodeUtf8 moves i on by at least one byte even on bad input, so the loop ends.
        int b = fromUnicode(decodeUtf8(utf8, i));
        out += b < 0 ? replacement : char(std::uint8_t(b));
    }
    return out;
}

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t at = i;
        char32_t c = decodeUtf8(s, i);
        // A real U+FFFD is three bytes long; the error answer consumes one.
        if (c == 0xFFFD && i - at == 1) return false;
    }
    return true;
}

}  // namespace cp866
