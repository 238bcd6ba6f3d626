// The DKR7-PCI board as the platform meets it: its identity on the PCI bus,
// where its serial EEPROM keeps the maker's data, and its window of ports.
// The simulated board, the real-hardware machine and the programs all take
// these from here.
#pragma once

#include <cstdint>

namespace dkr7 {

// The PCI 9030 bridge the board is built on.
constexpr std::uint16_t kVendorId = 0x10B5;
constexpr std::uint16_t kDeviceId = 0x9030;
// The maker's subsystem identifiers; the configuration double word at 0x2C
// holds them as kSubsystem (device in the upper half, vendor in the lower).
constexpr std::uint16_t kSubsystemVendorId = 0x4A2D;
constexpr std::uint16_t kSubsystemId = 0x0101;
constexpr std::uint32_t kSubsystem = std::uint32_t(kSubsystemId) << 16 | kSubsystemVendorId;

// The maker's data in the serial EEPROM: the serial number and the type text,
// in CP866.
constexpr unsigned kEepromSerial = 0xCE;
constexpr unsigned kSerialLength = 5;
constexpr unsigned kEepromType = 0x91;
constexpr unsigned kTypeLength = 8;

// The port window (BAR2): four 16-bit registers at these offsets, each with
// one register for reading and another for writing.
constexpr unsigned kPortCount = 8;
constexpr unsigned kRegK = 0;     // write: K outputs; read: K inputs
constexpr unsigned kRegT = 2;     // write: T outputs; read: T inputs
constexpr unsigned kRegMode = 4;  // write: edge mode; read: identification (resets)
constexpr unsigned kRegMask = 6;  // write: interrupt mask; read: flags (clears them)
constexpr unsigned kRegId = kRegMode;
constexpr unsigned kRegFlags = kRegMask;

// The kernel's one driver that can hand the board's interrupt to a program:
// the uio_cif module (written for another 9030 card), whose PCI driver is
// called "hilscher".  Its handler answers LINTi1 only.
constexpr const char* kUioDriver = "hilscher";
constexpr const char* kUioModule = "uio_cif";

}  // namespace dkr7
