#include "platform/sim/pci_9030.h"

#include "platform/pci/config_regs.h"
#include "platform/pci/dkr7.h"
#include "platform/pci/le_bytes.h"
#include "platform/pci/local_regs.h"

#include <algorithm>
#include <string>

namespace sim {

namespace {

using namespace pcicfg;
using pcibios::getLe;
using pcibios::putLe;

// Where the chip's capabilities sit (the VPD one at kVpdCapability).
constexpr unsigned kPm = 0x40;
constexpr unsigned kHotSwap = 0x48;

void put(std::uint8_t* p, unsigned at, std::uint32_t v, unsigned width) {
    putLe(p, at, v, width);
}

void putText(std::uint8_t* p, unsigned at, const std::string& text, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
        p[at + i] = i < text.size() ? std::uint8_t(text[i]) : ' ';
}

// Per byte, the bits software can write: the same on every chip.
constexpr std::array<std::uint8_t, 256> kWritable = [] {
    std::array<std::uint8_t, 256> w{};
    w[kCommand] = command::kDecode | command::kParity;
    w[kCommand + 1] = command::kSerr >> 8;
    w[kCacheLine] = 0xFF;
    w[kInterruptLine] = 0xFF;  // interrupt line
    w[kPm + 4] = 0x03;         // power state
    w[kHotSwap + 2] = 0x0A;    // hot swap: interrupt mask, LED
    w[kVpdAddress] = 0xFF;
    w[kVpdFlagByte] = 0xFF;
    for (unsigned i = 0; i < 4; ++i)
        w[kVpdData + i] = 0xFF;
    return w;
}();

}  // namespace

std::vector<unsigned> Pci9030::localPortsOf(const std::vector<BoardConfig>& boards) {
    std::vector<unsigned> out(boards.size(), 0);
    std::vector<bool> taken(0x10000 / localcfg::kSize, false);
    for (const auto& b : boards)
        if (b.base)
            for (unsigned p = b.base; p < b.base + dkr7::kPortCount && p < 0x10000;
                 p += dkr7::kPortCount - 1)
                taken[p / localcfg::kSize] = true;  // the blocks of its first and last port
    unsigned first = kLocalPortsFrom / localcfg::kSize, low = 0x1000 / localcfg::kSize;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (!boards[i].bar1) continue;
        bool placed = false;
        for (unsigned k = 0; k < taken.size() - low && !placed; ++k) {
            unsigned blk = first + k < taken.size() ? first + k : low + (first + k - taken.size());
            if (taken[blk]) continue;
            taken[blk] = placed = true;
            out[i] = blk * localcfg::kSize;
        }
        if (!placed) break;  // every block is taken: no later board gets one either
    }
    return out;
}

Pci9030::Pci9030(const BoardConfig& b, unsigned index, unsigned localPorts) : hang_(b.vpdHang) {
    std::uint8_t* c = cfg_.data();
    put(c, kVendorId, b.vendor, 2);
    put(c, kDeviceId, b.device, 2);
    put(c, kCommand, command::kDecode, 2);  // I/O and memory decoding on, as the BIOS left it
    put(c, kStatus, status::kCapabilityList | 0x0280, 2);  // medium DEVSEL, fast back-to-back
    put(c, kRevision, 0x06800001, 4);                      // class 0680 (other bridge), revision 1
    put(c, kBar0, localPage(index) + b.bar0Offset, 4);     // BAR0: local registers as memory
    if (b.bar1 && localPorts) put(c, kBar1, localPorts | kIoBarFlag, 4);  // BAR1: the same as I/O
    put(c, kBar2, b.base ? b.base | kIoBarFlag : 0u, 4);                  // BAR2: the board's ports
    put(c, kSubsystem, b.subsystem, 4);
    c[kCapabilities] = kPm;  // capabilities: PM -> hot swap -> VPD
    c[kInterruptLine] = std::uint8_t(b.irq);
    c[kInterruptPin] = 0x01;                                           // INTA#
    put(c, kPm, 0x00020000 | kHotSwap << 8 | kCapPowerManagement, 4);  // PMC: version 1.1
    put(c, kHotSwap, kVpdCapability << 8 | kCapHotSwap, 4);            // CompactPCI hot swap
    put(c, kVpdCapability, kCapVpd, 4);  // VPD, end of list; address 0, flag 0

    // The EEPROM: the chip's configuration image, then the maker's data.
    std::uint8_t* e = eeprom_.data();
    std::fill(e, e + kEepromSize, 0xFF);
    std::fill(e, e + kUserArea, 0x00);
    put(e, 0x00, std::uint32_t(b.device) << 16 | b.vendor, 4);
    put(e, 0x04, 0x02900000, 4);
    put(e, 0x08, 0x06800001, 4);
    put(e, 0x0C, b.subsystem, 4);
    put(e, 0x10, 0x00000040, 4);
    put(e, 0x14, 0x00000100, 4);
    put(e, 0x18, 0x00024801, 4);
    put(e, 0x20, 0x00004C06, 4);
    put(e, 0x28, 0x0FFFFFF9, 4);  // LAS0: 8 bytes of I/O
    putText(e, dkr7::kEepromType, b.type, dkr7::kTypeLength);
    putText(e, dkr7::kEepromSerial, b.serial, dkr7::kSerialLength);
}

std::uint32_t Pci9030::eepromDword(unsigned a) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i)
        v |= std::uint32_t(eeprom_[(a + i) % kEepromSize]) << (8 * i);
    return v;
}

std::uint16_t Pci9030::vpdAddressRegister() const {
    return std::uint16_t(cfg_[kVpdAddress] | cfg_[kVpdFlagByte] << 8);
}

std::uint32_t Pci9030::pollAndRead(unsigned reg, unsigned width) {
    poll();
    return getLe(cfg_.data(), reg, width);
}

void Pci9030::poll() {
    ++polls_;
    if (pending_ > 0 && !hang_ && --pending_ == 0) complete();
}

void Pci9030::write(unsigned reg, unsigned width, std::uint32_t value) {
    bool data = reg < kVpdData + 4 && kVpdData < reg + width;
    if (data && pending_ > 0) ++dataWritesBusy_;
    for (unsigned i = 0; i < width; ++i) {
        std::uint8_t m = kWritable[reg + i];
        auto b = std::uint8_t(value >> (8 * i));
        cfg_[reg + i] = std::uint8_t((cfg_[reg + i] & ~m) | (b & m));
    }
    // Writing the flag's byte starts an operation: flag 0 reads, flag 1 writes.
    if (reg <= kVpdFlagByte && kVpdFlagByte < reg + width) startOperation();
}

void Pci9030::startOperation() {
    ++operations_;
    writing_ = (vpdAddressRegister() & kVpdFlag) != 0;
    pending_ = writing_ ? kWritePolls : kReadPolls;
}

void Pci9030::complete() {
    unsigned a = vpdAddressRegister() & ~kVpdFlag & 0xFFFF;
    if (writing_) {
        if (a % kEepromSize >= kUserArea)
            for (unsigned i = 0; i < 4; ++i)
                eeprom_[(a + i) % kEepromSize] = cfg_[kVpdData + i];
        cfg_[kVpdFlagByte] &= 0x7F;
    } else {
        put(cfg_.data(), kVpdData, eepromDword(a), 4);
        cfg_[kVpdFlagByte] |= 0x80;
    }
}

}  // namespace sim
