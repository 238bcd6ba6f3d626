// The PC's 8259 pair as programs and the machine model both see it: the
// ports, the EOI command, the vector bases the BIOS sets, how an IRQ number
// maps to a controller, a mask bit and a vector, and the masks a PC's BIOS
// leaves at start.
#pragma once

#include <cstdint>

namespace pc::pic {

constexpr unsigned kMasterCommand = 0x20;
constexpr unsigned kMasterData = 0x21;  // the interrupt mask register
constexpr unsigned kSlaveCommand = 0xA0;
constexpr unsigned kSlaveData = 0xA1;
constexpr unsigned kPortsPerController = 2;

// OCW2 non-specific end of interrupt.
constexpr std::uint8_t kEoi = 0x20;

// Vector bases the BIOS programs: IRQ 0..7 at 0x08, IRQ 8..15 at 0x70.
constexpr int kMasterBase = 0x08;
constexpr int kSlaveBase = 0x70;

// The slave hangs on master input 2 (the cascade).
constexpr unsigned kCascadeInput = 2;

// Masks at start: master IRQ 0, 1, 2 and 6 open, the slave all closed.
constexpr std::uint8_t kBiosMasterMask = 0xB8;
constexpr std::uint8_t kBiosSlaveMask = 0xFF;

// IRQ 0..7 sit on the master, 8..15 on the slave.
constexpr bool onSlave(unsigned irq) {
    return irq > 7;
}
constexpr unsigned maskPort(unsigned irq) {
    return onSlave(irq) ? kSlaveData : kMasterData;
}
constexpr std::uint8_t maskBit(unsigned irq) {
    return std::uint8_t(1u << (irq & 7));
}
constexpr int vectorOf(unsigned irq) {
    return onSlave(irq) ? kSlaveBase + int(irq - 8) : kMasterBase + int(irq);
}

// As on the AT bus, a device on line 2 (taken by the cascade) is wired to
// IRQ 9.
constexpr unsigned wiredIrq(unsigned irq) {
    return irq == kCascadeInput ? 9 : irq;
}

}  // namespace pc::pic
