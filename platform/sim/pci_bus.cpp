#include "platform/sim/pci_bus.h"

#include "platform/pci/config_dump.h"

namespace sim {

SimPciBus::SimPciBus(const MachineConfig& m) : bios_(m.pcibios) {
    functions_.reserve(m.boards.size());
    std::vector<unsigned> ports = Pci9030::localPortsOf(m.boards);
    for (std::size_t i = 0; i < m.boards.size(); ++i)
        functions_.emplace_back(m.boards[i], unsigned(i), ports[i]);
    count_ = functions_.size();
}

unsigned SimPciBus::busDevFunOf(std::size_t i) {
    return pcibios::makeBusDevFun(0, unsigned(i / 32), unsigned(i % 32), 0);
}

// Constant time: every configuration read (each VPD poll, each look of
// the bus search) comes through here.
inline Pci9030* SimPciBus::at(unsigned bdf) {
    if (!bios_ || pcibios::domainOf(bdf) != 0 || pcibios::fnOf(bdf) != 0) return nullptr;
    std::size_t i = pcibios::busOf(bdf) * 32u + pcibios::devOf(bdf);
    return i < count_ ? &functions_[i] : nullptr;
}

bool SimPciBus::find(unsigned deviceId, unsigned vendorId, int index, unsigned& bdf) {
    if (!bios_) return false;
    std::size_t from = 0;
    int seen = 0;
    if (cursor_.found && cursor_.vendor == vendorId && cursor_.device == deviceId &&
        index > cursor_.index) {
        from = cursor_.at + 1;
        seen = cursor_.index + 1;
    }
    for (std::size_t i = from; i < count_; ++i) {
        const auto& c = functions_[i].config();
        if (unsigned(c[0] | c[1] << 8) != vendorId || unsigned(c[2] | c[3] << 8) != deviceId)
            continue;
        if (seen++ < index) continue;
        cursor_ = {vendorId, deviceId, index, i, true};
        bdf = busDevFunOf(i);
        return true;
    }
    cursor_.found = false;
    return false;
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
