// Program-wide state of dkr7test: mode flags, register shadows, counters, the
// table of boards found at start-up, the chosen board, the interrupt hookup,
// the loopback test, the text stores and the window pointers.  Every part of
// the program reads and writes these by name.
#pragma once

#include <cstdint>

#include "platform/pc/pc.h"

class RegWindow;
class RegWindowP;
class ScrollWindow;

// The record of the chosen board.
struct adapter {
    char Name[15];
    char Mod;
    char IDdk;
    char IDpci;
    char Ver;
    unsigned char Int;
    std::uint16_t ID;
    std::uint16_t Base;
    std::uint16_t ErrorMode;  // 0: test stops at the first error; 1: counts errors
    std::uint16_t IrqMode;    // 0: interrupt hooked and used; 1: interrupts off
};

// Flags (0 = off, 1 = on).
extern signed char EditFlag;
extern signed char HelpFlag;
extern signed char HotKeysFlag;
extern signed char TestFlag;

// Register shadows.
extern std::uint16_t RDOK, RDOT, RDIK, RDIT, RMOD, RM, RINT;

// Counters.
extern std::int16_t errors;
extern std::int16_t lineCount;
extern std::int16_t count;
extern std::int16_t co;

// Boards found at start-up.
constexpr int kBoardTableSize = 6;
extern std::uint16_t nPort[kBoardTableSize];
extern std::uint16_t nIRQ[kBoardTableSize];
// What discovery learnt of each board besides its base and IRQ: where it
// sits on the PCI bus and its serial number (the record of a test names the
// board by them).
struct FoundBoard {
    unsigned busDevFun;
    char serial[6];
    bool serialCut;  // the EEPROM did not answer: `serial` is not from it
};
extern FoundBoard nFound[kBoardTableSize];
// The entry of the board table with base `base`, or -1 (entries never filled
// are 0, and 0 is no board's base).
int boardEntry(std::uint16_t base);

// Chosen board.
extern adapter Device;
extern std::uint16_t BAddress;
extern std::uint8_t kIRQ;
// Set when a board has been identified, so that the exit path knows whether
// there is anything to release.
extern bool DeviceIdentified;

// Interrupt hookup and loopback test.
extern volatile std::uint8_t pre;
extern std::uint8_t msk2;
extern pc::InterruptRoutine oldfunc_int;
// The IRQ dk_irq hooked and dk_end has not yet released (0: none), so that
// an early end (a signal, a hung-up terminal) knows what to take down.
extern std::uint8_t hookedIrq;
extern std::uint16_t err;

// Text stores.
constexpr int kHelpLines = 500;
constexpr int kHelpLineChars = 132;
extern char* lines[kHelpLines];
constexpr int kStoreLines = 30;
constexpr int kStoreLineBytes = 80;
extern char strings[kStoreLines][kStoreLineBytes];
extern char mod[kStoreLines];

// Windows.
extern RegWindow* RW_first;
extern RegWindowP* RW_last;
extern ScrollWindow* SW;

// Puts every program-wide variable of dkr7test (these, the PCI results and
// the discovery results) back to its start value.  Frees nothing: the help
// lines are owned by the help loader.
void resetProgramState();
