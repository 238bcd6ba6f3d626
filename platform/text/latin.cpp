#include "platform/text/latin.h"

namespace latin {

namespace {

// а..я in alphabetical order (CP866 0xA0..0xAF, 0xE0..0xEF); ё apart.
constexpr char kOne[33] = "abvgdezzijklmnoprstufhccss'y'eua";
constexpr const char* kMany[32] = {"a",  "b",  "v",  "g",    "d",  "e", "zh", "z", "i",  "y", "k",
                                   "l",  "m",  "n",  "o",    "p",  "r", "s",  "t", "u",  "f", "kh",
                                   "ts", "ch", "sh", "shch", "\"", "y", "'",  "e", "yu", "ya"};

// Index 0..31 of a Cyrillic letter of the Russian alphabet (ё excluded), and
// whether it is a capital; -1 for other bytes.
int russianIndex(std::uint8_t b, bool& capital) {
    capital = b < 0xA0;
    if (b >= 0x80 && b <= 0x9F) return b - 0x80;
    if (b >= 0xA0 && b <= 0xAF) return b - 0xA0;
    if (b >= 0xE0 && b <= 0xEF) return b - 0xE0 + 16;
    return -1;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The letters of 0xF0..0xF7: Ё ё Є є Ї ї Ў ў.
constexpr char kExtra[9] = "EeEeIiUu";

bool isLetter(std::uint8_t b) {
    bool capital = false;
    return russianIndex(b, capital) >= 0 || (b >= 0xF0 && b <= 0xF7) || (b >= 'A' && b <= 'Z') ||
           (b >= 'a' && b <= 'z');
}

// Ъ and Ь have no capital form in Latin, and say nothing about the word.
bool isCapitalLetter(std::uint8_t b) {
    bool capital = false;
    if (russianIndex(b, capital) >= 0) return capital && b != 0x9A && b != 0x9C;
    if (b >= 0xF0 && b <= 0xF7) return (b & 1) == 0;
    return b >= 'A' && b <= 'Z';
}

}  // namespace

char letter(std::uint8_t b) {
    bool capital = false;
    const int i = russianIndex(b, capital);
    if (i >= 0) return capital ? upper(kOne[i]) : kOne[i];
    if (b >= 0xF0 && b <= 0xF7) return kExtra[b - 0xF0];
    return 0;
}

std::string text(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (std::size_t k = 0; k < s.size(); ++k) {
        const auto b = std::uint8_t(s[k]);
        bool capital = false;
        const int i = russianIndex(b, capital);
        if (i < 0) {
            if (b == 0xF0 || b == 0xF1) {  // Ё ё: yo
                const bool caps =
                    b == 0xF0 && k + 1 < s.size() && isCapitalLetter(std::uint8_t(s[k + 1]));
                out += b == 0xF1 ? "yo" : caps ? "YO" : "Yo";
                continue;
            }
            const char l = letter(b);
            out += l ? l : char(b);
            continue;
        }
        std::string part = kMany[i];
        if (capital) {
            // A capital in a word of capitals makes all its letters capitals.
            const bool nextCapital = k + 1 < s.size() && isCapitalLetter(std::uint8_t(s[k + 1]));
            const bool nextLetter = k + 1 < s.size() && isLetter(std::uint8_t(s[k + 1]));
            const bool prevCapital = k > 0 && isCapitalLetter(std::uint8_t(s[k - 1]));
            const bool caps = nextCapital || (!nextLetter && prevCapital);
            for (std::size_t c = 0; c < part.size(); ++c)
                if (c == 0 || caps) part[c] = upper(part[c]);
        }
        out += part;
    }
    return out;
}

}  // namespace latin
