// pciscan: lists every PCI board of the maker, with its own discovery over
// the PCI BIOS wrappers and the serial-EEPROM read of board/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scan {

// Results of the last mainDISCR call (names as in dkr7test's discovery, but
// pciscan's own set).
extern char SN[6];
extern unsigned wPort;
extern int nFoundIrq;
extern char TP[9];
extern unsigned long IDdev;
extern int fDevFound1, iDev, nFoundDev;
// Set when the serial number or the type text of the last board read could
// not be read (the EEPROM wait was given up).
extern bool SNcut, TPcut;

// Board nDev (from 1) among the devices 10B5:9030 whose subsystem vendor is
// the maker's (any model); 1 when it exists and has a non-zero I/O base.
// Its serial number and type text are read from the EEPROM only for it.
std::uint16_t mainDISCR(std::int16_t nDev);

// The listing on standard output.  Returns the exit status: 0, or 1
// without a PCI BIOS.
int listBoards();
// The same boards as one JSON object (UTF-8) of the same shape whatever
// is found: format, program, version, boards (an array, empty when there is
// none) and error (null, or the code and message of what kept the boards
// from being listed).  Returns the exit status, as listBoards.
int listBoardsJson();

// A text whose bytes all read as ones: refused (configuration space past
// 0x3F needs root) or never written.
bool allOnes(const char* text, std::size_t width);

void resetState();

}  // namespace scan
