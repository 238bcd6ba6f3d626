/*
 * Presents the simulated bridges to the PCI BIOS service as functions on a bus. The constructor
 * builds one bridge per configured board and fixes how many can be reached; listing, reads and
 * writes stay within that limit. The dump covers every bridge, reachable or not.
 */
#include "platform/sim/pci_bus.h"

#include "platform/pci/config_dump.h"

#include <algorithm>

namespace sim {

SimPciBus::SimPciBus(const MachineConfig& m) : bios_(m.pcibios) {
    functions_.reserve(m.boards.size());
    std::vector<unsigned> ports = Pci9030::localPortsOf(m.boards);
    for (std::size_t i = 0; i < m.boards.size(); ++i)
        functions_.emplace_back(m.boards[i], unsigned(i), ports[i]);
    reach_ = bios_ ? std::min(functions_.size(), kMaxFunctions) : 0;
    // The pointer lent here leads into functions_, with sizeof(Pci9030) as the step from one
    // configuration space to the next, so the vector must not grow afterwards. Reading the flag
    // byte counts as a poll in Pci9030::read.
    if (reach_ > 0)
        lendConfig(functions_[0].config().data(), sizeof(Pci9030), reach_, pcicfg::kVpdFlagByte);
}

// The identifiers are read-only in the model: listed once, they stay true.
std::vector<pcibios::DeviceId> SimPciBus::devices() {
    std::vector<pcibios::DeviceId> out;
    out.reserve(reach_);
    for (std::size_t i = 0; i < reach_; ++i) {
        const auto& c = functions_[i].config();
        out.push_back(
            {busDevFunOf(i), std::uint16_t(c[0] | c[1] << 8), std::uint16_t(c[2] | c[3] << 8)});
    }
    return out;
}

// Function i answers at busDevFunOf(i), i << 3: another function number
// or domain reaches none.
bool SimPciBus::read(unsigned bdf, unsigned reg, unsigned width, std::uint32_t& value) {
    const unsigned i = bdf >> 3;
    // Location 0x108 gives i = 33, which is bus 1, device 1; 0x109 names function 1 and is
    // refused.
    if ((bdf & 7) != 0 || i >= reach_) return false;
    value = functions_[i].read(reg, width);
    return true;
}

void SimPciBus::write(unsigned bdf, unsigned reg, unsigned width, std::uint32_t value) {
    const unsigned i = bdf >> 3;
    if ((bdf & 7) == 0 && i < reach_) functions_[i].write(reg, width, value);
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
