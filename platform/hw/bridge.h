// The PCI 9030 bridge's local registers (INTCSR and its neighbours) as Linux
// serves them: BAR0, the registers as memory, mapped from the start of the
// page that holds it (the kernel maps memory BARs only so, and answers
// pread/pwrite on them with EIO), the registers at the BAR's offset in that
// page; else BAR1, the same registers as I/O ports, one system call a
// register access.  A read through the mapping is one load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace hw {

// 16-bit access to the bridge's local registers.
class BridgeRegs {
  public:
    virtual ~BridgeRegs() = default;
    virtual bool read16(unsigned offset, std::uint16_t& value) = 0;
    virtual bool write16(unsigned offset, std::uint16_t value) = 0;
    // The descriptor behind the registers (kept open by the watcher), or -1.
    virtual int handle() const { return -1; }
};

// A BAR as the device's `resource` file gives it (start 0: none).
struct BarWindow {
    unsigned long long start = 0, size = 0;
};

// What openBridge() needs to know of a device.
struct BridgeFiles {
    std::string dir;     // the device's sysfs folder
    std::string name;    // dddd:bb:dd.f, for messages
    BarWindow bar0;      // memory
    BarWindow bar1;      // I/O
    bool memory = true;  // command bit 1: the function decodes its memory BARs
    bool io = true;      // command bit 0: its I/O BARs
};

// The bridge's registers through BAR0 mapped (each file only if it is the
// kernel's kind of file and of its BAR's size), else BAR1, each only where
// the command register lets the function decode that space.  `aside` says
// why BAR0 was not used when BAR1 was (a mapping refused under lockdown, a
// busy region in its page...).  Null with `why` when neither serves.
std::unique_ptr<BridgeRegs> openBridge(const BridgeFiles& files, std::string& why,
                                       std::string& aside);

// "the board at X does not decode its memory BAR (command bit 1 is off); as
// root, 'echo 1 > ...' turns it on": for the space of `bit`.
std::string notDecoded(const std::string& name, bool memory);

}  // namespace hw
