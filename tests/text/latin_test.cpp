// Latin letters for Cyrillic, and the texts in the terminal's character set.
#include "platform/text/latin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/text/cp866.h"

namespace {

// One byte in gives one byte out, so converted text keeps its width and columns: Щ is just S here,
// against SHCH in latin::text. A result of 0 means there is no letter and the caller keeps its own
// byte, as the loop over word does.
TEST(Latin, OneLetterForEveryCyrillicLetter) {
    std::set<char> lower;
    for (int b = 0x80; b <= 0xF7; ++b) {
        if (b >= 0xB0 && b <= 0xDF) {
            EXPECT_EQ(latin::letter(std::uint8_t(b)), 0) << b;  // box drawing: no letter
            continue;
        }
        const char l = latin::letter(std::uint8_t(b));
        EXPECT_TRUE((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z') || l == '\'') << b;
    }
    const std::string word = "Настройки прерываний ЩЖЁЪ"_cp;
    std::string shown;
    for (char c : word)
        shown += latin::letter(std::uint8_t(c)) ? latin::letter(std::uint8_t(c)) : c;
    EXPECT_EQ(shown, "Nastrojki preryvanij SZE'");
    EXPECT_EQ(latin::letter('A'), 0);
}

// Capitals in a multi-letter result depend on the neighbours: Щ gives SHCH before the capital in
// ЩИТ, Shch before the small letter in Щит, and SHCH at the end of ПЛАЩ, where a capital stands
// before it. With no letter beside it, as Ж alone or Х in Х1, only the first Latin letter is a
// capital.
TEST(Latin, RunningTextInTheMultiLetterScheme) {
    const struct {
        const char* cp866;
        const char* latin;
    } cases[] = {
        {"Ошибка. \nБазовый адрес(HEX) : "_cp, "Oshibka. \nBazovyy adres(HEX) : "},
        {"ВВОДИМ ПАРАМЕТРЫ АДАПТЕРА."_cp, "VVODIM PARAMETRY ADAPTERA."},
        {"ОШИБКА ЩИТ Щит ПЛАЩ Ж"_cp, "OSHIBKA SHCHIT Shchit PLASHCH Zh"},
        {"разъему Х1 платы"_cp, "raz\"emu Kh1 platy"},
        {"сер.N    тип ёж Ёлка"_cp, "ser.N    tip yozh Yolka"},
        {"Цикл чисел: юла, Яма, хэш"_cp, "Tsikl chisel: yula, Yama, khesh"},
        {"RID=40d0h\n", "RID=40d0h\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(latin::text(c.cp866), c.latin) << c.latin;
}

TEST(LocaleOutput, TextsInEachCharacterSet) {
    const std::string text = "Не найден PCI BIOS\n"_cp;
    const struct {
        const char* charset;
        std::string bytes;
    } cases[] = {
        {"UTF-8", "Не найден PCI BIOS\n"},
        {"KOI8-R", "\xEE\xC5 \xCE\xC1\xCA\xC4\xC5\xCE PCI BIOS\n"},
        {"CP1251", "\xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED PCI BIOS\n"},
        {"IBM866", text},
        {"ANSI_X3.4-1968", "Ne nayden PCI BIOS\n"},
        // A set without Cyrillic: transliterated; Latin-1 keeps its own letters.
        {"ISO-8859-1", "Ne nayden PCI BIOS\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp866::toCharset(text, c.charset), c.bytes) << c.charset;
    // A character the set lacks becomes '?'; an unknown set is taken as UTF-8.
    EXPECT_EQ(cp866::toCharset("╔═╗ Я"_cp, "CP1251"), "??? \xDF");
    // Transliteration does not help box characters, which still become '?', while Я grows to two
    // characters, so the output can be longer than the input.
    EXPECT_EQ(cp866::toCharset("╔═╗ Я"_cp, "ANSI_X3.4-1968"), "??? Ya");
    EXPECT_EQ(cp866::toCharset("Я"_cp, "no-such-charset"), "Я");
}

TEST(LocaleOutput, Utf8OfEveryByteAsTheTextForm) {
    // Byte 0 takes part too: the string is built with a length of 1, so the NUL is content and not
    // an end.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        EXPECT_EQ(cp866::toCharset(one, "UTF-8"), cp866::toUtf8(one)) << b;
    }
}

}  // namespace
