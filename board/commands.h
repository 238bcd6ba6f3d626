// Command numbers and help contexts of dkr7test, shared by the register
// windows, the dialogs and the application.
#pragma once

#include <cstdint>

constexpr std::uint16_t cmViewHelp = 200;
constexpr std::uint16_t cmKeyUp = 202;
constexpr std::uint16_t cmKeyDown = 203;
constexpr std::uint16_t cmKeyRight = 204;
constexpr std::uint16_t cmKeyLeft = 205;
constexpr std::uint16_t cmKeyPgUp = 208;
constexpr std::uint16_t cmKeyPgDn = 209;
constexpr std::uint16_t cmEditDone = 210;
constexpr std::uint16_t cmReset = 211;
constexpr std::uint16_t cmIrqSettings = 214;
constexpr std::uint16_t cmReadRint = 215;
constexpr std::uint16_t cmRefresh = 217;
constexpr std::uint16_t cmHotKeys = 218;
constexpr std::uint16_t cmTest = 219;
constexpr std::uint16_t cmTestSettings = 223;
constexpr std::uint16_t cmEditStart = 224;
constexpr std::uint16_t cmVersion = 228;
constexpr std::uint16_t cmAuthors = 229;

constexpr std::uint16_t hcRegActive = 0xFF01;
constexpr std::uint16_t hcChoice = 0xFF02;
constexpr std::uint16_t hcMessage = 0xFF03;
constexpr std::uint16_t hcRegPassive = 0xFF05;
// While the boards are searched: a hanging serial EEPROM holds the program
// until a key ends its read, and nothing else works meanwhile.  No status
// definition covers this context, so the status line shows no item.
constexpr std::uint16_t hcBoardSearch = 0xFF10;
