// The board's interrupt on a real machine, without a kernel driver: the
// bridge's INTCSR (local register 0x4C, through BAR1 I/O or BAR0 memory) is
// looked at, with the PCI interrupt enable (bit 6) kept off so the kernel
// never sees the line.  While armed, the chosen local input is enabled and
// its status bit tells whether the board requests; an edge-mode input is
// cleared after every look that found it set.  The start value goes back
// when the source is restored (edge-clear bits masked out), and bit 6 only
// once the board is quiet: else the next edge at its inputs would assert
// INTA# with no handler in the kernel, which on a shared line ends with the
// kernel disabling the line for every device on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/hw/restore_note.h"
#include "platform/pci/local_regs.h"

namespace hw {

// Which local input carries the board's interrupt.  Auto: the one(s) the
// board's EEPROM enabled at power-up (INTCSR's start value).
enum class IrqSource { Auto, Lint1, Lint2, None };
bool parseIrqSource(const std::string& text, IrqSource& out);
const char* irqSourceName(IrqSource s);

// 16-bit access to the bridge's local registers.
class BridgeRegs {
  public:
    virtual ~BridgeRegs() = default;
    virtual bool read16(unsigned offset, std::uint16_t& value) = 0;
    virtual bool write16(unsigned offset, std::uint16_t value) = 0;
    // The descriptor behind the registers (kept open by the watcher), or -1.
    virtual int handle() const { return -1; }
};

// The local registers of the device in `deviceDir` (a sysfs device
// directory): resource1 (I/O, one cycle per pread/pwrite), else resource0
// (memory: mapped, else pread/pwrite), each only if it is the kernel's kind
// of file and of the size of its BAR (`bar0Size`, `bar1Size` from the
// device's resource file).  Null with `why` when neither opens.
std::unique_ptr<BridgeRegs> openBridge(const std::string& deviceDir, unsigned long long bar0Size,
                                       unsigned long long bar1Size, std::string& why);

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
    // interrupt stays off all the same).  False when the interrupt cannot be
    // observed; reason() says why.  Once.
    bool arm();
    // INTCSR was taken over (restore() puts it back).
    bool armed() const { return armed_; }
    bool observable() const { return observable_; }
    // One look at the status: true while the board requests (for an edge
    // input: an edge since the last look).
    bool active();
    // The start value back, bit 6 only once the board is quiet (else noted);
    // the guard released.  Idempotent.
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
    std::uint16_t start_ = 0, running_ = 0, watch_ = 0, edgeClear_ = 0;
    long pid_ = 0;
    std::string program_;
};

}  // namespace hw
