// The board's interrupt on a real machine, at its bridge's INTCSR (local
// register 0x4C, bridge.h).  Two ways:
//
// Polled (no kernel driver): the PCI interrupt enable (bit 6) is kept off so
// the kernel never sees the line; the chosen local input is enabled and its
// status bit is looked at (active()); an edge-mode input is cleared after
// every look that found it set.  The start value goes back when the source
// is restored (edge-clear bits masked out), and bit 6 only once the board
// is quiet: else the next edge at its inputs would assert INTA# with no
// handler in the kernel, which on a shared line ends with the kernel
// disabling the line for every device on it.
//
// UIO (the board bound to uio_cif, platform-notes F): bit 6 stays on, the
// kernel's handler answers INTA# and clears LINTi1's enable; the program
// learns of the interrupt from /dev/uioN (uio_device.h) and sets the enable
// again (rearm()) once it has served the board.  INTCSR is never looked at.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/hw/bridge.h"
#include "platform/hw/restore_note.h"
#include "platform/pci/local_regs.h"

namespace hw {

// Where the board's interrupt is taken.  Auto: through UIO when the board
// is bound to uio_cif, else polled at the input(s) the board's EEPROM
// enabled at power-up (INTCSR's start value).  Lint1, Lint2: polled at that
// input.  Uio: through uio_cif (LINTi1 only).  None: nowhere.
enum class IrqSource { Auto, Lint1, Lint2, Uio, None };
bool parseIrqSource(const std::string& text, IrqSource& out);
const char* irqSourceName(IrqSource s);

// Sees that the board is given back however the program ends.
class Guard {
  public:
    virtual ~Guard() = default;
    // From now on `giveBack` runs if the program ends without release().
    virtual bool watch(std::function<void()> giveBack) = 0;
    virtual void release() = 0;
};

// How INTCSR was given back.
struct GivenBack {
    bool whole = true;        // as it was before the program (or nothing was taken)
    std::uint16_t value = 0;  // what INTCSR was left at
    std::string why;          // when not whole: why bit 6 stayed off
};

// The bridge's register and its bits, by their owner's names.
constexpr unsigned kIntcsr = localcfg::kIntcsr;
namespace intcsr = localcfg::intcsr;

class InterruptSource {
  public:
    // `regs` null: the registers could not be reached, for `why`.
    InterruptSource(std::unique_ptr<BridgeRegs> regs, IrqSource choice, std::string why = "");
    ~InterruptSource();
    InterruptSource(const InterruptSource&) = delete;
    InterruptSource& operator=(const InterruptSource&) = delete;

    // What takes the board's own request away (its interrupt mask to 0, its
    // flags read), false with `why` when it cannot.  Without it bit 6 is
    // never given back.
    using Quiet = std::function<bool(std::string& why)>;
    void setQuiet(Quiet quiet) { quiet_ = std::move(quiet); }
    // Watches over the program from arm() to restore().
    void setGuard(std::unique_ptr<Guard> guard) { guard_ = std::move(guard); }
    // Where a bit 6 that cannot be given back is noted, and where one a
    // program before this one had to leave off is found (arm() takes its
    // start value back over, restore() gives it back).
    void setNote(RestoreNote note) { note_ = std::move(note); }

    // Reads the start value and writes it back with bit 6 off and the
    // chosen input enabled (also when none can be watched: then the PCI
    // interrupt stays off all the same); through UIO, with bit 6 as it is and
    // LINTi1 enabled.  False when the interrupt cannot be observed; reason()
    // says why.  Once.
    bool arm();
    // INTCSR was taken over (restore() puts it back).
    bool armed() const { return armed_; }
    bool observable() const { return observable_; }
    // One look at the status: true while the board requests (for an edge
    // input: an edge since the last look).  Polled only.
    bool active();
    // Through UIO: LINTi1's enable on again (the kernel's handler cleared
    // it), its latched edge cleared first for an edge-mode input.  False
    // when INTCSR cannot be written.
    bool rearm();
    bool throughUio() const { return choice_ == IrqSource::Uio; }
    // The start value back, bit 6 only once the board is quiet (else noted;
    // through UIO the kernel's handler answers the line, and bit 6 stays as
    // the module expects it); the guard released.  Idempotent.
    GivenBack restore();
    // restore() without releasing the guard: what the watcher does.
    GivenBack giveBack();

    const std::string& reason() const { return reason_; }
    // The note of an earlier program's run whose start value arm() took over.
    bool tookOver() const { return tookOver_; }
    const PendingRestore& earlierRun() const { return earlier_; }
    std::uint16_t startValue() const { return start_; }
    // Status bits watched (kLint1Status and/or kLint2Status) once armed.
    std::uint16_t watched() const { return watch_; }
    // Whether a request of the board could assert INTA# with no handler in
    // the kernel: INTCSR out of reach (its bit 6 unknown), or left with bit
    // 6 on as the EEPROM set it because it could not be written.  Known
    // once arm() was tried; never through UIO (the module answers).
    bool mayAssertUnanswered() const { return unanswered_; }

  private:
    std::uint16_t restoreValue() const;
    bool quietBoard(std::uint16_t want, std::string& why);
    void takeOverEarlierRun(std::uint16_t now);
    std::unique_ptr<BridgeRegs> regs_;
    IrqSource choice_;
    std::string reason_;
    Quiet quiet_;
    std::unique_ptr<Guard> guard_;
    RestoreNote note_;
    PendingRestore earlier_;
    bool tried_ = false, armed_ = false, observable_ = false, tookOver_ = false;
    bool unanswered_ = true;
    std::uint16_t start_ = 0, running_ = 0, watch_ = 0, edgeClear_ = 0;
    long pid_ = 0;
    std::string program_;
};

}  // namespace hw
