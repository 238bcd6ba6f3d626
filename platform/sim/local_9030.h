// The local configuration registers of a simulated PCI 9030 (what BAR0 and
// BAR1 reach): 128 bytes, of which INTCSR at 0x4C has meaning.  The board
// drives one of the bridge's local interrupt inputs (LINTi1 or LINTi2); the
// bridge turns it into its status bits and, with the PCI interrupt enable
// (bit 6) set, into INTA#.
//
// INTCSR (platform/pci/local_regs.h): the status bits follow the inputs
// whatever the enables say; an input with its edge select on and active high
// latches its status on the rising edge until its edge-clear bit is written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/pci/local_regs.h"

namespace sim {

class Local9030 {
  public:
    // `wired`: the input (1 or 2) the board drives; the other one rests at
    // its inactive level.
    explicit Local9030(std::uint16_t intcsr = localcfg::intcsr::kLint1Enable |
                                              localcfg::intcsr::kLint1High |
                                              localcfg::intcsr::kPciEnable,
                       int wired = 1);

    // Accesses of 1, 2 or 4 bytes inside the 128 (callers check).
    std::uint32_t read(unsigned reg, unsigned width) const;
    void write(unsigned reg, unsigned width, std::uint32_t value);

    std::uint16_t intcsr() const;
    // Level of local interrupt input 1 or 2 (true: the board requests).
    void setInput(int n, bool high);
    bool inta() const { return inta_; }
    // Called with the new level whenever INTA# changes.
    std::function<void(bool)> onInta;
    // Every value written to INTCSR (what the register held afterwards).
    std::function<void(std::uint16_t)> onIntcsrWrite;

  private:
    void update();
    std::array<std::uint8_t, localcfg::kSize> regs_{};
    bool input_[2] = {false, false};
    bool latched_[2] = {false, false};
    bool inta_ = false;
    int wired_ = 1;
};

}  // namespace sim
