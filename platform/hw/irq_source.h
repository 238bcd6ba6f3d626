// The board's interrupt on a real machine, without a kernel driver: the
// bridge's INTCSR (local register 0x4C, through BAR1 I/O or BAR0 memory) is
// looked at, with the PCI interrupt enable (bit 6) kept off so the kernel
// never sees the line.  While armed, the chosen local input is enabled and
// its status bit tells whether the board requests; an edge-mode input is
// cleared after every look that found it set.  The start value goes back
// when the source is restored (edge-clear bits masked out).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    // Makes sure `value` is written to INTCSR however the program ends
    // (killed, crashed) until disarm() is called.  No-op by default.
    virtual void guard(std::uint16_t) {}
    virtual void unguard() {}
};

// The local registers of the device in `deviceDir` (a sysfs device
// directory): resource1 (I/O, one cycle per pread/pwrite), else resource0
// (memory: mapped, else pread/pwrite).  Null with `why` when neither opens.
std::unique_ptr<BridgeRegs> openBridge(const std::string& deviceDir, std::string& why);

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
    // The start value back; idempotent.
    void restore();

    const std::string& reason() const { return reason_; }
    std::uint16_t startValue() const { return start_; }
    // Status bits watched (kLint1Status and/or kLint2Status) once armed.
    std::uint16_t watched() const { return watch_; }

  private:
    std::uint16_t restoreValue() const;
    std::unique_ptr<BridgeRegs> regs_;
    IrqSource choice_;
    std::string reason_;
    bool tried_ = false, armed_ = false, observable_ = false;
    std::uint16_t start_ = 0, running_ = 0, watch_ = 0, edgeClear_ = 0;
};

}  // namespace hw
