#include "platform/sim/pci_bus.h"

#include "platform/pci/config_dump.h"

namespace sim {

SimPciBus::SimPciBus(const MachineConfig& m) : bios_(m.pcibios) {
    functions_.reserve(m.boards.size());
    std::vector<unsigned> ports = Pci9030::localPortsOf(m.boards);
    for (std::size_t i = 0; i < m.boards.size(); ++i)
        functions_.emplace_back(m.boards[i], unsigned(i), ports[i]);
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

// The identifiers are read-only in the model: listed once, they stay true.
std::vector<pcibios::DeviceId> SimPciBus::devices() {
    std::vector<pcibios::DeviceId> out;
    if (!bios_) return out;
    out.reserve(functions_.size());
    for (std::size_t i = 0; i < functions_.size(); ++i) {
        const auto& c = functions_[i].config();
        out.push_back(
            {busDevFunOf(i), std::uint16_t(c[0] | c[1] << 8), std::uint16_t(c[2] | c[3] << 8)});
    }
    return out;
}

bool SimPciBus::read(unsigned bdf, unsigned reg, unsigned width, std::uint32_t& value) {
    Pci9030* f = at(bdf);
    if (!f) return false;
    value = f->read(reg, width);
    return true;
}

void SimPciBus::write(unsigned bdf, unsigned reg, unsigned width, std::uint32_t value) {
    if (Pci9030* f = at(bdf)) f->write(reg, width, value);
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
