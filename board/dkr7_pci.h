// The DKR7-PCI board's registers (four 16-bit ports at base+0..+6, a
// different register for reading and for writing at each) and the hookup of
// its interrupt.  Each access function is one port access and nothing else.
#pragma once

#include <cstdint>

void wdk(std::uint16_t sa, std::uint16_t d);  // K outputs, base+0
void wdt(std::uint16_t sa, std::uint16_t d);  // T outputs, base+2
void wdd(std::uint16_t sa, std::uint16_t d);  // mode (edge select), base+4
void wdm(std::uint16_t sa, std::uint16_t d);  // interrupt mask, base+6
std::uint16_t rdk(std::uint16_t sa);          // K inputs, base+0
std::uint16_t rdt(std::uint16_t sa);          // T inputs, base+2
std::uint16_t rid(std::uint16_t sa);          // identification, base+4; resets the board
std::uint16_t rin(std::uint16_t sa);          // flags, base+6; clears them

// Installs dk_int for `irq` (1..15) and unmasks it; 0 or above 15 does nothing.
void dk_irq(std::uint8_t irq);
// Resets the board at `sa`, then puts back the vector and mask dk_irq saved.
void dk_end(std::uint16_t sa, std::uint8_t irq);
// dk_end for whatever dk_irq left hooked (nothing when nothing is).
void releaseHookup(std::uint16_t sa);
// The interrupt routine: sets `pre`, fetches the flags into RINT, sends EOI.
void dk_int();
