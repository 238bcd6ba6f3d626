#include "platform/sim/pci_bus.h"

#include <algorithm>

#include "platform/pci/config_dump.h"

namespace sim {

SimPciBus::SimPciBus(const MachineConfig& m) : bios_(m.pcibios) {
    functions_.reserve(m.boards.size());
    for (std::size_t i = 0; i < m.boards.size(); ++i)
        functions_.emplace_back(m.boards[i], i);
}

unsigned SimPciBus::busDevFunOf(std::size_t i) {
    return pcibios::makeBusDevFun(0, unsigned(i / 32), unsigned(i % 32), 0);
}

// Constant time: every VPD poll comes through here.
Pci9030* SimPciBus::at(unsigned bdf) {
    if (!bios_ || pcibios::domainOf(bdf) != 0 || pcibios::fnOf(bdf) != 0) return nullptr;
    std::size_t i = pcibios::busOf(bdf) * 32u + pcibios::devOf(bdf);
    return i < functions_.size() ? &functions_[i] : nullptr;
}

bool SimPciBus::present(pcibios::BiosInfo& info) {
    if (!bios_) return false;
    info.version = 0x0210;
    info.mechanism = 0x01;
    info.lastBus = functions_.empty() ? 0 : unsigned((functions_.size() - 1) / 32);
    return true;
}

bool SimPciBus::findDevice(unsigned deviceId, unsigned vendorId, int index, unsigned& bdf) {
    if (!bios_ || vendorId == 0xFFFF || index < 0) return false;
    for (std::size_t i = 0; i < functions_.size(); ++i) {
        const auto& c = functions_[i].config();
        unsigned vendor = c[0] | c[1] << 8, device = c[2] | c[3] << 8;
        if (vendor != vendorId || device != deviceId) continue;
        if (index-- == 0) {
            bdf = busDevFunOf(i);
            return true;
        }
    }
    return false;
}

std::uint32_t SimPciBus::read(unsigned bdf, unsigned reg, unsigned width) {
    Pci9030* f = at(bdf);
    if (!f || !pcibios::accessFits(reg, width)) return 0xFFFFFFFFu >> (32 - 8 * width);
    return f->read(reg, width);
}

void SimPciBus::write(unsigned bdf, unsigned reg, unsigned width, std::uint32_t value) {
    Pci9030* f = at(bdf);
    if (f && pcibios::accessFits(reg, width)) f->write(reg, width, value);
}

std::uint8_t SimPciBus::readByte(unsigned bdf, unsigned reg) {
    return std::uint8_t(read(bdf, reg, 1));
}
std::uint16_t SimPciBus::readWord(unsigned bdf, unsigned reg) {
    return std::uint16_t(read(bdf, reg, 2));
}
std::uint32_t SimPciBus::readDword(unsigned bdf, unsigned reg) {
    return read(bdf, reg, 4);
}
void SimPciBus::writeByte(unsigned bdf, unsigned reg, std::uint8_t v) {
    write(bdf, reg, 1, v);
}
void SimPciBus::writeWord(unsigned bdf, unsigned reg, std::uint16_t v) {
    write(bdf, reg, 2, v);
}
void SimPciBus::writeDword(unsigned bdf, unsigned reg, std::uint32_t v) {
    write(bdf, reg, 4, v);
}

std::string SimPciBus::dump() const {
    std::string out;
    for (std::size_t i = 0; i < functions_.size(); ++i) {
        const auto& c = functions_[i].config();
        out += pcibios::formatConfigDump(busDevFunOf(i), c.data(), c.size(),
                                         "Bridge: simulated PCI 9030 function");
    }
    return out;
}

}  // namespace sim
