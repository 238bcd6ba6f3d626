// The PCI 9030's local configuration registers, the 128 bytes BAR0 (memory)
// and BAR1 (I/O) both reach: the offsets and bits the suite uses.  The real
// path, the simulated bridge and the test tool take them from here.
#pragma once

#include <cstdint>

namespace localcfg {

constexpr unsigned kSize = 128;

constexpr unsigned kLas0Range = 0x00;  // LAS0RR: size and space type of local space 0
constexpr unsigned kIntcsr = 0x4C;     // interrupt control/status (16 bits)
constexpr unsigned kProtArea = 0x4E;   // serial EEPROM write-protect boundary (16 bits)
constexpr unsigned kCntrl = 0x50;      // serial EEPROM, reset and init control (32 bits)

namespace cntrl {
constexpr std::uint32_t kEepromPresent = 1u << 28;  // a programmed EEPROM loaded the chip
}  // namespace cntrl

// INTCSR.  The status bits are read only; the edge-clear bits act when
// written as 1 and read as 0.  INTA# is driven while kPciEnable is set and
// an enabled input is active, or kSoftware is set.
namespace intcsr {
constexpr std::uint16_t kLint1Enable = 0x0001, kLint1High = 0x0002, kLint1Status = 0x0004;
constexpr std::uint16_t kLint2Enable = 0x0008, kLint2High = 0x0010, kLint2Status = 0x0020;
constexpr std::uint16_t kPciEnable = 0x0040, kSoftware = 0x0080;
constexpr std::uint16_t kLint1Edge = 0x0100, kLint2Edge = 0x0200;
constexpr std::uint16_t kLint1Clear = 0x0400, kLint2Clear = 0x0800;

constexpr std::uint16_t kStatus = kLint1Status | kLint2Status;
constexpr std::uint16_t kEdgeClear = kLint1Clear | kLint2Clear;
// What a read of INTCSR says that is no setting: the inputs' status and the
// edge-clear bits (read as 0).  A saved or compared value leaves them out.
constexpr std::uint16_t kNoSetting = kStatus | kEdgeClear;

// The bits of local input 1 or 2, for code that treats both alike.
struct Input {
    std::uint16_t enable, high, status, edge, clear;
};
constexpr Input kInputs[2] = {
    {kLint1Enable, kLint1High, kLint1Status, kLint1Edge, kLint1Clear},
    {kLint2Enable, kLint2High, kLint2Status, kLint2Edge, kLint2Clear},
};
constexpr const Input& input(int n) {
    return kInputs[n == 2 ? 1 : 0];
}
}  // namespace intcsr

}  // namespace localcfg
