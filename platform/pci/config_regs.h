// Offsets in a PCI function's configuration space that the suite reads or
// writes, and the VPD registers of the PCI 9030 through which its serial
// EEPROM is reached.
#pragma once

namespace pcicfg {

constexpr unsigned kVendorId = 0x00;
constexpr unsigned kDeviceId = 0x02;
constexpr unsigned kCommand = 0x04;  // bit 0: the function decodes I/O
constexpr unsigned kBar0 = 0x10;
constexpr unsigned kBar1 = 0x14;
constexpr unsigned kBar2 = 0x18;       // bit 0 set: an I/O BAR
constexpr unsigned kSubsystem = 0x2C;  // subsystem vendor (low) and id (high)
constexpr unsigned kCapabilities = 0x34;
constexpr unsigned kInterruptLine = 0x3C;
constexpr unsigned kInterruptPin = 0x3D;
// What a configuration read of a BAR carries besides the address.
constexpr unsigned kIoBarFlag = 1;

// PCI 9030 VPD: writing the address (bits 14-0) with bit 15 clear starts a
// read of four EEPROM bytes, with it set a write; bit 15 flips when the
// operation is done.  The double word comes and goes at kVpdData.
constexpr unsigned kVpdAddress = 0x4E;
constexpr unsigned kVpdFlagByte = 0x4F;
constexpr unsigned kVpdData = 0x50;
constexpr unsigned kVpdFlag = 0x8000;

}  // namespace pcicfg
