// Latin letters for the Cyrillic letters of code page 866, for terminals
// whose character set has no Cyrillic (the C and POSIX locales).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace latin {

// One Latin letter (or an apostrophe for the hard and soft signs) per
// Cyrillic letter, so that a screen cell still holds one character and the
// layout stays as it is.  0 for a byte that is no Cyrillic letter.
char letter(std::uint8_t cp866);

// Running text in the usual multi-letter scheme ("Ошибка" -> "Oshibka",
// "ЩИТ" -> "SHCHIT"); bytes that are no Cyrillic letter are kept.
std::string text(std::string_view cp866Text);

}  // namespace latin
