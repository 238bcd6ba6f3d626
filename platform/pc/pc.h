// Services of the PC the programs run on: port I/O, the interrupt vector
// table and flag, the clock, the keyboard.  They dispatch to the machine
// chosen at start-up (simulated or real); see platform/pc/machine.h.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// Ports.  Unclaimed ports read all ones.
std::uint8_t inportb(unsigned port);
void outportb(unsigned port, std::uint8_t value);
std::uint16_t inport(unsigned port);
void outport(unsigned port, std::uint16_t value);

// The board whose port window starts at `base` is about to be used: it
// becomes this program's alone until the program ends (on real hardware
// other programs of the suite are refused it).  False when another program
// holds it: then `board` names the board ("0000:03:01.0") and `holder` that
// program ("dkr7test (pid 1234)"), and nothing of the board was touched.
// True also where no board answers at `base`.
bool takeBoard(unsigned base, std::string& board, std::string& holder);
// The IRQ to hook for the board at `base`, which the program knows by
// `line` (its configuration byte 0x3C, or what the operator typed): `line`
// itself, except on real hardware for a board whose configuration names no
// interrupt line of the PC (0, 255, above 15; its interrupt is taken at its
// bridge or through uio_cif and needs none): that board is wired to `line`
// when it is one (1 to 15), else to a free line of the software controllers,
// which is returned.
unsigned boardIrq(unsigned base, unsigned line);

// Interrupts.  An interrupt routine is a plain function; the machine saves
// and restores the interrupt flag around it as the processor would.
using InterruptRoutine = void (*)();
InterruptRoutine getvect(int vector);
void setvect(int vector, InterruptRoutine routine);
void disable();
void enable();

// Time: a pause of at least `ms` milliseconds, and the time of day in whole
// seconds (both on the machine's real or virtual clock).
void delay(unsigned ms);
// Work that a program may leave to its waits (showing what it drew, say):
// each delay of 1 ms or more runs it once at its start, inside its own
// time, so that it adds nothing to how long the delay lasts.
using WaitWork = void (*)();
void setWaitWork(WaitWork work);
// Work of the program's own for the next delay of 1 ms or more only (the
// start of a loopback pass), run there before the wait work; null takes
// back what was set and not yet run.
void setNextWaitWork(WaitWork work);
// A busy loop that went once round without waiting (a pass that failed
// before its first wait) shows its output here instead: the wait work runs
// when it last ran a frame of the terminal ago or more (kFrameUs, on the
// real clock whatever the machine's), so that such a loop sends what the
// terminal can show, not a frame each time round.
constexpr int kFrameUs = 1'000'000 / 60;
void runWaitWorkIfDue();
long time();
// The program's own wait begins (its event loop going idle): what the
// machine holds (the port trace) goes out first.  delay() does it itself.
void beforeWait();

// Keyboard: is a key waiting; take one key without echo (waits for it).
// With the default source getch() returns a byte 0..255, or -1 at the end
// of input (kbhit() is then 0).
int kbhit();
int getch();
// Waits at most `ms` milliseconds of the machine's clock for a key, without
// using the processor (a virtual clock passes them at once): 1 when a key
// is waiting.  An ending signal ends the program here, as at every wait.
int waitKey(unsigned ms);
// Whether a person can press a key (the keys come from a terminal): where
// none can, a wait for a key has to end by itself.
bool keyboardAttended();

// Where the keys come from.  The default reads standard input (raw mode on a
// terminal); the full-screen program installs its own source.
class KeyboardSource {
  public:
    virtual ~KeyboardSource() = default;
    virtual bool kbhit() = 0;
    virtual int getch() = 0;
    // Waits at most `ms` milliseconds of real time for a key (or for an
    // ending signal) without using the processor; whether a key is waiting.
    // The default sleeps the time through, then looks.
    virtual bool waitKey(int ms);
    // Whether a person at a terminal gives the keys.
    virtual bool attended() { return true; }
};
// nullptr restores the default source.
void setKeyboard(KeyboardSource* source);

}  // namespace pc
