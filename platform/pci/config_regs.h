// Offsets and bits in a PCI function's configuration space that the suite
// reads or writes, and the VPD registers of the PCI 9030 through which its
// serial EEPROM is reached.  The real path, the simulated chip and the test
// tool take them from here.
#pragma once

#include <cstdint>

namespace pcicfg {

constexpr unsigned kVendorId = 0x00;
constexpr unsigned kDeviceId = 0x02;
constexpr unsigned kCommand = 0x04;
constexpr unsigned kStatus = 0x06;
constexpr unsigned kRevision = 0x08;  // then the class code, three bytes
constexpr unsigned kClass = 0x09;
constexpr unsigned kCacheLine = 0x0C;
constexpr unsigned kBar0 = 0x10;
constexpr unsigned kBar1 = 0x14;
constexpr unsigned kBar2 = 0x18;       // bit 0 set: an I/O BAR
constexpr unsigned kSubsystem = 0x2C;  // subsystem vendor (low) and id (high)
constexpr unsigned kCapabilities = 0x34;
constexpr unsigned kInterruptLine = 0x3C;
constexpr unsigned kInterruptPin = 0x3D;
// What a configuration read of a BAR carries besides the address.
constexpr unsigned kIoBarFlag = 1;

// The command register.  With a decode bit off the function answers no
// cycle of that space: reads end as all ones, writes are lost.
namespace command {
constexpr std::uint16_t kIo = 0x0001;      // decodes its I/O BARs
constexpr std::uint16_t kMemory = 0x0002;  // decodes its memory BARs
constexpr std::uint16_t kDecode = kIo | kMemory;
constexpr std::uint16_t kParity = 0x0040;  // parity error response
constexpr std::uint16_t kSerr = 0x0100;    // SERR# enable
}  // namespace command

namespace status {
constexpr std::uint16_t kCapabilityList = 0x0010;
}  // namespace status

// Capability identifiers.
constexpr unsigned kCapPowerManagement = 0x01;
constexpr unsigned kCapVpd = 0x03;
constexpr unsigned kCapHotSwap = 0x06;

// PCI 9030 VPD: writing the address (bits 14-0) with bit 15 clear starts a
// read of four EEPROM bytes, with it set a write; bit 15 flips when the
// operation is done.  The double word comes and goes at kVpdData.
constexpr unsigned kVpdCapability = 0x4C;
constexpr unsigned kVpdAddress = 0x4E;
constexpr unsigned kVpdFlagByte = 0x4F;
constexpr unsigned kVpdData = 0x50;
constexpr unsigned kVpdFlag = 0x8000;

}  // namespace pcicfg
