// A simulated DKR7-PCI board on the port bus: the four 16-bit ports at
// base+0..+6, the loopback plug, edge flags, the interrupt request and the
// reset by reading the identification register, with the faults a
// BoardConfig asks for.  The request goes into a local interrupt input of
// the board's PCI 9030, whose INTCSR decides whether INTA# follows; whoever
// owns the board wires INTA# (bridge().onInta) to an interrupt line.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"
#include "platform/sim/local_9030.h"
#include "platform/sim/machine_file.h"

namespace sim {

class Dkr7Board : public pc::PortDevice {
  public:
    // Does not claim its ports: the machine that owns it does.
    explicit Dkr7Board(const BoardConfig& config);

    // Only 16-bit accesses at base+0, +2, +4, +6 reach a register; byte
    // accesses and odd offsets read all ones and write nothing.
    std::uint16_t in(unsigned port, bool wide) override;
    void out(unsigned port, std::uint16_t value, bool wide) override;

    const BoardConfig& config() const { return config_; }
    // Switches the plug, the stuck inputs and the faults to those of
    // `faults` while the board runs (a long run with faults coming and
    // going); its address, IRQ and identity stay (and the EEPROM, which is
    // the PCI function's).
    void setFaults(const BoardConfig& faults);
    // What the board holds now (for tests and the PCI function).
    std::uint16_t outK() const { return outK_; }
    std::uint16_t outT() const { return outT_; }
    std::uint16_t mode() const { return mode_; }
    std::uint16_t mask() const { return mask_; }
    std::uint16_t flags() const { return flags_; }
    bool requesting() const { return line_; }
    Local9030& bridge() { return bridge_; }
    // The levels on the input lines.
    std::uint16_t inK() const { return (config_.plug ? outK_ : 0) | config_.stuckK; }
    std::uint16_t inT() const { return (config_.plug ? outT_ : 0) | config_.stuckT; }

  private:
    void drive(std::uint16_t k, std::uint16_t t);
    void updateRequest();
    void setLine(bool high);

    BoardConfig config_;
    Local9030 bridge_;
    std::uint16_t outK_ = 0, outT_ = 0, mode_ = 0, mask_ = 0, flags_ = 0;
    bool line_ = false;
    bool spurious_ = false;  // the spurious-irq fault's request, until RINT is read
};

}  // namespace sim
