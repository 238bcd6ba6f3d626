// dkr7demo: the console interrupt demo.  Its own register access and
// interrupt hookup, bound to the base address `sa` and the IRQ `irq` the
// operator typed, the register test `teste` and the main routine.
#pragma once

#include <cstdint>

#include "platform/pc/pc.h"

// In a namespace of its own: `rint` would meet the C library's rint(), and
// the other names those of the board library.
namespace demo {

// Program-wide state, all zero at start.
extern std::uint16_t sa;
extern std::uint8_t irq;
extern volatile std::uint8_t pre;
extern std::uint8_t msk1, msk2;
extern std::uint16_t err;
extern volatile std::uint16_t rint;
extern pc::InterruptRoutine oldfunc_int;
// dk_irq hooked and dk_end has not released yet (for an early end).
extern bool hooked;

// Register access at `sa`: one 16-bit port access each.
void wdk(std::uint16_t d);  // K outputs, sa+0
void wdt(std::uint16_t d);  // T outputs, sa+2
void wdd(std::uint16_t d);  // mode, sa+4
void wdm(std::uint16_t d);  // mask, sa+6
std::uint16_t rdk();        // K inputs, sa+0
std::uint16_t rdt();        // T inputs, sa+2
std::uint16_t rid();        // identification, sa+4; resets the board
std::uint16_t rin();        // flags, sa+6; clears them

// Hookup of `irq` (0 and above 15: nothing hooked).
void dk_irq();
void dk_end();
void dk_int();
// dk_end when something is hooked.
void releaseHookup();

// The register test: runs cycles until a key is waiting or a cycle failed;
// the code of the last failing stage is left in `err`.
void teste();
// One cycle of it (no reset around it, no key check).  For benchmarks.
void testeCycle();

// The whole dialogue.  Returns the exit status: 0 when the test cycles ran
// without an error code; 1 when the last one ended with one, an interrupt
// came unasked after the hookup, or the input ended at a prompt (nothing
// touched); 3 when no board answered at the address, or another program
// holds the board there (nothing touched).
int demoMain();

// Every program-wide variable back to zero.  For tests.
void resetDemoState();

}  // namespace demo
